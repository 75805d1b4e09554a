// What ThreadSanitizer is told to ignore in the test binary and in the programs the tests start.
//
// The framework's WebInputStream::read begins with connect(), which, once connected, only calls
// isError(): an unlocked read of the curl handle whose result read() throws away. Closing the
// stream from another thread (the only way to end a read that waits on a stalled server) resets
// that handle under the stream's own lock, and the read itself rechecks it under that lock before
// touching curl. The unlocked, discarded read is the framework's and harmless; everything of ours
// stays checked. The stand-alone program does the same when its window closes during an answer.
#include "helpers/ThreadSanitizerSuppressions.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace nuvra::test
{
const char* threadSanitizerSuppressions()
{
    return "race:juce::WebInputStream::Pimpl::isError\n";
}

void passThreadSanitizerSuppressionsToPrograms()
{
#if defined(__SANITIZE_THREAD__)
    static const bool passed = []
    {
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("nuvra-tsan-suppressions", ".txt");

        if (! file.replaceWithText (threadSanitizerSuppressions()))
            return false;

        const auto* options = std::getenv ("TSAN_OPTIONS");
        const auto combined = juce::String (options != nullptr ? options : "") + " suppressions=" + file.getFullPathName();
        return setenv ("TSAN_OPTIONS", combined.trim().toRawUTF8(), 1) == 0;
    }();

    juce::ignoreUnused (passed);
#endif
}
} // namespace nuvra::test

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions()
{
    return nuvra::test::threadSanitizerSuppressions();
}
#endif
