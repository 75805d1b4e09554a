#pragma once

#include <juce_core/juce_core.h>

namespace nuvra::platform
{
/** Facts about the machine that the framework does not give in the form a bug report needs. */
struct SystemInfo
{
    /** Total physical memory in bytes; 0 when the system does not say. */
    static juce::int64 physicalMemoryBytes();

    /** The processor architecture this build runs on: "x64", "x86", "arm64", "arm" or "unknown". */
    static juce::String architectureName();
};
} // namespace nuvra::platform
