// The built deliverables NUVRA.vst3 and NUVRA as a host and a desktop see them, and a hosted
// Reader in another process seen through the main plug-in's channel link.
#include "helpers/AnalysisSignals.h"
#include "helpers/AudioFileWriters.h"
#include "helpers/ChildProcessModes.h"
#include "helpers/CraftedFiles.h"
#include "helpers/HostedPlugin.h"
#include "helpers/HostedSession.h"
#include "helpers/GuiTestKit.h"
#include "helpers/ProcessorTestKit.h"
#include "helpers/ProgressWait.h"
#include "helpers/XDisplay.h"
#include "helpers/TestEnvironment.h"
#include "helpers/TestRelay.h"
#include "helpers/XInput.h"

#include "editor/NuvraPluginEditor.h"
#include "platform/Clock.h"
#include "processor/Settings.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

using namespace nuvra;

TEST (MainPluginHosted, IdentityAsTheHostSeesIt)
{
    const auto description = test::describePlugin (NUVRA_MAIN_VST3_PATH);
    ASSERT_NE (description, nullptr) << NUVRA_MAIN_VST3_PATH;
    EXPECT_EQ (description->name, "NUVRA");
    EXPECT_EQ (description->manufacturerName, "NUVRAMusic");
    EXPECT_EQ (description->version, "1.0.0");
    EXPECT_EQ (description->category, "Fx|Analyzer");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 2);
    EXPECT_EQ (description->numOutputChannels, 2);

    // The class id the framework derives from the codes "Nvra" / "Nvm1" differs from the Reader's.
    const auto reader = test::describePlugin (NUVRA_READER_VST3_PATH);
    ASSERT_NE (reader, nullptr);
    EXPECT_NE (description->uniqueId, reader->uniqueId);
}

TEST (MainPluginHosted, PassesAudioUnchanged)
{
    test::UniqueBlockName block;
    test::ScopedBlockEnvironment environment { block.name };
    auto plugin = test::loadPlugin (NUVRA_MAIN_VST3_PATH, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "NUVRA");
    EXPECT_FALSE (plugin->acceptsMidi());
    // The only parameter a host sees is the bypass switch that the VST3 wrapper adds itself.
    for (auto* parameter : plugin->getParameters())
        EXPECT_EQ (parameter->getName (64), "Bypass");
    EXPECT_LE (plugin->getParameters().size(), 1);
    EXPECT_TRUE (plugin->hasEditor());

    for (int blockSize : { 512, 333 })
    {
        auto audio = test::makeNoise (2, 48000, 0.7f, blockSize);
        const juce::AudioBuffer<float> original (audio);
        test::processInBlocks (*plugin, audio, blockSize);

        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (audio.getReadPointer (c), original.getReadPointer (c), sizeof (float) * 48000), 0);
    }

    // The editor opens and closes through the host.
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    EXPECT_NE (editor, nullptr);
    editor.reset();
    plugin->releaseResources();
}

TEST (MainPluginHosted, StandaloneStartsWithoutAnAudioDeviceAndStaysUp)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    const juce::File program (NUVRA_STANDALONE_PATH);
    ASSERT_TRUE (program.existsAsFile()) << NUVRA_STANDALONE_PATH;

    test::UniqueBlockName block;
    test::ScopedBlockEnvironment environment { block.name };

    // A user who has been through onboarding and the tour (the program shares this process's
    // settings folder), so no card or tour covers the editor this test looks at.
    {
        SettingsAccess settings;

        for (const auto* key : { "training_consent_v4", "training_consent_synced_v4", "shown_welcome", "shown_walkthrough" })
            settings.getProperties().setValue (key, true);

        ASSERT_TRUE (settings.saveIfChanged());
    }

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (program.getFullPathName(), 0));

    // It must still be running after the window is up and the device setup has given up, and
    // the screen must show the editor: its header band and its dark window background.
    juce::Image screen;
    int headerPixels = 0, backgroundPixels = 0;

    for (int i = 0; i < 100; ++i)
    {
        ASSERT_TRUE (child.isRunning()) << "exited with " << child.getExitCode();
        juce::Thread::sleep (100);

        if (i < 40 && headerPixels == 0)
            continue;

        screen = test::captureScreen();
        ASSERT_TRUE (screen.isValid());
        headerPixels = (int) (test::shareOfColour (screen, screen.getBounds(), juce::Colour (0xff10121a), 0) * (float) (screen.getWidth() * screen.getHeight()));
        // The window background, and the chat panel's recessed background that covers most of it.
        backgroundPixels = (int) ((test::shareOfColour (screen, screen.getBounds(), juce::Colour (0xff0b0c10), 0)
                                   + test::shareOfColour (screen, screen.getBounds(), juce::Colour (0xff0d0f18), 0))
                                  * (float) (screen.getWidth() * screen.getHeight()));

        if (headerPixels > 30000 && backgroundPixels > 100000)
            break;
    }

    test::writeSnapshot (screen, "standalone-screen");
    EXPECT_GT (headerPixels, 30000);    // 1020 x 64 header, less the buttons
    EXPECT_GT (backgroundPixels, 100000);
    ASSERT_TRUE (child.isRunning());
    child.kill();
}

TEST (MainPluginHosted, EditorOpensResizesWithinItsLimitsAndClosesCleanly)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    test::UniqueBlockName block;
    test::ScopedBlockEnvironment environment { block.name };
    auto plugin = test::loadPlugin (NUVRA_MAIN_VST3_PATH, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> window (plugin->createEditorIfNeeded());
        ASSERT_NE (window, nullptr);
        // The plug-in builds its editor when the host's window is shown (the view is attached).
        window->setVisible (true);
        window->addToDesktop (0);
        ASSERT_TRUE (test::pumpUntil ([&window] { return window->getWidth() == 1020 && window->getHeight() == 680; }))
            << window->getWidth() << "x" << window->getHeight();

        if (round == 0)
        {
            const struct
            {
                int askedW, askedH, w, h;
            } sizes[] { { 1500, 900, 1500, 900 }, { 400, 300, 780, 540 }, { 4000, 3000, 1920, 1200 }, { 1020, 680, 1020, 680 } };

            for (const auto& size : sizes)
            {
                window->setSize (size.askedW, size.askedH);
                test::pumpMessages (50);
                EXPECT_EQ (window->getWidth(), size.w) << size.askedW;
                EXPECT_EQ (window->getHeight(), size.h) << size.askedH;
            }
        }

        test::pumpMessages (20);
        window.reset();
    }

    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
    plugin->releaseResources();
}

TEST (MainPluginHosted, ReaderInAnotherProcessIsLiveThenStaleThenAbsent)
{
    test::UniqueBlockName block;
    NuvraAudioProcessor processor (block.name);
    ReaderLink observer (block.name);

    juce::ChildProcess child;
    const juce::StringArray command { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                      "--nuvra-child=hosted-reader", juce::String (block.name), "Bass Synth", "1500", "3000" };
    ASSERT_TRUE (child.start (command, juce::ChildProcess::wantStdOut));

    // Live: the Reader has claimed slot 0 and publishes under the host's track name.
    ChannelReading reading;

    for (int i = 0; i < 300; ++i)
    {
        reading = processor.readChannelSlot (0);

        if (reading.name == "Bass Synth" && reading.updateCount > 20)
            break;

        juce::Thread::sleep (20);
    }

    ASSERT_EQ (reading.name, "Bass Synth");
    EXPECT_TRUE (reading.active);
    EXPECT_EQ (processor.getChannelStatus (0), 1);
    EXPECT_EQ (processor.countLiveChannels(), 1);
    EXPECT_NEAR (reading.peakDb, -20.0f, 0.1f);
    EXPECT_EQ (processor.getChannelName (0), "Bass Synth");

    // The reading carries the Reader's own measures: compare with the slot copied directly,
    // taken while the Reader has not published in between (same update count).
    ASSERT_TRUE (observer.open());
    bool compared = false;

    for (int attempt = 0; attempt < 100 && ! compared; ++attempt)
    {
        ReaderSlotCopy slot {};

        if (! observer.readSlot (0, slot))
            continue;

        reading = processor.readChannelSlot (0);

        if (reading.updateCount != slot.updateCount)
            continue;

        compared = true;
        EXPECT_EQ (reading.loudnessLufs, slot.momentaryLufs);
        EXPECT_EQ (reading.rmsDb, slot.rmsDb);
        EXPECT_EQ (reading.bandShare[3], slot.bandShares[3]);
        EXPECT_EQ (reading.bandDb[3], slot.bandLevelsDb[3]);
        EXPECT_EQ (reading.transientIndex, slot.transientIndex);
        EXPECT_GT (reading.loudnessLufs, -30.0f);
        EXPECT_LT (reading.loudnessLufs, -15.0f);
    }

    EXPECT_TRUE (compared);

    // The Reader stops receiving audio; it stays loaded. Age its heartbeat on our clock.
    char line[16] {};
    child.readProcessOutput (line, 5);
    ASSERT_EQ (juce::String (line, 4), "idle");
    const double lastBeat = (double) observer.getHeartbeat (0);
    {
        platform::ScopedFakeClock clock (lastBeat + 2001.0);
        EXPECT_EQ (processor.getChannelStatus (0), 2);
        EXPECT_FALSE (processor.isChannelLive (0));
        EXPECT_EQ (processor.getChannelName (0), "Bass Synth");
        EXPECT_FALSE (processor.readChannelSlot (0).active); // no audio yet: the default Master Bus reading
        clock.set (lastBeat + 30001.0);
        EXPECT_EQ (processor.getChannelStatus (0), 0);
    }

    // The Reader is unloaded: its slot is released and the channel is absent on the real clock.
    ASSERT_TRUE (child.waitForProcessToFinish (20000));
    EXPECT_EQ (child.getExitCode(), 0u);
    EXPECT_EQ (processor.getChannelStatus (0), 0);
    EXPECT_EQ (processor.getChannelName (0), "");
    EXPECT_FALSE (processor.readChannelSlot (0).name == "Bass Synth");
}

//==================================================================================================
// The host removes NUVRA.vst3 while its Stems tab analyses 32 long stem files: closing the editor
// and deleting the plug-in must return at once (the analysis stops between files and inside one),
// not after the last stem. The project is restored from a saved state as a host does, and the
// Stems tab is clicked on the X display as a user clicks it. Runs under AddressSanitizer too.
namespace
{
constexpr int hostedStemCount = 32;
constexpr double longStemRate = 44100.0;

/** Threads of this process. */
int countProcessThreads()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

/** One long mono stem: a few seconds of music, repeated. */
juce::File writeLongStemFile (const juce::File& file, double seconds)
{
    const auto piece = test::signals::music (8.0, longStemRate);
    juce::AudioBuffer<float> stem (1, (int) (seconds * longStemRate));

    for (int start = 0; start < stem.getNumSamples(); start += piece.getNumSamples())
        stem.copyFrom (0, start, piece, 0, 0, std::min (piece.getNumSamples(), stem.getNumSamples() - start));

    return test::writeAudioFile (file, stem, longStemRate);
}

/** A saved NUVRA project naming `file` in all 32 stem slots, as the host hands it back. */
juce::MemoryBlock projectNamingLongStems (const juce::File& file)
{
    juce::XmlElement state ("NUVRAState");

    for (int l = 0; l < hostedStemCount; ++l)
    {
        state.setAttribute ("stemPath" + juce::String (l), file.getFullPathName());
        state.setAttribute ("stemName" + juce::String (l), "Stem " + juce::String (l + 1));
        state.setAttribute ("stemLoaded" + juce::String (l), "1");
        state.setAttribute ("stemSr" + juce::String (l), longStemRate);
    }

    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary (state, component);
    return test::hostStateWithComponentState (component);
}

/** How many of the 32 stems saving the plug-in's state names as loaded: their files are decoded
    again, one after the other. */
int countLongStemsDecoded (juce::AudioPluginInstance& plugin)
{
    const auto xml = test::savedOwnState (plugin);
    int decoded = 0;

    for (int l = 0; xml != nullptr && l < hostedStemCount; ++l)
        if (xml->getStringAttribute ("stemLoaded" + juce::String (l)) == "1")
            ++decoded;

    return decoded;
}

using HostedSession = test::HostedSession;
using StemsUnloadHosted = HostedSession;
} // namespace

TEST_F (StemsUnloadHosted, RemovingThePlugInDuringThe32StemAnalysisReturnsWithinASecond)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    // 32 stems of 75 s: analysing them all takes the old code several seconds.
    const auto stem = writeLongStemFile (files["long stem.wav"], 75.0);

    auto plugin = test::loadPlugin (NUVRA_MAIN_VST3_PATH, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    auto project = projectNamingLongStems (stem);
    plugin->setStateInformation (project.getData(), (int) project.getSize());
    // How long 32 long stems take to come back depends on the machine (the sanitizers, other
    // builds sharing the cores): the wait lasts while they keep coming.
    int stemsBack = 0;
    ASSERT_TRUE (test::pumpWhileProgressing ([&] { return (stemsBack = countLongStemsDecoded (*plugin)) == hostedStemCount; },
                                             [&] { return (double) stemsBack; }, 60000))
        << "the project's stems stopped coming back at " << stemsBack << " of " << hostedStemCount;

    auto window = showEditor (*plugin);
    ASSERT_NE (window, nullptr);

    // The Stems tab (the left third of the tab bar under the 64-pixel header) starts the analysis
    // of the loaded stems: a background job appears and keeps running.
    const int threadsBefore = countProcessThreads();
    ASSERT_TRUE (test::clickAt (window->getScreenPosition() + juce::Point<int> (170, 84)));
    ASSERT_TRUE (test::pumpUntil ([&] { return countProcessThreads() > threadsBefore; }, 10000)) << "no analysis job started";
    test::pumpUntil ([] { return false; }, 300);
    ASSERT_GT (countProcessThreads(), threadsBefore) << "the analysis ended before the plug-in was removed";

    // The sanitizers make the unload's own work (the editor, the module) and the analysis stage the
    // stop flag waits for several times slower, the more so when other tests share the cores;
    // waiting for the whole analysis takes the old code several seconds even without them.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    constexpr double unloadLimitMs = 3000.0;
#else
    constexpr double unloadLimitMs = 1000.0;
#endif
    const auto start = juce::Time::getMillisecondCounterHiRes();
    window.reset();
    plugin.reset();
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_LT (took, unloadLimitMs) << "closing waited for the analysis";
    RecordProperty ("unloadMilliseconds", (int) took);

    // The decoded stems are freed on a thread of their own, which ends once they are.
    EXPECT_TRUE (test::pumpUntil ([&] { return countProcessThreads() <= threadsBefore; }, 20000)) << "no thread of the plug-in is left";
}

//==================================================================================================
// A WAV file whose header claims a rate no audio file has (three times it wrapped a 32-bit count
// and the analysis threw on its job's thread, ending the host) dropped on a reference chip of the
// hosted NUVRA.vst3 as a file manager drops it: refused, while an ordinary file dropped on the
// next chip loads and is analysed.
namespace
{
using ReferenceDropHosted = HostedSession;
} // namespace

TEST_F (ReferenceDropHosted, AFileClaimingARateNoAudioFileHasIsRefusedWhenDroppedOnAReferenceChip)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    const auto tone = test::makeSine (2, 3 * 44100, 220.0, 44100.0, 0.4f);
    const auto crafted = test::writeWavClaimingRate (files["claims one gigahertz.wav"], tone, 1000000000);
    const auto ordinary = test::writeWavClaimingRate (files["ordinary.wav"], tone, 44100);

    // Where the first two reference chips are: the editor's own layout at its opening size.
    std::array<juce::Point<int>, 2> chipCentres;

    {
        NuvraAudioProcessor local { block.name };
        std::unique_ptr<juce::AudioProcessorEditor> editor (local.createEditorIfNeeded());
        auto& e = dynamic_cast<NuvraPluginEditor&> (*editor);
        ASSERT_EQ (e.getWidth(), 1020);

        for (size_t k = 0; k < chipCentres.size(); ++k)
            chipCentres[k] = e.refChips[k]->getBounds().getCentre();

        editor.reset();
    }

    auto plugin = test::loadPlugin (NUVRA_MAIN_VST3_PATH, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    auto window = showEditor (*plugin);
    ASSERT_NE (window, nullptr);

    // A shared display at its busiest: the pointer rests where the files are dropped, and another
    // program's window opens beside the editor.
    ASSERT_TRUE (test::movePointerTo (window->getScreenPosition() + chipCentres[0]));
    const test::ForeignWindow beside (test::ForeignWindow::besideOf (window->getScreenBounds()));
    ASSERT_TRUE (beside.isShown());

    const auto pump = [] { test::pumpMessages (5); };
    ASSERT_TRUE (test::dropFilesAt (window->getScreenPosition() + chipCentres[0], { crafted.getFullPathName() }, pump));
    ASSERT_TRUE (test::dropFilesAt (window->getScreenPosition() + chipCentres[1], { ordinary.getFullPathName() }, pump));

    // The ordinary file loads and its analysis ends (its tempo is saved); by then the crafted file
    // has been refused, not analysed.
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        const auto state = test::savedOwnState (*plugin);
        return state != nullptr && state->getStringAttribute ("refPath1") == ordinary.getFullPathName() && state->hasAttribute ("refBpm1");
    }, 60000)) << "the ordinary reference was not dropped, loaded and analysed";

    const auto state = test::savedOwnState (*plugin);
    ASSERT_NE (state, nullptr);
    EXPECT_FALSE (state->hasAttribute ("refPath0")) << state->toString();

    window.reset();
    plugin.reset();
}
