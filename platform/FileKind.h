#pragma once

#include <juce_core/juce_core.h>

namespace nuvra::platform
{
/** True when `file` names an existing regular file (symbolic links followed). Folders, FIFOs,
    sockets and devices are not: opening some of them blocks or never ends. */
bool isRegularFile (const juce::File& file);
} // namespace nuvra::platform
