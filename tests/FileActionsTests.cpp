// The editor's file actions as a user meets them: audio files dropped on the chips or chosen in a
// file chooser load and analyse on background jobs, the chat says what happened, refused files
// leave their slot alone, a later file wins over an earlier one still loading, and closing the
// editor in the middle of a load or an analysis neither crashes nor hangs.
#include "helpers/AllocationCounter.h"
#include "helpers/EditorTestKit.h"
#include "helpers/SlotsTestKit.h"
#include "helpers/SongMaker.h"
#include "helpers/TestRelay.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace nuvra;

namespace
{
/** Holds every worker that reaches wait() until release() (or the gate's end). */
struct Gate
{
    void wait()
    {
        std::unique_lock lock (mutex);
        ++waiting;
        changed.notify_all();
        changed.wait (lock, [this] { return open; });
    }

    void release()
    {
        const std::lock_guard lock (mutex);
        open = true;
        changed.notify_all();
    }

    void close()
    {
        const std::lock_guard lock (mutex);
        open = false;
    }

    bool waitForWaiters (int count)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, std::chrono::seconds (30), [this, count] { return waiting >= count; });
    }

    ~Gate() { release(); }

    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    bool open = false;
};

struct FileActions : test::EditorFixture
{
    test::TestRelay relay;
    test::ScopedRelayAddress relayAddress { relay.baseUrl() };
    test::ScopedTempFolder files;
    test::song::Song song = test::song::make ({ 48000.0, 120.0, 4, 0.5 });

    /** Files opened for decoding, and how many of them were opened on the message thread. */
    std::atomic<int> opened { 0 }, openedOnMessageThread { 0 };

    FileActions()
    {
        processor.getSlots().onFileOpening = [this] (const juce::File&)
        {
            ++opened;

            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++openedOnMessageThread;
        };
    }

    ~FileActions() override
    {
        editor.reset();
        // Whatever the jobs still post finds no editor; let it run before the fixture goes.
        test::pumpMessages (20);
    }

    NuvraPluginEditor& open()
    {
        auto& e = openEditor();
        e.stopTimer(); // ticks come from the test
        return e;
    }

    juce::StringArray chatTexts() const
    {
        juce::StringArray texts;

        for (const auto& message : editor->chat.getSession().getMessages())
            texts.add (message.text);

        return texts;
    }

    bool chatHas (const juce::String& start) const
    {
        for (const auto& text : chatTexts())
            if (text.startsWith (start))
                return true;

        return false;
    }

    int countChatStarting (const juce::String& start) const
    {
        int count = 0;

        for (const auto& text : chatTexts())
            count += text.startsWith (start) ? 1 : 0;

        return count;
    }

    /** A stem of the song as a file of the given kind ("wav", "flac" or "mp3"). */
    juce::File writeStem (const juce::String& stemName, const juce::String& extension)
    {
        const auto* stem = song.find (stemName);
        EXPECT_NE (stem, nullptr) << stemName;
        return writeKind (stem != nullptr ? stem->audio : song.mix, stemName.replaceCharacter (' ', '-'), extension);
    }

    juce::File writeKind (const juce::AudioBuffer<float>& audio, const juce::String& baseName, const juce::String& extension)
    {
        if (extension != "mp3")
            return test::writeAudioFile (files[baseName + "." + extension], audio, song.options.sampleRate, 24);

        // The framework writes no MP3; the LAME encoder (a listed development package) does.
        const auto wav = test::writeAudioFile (files[baseName + "-source.wav"], audio, song.options.sampleRate, 16);
        const auto mp3 = files[baseName + ".mp3"];
        juce::ChildProcess lame;
        EXPECT_TRUE (lame.start (juce::StringArray { "lame", "--quiet", "-b", "192", wav.getFullPathName(), mp3.getFullPathName() }))
            << "the lame encoder is needed to make MP3 files";
        lame.waitForProcessToFinish (60000);
        EXPECT_EQ (lame.getExitCode(), 0u);
        EXPECT_TRUE (mp3.existsAsFile());
        return mp3;
    }

    static void drop (juce::FileDragAndDropTarget& chip, const juce::File& file)
    {
        chip.filesDropped ({ file.getFullPathName() }, 10, 10);
    }

    juce::File makeFifo()
    {
        const auto fifo = files["pipe.wav"];
        EXPECT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
        return fifo;
    }
};

const juce::String unsupported { " could not be loaded. Supported formats are WAV, MP3, AIFF." };
} // namespace

TEST_F (FileActions, ReferencesDroppedAsWavFlacAndMp3LoadAndAnalyseInTheBackground)
{
    auto& e = open();
    const char* const kinds[] { "wav", "flac", "mp3" };

    for (int r = 0; r < 3; ++r)
    {
        SCOPED_TRACE (kinds[r]);
        const auto file = writeKind (song.mix, "Club Mix v" + juce::String (r + 2), kinds[r]);
        const auto name = "Club Mix v" + juce::String (r + 2);
        drop (*e.refChips[(size_t) r], file);

        // Nothing is decoded while the drop is handled: the chip and chat change when the file is in.
        EXPECT_FALSE (e.refChips[(size_t) r]->loaded);

        const auto loadedNote = "Reference " + juce::String (r + 1) + " loaded - " + name + ".";
        ASSERT_TRUE (test::pumpUntil ([&] { return chatHas (loadedNote); }));
        EXPECT_TRUE (e.refChips[(size_t) r]->loaded);
        EXPECT_EQ (e.refChips[(size_t) r]->name, name);
        EXPECT_EQ (processor.getSlots().getReferenceSlotState (r).path, file.getFullPathName());

        // The loading job analyses it: tempo, key, measures and, last, the spectrum curve.
        ASSERT_TRUE (test::pumpUntil ([&]
        {
            const auto slot = processor.getSlots().copyReference (r);
            return slot.analysed && slot.spectrumValid;
        }));
        const auto slot = processor.getSlots().copyReference (r);
        EXPECT_NEAR (slot.bpm, 120.0f, 3.0f);
        EXPECT_GT (slot.analysis.lufsIntegrated, -30.0f);
        EXPECT_LT (slot.analysis.lufsIntegrated, -3.0f);
    }

    EXPECT_EQ (opened.load(), 3);
    EXPECT_EQ (openedOnMessageThread.load(), 0);

    // "View analysis in chat" once analysed: the block arrives from a job, as an assistant message.
    e.onReferenceMenuResult (1, 1);
    ASSERT_TRUE (test::pumpUntil ([&] { return chatHas ("Reference 2 analysis:\n\n"); }));
    EXPECT_TRUE (chatTexts()[chatTexts().size() - 1].contains ("Ref 2"));
}

TEST_F (FileActions, StemsDroppedOnChannelChipsLoadInTheBackgroundAndTheStemsTabAnalysesThem)
{
    auto& e = open();
    const auto messagesBefore = chatTexts().size();
    const std::pair<const char*, const char*> stems[] { { "Kick", "wav" }, { "Bass", "flac" }, { "Lead Synth", "mp3" } };

    for (int i = 0; i < 3; ++i)
        drop (*e.channelChips[(size_t) (i * 3)], writeStem (stems[i].first, stems[i].second));

    ASSERT_TRUE (test::pumpUntil ([&]
    {
        return processor.getSlots().getStemSlotState (0).loaded && processor.getSlots().getStemSlotState (3).loaded && processor.getSlots().getStemSlotState (6).loaded;
    }));
    EXPECT_EQ (openedOnMessageThread.load(), 0);

    e.timerCallback();
    EXPECT_EQ (e.contextStrip.countVisibleChips(), 3);
    EXPECT_EQ (e.channelChips[3]->statusText(), "loaded  -  Stem 4");
    EXPECT_EQ (chatTexts().size(), messagesBefore); // a loaded stem needs no words

    // A stem-only chip selects its channel without changing the conversation.
    const auto modeBefore = e.chat.getSession().getMode();
    e.onChannelChipClicked (3);
    EXPECT_EQ (e.selectedChannel, 3);
    EXPECT_EQ (e.chat.getSession().getMode(), modeBefore);

    // No Reader is live: the Stems tab analyses the loaded files on a job, once at a time.
    e.analyzeStems();
    EXPECT_TRUE (e.stemsJobBusy.load());
    e.analyzeStems(); // a second click while the job runs starts nothing
    ASSERT_TRUE (test::pumpUntil ([&] { return ! e.stemsJobBusy.load(); }, 120000));
    EXPECT_TRUE (e.stemsTabDot);
    EXPECT_FALSE (e.noticeOverlay.isVisible());

    for (int i : { 0, 3, 6 })
        EXPECT_TRUE (processor.getSlots().getStemSlotState (i).analysed) << i;

    // The chat panel sent the stems report, with the genre of the click, to the relay.
    const auto modelRequests = [this]
    {
        std::vector<test::RecordedRequest> sent;

        for (const auto& request : relay.requests())
            if (request.path == "/ai")
                sent.push_back (request);

        return sent;
    };

    ASSERT_TRUE (test::pumpUntil ([&] { return modelRequests().size() == 1 && ! e.chat.getSession().isBusy(); }));
    const auto body = modelRequests()[0].bodyText();
    EXPECT_TRUE (body.contains ("\"kind\":\"stems\"")) << body;
    EXPECT_TRUE (body.contains ("Here are my stems to analyze:")) << body;
    EXPECT_TRUE (body.contains ("STEMS ANALYSIS")) << body;
    EXPECT_TRUE (body.contains ("Genre context: Tech House")) << body;

    e.timerCallback();
    EXPECT_EQ (e.channelChips[6]->statusText(), "analyzed  -  Stem 7");
}

TEST_F (FileActions, RefusedFilesLeaveTheSlotAsItWasAndSaySoInTheChat)
{
    auto& e = open();
    const auto good = writeKind (song.mix, "Good", "wav");
    ASSERT_TRUE (processor.getSlots().loadReferenceFile (0, good));
    ASSERT_TRUE (processor.getSlots().loadStemFile (5, good));

    auto text = files["notes.wav"];
    ASSERT_TRUE (text.replaceWithText ("not audio at all, just words\n"));
    const auto folder = files["Session.wav"];
    ASSERT_TRUE (folder.createDirectory());
    const auto fifo = makeFifo();
    const auto missing = files["gone.wav"];
    opened = 0;

    int expectedReferenceMessages = 0, expectedStemMessages = 0;

    for (const auto& bad : { text, folder, fifo, missing, juce::File ("/dev/zero") })
    {
        SCOPED_TRACE (bad.getFileName());
        drop (*e.refChips[0], bad);
        drop (*e.channelChips[5], bad);
        ++expectedReferenceMessages;
        ++expectedStemMessages;

        ASSERT_TRUE (test::pumpUntil ([&]
        {
            return countChatStarting ("Reference 1: dropped file" + unsupported) == expectedReferenceMessages
                && countChatStarting ("Stem 6: file" + unsupported) == expectedStemMessages;
        }));

        const auto reference = processor.getSlots().getReferenceSlotState (0);
        EXPECT_TRUE (reference.loaded);
        EXPECT_EQ (reference.path, good.getFullPathName());
        const auto stem = processor.getSlots().getStemSlotState (5);
        EXPECT_TRUE (stem.loaded);
        EXPECT_EQ (processor.getSlots().copyStem (5).path, good.getFullPathName());
    }

    // Nothing of this kind ever reached the decoder, and the FIFO was never opened (it would block).
    EXPECT_EQ (opened.load(), 2); // the text file, on both chips: opened, and no format claims it
}

TEST_F (FileActions, TheLaterFileWinsOverAnEarlierOneStillLoading)
{
    auto& e = open();
    const auto first = writeKind (song.mix, "First", "wav");
    const auto second = writeKind (song.mix, "Second", "flac");

    Gate gate;
    processor.getSlots().onFileOpening = [&gate, first] (const juce::File& file)
    {
        if (file == first)
            gate.wait();
    };

    drop (*e.refChips[0], first);
    ASSERT_TRUE (gate.waitForWaiters (1));
    drop (*e.refChips[0], second);

    ASSERT_TRUE (test::pumpUntil ([&] { return chatHas ("Reference 1 loaded - Second."); }));
    gate.release(); // the first file now decodes to the end, and must be dropped
    ASSERT_TRUE (test::pumpUntil ([&] { return processor.getSlots().getReferenceSlotState (0).analysed; }));
    test::pumpMessages (200);

    EXPECT_EQ (processor.getSlots().getReferenceSlotState (0).path, second.getFullPathName());
    EXPECT_EQ (e.refChips[0]->name, "Second");
    EXPECT_FALSE (chatHas ("Reference 1 loaded - First."));
    EXPECT_FALSE (chatHas ("Reference 1: dropped file"));

    // A Clear after a drop wins too: the file that arrives later does not fill the slot again.
    gate.close();
    drop (*e.refChips[1], first);
    ASSERT_TRUE (gate.waitForWaiters (2));
    e.onReferenceMenuResult (1, 3);
    gate.release();
    test::pumpMessages (300);
    EXPECT_FALSE (processor.getSlots().getReferenceSlotState (1).loaded);
    EXPECT_EQ (e.refChips[1]->name, "");
}

TEST_F (FileActions, ClosingTheEditorWhileAFileLoadsOrTheStemsAreAnalysed)
{
    auto& e = open();
    const auto file = writeKind (song.mix, "Long Mix", "wav");
    ASSERT_TRUE (processor.getSlots().loadStemFile (2, writeStem ("Pad", "wav")));

    Gate gate;
    processor.getSlots().onFileOpening = [&gate] (const juce::File&) { gate.wait(); };

    drop (*e.refChips[2], file);
    drop (*e.channelChips[9], file);
    e.analyzeStems(); // the stems job runs on while the editor goes
    ASSERT_TRUE (e.stemsJobBusy.load());
    ASSERT_TRUE (gate.waitForWaiters (2));

    editor.reset();
    gate.release();

    // The loads still land in the processor (the user asked for them); nothing reaches a chat, and
    // the reference is analysed when a report first needs it.
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        return processor.getSlots().getReferenceSlotState (2).loaded && processor.getSlots().getStemSlotState (9).loaded
            && processor.getSlots().getStemSlotState (2).analysed;
    }, 120000));
    test::pumpMessages (200);

    // A new editor starts clear, and shows what the old one's jobs did.
    auto& fresh = open();
    EXPECT_FALSE (fresh.stemsJobBusy.load());
    EXPECT_FALSE (fresh.stemsTabDot);

    // The timer reads the slots only when their lock is free, and the stems job may still hold it
    // for the stems it analyses after the one waited for; a later tick shows them.
    test::pumpUntil ([&fresh]
    {
        fresh.timerCallback();
        return fresh.refChips[2]->loaded;
    }, 120000);
    EXPECT_TRUE (fresh.refChips[2]->loaded);
    EXPECT_EQ (fresh.refChips[2]->name, "Long Mix");
    EXPECT_TRUE (fresh.channelChips[9]->isVisible());
    EXPECT_TRUE (fresh.channelChips[9]->statusText().endsWith ("  -  Stem 10")); // loaded, or analysed by the job
}

TEST_F (FileActions, ClosingTheProcessorWhileAFileLoadsDoesNotWaitForTheWholeFile)
{
    const auto file = writeKind (song.mix, "Mix", "wav");
    test::UniqueBlockName ownBlock;
    auto owner = std::make_unique<NuvraAudioProcessor> (ownBlock.name);

    Gate gate;
    owner->getSlots().onFileOpening = [&gate] (const juce::File&) { gate.wait(); };
    std::atomic<int> outcomes { 0 };
    owner->getSlots().startLoadInBackground (StemReferenceSlots::SlotKind::stem, 0, file, [&outcomes] (auto) { ++outcomes; });
    ASSERT_TRUE (gate.waitForWaiters (1));

    // The processor asks its jobs to stop and joins them; the load gives up at its next piece.
    std::thread opener ([&gate] { std::this_thread::sleep_for (std::chrono::milliseconds (50)); gate.release(); });
    owner.reset();
    opener.join();
    test::pumpMessages (100);
    EXPECT_EQ (outcomes.load(), 0); // posted to slots that are gone
}

TEST_F (FileActions, AFileOverTheSizeLimitsIsRefusedInTheBackgroundAndTheSlotKept)
{
    DecodeLimits limits;
    limits.maxSamplesPerFile = 2 * 48000; // one second of stereo
    StemReferenceSlots slots (limits);
    BackgroundJobs jobs; // declared after the slots: joined before they go
    slots.setBackgroundDecoder ([&jobs] (BackgroundJobs::Job job) { return jobs.start (std::move (job)); });

    const auto small = test::writeAudioFile (files["short.wav"], test::makeSine (2, 24000, 440.0, 48000.0, 0.5f), 48000.0);
    const auto large = writeKind (song.mix, "Whole Song", "wav");
    std::vector<StemReferenceSlots::LoadOutcome> outcomes;
    const auto record = [&outcomes] (StemReferenceSlots::LoadOutcome outcome) { outcomes.push_back (outcome); };

    slots.startLoadInBackground (StemReferenceSlots::SlotKind::reference, 1, small, record);
    ASSERT_TRUE (test::pumpUntil ([&] { return outcomes.size() == 1; }));
    slots.startLoadInBackground (StemReferenceSlots::SlotKind::reference, 1, large, record);
    slots.startLoadInBackground (StemReferenceSlots::SlotKind::reference, 3, small, record); // no such slot
    ASSERT_TRUE (test::pumpUntil ([&] { return outcomes.size() == 3; }));

    using O = StemReferenceSlots::LoadOutcome;
    // The two refusals come back in either order.
    std::sort (outcomes.begin() + 1, outcomes.end());
    EXPECT_EQ (outcomes, (std::vector<O> { O::loaded, O::refused, O::tooLargeForOneFile }));
    EXPECT_TRUE (slots.copyReference (1).loaded);
    EXPECT_EQ (slots.copyReference (1).path, small.getFullPathName());
    EXPECT_EQ (slots.copyAudio (StemReferenceSlots::SlotKind::reference, 1).audio.getNumSamples(), 24000);
}

TEST_F (FileActions, AFileOverWhatOneFileMayHoldIsRefusedWithThatLimit)
{
    auto& e = open();

    // A second of six channels (a 5.1 mix) holds more than one file may here; as many seconds of
    // stereo hold less. Uncompressed or compressed, the user reads the limit, as stereo minutes.
    const int frames = 48000;
    DecodeLimits limits;
    limits.maxSamplesPerFile = 5 * frames;
    processor.getSlots().setDecodeLimits (limits);

    const auto surround = test::makeSine (6, frames, 220.0, 48000.0, 0.3f);
    const auto wav = writeKind (surround, "Surround Mix", "wav");
    const auto flac = writeKind (surround, "Surround Mix", "flac");
    const auto stereo = writeKind (test::makeSine (2, frames, 220.0, 48000.0, 0.3f), "Stereo Mix", "wav");

    const auto tooLarge = [&limits] (const juce::String& what)
    {
        return what + " is too large to load: one file may hold at most "
             + juce::String (wholeMinutesOfStereoAudio (limits.maxSamplesPerFile, 48000.0)) + " minutes of stereo audio at 48 kHz.";
    };

    drop (*e.channelChips[0], wav);
    drop (*e.channelChips[1], flac);
    drop (*e.refChips[0], wav);
    drop (*e.refChips[1], flac);
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        return chatHas (tooLarge ("Stem 1: file")) && chatHas (tooLarge ("Stem 2: file"))
            && chatHas (tooLarge ("Reference 1: dropped file")) && chatHas (tooLarge ("Reference 2: dropped file"));
    })) << chatTexts().joinIntoString ("\n");

    EXPECT_FALSE (chatHas ("Stem 1: file" + unsupported));
    EXPECT_EQ (processor.getSlots().countDecodedSamples(), 0) << "nothing half-loaded";

    // The same length in stereo loads.
    drop (*e.channelChips[0], stereo);
    ASSERT_TRUE (test::pumpUntil ([&] { return processor.getSlots().getStemSlotState (0).loaded; }));
}

TEST_F (FileActions, AFileThatWouldPassTheMemoryLimitOfAllSlotsIsRefusedWithThatLimit)
{
    auto& e = open();
    const auto file = writeKind (song.mix, "Whole Song", "wav");
    const auto sameSize = writeKind (song.mix, "Whole Song v2", "wav");
    const int frames = song.mix.getNumSamples();
    const auto peak = samplesHeldAtPeak (2, frames, song.options.sampleRate);
    ASSERT_GT (peak, (juce::int64) 2 * frames);

    DecodeLimits limits;
    const auto setRoom = [&] (juce::int64 samples)
    {
        limits.maxSamplesInAllSlots = samples;
        processor.getSlots().setDecodeLimits (limits);
    };

    // What the user reads: the limit, as minutes of stereo audio at 48 kHz.
    const auto tooLarge = [&limits] (const juce::String& what)
    {
        return what + " is too large to load: all loaded files together may hold at most "
             + juce::String (wholeMinutesOfStereoAudioWithin (limits.maxSamplesInAllSlots, 48000.0)) + " minutes of stereo audio at 48 kHz.";
    };

    // The decoded audio alone would fit the slots' room; with what its analysis holds it does not.
    setRoom (peak - 1);
    drop (*e.refChips[0], file);
    ASSERT_TRUE (test::pumpUntil ([&] { return chatHas (tooLarge ("Reference 1: dropped file")); }));
    EXPECT_FALSE (processor.getSlots().getReferenceSlotState (0).loaded);
    EXPECT_EQ (processor.getSlots().countDecodedSamples(), 0) << "nothing half-loaded";

    // With the room for both, the same file loads (and is analysed, as any loaded reference is).
    setRoom (2 * peak - 1);
    drop (*e.refChips[0], file);
    ASSERT_TRUE (test::pumpUntil ([&] { return processor.getSlots().getReferenceSlotState (0).analysed; }));
    EXPECT_EQ (processor.getSlots().countDecodedSamples(), (juce::int64) 2 * frames);

    // Near the limit, a file replaced by one of the same size, or one more stem, finds no room
    // while the loaded one still holds it: the earlier file stays.
    drop (*e.refChips[0], sameSize);
    drop (*e.channelChips[2], sameSize);
    ASSERT_TRUE (test::pumpUntil ([&] { return chatHas (tooLarge ("Reference 1: dropped file")) && chatHas (tooLarge ("Stem 3: file")); }));
    EXPECT_EQ (processor.getSlots().getReferenceSlotState (0).path, file.getFullPathName());
    EXPECT_FALSE (processor.getSlots().getStemSlotState (2).loaded);

    // What is no audio still says which formats load.
    const auto text = files["notes.wav"];
    ASSERT_TRUE (text.replaceWithText ("not audio at all"));
    drop (*e.refChips[0], text);
    ASSERT_TRUE (test::pumpUntil ([&] { return chatHas ("Reference 1: dropped file" + unsupported); }));
    EXPECT_EQ (countChatStarting ("Reference 1: dropped file" + unsupported), 1);
    EXPECT_EQ (countChatStarting ("Reference 1: dropped file is too large"), 2);
}

//==================================================================================================
TEST_F (FileActions, ChoosersStartInTheMusicFolderAndReportWhatWasChosen)
{
    auto& e = open();
    struct Launch
    {
        juce::String title;
        juce::File folder;
        juce::String patterns;
        std::function<void (const juce::File&)> onChosen;
    };

    std::vector<Launch> launches;
    e.chooserLauncher = [&launches] (const juce::String& title, const juce::File& folder, const juce::String& patterns,
                                     std::function<void (const juce::File&)> onChosen)
    {
        launches.push_back ({ title, folder, patterns, std::move (onChosen) });
    };

    // Without a music folder the chooser starts at home; with one, there.
    e.onChannelChipClicked (4);
    ASSERT_EQ (launches.size(), 1u);
    EXPECT_EQ (launches[0].title, "Load stem...");
    EXPECT_EQ (launches[0].folder, home.folder);
    EXPECT_EQ (launches[0].patterns, "*.wav;*.mp3;*.aif;*.aiff");

    const auto music = home["Music"];
    ASSERT_TRUE (music.createDirectory());
    e.showReferenceMenu (0);
    ASSERT_EQ (launches.size(), 2u);
    EXPECT_EQ (launches[1].title, "Load reference...");
    EXPECT_EQ (launches[1].folder, music);

    // Cancelled: nothing. A folder: the access message. An audio file: loaded.
    const auto messagesBefore = chatTexts().size();
    launches[0].onChosen ({});
    launches[1].onChosen ({});
    test::pumpMessages (50);
    EXPECT_EQ (chatTexts().size(), messagesBefore);

    launches[0].onChosen (music);
    launches[1].onChosen (music);
    EXPECT_TRUE (chatHas ("Stem 5: couldn't access the selected file. Try a different location."));
    EXPECT_TRUE (chatHas ("Reference 1: couldn't access the selected file. Try a different location."));

    launches[0].onChosen (writeStem ("Snare", "wav"));
    launches[1].onChosen (writeKind (song.mix, "Ref", "mp3"));
    ASSERT_TRUE (test::pumpUntil ([&] { return processor.getSlots().getStemSlotState (4).loaded && chatHas ("Reference 1 loaded - Ref."); }));

    // A chosen file that is not audio gets the chooser's wording, not the drop's.
    const auto text = files["readme.wav"];
    ASSERT_TRUE (text.replaceWithText ("hello"));
    e.onReferenceFileChosen (2, text);
    ASSERT_TRUE (test::pumpUntil ([&] { return chatHas ("Reference 3: file" + unsupported); }));

    // The menu of a loaded reference: replace opens the chooser again.
    ASSERT_TRUE (test::pumpUntil ([&] { return processor.getSlots().getReferenceSlotState (0).analysed; }));
    e.onReferenceMenuResult (0, 2);
    ASSERT_EQ (launches.size(), 3u);
    EXPECT_EQ (launches[2].title, "Replace reference...");

    // A result that arrives after the editor has gone is dropped.
    auto late = launches[2].onChosen;
    editor.reset();
    late (writeKind (song.mix, "Late", "wav"));
    test::pumpMessages (100);
    EXPECT_EQ (processor.getSlots().getReferenceSlotState (0).path, files["Ref.mp3"].getFullPathName());
}

TEST_F (FileActions, ReferenceMenuViewReplaceAndClear)
{
    auto& e = open();
    const auto file = writeKind (song.mix, "Anthem (Master)", "wav");
    ASSERT_TRUE (processor.getSlots().loadReferenceFile (1, file)); // loaded, not analysed yet
    e.timerCallback();

    juce::StringArray texts;

    const auto menu = e.buildReferenceMenu (1);

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().isSeparator ? "--" : it.getItem().text + "#" + juce::String (it.getItem().itemID));

    EXPECT_EQ (texts, juce::StringArray ({ "REF 2  |  Anthem (Master)#0", "View analysis in chat#1", "Replace file...#2", "--",
                                           "Clear#3" }));

    e.onReferenceMenuResult (1, 1);
    EXPECT_TRUE (chatHas ("Reference 2 has not been analyzed yet. Drop the file again to trigger analysis."));

    e.onReferenceMenuResult (1, 0); // dismissed
    EXPECT_TRUE (processor.getSlots().getReferenceSlotState (1).loaded);

    e.onReferenceMenuResult (1, 3);
    EXPECT_FALSE (processor.getSlots().getReferenceSlotState (1).loaded);
    EXPECT_FALSE (e.refChips[1]->loaded);
    const auto image = test::renderComponent (*e.refChips[1]);
    EXPECT_GT (test::countPixelsUnlike (image, { 7, 16, 80, 13 }, ThemePalette::control), 20); // "Drop or click"

    // The loaded chip's click opens the menu (closed again by closing the editor).
    ASSERT_TRUE (processor.getSlots().loadReferenceFile (1, file));
    e.showReferenceMenu (1);
    EXPECT_TRUE (test::pumpUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }));
}

TEST_F (FileActions, ViewAnalysisInChatOnAReferenceKeptWithoutItsFileShowsItsSavedAnalysis)
{
    // A project whose analysed reference is on a drive that is not there when it is opened, or
    // whose file is still loading.
    const auto file = writeKind (song.mix, "Anthem (Master)", "wav");
    juce::MemoryBlock project;

    {
        NuvraAudioProcessor source (block.name);
        ASSERT_TRUE (source.getSlots().loadReferenceFile (0, file));
        source.getSlots().setReferenceNote (0, "wide chorus");
        ASSERT_TRUE (test::changeReference (source.getSlots(), 0, [] (ReferenceSlot& ref)
        {
            ref.analysed = true;
            ref.bpm = 126.0f;
            ref.key = "F Minor";
            ref.analysis.lufsIntegrated = ref.analysis.lufsShortTerm = -8.4f;
        }));
        source.getStateInformation (project);
    }

    for (const bool missing : { true, false })
    {
        SCOPED_TRACE (missing ? "file missing" : "file loading");
        const auto away = files["away.wav"];

        if (missing)
            ASSERT_TRUE (file.moveFileTo (away));

        juce::WaitableEvent release { true };
        processor.getSlots().onFileOpening = [&release] (const juce::File&) { release.wait (20000); };
        processor.setStateInformation (project.getData(), (int) project.getSize());
        test::runPostedMessages();

        if (missing)
            ASSERT_TRUE (test::pumpMessagesUntil ([this] { return ! processor.getSlots().isReloading(); }));

        const auto kept = processor.getSlots().getReferenceSlotState (0);
        ASSERT_FALSE (kept.loaded);
        ASSERT_EQ (kept.savedFile, missing ? SavedFile::missing : SavedFile::reloading);

        // The user opens the kept reference's menu and asks for its analysis.
        auto& e = open();
        e.onReferenceMenuResult (0, 1);
        ASSERT_TRUE (test::pumpMessagesUntil ([this] { return chatHas ("Reference 1 analysis:\n\n"); }, 10000)) << "nothing was said";

        for (const auto& text : chatTexts())
        {
            if (text.startsWith ("Reference 1 analysis:"))
            {
                EXPECT_TRUE (text.contains ("wide chorus")) << text;
                EXPECT_TRUE (text.contains ("-8.4")) << text;
                EXPECT_TRUE (text.contains ("F Minor")) << text;
            }
        }

        release.signal();
        ASSERT_TRUE (test::pumpMessagesUntil ([this] { return ! processor.getSlots().isReloading(); }));
        editor.reset();

        if (missing)
            ASSERT_TRUE (away.moveFileTo (file));
    }
}

TEST_F (FileActions, ChannelChipClicksPerChannelState)
{
    auto& e = open();
    std::vector<juce::String> launched;
    e.chooserLauncher = [&launched] (const juce::String& title, const juce::File&, const juce::String&, auto) { launched.push_back (title); };

    publishReader (1, "Kick");
    publishReader (2, "Snare", -14.0f, heartbeat - 5000); // 5 s old: stale
    e.timerCallback();

    e.onChannelChipClicked (2); // stale: nothing
    EXPECT_EQ (e.selectedChannel, -1);
    EXPECT_TRUE (launched.empty());

    e.onChannelChipClicked (1); // live: selected, and the chat talks about it
    EXPECT_EQ (e.selectedChannel, 1);
    EXPECT_EQ (e.chat.getSession().getMode(), AnalysisMode::stem);
    EXPECT_EQ (e.chat.getSession().getChannel(), 1);

    e.onChannelChipClicked (7); // nothing there: offer a file
    ASSERT_EQ (launched.size(), 1u);
    EXPECT_EQ (launched[0], "Load stem...");
    EXPECT_EQ (e.selectedChannel, 1);

    // The chip's own click reaches the same action.
    e.channelChips[7]->onClick (7);
    EXPECT_EQ (launched.size(), 2u);
}

TEST_F (FileActions, TheStemsTabWithNothingToAnalyseShowsTheNotice)
{
    auto& e = open();
    e.analyzeStems();
    EXPECT_TRUE (e.noticeOverlay.isVisible());
    EXPECT_EQ (e.noticeOverlay.title, "No channels detected");
    EXPECT_EQ (e.noticeOverlay.body,
               "Place NUVRA Reader on each channel strip in your DAW, then click Analyze to start the listening window.\n\n"
               "To work on the master bus on its own, switch to the Mastering tab.");
    EXPECT_FALSE (e.stemsJobBusy.load());

    e.noticeOverlay.gotItButton.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! e.noticeOverlay.isVisible(); }));

    // With a live Reader the Stems tab hands over to the chat panel's Analyze instead, even with
    // stems loaded: in the channel overview it asks which channel to analyse.
    ASSERT_TRUE (processor.getSlots().loadStemFile (0, writeStem ("Hats", "wav")));
    publishReader (4, "Hats");
    clickTab (e, 1);
    EXPECT_EQ (e.chat.getSession().getMode(), AnalysisMode::fullMix);
    clickTab (e, 0);
    EXPECT_EQ (e.chat.getSession().getMode(), AnalysisMode::stemsOverview);
    EXPECT_FALSE (e.noticeOverlay.isVisible());
    EXPECT_FALSE (e.stemsJobBusy.load());
    EXPECT_TRUE (chatHas ("Select your channel (Hats), then click Analyze."));

    // A Stem conversation survives the click, and the click arms its capture.
    e.onChannelChipClicked (4);
    clickTab (e, 0);
    EXPECT_EQ (e.chat.getSession().getMode(), AnalysisMode::stem);
    EXPECT_EQ (e.chat.getSession().getChannel(), 4);
    EXPECT_TRUE (e.chat.getSession().getAnalyzeRun().isArmed());
}

TEST_F (FileActions, StemsTabClicksWhileTheStemsListIsAnsweredSendNoListTwice)
{
    // The model answers only when the test lets it: every click below comes while the first list is
    // still being answered.
    // Shared with the relay's threads, and opened when the test ends however it ends, so that the
    // relay's end never waits on a held answer.
    const auto answering = std::make_shared<Gate>();
    const auto answered = std::make_shared<std::atomic<int>> (0);
    const juce::ScopeGuard openAtTheEnd { [answering] { answering->release(); } };
    relay.on ("/ai", [answering, answered] (const test::RecordedRequest&, int)
    {
        answering->wait();
        return test::RelayResponse::answer ("Stems answer " + juce::String (++*answered));
    });

    auto& e = open();
    ASSERT_TRUE (processor.getSlots().loadStemFile (0, writeStem ("Kick", "wav")));

    const auto clickStemsAndWaitForItsList = [&]
    {
        clickTab (e, 0);
        ASSERT_TRUE (e.stemsJobBusy.load());
        ASSERT_TRUE (test::pumpUntil ([&] { return ! e.stemsJobBusy.load(); }, 120000));
    };

    // Five clicks on the Stems tab, each analysing the same stem again: one list goes out, and the
    // same list is not queued behind it.
    for (int click = 0; click < 5; ++click)
        clickStemsAndWaitForItsList();

    ASSERT_TRUE (relay.waitForRequests (1, 30000));
    ASSERT_TRUE (answering->waitForWaiters (1));
    EXPECT_TRUE (e.chat.getSession().isBusy());

    // A second stem changes the list: the new list waits, and the clicks after it replace it rather
    // than queue behind it.
    ASSERT_TRUE (processor.getSlots().loadStemFile (3, writeStem ("Bass", "wav")));

    for (int click = 0; click < 3; ++click)
        clickStemsAndWaitForItsList();

    test::pumpMessages (50);
    EXPECT_EQ (relay.requestsTo ("/ai").size(), 1u) << "nothing starts while the first list is answered";

    answering->release();
    ASSERT_TRUE (test::pumpUntil ([&] { return countChatStarting ("Stems answer") == 2 && ! e.chat.getSession().isBusy(); }, 60000));
    test::pumpMessages (50);

    const auto sent = relay.requestsTo ("/ai");
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_NE (sent[0].bodyText(), sent[1].bodyText()) << "the waiting list is the one with both stems";
    EXPECT_EQ (countChatStarting ("Stems answer"), 2);
    EXPECT_EQ (answered->load(), 2);
}

TEST_F (FileActions, AStemsAnalysisThatRunsOutOfMemorySaysSoAndTheTabStartsAnother)
{
    if (! test::allocationCountingAvailable())
        GTEST_SKIP() << "allocations cannot be made to fail in sanitizer builds";

    auto& e = open();
    ASSERT_TRUE (processor.getSlots().loadStemFile (0, writeStem ("Kick", "wav")));

    {
        // Memory runs out for anything as large as the analysis' working block of the stem (3 s of
        // it, 576 KB; the analysis reads the stem's own audio, which it no longer copies): the
        // analysis throws on its job's thread.
        test::ScopedLargeAllocationFailure outOfMemory (1 << 19);
        clickTab (e, 0);
        ASSERT_TRUE (e.stemsJobBusy.load());
        ASSERT_TRUE (test::pumpUntil ([&] { return ! e.stemsJobBusy.load(); }, 120000)) << "the job never ended as done";
    }

    EXPECT_TRUE (chatHas ("The loaded stems could not be analyzed (the analysis failed, most likely for lack of memory)."))
        << chatTexts().joinIntoString ("\n");
    EXPECT_TRUE (relay.requestsTo ("/ai").empty());
    EXPECT_FALSE (e.chat.getSession().isBusy());

    // With memory back, the tab analyses them and the list goes out.
    clickTab (e, 0);
    ASSERT_TRUE (test::pumpUntil ([&] { return ! e.stemsJobBusy.load(); }, 120000));
    EXPECT_TRUE (relay.waitForRequests (1, 30000));
}
