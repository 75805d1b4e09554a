// Test entry point: isolates every run (own HOME and XDG folders), starts the framework's message
// manager once, and lets the binary act as a helper process for the cross-process tests.
#include "helpers/ChildProcessModes.h"
#include "helpers/TestEnvironment.h"
#include "helpers/XDisplay.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <csignal>

int main (int argc, char** argv)
{
    // A peer (the test relay, a child process) closing its end must show as a write error in the
    // test, as it does in a host, not end the whole test process.
    std::signal (SIGPIPE, SIG_IGN);

    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]).startsWith ("--nuvra-child="))
            return nuvra::test::runChildMode (juce::String (argv[i]).fromFirstOccurrenceOf ("=", false, false), argc, argv);

    nuvra::test::isolateUserFolders();
    nuvra::test::internWindowManagerAtoms();
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new nuvra::test::FrameworkEnvironment());
    return RUN_ALL_TESTS();
}
