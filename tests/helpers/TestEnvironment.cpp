/*
 * Per-process test setup and scope guards. isolateUserFolders moves the home, config and data
 * folders and the default shared-block name to per-process values. FrameworkEnvironment keeps the
 * framework initialised from SetUp to TearDown. The scoped types change an environment variable,
 * the shared-block name or the current logger, and undo the change in their destructors, so nested
 * guards should end in reverse order.
 */
#include "helpers/TestEnvironment.h"

#include "platform/SharedMemory.h"

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace nuvra::test
{
void isolateUserFolders()
{
    // createTempFile only picks an unused name under the temp folder and the next line makes it a
    // directory; the XDG paths below point inside it but are not created here.
    auto home = juce::File::createTempFile ("nuvra-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
    // Nothing may ever reach the real shared block of this user.
    setenv ("NUVRA_SHARED_BLOCK", ("NUVRA_test_default_" + std::to_string (getpid())).c_str(), 1);
}

void FrameworkEnvironment::SetUp()
{
    juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
}

void FrameworkEnvironment::TearDown()
{
    juce.reset();
}

UniqueBlockName::UniqueBlockName()
{
    static std::atomic<int> counter { 0 };
    // Process id plus a per-process counter, such as NUVRA_test_4711_3 for the third name in
    // process 4711, keeps parallel processes and tests apart. Any block left under that name by an
    // earlier process with the same pid is removed before use.
    name = "NUVRA_test_" + std::to_string (getpid()) + "_" + std::to_string (++counter);
    platform::SharedMemory::removeForTesting (name);
}

UniqueBlockName::~UniqueBlockName()
{
    platform::SharedMemory::removeForTesting (name);
}

ScopedBlockEnvironment::ScopedBlockEnvironment (const std::string& name)
{
    setenv ("NUVRA_SHARED_BLOCK", name.c_str(), 1);
}

ScopedBlockEnvironment::~ScopedBlockEnvironment()
{
    // Returns to the per-process default that isolateUserFolders sets, not to the value seen at
    // construction.
    setenv ("NUVRA_SHARED_BLOCK", ("NUVRA_test_default_" + std::to_string (getpid())).c_str(), 1);
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable (const char* variableName, const char* value) : name (variableName)
{
    // Copied into a std::string because the pointer from getenv may not stay valid after the
    // setenv below.
    if (const char* old = std::getenv (name))
        previous = old, hadValue = true;

    if (value != nullptr)
        setenv (name, value, 1);
    else
        unsetenv (name);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    if (hadValue)
        setenv (name, previous.c_str(), 1);
    else
        unsetenv (name);
}

juce::File artefactDirectory()
{
    juce::File dir (NUVRA_TEST_ARTEFACT_DIR);
    dir.createDirectory();
    return dir;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

ScopedLogCapture::ScopedLogCapture() : previous (juce::Logger::getCurrentLogger())
{
    juce::Logger::setCurrentLogger (this);
}

ScopedLogCapture::~ScopedLogCapture()
{
    juce::Logger::setCurrentLogger (previous);
}
} // namespace nuvra::test
