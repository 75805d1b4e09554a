// How long a Mastering Analyze holds the message thread at most while stem files are loaded: the
// real editor and its chat panel, Analyze pressed, a 35 s master playthrough captured tick by tick
// (the host's block, the spectrum view's timer every other tick, the chat's 30 ms tick), the
// transport stopped, then the message loop run until the loopback relay has the Mastering request.
// Every click, tick and dispatch of the message loop is timed; the longest is the figure (the goal
// is 50 ms: a host's window that stops for longer stutters). The request carries the Full Mix
// section of the stems summed, so its cost grows with the stems' length. Also shown on its own: the
// tick that finalises the master analysis, which copies the capture's last 30 s (the capture ring)
// and leaves their analysis to a background job, whatever the song's length.
//
// Two more cases hold a reference track that needs its analysis when it is asked for: a Mastering
// Analyze in a project reopened with a 6-minute reference saved before its analysis was done (the
// project holds no analysis of it), and a Mastering question typed while a 6-minute reference just
// dropped on its chip is still being analysed. Each runs once: the analysis happens the first time.
//
// A 3-minute reference dropped into an empty slot, or over an hour-long one dropped by mistake a
// moment before and still being analysed, with a Mastering question typed as soon as it is loaded:
// drop to stored analysis, and Send to request, side by side (goal: the second case within 0.5 s
// of the first, since the abandoned analysis stops at once).
//
// The stem and reference files are 24-bit WAV in the temporary folder (one file per case, loaded
// into every slot of the case), removed at the end. Command:
//   xvfb-run -a build/release/bench/nuvra_bench --benchmark_filter=MasteringAnalyze
#include "bench/LongFileBench.h"
#include "editor/NuvraPluginEditor.h"
#include "processor/Settings.h"

#include "tests/helpers/AnalysisSignals.h"
#include "tests/helpers/TestRelay.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

#include <unistd.h>

namespace
{
/** A transport the benchmark starts and stops; the position follows the blocks played. */
struct BenchPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (timeInSamples);
        return info;
    }

    bool playing = false;
    juce::int64 timeInSamples = 0;
};

/** How long `step` took, in milliseconds. */
template <typename Step>
double timed (Step&& step)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    step();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

/** The longest of the message thread's steps so far, in milliseconds: of all, and of each kind. */
struct Holds
{
    void note (double ms, double& longestOfKind)
    {
        longestOfKind = std::max (longestOfKind, ms);
        longest = std::max (longest, ms);
    }

    double longest = 0.0, click = 0.0, tick = 0.0, captureEnd = 0.0, dispatch = 0.0, finalisation = 0.0;
    double requestAt = 0.0; // when the relay last had a new model request
};

/** A user who has been through onboarding, in a home folder of the benchmark's own, with model
    requests going to a relay on loopback that answers at once. */
struct QuietUser
{
    QuietUser()
    {
        home.createDirectory();
        setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
        relay.on ("/ai", nuvra::test::RelayResponse::answer ("The master sits well.", "rec-1"));

        nuvra::SettingsAccess settings;

        for (const auto* key : { "training_consent_v4", "training_consent_synced_v4", "shown_welcome", "shown_walkthrough" })
            settings.getProperties().setValue (key, true);

        settings.saveIfChanged();
    }

    ~QuietUser()
    {
        unsetenv ("XDG_CONFIG_HOME");
        home.deleteRecursively();
    }

    juce::File home = juce::File::createTempFile ("nuvra-bench-home");
    nuvra::test::TestRelay relay;
    nuvra::test::ScopedRelayAddress address { relay.baseUrl() };
};

void pumpMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil (1); }

/** Runs the message loop until the relay has more model requests than `before`, timing every
    dispatch into `holds`, then (untimed) until the chat's answer is in; false when no request came
    within a minute of dispatches. */
bool dispatchUntilAnswered (const QuietUser& user, size_t before, nuvra::ChatComponent& chat, Holds& holds)
{
    for (int waited = 0; user.relay.requestsTo ("/ai").size() == before; ++waited)
    {
        if (waited > 60000)
            return false;

        holds.note (timed (pumpMessages), holds.dispatch);
    }

    holds.requestAt = juce::Time::getMillisecondCounterHiRes();

    for (int waited = 0; chat.getSession().isBusy() && waited < 20000; ++waited)
        pumpMessages();

    return true;
}

/** Puts `file` into `processor`'s first reference slot as a project reopened would, when it was
    saved while the reference was still being analysed: the path, no analysis. False when the
    reference is not back, loaded and unanalysed. */
bool restoreUnanalysedReference (nuvra::NuvraAudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock saved;

    {
        nuvra::NuvraAudioProcessor saving ("NUVRA_bench_saving_" + std::to_string (getpid()));

        if (! saving.getSlots().loadReferenceFile (0, file))
            return false;

        saving.getStateInformation (saved);
    }

    processor.setStateInformation (saved.getData(), (int) saved.getSize());

    for (int waited = 0; processor.getSlots().isReloading() && waited < 120000; ++waited)
        pumpMessages();

    const auto reference = processor.getSlots().getReferenceSlotState (0);
    return reference.loaded && ! reference.analysed;
}

/** `stems` slots holding a file of `minutes` of stereo music at 48 kHz (and, with
    `referenceMinutes`, a restored reference of that length without its analysis), the editor open
    on the Mastering tab, and Mastering Analyzes run through it. */
void masteringAnalyzeHold (benchmark::State& state, int stems, double minutes, double referenceMinutes = 0.0)
{
    juce::ScopedJuceInitialiser_GUI framework;
    QuietUser user;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 1440; // 30 ms: one host block per chat tick
    constexpr int playthroughTicks = 35 * 1000 / 30;

    nuvra::NuvraAudioProcessor processor ("NUVRA_bench_mastering_" + std::to_string (getpid()));
    BenchPlayHead head;
    processor.setPlayHead (&head);
    processor.prepareToPlay (rate, blockSize);

    if (stems > 0)
    {
        const nuvra::bench::LongWav wav (2, rate, minutes * 60.0);

        for (int slot = 0; slot < stems; ++slot)
            if (! processor.getSlots().loadStemFile (slot, wav.file))
                return state.SkipWithError ("a stem file did not load");
    }

    std::unique_ptr<nuvra::bench::LongWav> reference;

    if (referenceMinutes > 0.0)
    {
        reference = std::make_unique<nuvra::bench::LongWav> (2, rate, referenceMinutes * 60.0);

        if (! restoreUnanalysedReference (processor, reference->file))
            return state.SkipWithError ("the reference did not come back unanalysed");
    }

    auto editor = std::make_unique<nuvra::NuvraPluginEditor> (processor);
    editor->stopTimer(); // the editor's own 250 ms timer never waits for the slots; left out
    auto& chat = editor->chat;
    chat.setAnalysisMode (nuvra::AnalysisMode::mastering, -1);

    const auto master = nuvra::test::signals::music (8.0, rate);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int ticks = 0;

    const auto tick = [&]
    {
        const auto at = (int) (head.timeInSamples % (master.getNumSamples() - blockSize));

        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, master, c, head.playing ? at : 0, blockSize);

        if (! head.playing)
            block.clear();

        head.timeInSamples += head.playing ? blockSize : 0;
        processor.processBlock (block, midi);

        if (++ticks % 2 == 0)
            editor->spectrumPopdown.timerCallback();

        chat.getSession().tick();
    };

    Holds holds;
    double endToRequestMs = 0.0;

    for (int i = 0; i < 50; ++i)
        pumpMessages(); // what opening the editor posted

    for (auto _ : state)
    {
        const auto requestsBefore = user.relay.requestsTo ("/ai").size();
        head.timeInSamples = 0;
        holds.note (timed ([&] { chat.getControls().analyze.onClick(); }), holds.click);
        head.playing = true;

        for (int t = 0; t < playthroughTicks; ++t)
            holds.note (timed (tick), holds.tick);

        head.playing = false;

        // The tick that finalises the master analysis is shown apart; the one that ends the capture
        // hands over to the Mastering report (before the job, it summed and analysed the stems).
        for (const auto& run = chat.getSession().getAnalyzeRun(); run.isCapturing();)
        {
            const bool finalisedBefore = run.masterFinalised;
            const auto ms = timed (tick);

            if (! finalisedBefore && run.masterFinalised)
                holds.note (ms, holds.finalisation);
            else
                holds.note (ms, run.isCapturing() ? holds.tick : holds.captureEnd);
        }

        const auto ended = juce::Time::getMillisecondCounterHiRes();

        if (! dispatchUntilAnswered (user, requestsBefore, chat, holds))
            return state.SkipWithError ("no Mastering request reached the relay");

        endToRequestMs = std::max (endToRequestMs, holds.requestAt - ended);
    }

    state.counters["longest hold ms"] = holds.longest;
    state.counters["click ms"] = holds.click;
    state.counters["longest capture tick ms"] = holds.tick;
    state.counters["capture end tick ms"] = holds.captureEnd;
    state.counters["longest dispatch ms"] = holds.dispatch;
    state.counters["master finalisation tick ms"] = holds.finalisation;
    state.counters["capture end to request s"] = endToRequestMs / 1000.0;
    state.counters["goal ms"] = 50.0;

    editor.reset();
    processor.setPlayHead (nullptr);

    for (int i = 0; i < 20; ++i)
        pumpMessages();
}

void MasteringAnalyze_TwoTenMinuteStereoStems (benchmark::State& state) { masteringAnalyzeHold (state, 2, 10.0); }
void MasteringAnalyze_EightFourMinuteStereoStems (benchmark::State& state) { masteringAnalyzeHold (state, 8, 4.0); }
void MasteringAnalyze_RestoredUnanalysedSixMinuteReference (benchmark::State& state) { masteringAnalyzeHold (state, 0, 0.0, 6.0); }

/** The editor on `processor`, in the Mastering view, after a finished Mastering analysis: a
    Mastering question is answered from it, with the references. Its own timer is left out. */
std::unique_ptr<nuvra::NuvraPluginEditor> openForMasteringQuestions (nuvra::NuvraAudioProcessor& processor)
{
    nuvra::AnalysisSnapshot finished;
    finished.lufsIntegrated = -9.0f;
    finished.lufsShortTerm = -8.0f;
    finished.truePeakDb = -1.2f;
    finished.peakDb = -1.5f;
    finished.genre = "Techno";
    processor.masterAnalysis.store (finished);

    auto editor = std::make_unique<nuvra::NuvraPluginEditor> (processor);
    editor->stopTimer();
    editor->chat.setAnalysisMode (nuvra::AnalysisMode::mastering, -1);

    for (int i = 0; i < 50; ++i)
        pumpMessages(); // what opening the editor posted

    return editor;
}

/** A Mastering question typed through the editor's chat panel while a reference of `minutes` of
    stereo music, just dropped on its chip, is still being analysed by the editor's job: the send
    and every dispatch of the message loop until the relay has the question are timed. */
void typedMasteringQuestionHold (benchmark::State& state, double minutes)
{
    juce::ScopedJuceInitialiser_GUI framework;
    QuietUser user;
    constexpr double rate = 48000.0;

    nuvra::NuvraAudioProcessor processor ("NUVRA_bench_question_" + std::to_string (getpid()));
    processor.prepareToPlay (rate, 512);

    const nuvra::bench::LongWav wav (2, rate, minutes * 60.0);
    auto editor = openForMasteringQuestions (processor);
    auto& chat = editor->chat;

    Holds holds;
    double sendToRequestMs = 0.0;
    bool analysedWhenAsked = true;

    for (auto _ : state)
    {
        const auto requestsBefore = user.relay.requestsTo ("/ai").size();

        // Dropped: loaded in the background, then the chat asks for a note and the editor starts
        // the reference's analysis on a job of its own.
        editor->onReferenceDropped (0, wav.file);

        for (int waited = 0; chat.getSession().getPendingReferenceNote() != 0; ++waited)
        {
            if (waited > 120000)
                return state.SkipWithError ("the reference did not load");

            pumpMessages();
        }

        analysedWhenAsked = processor.getSlots().getReferenceSlotState (0).analysed;
        const auto sent = juce::Time::getMillisecondCounterHiRes();

        holds.note (timed ([&]
        {
            chat.getControls().input.setText ("Is the low end of my master too heavy?");
            chat.sendClicked();
        }), holds.click);

        if (! dispatchUntilAnswered (user, requestsBefore, chat, holds))
            return state.SkipWithError ("no question reached the relay");

        sendToRequestMs = std::max (sendToRequestMs, holds.requestAt - sent);
    }

    state.counters["longest hold ms"] = holds.longest;
    state.counters["send click ms"] = holds.click;
    state.counters["longest dispatch ms"] = holds.dispatch;
    state.counters["send to request s"] = sendToRequestMs / 1000.0;
    state.counters["analysed when asked"] = analysedWhenAsked ? 1.0 : 0.0;
    state.counters["goal ms"] = 50.0;

    editor.reset();

    for (int i = 0; i < 20; ++i)
        pumpMessages();
}

void MasteringQuestion_WhileSixMinuteReferenceIsAnalysed (benchmark::State& state) { typedMasteringQuestionHold (state, 6.0); }

/** A 3-minute reference dropped on the first chip, into an empty slot (argument 0) or over an
    hour-long reference dropped by mistake a moment before and still being analysed by the editor's
    job (argument 1), and a Mastering question typed as soon as it is loaded: the time from the
    drop to its analysis stored, and from Send to the question at the relay. The abandoned file's
    analysis stops at once, so the second case takes what the first does (goal: within 0.5 s). */
void ReferenceDroppedOverAnother_ThreeMinutes (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    QuietUser user;
    constexpr double rate = 48000.0;
    const bool overHour = state.range (0) == 1;

    nuvra::NuvraAudioProcessor processor ("NUVRA_bench_dropped_over_" + std::to_string (getpid()));
    processor.prepareToPlay (rate, 512);
    const nuvra::bench::LongWav right (2, rate, 3.0 * 60.0);
    const std::unique_ptr<nuvra::bench::LongWav> wrong (overHour ? new nuvra::bench::LongWav (2, rate, 3600.0) : nullptr);
    auto editor = openForMasteringQuestions (processor);
    auto& chat = editor->chat;

    const auto holds = [&processor] (const juce::File& file)
    {
        const auto slot = processor.getSlots().getReferenceSlotState (0);
        return slot.loaded && slot.path == file.getFullPathName();
    };

    /** Runs the message loop until `done` (false after two minutes of dispatches). */
    const auto pumpUntil = [] (auto&& done)
    {
        for (int waited = 0; ! done(); ++waited)
        {
            if (waited > 120000)
                return false;

            pumpMessages();
        }

        return true;
    };

    double dropToAnalysis = 0.0, sendToRequest = 0.0, wrongAnalysedBeforeDrop = 0.0;

    for (auto _ : state)
    {
        if (wrong != nullptr)
        {
            // The wrong file, dropped by mistake: loaded, and its analysis half a second under way.
            editor->onReferenceDropped (0, wrong->file);

            if (! pumpUntil ([&] { return holds (wrong->file); }))
                return state.SkipWithError ("the hour-long reference did not load");

            const auto loaded = juce::Time::getMillisecondCounterHiRes();
            pumpUntil ([&] { return juce::Time::getMillisecondCounterHiRes() - loaded > 500.0; });
            wrongAnalysedBeforeDrop = processor.getSlots().getReferenceSlotState (0).analysed ? 1.0 : 0.0;
        }

        const auto requestsBefore = user.relay.requestsTo ("/ai").size();
        const auto dropped = juce::Time::getMillisecondCounterHiRes();
        double storedAt = 0.0;
        const auto noteStored = [&]
        {
            if (storedAt == 0.0 && holds (right.file) && processor.getSlots().getReferenceSlotState (0).analysed)
                storedAt = juce::Time::getMillisecondCounterHiRes();
        };

        editor->onReferenceDropped (0, right.file);

        if (! pumpUntil ([&] { noteStored(); return holds (right.file) && chat.getSession().getPendingReferenceNote() == 0; }))
            return state.SkipWithError ("the reference did not load");

        const auto sent = juce::Time::getMillisecondCounterHiRes();
        chat.getControls().input.setText ("Is the low end of my master too heavy?");
        chat.sendClicked();

        if (! pumpUntil ([&] { noteStored(); return user.relay.requestsTo ("/ai").size() > requestsBefore; }))
            return state.SkipWithError ("no question reached the relay");

        sendToRequest = juce::Time::getMillisecondCounterHiRes() - sent;

        if (! pumpUntil ([&] { noteStored(); return storedAt > 0.0 && ! chat.getSession().isBusy(); }))
            return state.SkipWithError ("the reference's analysis was not stored");

        dropToAnalysis = storedAt - dropped;
    }

    state.counters["drop to analysis stored s"] = dropToAnalysis / 1000.0;
    state.counters["send to request s"] = sendToRequest / 1000.0;

    if (overHour)
        state.counters["hour-long one analysed before the drop"] = wrongAnalysedBeforeDrop;

    editor.reset();

    for (int i = 0; i < 20; ++i)
        pumpMessages();
}
} // namespace

BENCHMARK (MasteringAnalyze_TwoTenMinuteStereoStems)->Unit (benchmark::kSecond)->Iterations (3)->UseRealTime();
BENCHMARK (MasteringAnalyze_EightFourMinuteStereoStems)->Unit (benchmark::kSecond)->Iterations (3)->UseRealTime();
BENCHMARK (MasteringAnalyze_RestoredUnanalysedSixMinuteReference)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
BENCHMARK (MasteringQuestion_WhileSixMinuteReferenceIsAnalysed)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
BENCHMARK (ReferenceDroppedOverAnother_ThreeMinutes)
    ->ArgName ("over an hour-long one under analysis")
    ->Arg (0)
    ->Arg (1)
    ->Unit (benchmark::kSecond)
    ->Iterations (1)
    ->UseRealTime();
