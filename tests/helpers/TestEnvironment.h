#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace nuvra::test
{
/** Points HOME and XDG_CONFIG_HOME at a fresh temporary folder for this process. */
void isolateUserFolders();

/** Starts and stops the framework's GUI and message manager around the whole run. */
class FrameworkEnvironment : public ::testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

/** A shared-block base name no other test or process uses; removes the block when destroyed. */
struct UniqueBlockName
{
    UniqueBlockName();
    ~UniqueBlockName();
    std::string name;
};

/** Sets NUVRA_SHARED_BLOCK for code that takes the default block name (hosted bundles). */
struct ScopedBlockEnvironment
{
    explicit ScopedBlockEnvironment (const std::string& name);
    ~ScopedBlockEnvironment();
};

/** Sets (or, with null, clears) an environment variable until destroyed, then restores it. */
struct ScopedEnvironmentVariable
{
    ScopedEnvironmentVariable (const char* variableName, const char* value);
    ~ScopedEnvironmentVariable();

    const char* name;
    std::string previous;
    bool hadValue = false;
};

/** Where tests leave files to look at (screenshots). */
juce::File artefactDirectory();

/** Pumps the message loop for a while (hosted plug-ins post work to it). */
void pumpMessages (int milliseconds);

/** Captures what is written to the framework's logger while alive. */
class ScopedLogCapture : public juce::Logger
{
public:
    ScopedLogCapture();
    ~ScopedLogCapture() override;
    juce::StringArray lines;

private:
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::Logger* previous = nullptr;
};
} // namespace nuvra::test
