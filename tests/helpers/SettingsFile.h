#pragma once

#include "processor/Settings.h"

namespace nuvra::test
{
/** The per-user settings file that the code under test reads and writes. */
inline juce::File settingsFile()
{
    return getSettingsFile();
}
} // namespace nuvra::test
