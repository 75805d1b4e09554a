/*
 * Reports the machine's total physical memory and the architecture the build was compiled for,
 * each chosen at compile time by platform macros; a failed memory query gives 0.
 */
#include "platform/SystemInfo.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <unistd.h>
#endif

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace nuvra::platform
{
juce::int64 SystemInfo::physicalMemoryBytes()
{
   #if JUCE_WINDOWS
    MEMORYSTATUSEX status {};
    status.dwLength = sizeof (status);
    return GlobalMemoryStatusEx (&status) ? (juce::int64) status.ullTotalPhys : 0;
   #elif defined (_SC_PHYS_PAGES)
    const auto pages = sysconf (_SC_PHYS_PAGES);
    const auto pageSize = sysconf (_SC_PAGESIZE);
    // Page count times page size in 64 bits: 4194304 pages of 4096 bytes give 17179869184.
    return pages > 0 && pageSize > 0 ? (juce::int64) pages * (juce::int64) pageSize : 0;
   #else
    // The framework's figure is in megabytes, so this result is always a whole multiple of
    // 1048576.
    return (juce::int64) juce::SystemStats::getMemorySizeInMegabytes() * 1048576;
   #endif
}

juce::String SystemInfo::architectureName()
{
   #if defined (__x86_64__) || defined (_M_X64)
    return "x64";
   #elif defined (__i386__) || defined (_M_IX86)
    return "x86";
   #elif defined (__aarch64__) || defined (_M_ARM64)
    return "arm64";
   #elif defined (__arm__) || defined (_M_ARM)
    return "arm";
   #else
    return "unknown";
   #endif
}
} // namespace nuvra::platform
