// The whole product as a new user meets it: the stand-alone NUVRA started as a program, a DAW in
// another process playing a song with a Reader on every track, the user's clicks on the Full Mix
// tab and on Analyze made through the X server, the model request over real HTTP to a relay in this
// process, and the advice found in the chat that the program saves when its window is closed; and
// an answer flooded with keys, during which the window is closed: the program still ends promptly.
#include "chat/AnswerText.h"
#include "editor/NuvraPluginEditor.h"
#include "platform/UserFolders.h"
#include "processor/NuvraAudioProcessor.h"
#include "processor/PluginState.h"
#include "processor/Settings.h"

#include "helpers/ChildProcessModes.h"
#include "helpers/GuiTestKit.h"
#include "helpers/JsonFloods.h"
#include "helpers/RunningProgram.h"
#include "helpers/TestRelay.h"
#include "helpers/XDisplay.h"
#include "helpers/XInput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sys/stat.h>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
const juce::String advice = "Cut the Bass by 2 dB around 80 Hz so the Kick punches through, and lower the Pad by 1 dB.";

/** Where the user clicks, in the editor's coordinates, worked out by the editor's own layout code
    on an editor of this process at the default size (the size the program opens with). */
struct EditorClicks
{
    juce::Point<int> fullMixTab, analyzeButton;
    juce::Rectangle<int> progressStrip; // the chat panel's, once the Full Mix tab is shown
};

EditorClicks clicksAtDefaultSize()
{
    UniqueBlockName block;
    NuvraAudioProcessor processor { block.name };
    std::unique_ptr<NuvraPluginEditor> editor (dynamic_cast<NuvraPluginEditor*> (processor.createEditor()));
    EXPECT_EQ (editor->getWidth(), NuvraPluginEditor::defaultWidth);
    EXPECT_EQ (editor->getHeight(), NuvraPluginEditor::defaultHeight);

    EditorClicks clicks;
    clicks.fullMixTab = editor->tabBounds[1].getCentre();

    // What a click on the Full Mix tab does to the layout: the chat panel moves under the
    // reference chips.
    editor->currentTab = 1;
    editor->resized();
    const auto& analyze = editor->chat.getControls().analyze;
    clicks.analyzeButton = editor->getLocalArea (&editor->chat, analyze.getBounds()).getCentre();
    clicks.progressStrip = editor->getLocalArea (&editor->chat, editor->chat.getProgressStripBounds());

    editor.reset();
    pumpUntil ([] { return false; }, 20);
    return clicks;
}

/** The framework's stand-alone wrapper keeps its own settings file (audio device, input muting, the
    plug-in state as "filterState") apart from the program's own settings. */
juce::PropertiesFile::Options standaloneWrapperSettings()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "NUVRA";
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    return options;
}

/** A child process of this test binary, killed when the test ends. */
struct ChildGuard
{
    ~ChildGuard()
    {
        if (process.isRunning())
            process.kill();
    }

    juce::ChildProcess process;
};

/** Polls `condition` every 100 ms for at most `limitMs` while `program` runs. */
bool waitWhileRunning (RunningProgram& program, const std::function<bool()>& condition, int limitMs)
{
    for (int waited = 0; waited < limitMs; waited += 100)
    {
        if (condition())
            return true;

        if (! program.isRunning())
            return condition();

        juce::Thread::sleep (100);
    }

    return condition();
}

/** How long the program may go without visible progress while it starts (it runs no code it had
    not run before: RunningProgram::fileMemoryKilobytes stands still) and while it listens and asks
    (the capture's bar stops growing: from the click to the capture's first tick, and from its last
    tick to the request, while the report is built).
    How long the whole takes depends on the machine: under the sanitizers (ThreadSanitizer most)
    each tick, paint and frame costs many times its Release time, the more so when other builds
    share the cores, so the waits last as long as the program gets on. */
constexpr int startStallLimitMs = 60000, listeningStallLimitMs = 120000;

/** How long the program may take to end once its window is asked to close while a reply is read.
    The request to close is read on the message thread between its paints, which the sanitizers
    make many times slower. The limit only tells a program that waits for the parse of a flooded
    answer (more than 20 minutes even in Release) from one that closes while a paint is slow. */
#if defined(__SANITIZE_THREAD__)
constexpr int closingLimitMs = 120000;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int closingLimitMs = 60000;
#else
constexpr int closingLimitMs = 15000;
#endif

/** How far the capture's bar in the chat's progress strip (`strip`, on the screen) has grown, in
    pixels. Outside Mastering it grows with the capture's ticks to nearly the panel's width, in red;
    nothing else the strip shows (armed, asking) is as red or as long. Any row of the strip counts:
    the history below the panel's top row covers part of it. */
int captureBarLength (juce::Rectangle<int> strip)
{
    const auto shot = captureScreen (strip);
    int length = 0;

    for (int x = 0; x < shot.getWidth(); ++x)
    {
        for (int y = 0; y < shot.getHeight(); ++y)
        {
            const auto pixel = shot.getPixelAt (x, y);

            if ((int) pixel.getRed() - juce::jmax ((int) pixel.getGreen(), (int) pixel.getBlue()) > 80)
            {
                ++length;
                break;
            }
        }
    }

    return length;
}

std::optional<RecordedRequest> firstModelRequest (const TestRelay& relay)
{
    for (const auto& request : relay.requests())
        if (request.path == "/ai")
            return request;

    return std::nullopt;
}
} // namespace

struct StandaloneAnalyze : GuiFixture
{
    /** A user who has been through the first-run cards starts the program while a DAW plays a song
        with a Reader on every track, and clicks the Full Mix tab and Analyze in its window. */
    void startAndClickAnalyze()
    {
        // A user who has been through the first-run cards (consent given and recorded, welcome and
        // tour seen) and lets the program keep a copy of its last answer.
        for (const auto* key : { "training_consent_v4", "training_consent_synced_v4", "shown_welcome", "shown_walkthrough", "debug_dump" })
            ASSERT_TRUE (saveSetting (key, true)) << key;

        // The sound card: ALSA's default device reads its input from a named pipe that the DAW
        // fills with its mix in real time (and plays into nothing). The program's audio then runs
        // at the pipe's pace and its master bus hears the mix; its input is unmuted as a user would
        // unmute it.
        const auto pipe = home["master.pcm"];
        ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
        ASSERT_TRUE (home[".asoundrc"].replaceWithText ("pcm.!default {\n"
                                                        "    type asym\n"
                                                        "    playback.pcm { type null }\n"
                                                        "    capture.pcm { type file slave.pcm { type null } file \"/dev/null\" infile \""
                                                        + pipe.getFullPathName() + "\" format \"raw\" }\n"
                                                        "}\n"));
        {
            juce::PropertiesFile wrapper (standaloneWrapperSettings());
            wrapper.setValue ("shouldMuteInput", false);
            ASSERT_TRUE (wrapper.save());
        }

        const auto clicks = clicksAtDefaultSize();

        // The DAW: every track of the song through a Reader, publishing before the program starts,
        // and playing on until the test is over (it ends with this process), however slowly the
        // program listens.
        const juce::String playingMs ("3600000");
        ASSERT_TRUE (startChild (daw.process, { "playing-project", juce::String (block.name), pipe.getFullPathName(), playingMs }, juce::ChildProcess::wantStdOut));
        char line[8] {};
        ASSERT_EQ (daw.process.readProcessOutput (line, 7), 7) << "the DAW did not start playing";
        ASSERT_EQ (juce::String (line, 7), "playing");

        nuvra = std::make_unique<RunningProgram> (program);
        ASSERT_NE (nuvra->pid, 0);

        ASSERT_TRUE (nuvra->waitWhileWorking ([&]
                                              {
                                                  window = findWindowTitled ("NUVRA", (long) nuvra->pid);
                                                  return window.id != 0 && window.viewable;
                                              },
                                              startStallLimitMs))
            << (nuvra->isRunning() ? "no window titled NUVRA" : "ended at start with " + nuvra->howItEnded());

        // The editor fills the window's content at its default size, at the bottom of the window
        // under the title bar, with the window's border on the three other sides.
        const int border = (window.bounds.getWidth() - NuvraPluginEditor::defaultWidth) / 2;
        ASSERT_TRUE (border >= 0 && border <= 10 && window.bounds.getWidth() == NuvraPluginEditor::defaultWidth + 2 * border)
            << "window " << window.bounds.toString();
        ASSERT_GE (window.bounds.getHeight(), NuvraPluginEditor::defaultHeight + 2 * border) << "window " << window.bounds.toString();
        const juce::Rectangle<int> editorOnScreen (window.bounds.getX() + border, window.bounds.getBottom() - border - NuvraPluginEditor::defaultHeight,
                                                   NuvraPluginEditor::defaultWidth, NuvraPluginEditor::defaultHeight);

        // Clicks go in once the editor has been drawn.
        ASSERT_TRUE (nuvra->waitWhileWorking ([&]
                                              {
                                                  const auto screen = captureScreen();
                                                  const auto background = screen.getPixelAt (editorOnScreen.getCentreX(), editorOnScreen.getBottom() - 4);
                                                  return countPixelsUnlike (screen, editorOnScreen, background) > 2000;
                                              },
                                              startStallLimitMs))
            << "the editor was never drawn";

        progressStripOnScreen = clicks.progressStrip + editorOnScreen.getPosition();
        ASSERT_TRUE (clickAt (editorOnScreen.getPosition() + clicks.fullMixTab)) << "no XTest extension on the display";
        ASSERT_TRUE (clickAt (editorOnScreen.getPosition() + clicks.analyzeButton));
    }

    /** Waits for the program's model request; true once the relay has it. */
    bool awaitModelRequest (const juce::String& snapshotName)
    {
        // The program listens to the playing project for its capture window (the bar grows tick by
        // tick), then asks the relay.
        int barLength = 0;
        const bool asked = nuvra->waitWhileWorking ([&] { return firstModelRequest (relay).has_value(); }, listeningStallLimitMs,
                                                    [&] { return (double) (barLength = captureBarLength (progressStripOnScreen)); });
        writeSnapshot (captureScreen().getClippedImage (window.bounds), snapshotName);
        EXPECT_TRUE (asked) << (nuvra->isRunning() ? "no model request, nor progress for " + std::to_string (listeningStallLimitMs / 1000)
                                                         + " s (capture bar " + std::to_string (barLength) + " of "
                                                         + std::to_string (progressStripOnScreen.getWidth()) + " pixels)"
                                                   : "ended with " + nuvra->howItEnded());
        return asked;
    }

    const juce::File program { NUVRA_STANDALONE_PATH };
    TestRelay relay;
    ScopedRelayAddress address { relay.baseUrl() };
    UniqueBlockName block;
    ScopedBlockEnvironment environment { block.name };
    ChildGuard daw;
    std::unique_ptr<RunningProgram> nuvra;
    ShownWindow window;
    juce::Rectangle<int> progressStripOnScreen;
};

TEST_F (StandaloneAnalyze, FullMixAdviceFromTheRelayArrivesInTheChatOfTheRunningProgram)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    ASSERT_TRUE (program.existsAsFile()) << NUVRA_STANDALONE_PATH;
    relay.on ("/ai", RelayResponse::answer (advice, "rec-7"));
    startAndClickAnalyze();

    if (HasFatalFailure() || ! awaitModelRequest ("standalone-analyze-asked"))
        return;

    const auto request = *firstModelRequest (relay);
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.header ("X-NUVRA-Context"), "full_mix");
    EXPECT_EQ (request.header ("X-NUVRA-Kind"), "analyze");
    juce::var body;
    ASSERT_TRUE (juce::JSON::parse (request.bodyText(), body).wasOk()) << request.bodyText();
    const auto* messages = body["messages"].getArray();
    ASSERT_TRUE (messages != nullptr && ! messages->isEmpty());
    const auto report = messages->getLast()["content"].toString();

    // The report speaks of the DAW's tracks by the names the DAW gave the Readers.
    for (const auto* track : { "Kick", "Bass", "Pad", "Lead Synth" })
        EXPECT_TRUE (report.contains (track)) << track << " missing from:\n" << report;

    // The answer is handled: the program keeps its copy of the last answer as it shows it.
    const auto lastResponse = platform::UserFolders::getDataFolder().getChildFile ("last_response.txt");
    ASSERT_TRUE (waitWhileRunning (*nuvra, [&] { return lastResponse.existsAsFile(); }, 30000)) << "the answer was not handled";
    const auto shown = cleanResponseText (advice);
    EXPECT_TRUE (lastResponse.loadFileAsString().contains (shown)) << lastResponse.loadFileAsString();

    writeSnapshot (captureScreen().getClippedImage (window.bounds), "standalone-analyze-answered");

    // The user closes the window: the program saves its state, with the conversation, and ends.
    ASSERT_TRUE (askWindowToClose (window.id)) << "no display, or the window takes no close request (WM_DELETE_WINDOW)";
    ASSERT_TRUE (nuvra->waitForExitAfterClosing (window.id, 60000)) << "still running 60 s after its window was closed; its threads:\n" << nuvra->whereItWaits();
    EXPECT_TRUE (WIFEXITED (nuvra->exitStatus)) << nuvra->howItEnded();
    EXPECT_EQ (WEXITSTATUS (nuvra->exitStatus), 0) << nuvra->howItEnded();

    juce::PropertiesFile wrapper (standaloneWrapperSettings());
    juce::MemoryBlock state;
    ASSERT_TRUE (state.fromBase64Encoding (wrapper.getValue ("filterState"))) << "no saved state";
    const auto restored = PluginState::readBinary (state.getData(), (int) state.getSize());
    ASSERT_TRUE (restored.has_value());
    const auto& lines = restored->memory.chatHistoryLines;
    EXPECT_TRUE (lines.contains ("MSG|A|" + shown)) << lines.joinIntoString ("\n");
}

TEST_F (StandaloneAnalyze, ClosingTheWindowDuringAnAnswerFloodedWithKeysEndsTheProgramPromptly)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    ASSERT_TRUE (program.existsAsFile()) << NUVRA_STANDALONE_PATH;

    // An answer of 16 MiB of keys, the largest reply the program reads: the framework's parser took
    // more than 20 minutes over it, and the closing window waited for the parser.
    relay.on ("/ai", RelayResponse::json (200, keyFlood ((16 << 20) - 64, R"("choices":[{"message":{"content":"Cut 2 dB"}}],)")));
    startAndClickAnalyze();

    if (HasFatalFailure() || ! awaitModelRequest ("standalone-flooded-answer-asked"))
        return;

    // The reply goes out and is read; the user closes the window meanwhile.
    juce::Thread::sleep (1000);
    ASSERT_TRUE (askWindowToClose (window.id)) << "no display, or the window takes no close request (WM_DELETE_WINDOW)";
    ASSERT_TRUE (nuvra->waitForExitAfterClosing (window.id, closingLimitMs)) << "still running " << closingLimitMs / 1000 << " s after its window was closed; its threads:\n" << nuvra->whereItWaits();
    EXPECT_TRUE (WIFEXITED (nuvra->exitStatus)) << nuvra->howItEnded();
    EXPECT_EQ (WEXITSTATUS (nuvra->exitStatus), 0) << nuvra->howItEnded();
}
