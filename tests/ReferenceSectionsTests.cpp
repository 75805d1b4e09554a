// Reference blocks and sections, the stems section and the summed full mix.
#include "helpers/AnalysisSignals.h"
#include "helpers/AudioFileWriters.h"
#include "helpers/ProcessorTestKit.h"
#include "helpers/SlotsTestKit.h"

#include "processor/KeyTempoDetection.h"
#include "processor/OfflineAnalysis.h"
#include "processor/StemReferenceSlots.h"
#include "report/ReferenceSections.h"
#include "report/TrackAnalysisText.h"

#include <gtest/gtest.h>

#include <bit>
#include <future>
#include <utility>
#include <thread>

using namespace nuvra;

namespace
{
struct ReferenceSectionsTest : ::testing::Test
{
    test::UniqueBlockName block;
    NuvraAudioProcessor processor { block.name };
    StemReferenceSlots slots;
    ReferenceSections sections { processor, slots };
    test::ScopedTempFolder folder;

    juce::File writeFile (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate = 44100.0)
    {
        return test::writeAudioFile (folder[name], audio, rate, 24);
    }

    void loadReference (int index, const juce::String& name, const juce::AudioBuffer<float>& audio)
    {
        ASSERT_TRUE (slots.loadReferenceFile (index, writeFile (name, audio)));
    }

    /** A loaded reference slot that already holds an analysis (as a restored project does). */
    void analysedReference (int index, const AnalysisSnapshot& analysis, float bpm, const juce::String& key,
                            const juce::String& note = {})
    {
        loadReference (index, "analysed" + juce::String (index) + ".wav", test::signals::sine (1, 4410, 44100.0, 440.0, 0.1));
        ASSERT_TRUE (test::changeReference (slots, index, [&] (ReferenceSlot& slot)
        {
            slot.analysed = true;
            slot.analysis = analysis;
            slot.bpm = bpm;
            slot.key = key;
            slot.note = note;
            slot.spectrumValid = true;
        }));
    }

    /** Whether another thread gets the slots' lock at once (as a view's timer tries it). */
    bool isFreeForOtherThreads()
    {
        return std::async (std::launch::async, [this] { return slots.tryGetSlotStates().has_value(); }).get();
    }
};

AnalysisSnapshot referenceAt (float lufs)
{
    AnalysisSnapshot s;
    s.lufsShortTerm = lufs + 0.5f;
    s.lufsIntegrated = lufs;
    s.peakDb = -0.5f;
    s.truePeakDb = -0.2f;
    s.rmsDb = lufs - 1.0f;
    s.bandDb[0] = -20.0f;
    s.bandDb[1] = -68.0f;
    s.bandDb[2] = -69.0f;
    s.lufsShortTermMax = lufs + 2.0f;
    s.lufsShortTermMin = lufs - 6.0f;
    return s;
}

const char* const normalisationNoticeAtMinus14 =
    "[NORMALISATION NOTICE -- the reference loudness has been LEVEL-SHIFTED]\n"
    "The LUFS, RMS, Peak, and per-band dBFS values shown for each reference below\n"
    "have been shifted to the engineer's current loudness anchor\n"
    "(-14.0 LUFS) for apples-to-apples comparison at the same level.\n"
    "The references' true delivery loudness was different; the shift only serves a\n"
    "like-for-like comparison of tone, dynamics and stereo field.\n"
    "Rules for using these references:\n"
    "- Do NOT recommend raising or lowering the engineer's level to match a reference.\n"
    "- Do NOT cite the reference LUFS / RMS / Peak as a loudness target.\n"
    "- DO use the references for tonal balance (per-band proportions), dynamics\n"
    "  (LRA, crest factor, transient ratio), stereo field (width, correlation, mono fold\n"
    "  loss) and harmonic character (THD, odd/even, spectral slope).\n"
    "Stem and Full Mix loudness targets are set by genre and workflow stage,\n"
    "not by where the reference sits after normalisation.\n"
    "\n";
} // namespace

TEST_F (ReferenceSectionsTest, GoldenNormalisedSectionShiftsOnlyTheShownCopy)
{
    analysedReference (1, referenceAt (-9.0f), 124.6f, "F Minor", "radio edit");

    const auto section = sections.buildReferencesSection (-14.0f);

    // Loudness, peak, RMS and the audible band levels move by -5 dB; short-term max/min do not.
    auto shifted = referenceAt (-9.0f);
    shifted.lufsShortTerm = -13.5f;
    shifted.lufsIntegrated = -14.0f;
    shifted.peakDb = -5.5f;
    shifted.truePeakDb = -5.2f;
    shifted.rmsDb = -15.0f;
    shifted.bandDb[0] = -25.0f;
    shifted.bandDb[1] = -73.0f;

    EXPECT_EQ (section, juce::String ("REFERENCE TRACKS\n================\n\n") + normalisationNoticeAtMinus14
                            + buildTrackAnalysisText (shifted, "Ref 2 (radio edit)", 124.6f, "F Minor") + "\n\n");
    EXPECT_TRUE (section.contains ("=== Ref 2 (radio edit) ===\nBPM: 124  |  Key: F Minor\n"));
    EXPECT_TRUE (section.contains ("  LUFS: -13.5 dB\n  Peak: -5.5 dBFS\n  True Peak: -5.2 dBFS\n  RMS: -15.0 dB\n"));
    EXPECT_TRUE (section.contains ("  LUFS short max:   -7.0 LUFS\n  LUFS short min:   -15.0 LUFS\n"));
    EXPECT_EQ (slots.copyReference (1).analysis.lufsIntegrated, -9.0f) << "the slot keeps its real levels";

    // Anchor 0: real delivery levels and the mastering notice; a note-less reference is "Ref 2".
    slots.setReferenceNote (1, {});
    const auto delivery = sections.buildReferencesSection (0.0f);
    EXPECT_TRUE (delivery.startsWith ("REFERENCE TRACKS\n================\n\n"
                                      "[MASTERING REFERENCE NOTICE -- the reference loudness is REAL DELIVERY loudness]\n"
                                      "The LUFS, RMS, Peak, and per-band dBFS values for each reference below are the\n"));
    EXPECT_EQ (delivery.upToFirstOccurrenceOf ("=== ", false, false).fromFirstOccurrenceOf ("================\n\n", false, false)
                   .removeCharacters ("\n").length() > 0, true);
    EXPECT_EQ (juce::StringArray::fromLines (delivery.upToFirstOccurrenceOf ("\n\n=== ", false, false)
                                                 .fromFirstOccurrenceOf ("================\n\n", false, false)).size(), 11);
    EXPECT_TRUE (delivery.contains ("=== Ref 2 ===\n"));
    EXPECT_TRUE (delivery.contains ("  LUFS: -8.5 dB\n"));
}

TEST_F (ReferenceSectionsTest, QuietReferencesAreNotShiftedAndEmptySlotsAreSkipped)
{
    EXPECT_TRUE (sections.buildReferencesSection (-14.0f).isEmpty());
    EXPECT_TRUE (sections.buildReferenceBlock (3).isEmpty());
    EXPECT_TRUE (sections.buildReferenceBlock (-1).isEmpty());
    EXPECT_TRUE (sections.buildReferenceBlock (0).isEmpty());
    EXPECT_TRUE (isFreeForOtherThreads()) << "no lock left held";

    analysedReference (2, referenceAt (-69.0f), 0.0f, "Unknown");
    const auto section = sections.buildReferencesSection (-14.0f);
    EXPECT_TRUE (section.contains ("  LUFS: -68.5 dB\n"));
    EXPECT_TRUE (section.contains ("=== Ref 3 ===\nBPM: --  |  Key: Unknown\n"));
}

TEST_F (ReferenceSectionsTest, FirstMeetingAnalysesAndTheBlockAddsTheSpectrumCurve)
{
    loadReference (0, "ref.wav", test::signals::music (4.0, 44100.0));
    ASSERT_FALSE (slots.copyReference (0).analysed);

    const auto section = sections.buildReferencesSection (0.0f);
    auto slot = slots.copyReference (0);
    EXPECT_TRUE (slot.analysed);
    EXPECT_FALSE (slot.spectrumValid) << "the section computes no curve";
    EXPECT_GT (slot.bpm, 0.0f);
    EXPECT_TRUE (slot.key.isNotEmpty());
    EXPECT_TRUE (section.contains ("=== Ref 1 ===\nBPM: " + juce::String ((int) slot.bpm) + "  |  Key: " + slot.key + "\n"));
    const auto analysedShares = std::vector<float> (std::begin (slot.analysis.bandShare), std::end (slot.analysis.bandShare));

    const auto block = sections.buildReferenceBlock (0);
    slot = slots.copyReference (0);
    EXPECT_TRUE (slot.spectrumValid);
    float total = 0.0f;

    for (float share : slot.analysis.bandShare)
        total += share;

    EXPECT_NEAR (total, 1.0f, 1e-3f);
    EXPECT_NE (std::vector<float> (std::begin (slot.analysis.bandShare), std::end (slot.analysis.bandShare)), analysedShares)
        << "the curve's band shares replace the analysis's";
    EXPECT_TRUE (block.startsWith ("=== Ref 1 ===\n") || block.startsWith ("[ANALYSIS QUALITY WARNING]"));

    float copied[1024] {};
    slots.copyReferenceSpectrum (0, copied);
    EXPECT_GT (*std::max_element (std::begin (copied), std::end (copied)), 0.0f);
}

TEST_F (ReferenceSectionsTest, ASecondFileNeverShowsTheFirstFilesValues)
{
    // Sequential: the first file is analysed with its curve, then replaced by a file too short
    // for a curve.
    loadReference (0, "loud.wav", test::signals::sine (2, 44100 * 3, 44100.0, 1000.0, 0.9));
    const auto first = sections.buildReferenceBlock (0);
    ASSERT_TRUE (slots.copyReference (0).spectrumValid);
    ASSERT_TRUE (first.contains ("  Peak: -0.9 dBFS\n"));

    loadReference (0, "short.wav", test::signals::sine (1, 1500, 44100.0, 200.0, 0.1));
    const auto second = sections.buildReferenceBlock (0);
    EXPECT_TRUE (second.contains ("  Peak: -20.0 dBFS\n")) << second;
    EXPECT_FALSE (slots.copyReference (0).spectrumValid) << "the first file's curve is gone";
    float copied[1024] {};
    slots.copyReferenceSpectrum (0, copied);
    EXPECT_EQ (*std::max_element (std::begin (copied), std::end (copied)), 0.0f);

    // Overlapping: a third file arrives while the second one's analysis is running; the older
    // result is dropped and the section shows the newest file.
    loadReference (0, "old.wav", test::signals::sine (2, 44100 * 3, 44100.0, 500.0, 0.5));
    const auto newest = writeFile ("new.wav", test::signals::sine (2, 44100 * 3, 44100.0, 500.0, 0.25));
    int stores = 0;
    sections.onBeforeStore = [&] (char kind, int index)
    {
        EXPECT_EQ (kind, 'r');
        EXPECT_EQ (index, 0);

        if (stores++ == 0)
            EXPECT_TRUE (slots.loadReferenceFile (0, newest));
    };

    const auto section = sections.buildReferencesSection (0.0f);
    EXPECT_EQ (stores, 2) << "analysed again for the newer file";
    EXPECT_TRUE (section.contains ("  Peak: -12.0 dBFS\n")) << section;
    EXPECT_FALSE (section.contains ("  Peak: -6.0 dBFS\n"));
    EXPECT_EQ (slots.copyReference (0).path, newest.getFullPathName());
    EXPECT_NEAR (slots.copyReference (0).analysis.peakDb, -12.04f, 0.05f);
}

TEST_F (ReferenceSectionsTest, TheSlotsLockIsFreeWhileFilesAreAnalysed)
{
    loadReference (1, "ref.wav", test::signals::sine (2, 44100 * 3, 44100.0, 300.0, 0.5));
    ASSERT_TRUE (slots.loadStemFile (4, writeFile ("stem.wav", test::signals::sine (1, 44100 * 3, 44100.0, 80.0, 0.5))));
    std::vector<char> freeWhileAnalysed;

    // Another thread (a host saving its state, the spectrum view) must get the lock at once.
    sections.onBeforeStore = [&] (char kind, int)
    {
        if (isFreeForOtherThreads())
            freeWhileAnalysed.push_back (kind);
    };

    sections.buildReferenceBlock (1);
    sections.buildStemsSection();
    sections.buildFullMixSection();
    EXPECT_EQ (freeWhileAnalysed, (std::vector<char> { 'r', 'r', 's', 'm' })) << "analysis, curve, stem, mix";
}

TEST_F (ReferenceSectionsTest, BandEnergySharesEdgeBins)
{
    float magnitudes[1024];

    for (int i = 0; i < 1024; ++i)
        magnitudes[i] = (float) i;

    // 10 Hz bins: 20..80 Hz is bins 2..8; a low edge below one bin starts at bin 1.
    EXPECT_FLOAT_EQ (bandEnergyBetween (20.0f, 80.0f, 10.0f, 1024, magnitudes), 4 + 9 + 16 + 25 + 36 + 49 + 64);
    EXPECT_FLOAT_EQ (bandEnergyBetween (0.0f, 20.0f, 10.0f, 1024, magnitudes), 1 + 4);
    EXPECT_FLOAT_EQ (bandEnergyBetween (10200.0f, 99999.0f, 10.0f, 1024, magnitudes), 1020.0f * 1020 + 1021.0f * 1021 + 1022.0f * 1022 + 1023.0f * 1023);
    EXPECT_EQ (bandEnergyBetween (90.0f, 85.0f, 10.0f, 1024, magnitudes), 0.0f);
}

TEST_F (ReferenceSectionsTest, StemsSectionAnalysesEveryLoadedStem)
{
    EXPECT_EQ (sections.buildStemsSection(), "STEMS ANALYSIS\n==============\n\n");

    ASSERT_TRUE (slots.loadStemFile (2, writeFile ("bass.wav", test::signals::sine (1, 44100 * 3, 44100.0, 60.0, 0.5))));
    ASSERT_TRUE (slots.loadStemFile (7, writeFile ("keys.wav", test::signals::sine (2, 44100 * 3, 44100.0, 70.0, 0.4))));
    ASSERT_TRUE (test::changeStem (slots, 2, [] (StemSlot& stem) { stem.name = "Bass"; }));
    ASSERT_TRUE (test::changeStem (slots, 7, [] (StemSlot& stem) { stem.name = "Keys"; }));

    const auto section = sections.buildStemsSection();
    EXPECT_TRUE (section.startsWith ("STEMS ANALYSIS\n==============\n\n"));
    EXPECT_TRUE (section.contains ("=== Bass ===\n"));
    EXPECT_TRUE (section.contains ("=== Keys ===\n"));
    EXPECT_LT (section.indexOf ("=== Bass ==="), section.indexOf ("=== Keys ==="));
    EXPECT_TRUE (slots.copyStem (2).analysed && slots.copyStem (7).analysed);
    EXPECT_TRUE (section.contains ("CROSS-STEM MASKING & BUILDUP REPORT")) << "both sit in the Sub band";
    EXPECT_TRUE (section.contains ("Bass <-> Keys"));
}

TEST_F (ReferenceSectionsTest, AStopRequestEndsTheSectionsAndStoresNothingIncomplete)
{
    for (const int l : { 1, 4, 9 })
        ASSERT_TRUE (slots.loadStemFile (l, writeFile ("stem" + juce::String (l) + ".wav", test::signals::music (3.0, 44100.0))));
    loadReference (0, "ref.wav", test::signals::music (3.0, 44100.0));

    // The owner asks while the first stem's result is on its way: that one is kept, no other file
    // is analysed.
    std::atomic<bool> stop { false };
    sections.stopWhen (stop);
    sections.onBeforeStore = [&stop] (char, int) { stop = true; };
    sections.buildStemsSection();
    EXPECT_TRUE (sections.stopRequested());
    EXPECT_TRUE (slots.copyStem (1).analysed);
    EXPECT_FALSE (slots.copyStem (4).analysed);
    EXPECT_FALSE (slots.copyStem (9).analysed);

    // Asked before they start: nothing is analysed, nothing stored, nothing to send.
    sections.onBeforeStore = nullptr;
    EXPECT_TRUE (sections.buildReferenceBlock (0).isEmpty());
    EXPECT_TRUE (sections.buildReferencesSection (0.0f).isEmpty());
    EXPECT_TRUE (sections.buildFullMixSection().isEmpty());
    EXPECT_FALSE (slots.copyReference (0).analysed);
    EXPECT_FALSE (slots.copyReference (0).spectrumValid);
    EXPECT_FALSE (slots.copyStem (4).analysed);

    // Inside one file: an analysis that is told to stop leaves its later stages undone, and a
    // curve gives up.
    const auto audio = test::signals::music (3.0, 44100.0);
    const auto whole = processor.analyzeBuffer (audio, 44100.0, -1);
    const auto stopped = processor.analyzeBuffer (audio, 44100.0, -1, &stop);
    EXPECT_GT (whole.spectralFrames, 0);
    EXPECT_EQ (stopped.spectralFrames, 0) << "the spectral stage never ran";
    float curve[1024] {};
    EXPECT_TRUE (computeReferenceSpectrum (audio, curve));
    EXPECT_FALSE (computeReferenceSpectrum (audio, curve, &stop));

    // A section without a stop request is whole again.
    ReferenceSections unstopped (processor, slots);
    EXPECT_TRUE (unstopped.buildStemsSection().contains ("=== Stem 5 ===")) << "stem slot 4 by its default name";
    EXPECT_TRUE (slots.copyStem (9).analysed);
}

TEST_F (ReferenceSectionsTest, AStopDuringAReferencesTempoOrKeyEndsItAtOnceAndStoresNothing)
{
    const auto audio = test::signals::music (20.0, 44100.0);
    loadReference (0, "ref.wav", audio);
    const juce::ScopeGuard forgetTheHook { [] { KeyTempoDetection::onBlockDone = nullptr; } };

    // The blocks of work of the tempo: the key's come after them.
    int tempoBlocks = 0;
    KeyTempoDetection::onBlockDone = [&tempoBlocks] { ++tempoBlocks; };
    NuvraAudioProcessor::detectBpm (audio, 44100.0);
    KeyTempoDetection::onBlockDone = nullptr;

    // The owner closes while the tempo, then the key, is being detected: no block of work follows,
    // nothing is stored and the block is empty.
    std::atomic<bool> stop { false };
    sections.stopWhen (stop);

    for (const int raisedAfter : { 1, tempoBlocks + 1 })
    {
        stop = false;
        int blocksDone = 0;
        KeyTempoDetection::onBlockDone = [&stop, &blocksDone, raisedAfter]
        {
            if (++blocksDone == raisedAfter)
                stop = true;
        };

        EXPECT_TRUE (sections.buildReferenceBlock (0).isEmpty()) << raisedAfter;
        EXPECT_EQ (blocksDone - raisedAfter, 0) << "blocks of work after the stop, raised after block " << raisedAfter;
        EXPECT_FALSE (slots.copyReference (0).analysed) << raisedAfter;
        EXPECT_FALSE (slots.copyReference (0).spectrumValid) << raisedAfter;
        KeyTempoDetection::onBlockDone = nullptr; // it names this round's counters
    }
}

TEST_F (ReferenceSectionsTest, AStopDuringAReferencesMeasuresEndsThemAtOnceAndStoresNothing)
{
    loadReference (0, "ref.wav", test::signals::music (20.0, 44100.0));
    const juce::ScopeGuard forgetTheHook { [] { OfflineAnalysis::onBlockDone = nullptr; } };

    std::atomic<bool> stop { false };
    sections.stopWhen (stop);

    // The owner closes while the whole file's levels, loudness or spectrum are being measured: no
    // block of work follows, nothing is stored and the block is empty.
    for (const std::string stage : { "levels", "loudness", "spectrum" })
    {
        stop = false;
        bool raised = false;
        int blocksAfter = 0;
        OfflineAnalysis::onBlockDone = [&stop, &raised, &blocksAfter, &stage] (const char* blockStage)
        {
            if (raised)
                ++blocksAfter;
            else if (stage == blockStage)
                raised = stop = true;
        };

        EXPECT_TRUE (sections.buildReferenceBlock (0).isEmpty()) << stage;
        EXPECT_TRUE (raised) << stage;
        EXPECT_EQ (blocksAfter, 0) << "blocks of work after the stop, raised in " << stage;
        EXPECT_FALSE (slots.copyReference (0).analysed) << stage;
        EXPECT_FALSE (slots.copyReference (0).spectrumValid) << stage;
        OfflineAnalysis::onBlockDone = nullptr; // it names this round's counters
    }
}

TEST_F (ReferenceSectionsTest, FullMixSumsStemsWithoutResampling)
{
    EXPECT_EQ (sections.buildFullMixSection(), "No stems loaded.");

    const auto writeFloat = [this] (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate)
    {
        return test::writeAudioFile (folder[name], audio, rate, 32);
    };

    ASSERT_TRUE (slots.loadStemFile (0, writeFloat ("a.wav", test::signals::sine (1, 48000, 48000.0, 100.0, 0.25), 48000.0)));
    ASSERT_TRUE (slots.loadStemFile (3, writeFloat ("b.wav", test::signals::sine (2, 44100 * 2, 44100.0, 100.0, 0.25), 44100.0)));
    const auto a = slots.copyAudio (StemReferenceSlots::SlotKind::stem, 0);
    const auto b = slots.copyAudio (StemReferenceSlots::SlotKind::stem, 3);
    ASSERT_EQ (a.sampleRate, 48000.0);
    ASSERT_EQ (b.sampleRate, 44100.0);

    const auto mix = sections.sumLoadedStems (0);
    EXPECT_EQ (mix.sampleRate, 48000.0);
    EXPECT_EQ (mix.startSample, 0);
    ASSERT_EQ (mix.audio.getNumSamples(), 44100 * 2);
    EXPECT_FLOAT_EQ (mix.audio.getSample (0, 100), a.audio.getSample (0, 100) + b.audio.getSample (0, 100)) << "sample for sample";
    EXPECT_FLOAT_EQ (mix.audio.getSample (1, 100), b.audio.getSample (1, 100)) << "the mono stem feeds the first channel only";
    EXPECT_FLOAT_EQ (mix.audio.getSample (0, 60000), b.audio.getSample (0, 60000));

    const auto section = sections.buildFullMixSection();
    EXPECT_TRUE (section.startsWith ("FULL MIX ANALYSIS\n=================\n\n")) << section;
    EXPECT_TRUE (section.contains ("=== Full Mix ===\n"));
    EXPECT_TRUE (section.contains ("Analysis window: 1.8s")) << "88200 samples at 48000 Hz";
    EXPECT_GE (processor.fullMixLoudnessRange.load(), 0.0f);
}

TEST_F (ReferenceSectionsTest, LongStemsAreSummedInBoundedMemory)
{
    // Ten minutes of a stem against a cap of 40 s: the mix keeps the stretch around the
    // play head and no more.
    const int rate = 44100;
    const juce::int64 length = (juce::int64) rate * 600;
    juce::AudioBuffer<float> ramps (1, (int) length);

    for (int i = 0; i < (int) length; ++i)
        ramps.setSample (0, i, (float) (i % 1000) * 1e-4f);

    ASSERT_TRUE (slots.loadStemFile (0, test::writeAudioFile (folder["long.wav"], ramps, rate)));
    const auto stem = slots.copyAudio (StemReferenceSlots::SlotKind::stem, 0);
    sections.maxMixSamplesPerChannel = (juce::int64) rate * 40;

    const auto playhead = (juce::int64) rate * 300;
    const auto mix = sections.sumLoadedStems (playhead);
    EXPECT_EQ (mix.audio.getNumSamples(), rate * 40);
    EXPECT_LE (mix.startSample, playhead);
    EXPECT_GE (mix.startSample + mix.audio.getNumSamples(), playhead + rate * 30) << "the analysis window fits";
    EXPECT_FLOAT_EQ (mix.audio.getSample (0, 123), stem.audio.getSample (0, (int) mix.startSample + 123));

    // Near the end the mix is the last stretch of the stems.
    const auto tail = sections.sumLoadedStems (length + 1000);
    EXPECT_EQ (tail.startSample + tail.audio.getNumSamples(), length);

    // A project within the cap is summed whole.
    sections.maxMixSamplesPerChannel = length;
    EXPECT_EQ (sections.sumLoadedStems (playhead).audio.getNumSamples(), (int) length);
    EXPECT_EQ (sections.sumLoadedStems (playhead).startSample, 0);
}

TEST_F (ReferenceSectionsTest, TheStemsAreSummedWithoutTheSlotsLockFromTheFilesTheyHeldWhenItBegan)
{
    // Stems of different lengths, mono and stereo, over several blocks of the sum, one of them
    // silent (a buffer the decoder may leave marked clear).
    const int block = (int) StemReferenceSlots::sumBlockFrames;
    const auto stem = [this] (int index, int channels, int frames, double hz, float level)
    {
        ASSERT_TRUE (slots.loadStemFile (index, test::writeAudioFile (folder["stem" + juce::String (index) + ".wav"],
                                                                      test::makeSine (channels, frames, hz, 44100.0, level), 44100.0, 32)));
    };
    stem (2, 2, 3 * block + 123, 110.0, 0.3f);
    stem (5, 1, 2 * block - 7, 330.0, 0.2f);
    stem (9, 2, block / 2, 990.0, 0.0f);
    stem (11, 2, 3 * block + 123, 55.0, 0.25f);

    // The mix as adding each stem in slot order onto silence makes it.
    const auto files = [this] { std::vector<DecodedAudio> f; for (const int i : { 2, 5, 9, 11 }) f.push_back (slots.copyAudio (StemReferenceSlots::SlotKind::stem, i).audio); return f; }();
    juce::AudioBuffer<float> expected (2, 3 * block + 123);
    expected.clear();

    for (const auto& file : files)
        for (int c = 0; c < std::min (file.getNumChannels(), 2); ++c)
            expected.addFrom (c, 0, file.getBuffer(), c, 0, file.getNumSamples());

    // While it sums, another thread takes the slots' lock at once, and replaces a stem meanwhile:
    // the sum goes on with the files it took when it began.
    const auto other = test::writeAudioFile (folder["other.wav"], test::makeSine (2, block, 60.0, 44100.0, 0.5f), 44100.0);
    int blocks = 0, blocksWithTheLockTaken = 0;
    slots.onSumBlockDone = [&]
    {
        ++blocks;

        if (! isFreeForOtherThreads())
            ++blocksWithTheLockTaken;
        else if (blocks == 1)
            std::async (std::launch::async, [&] { ASSERT_TRUE (slots.loadStemFile (2, other)); }).get();
    };

    const auto mix = sections.sumLoadedStems (0);
    slots.onSumBlockDone = nullptr;
    EXPECT_EQ (blocks, 4);
    EXPECT_EQ (blocksWithTheLockTaken, 0) << "the sum held the slots' lock";
    ASSERT_EQ (mix.audio.getNumSamples(), expected.getNumSamples());
    ASSERT_EQ (mix.audio.getNumChannels(), 2);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (std::bit_cast<uint32_t> (mix.audio.getSample (c, i)), std::bit_cast<uint32_t> (expected.getSample (c, i)))
                << "channel " << c << ", sample " << i;
}

TEST_F (ReferenceSectionsTest, AStopDuringTheStemsSumEndsItAtOnceAndStoresNothing)
{
    const int block = (int) StemReferenceSlots::sumBlockFrames;

    for (const int index : { 0, 1 })
        ASSERT_TRUE (slots.loadStemFile (index, writeFile ("stem" + juce::String (index) + ".wav", test::signals::music (4 * block / 44100.0 + 1.0, 44100.0))));

    std::atomic<bool> stop { false };
    sections.stopWhen (stop);
    bool stored = false;
    sections.onBeforeStore = [&stored] (char, int) { stored = true; };
    const juce::ScopeGuard forgetTheHook { [] { OfflineAnalysis::onBlockDone = nullptr; } };

    // The owner closes after the first or the third block of the sum: no further block is summed,
    // nothing analysed, and the section is empty (not the section of a project without stems).
    for (const int raisedAfter : { 1, 3 })
    {
        stop = false;
        int blocksDone = 0, analysisBlocks = 0;
        slots.onSumBlockDone = [&stop, &blocksDone, raisedAfter]
        {
            if (++blocksDone == raisedAfter)
                stop = true;
        };
        OfflineAnalysis::onBlockDone = [&analysisBlocks] (const char*) { ++analysisBlocks; };
        const auto rangeBefore = processor.fullMixLoudnessRange.load();

        EXPECT_TRUE (sections.buildFullMixSection().isEmpty()) << raisedAfter;
        EXPECT_EQ (blocksDone - raisedAfter, 0) << "blocks of the sum after the stop, raised after block " << raisedAfter;
        EXPECT_EQ (analysisBlocks, 0) << raisedAfter;
        EXPECT_FALSE (stored) << raisedAfter;
        EXPECT_EQ (processor.fullMixLoudnessRange.load(), rangeBefore) << raisedAfter;
        EXPECT_EQ (sections.sumLoadedStems (0).audio.getNumSamples(), 0) << "a stopped sum is empty";
        slots.onSumBlockDone = nullptr; // it names this round's counters
        OfflineAnalysis::onBlockDone = nullptr;
    }

    // Without a stop request the section is whole again.
    ReferenceSections unstopped (processor, slots);
    EXPECT_TRUE (unstopped.buildFullMixSection().startsWith ("FULL MIX ANALYSIS"));
}

TEST_F (ReferenceSectionsTest, PromptAnchorFallsBackToMinus14)
{
    EXPECT_EQ (chooseReferenceAnchor (processor), -14.0f);

    AnalysisSnapshot fullMix;
    fullMix.lufsIntegrated = -11.0f;
    processor.fullMixAnalysis.store (fullMix);
    EXPECT_EQ (chooseReferenceAnchor (processor), -11.0f);

    AnalysisSnapshot finalised;
    finalised.lufsIntegrated = -9.5f;
    processor.masterAnalysis.store (finalised);
    EXPECT_EQ (chooseReferenceAnchor (processor), -9.5f);

    ReferenceSections own (processor);
    EXPECT_TRUE (buildReferencesForPrompt (processor, own).isEmpty());
    ASSERT_TRUE (processor.getSlots().loadReferenceFile (0, writeFile ("own.wav", test::signals::sine (1, 4410, 44100.0, 440.0, 0.1))));
    ASSERT_TRUE (test::changeReference (processor.getSlots(), 0, [] (ReferenceSlot& slot)
    {
        slot.analysed = true;
        slot.analysis = referenceAt (-7.5f);
    }));
    EXPECT_TRUE (buildReferencesForPrompt (processor, own).contains ("(-9.5 LUFS) for apples-to-apples comparison"));
    EXPECT_TRUE (buildReferencesForPrompt (processor, own).contains ("  LUFS: -9.0 dB\n"));
}

TEST_F (ReferenceSectionsTest, SectionsThatOnlyReadLeaveOutAReferenceWithoutItsAnalysisAndSaySo)
{
    analysedReference (1, referenceAt (-8.0f), 124.0f, "A minor");
    loadReference (2, "unanalysed.wav", test::signals::music (2.0, 44100.0));

    sections.onlyReadAnalyses();
    const auto section = sections.buildReferencesSection (0.0f);
    EXPECT_TRUE (section.contains ("=== Ref 2 ===")) << section;
    EXPECT_FALSE (section.contains ("=== Ref 3")) << "left out, not analysed here";
    EXPECT_TRUE (sections.leftOutUnanalysedReference());
    EXPECT_FALSE (slots.copyReference (2).analysed);

    // Once a job has made the analysis, the same sections read it.
    ReferenceSections job (processor, slots);
    job.analyseReferences();
    EXPECT_TRUE (slots.copyReference (2).analysed);
    sections.onlyReadAnalyses();
    EXPECT_TRUE (sections.buildReferencesSection (0.0f).contains ("=== Ref 3 ==="));
    EXPECT_FALSE (sections.leftOutUnanalysedReference());
}

TEST_F (ReferenceSectionsTest, AReferenceUnderAnalysisIsWaitedForAndNeverAnalysedTwice)
{
    auto& own = processor.getSlots();
    ASSERT_TRUE (own.loadReferenceFile (0, writeFile ("ref.wav", test::signals::music (3.0, 44100.0))));

    // The first reader (the editor's job after a drop) has analysed the file and not stored it yet.
    std::promise<void> analysed, mayStore;
    auto storing = mayStore.get_future().share();
    ReferenceSections first (processor);
    first.onBeforeStore = [&analysed, storing, once = true] (char, int) mutable
    {
        if (std::exchange (once, false))
        {
            analysed.set_value();
            storing.wait();
        }
    };

    auto firstBlock = std::async (std::launch::async, [&first] { return first.buildReferenceBlock (0); });
    analysed.get_future().wait();
    EXPECT_TRUE (processor.referenceAnalyses.isClaimed (0));

    // A second reader (a request's job) meanwhile waits for that analysis instead of making its own:
    // it is not done while the first one's result is still to come (given the time an analysis of
    // its own would take), and reads that result once it is stored.
    std::atomic<int> secondAnalyses { 0 };
    ReferenceSections second (processor);
    second.onBeforeStore = [&secondAnalyses] (char, int) { ++secondAnalyses; };
    auto secondSection = std::async (std::launch::async, [&second] { return second.buildReferencesSection (0.0f); });
    EXPECT_EQ (secondSection.wait_for (std::chrono::milliseconds (300)), std::future_status::timeout);

    // A third that is told to stop while it waits gives up at once, analysing nothing.
    std::atomic<bool> stop { false };
    ReferenceSections third (processor);
    third.stopWhen (stop);
    third.onBeforeStore = [&secondAnalyses] (char, int) { ++secondAnalyses; };
    auto thirdSection = std::async (std::launch::async, [&third] { return third.buildReferencesSection (0.0f); });
    stop = true;
    EXPECT_TRUE (thirdSection.get().isEmpty());

    mayStore.set_value();
    EXPECT_TRUE (firstBlock.get().contains ("=== Ref 1 ==="));
    EXPECT_TRUE (secondSection.get().contains ("=== Ref 1 ==="));
    EXPECT_EQ (secondAnalyses.load(), 0) << "the reference was analysed a second time";
    EXPECT_FALSE (processor.referenceAnalyses.isClaimed (0));
}

TEST_F (ReferenceSectionsTest, AnAnalysisOfAFileItsSlotLetsGoStopsAtItsNextLookAndStoresNothing)
{
    const auto replacement = writeFile ("right.wav", test::signals::music (1.0, 44100.0));
    const juce::ScopeGuard forgetTheHooks { []
    {
        OfflineAnalysis::onBlockDone = nullptr;
        KeyTempoDetection::onBlockDone = nullptr;
    } };

    // The blocks of work an analysis of the replacement takes on its own: what may follow the
    // letting go of the long file, when the replacement is analysed next.
    int replacementBlocks = 0;

    {
        StemReferenceSlots alone;
        ASSERT_TRUE (alone.loadReferenceFile (0, replacement));
        ReferenceSections aloneSections (processor, alone);
        OfflineAnalysis::onBlockDone = [&] (const char*) { ++replacementBlocks; };
        KeyTempoDetection::onBlockDone = [&] { ++replacementBlocks; };
        ASSERT_TRUE (aloneSections.buildReferencesSection (0.0f).isNotEmpty());
    }

    const auto longFile = writeFile ("wrong.wav", test::signals::music (20.0, 44100.0));

    // The user lets go of the long file while it is analysed (in its tempo detection, its levels or
    // its spectrum): another file dropped on the chip, the chip cleared, a project opened that names
    // another file there.
    enum class Act { loadAnother, clear, restoreAnother };

    for (const auto act : { Act::loadAnother, Act::clear, Act::restoreAnother })
    {
        for (const std::string stage : { "tempo or key", "levels", "spectrum" })
        {
            SCOPED_TRACE ((act == Act::loadAnother ? "another file, in " : act == Act::clear ? "cleared, in " : "restored, in ") + stage);
            ASSERT_TRUE (slots.loadReferenceFile (0, longFile));
            bool letGo = false;
            int blocksAfter = 0;

            const auto onBlock = [&] (const char* blockStage)
            {
                if (letGo)
                {
                    ++blocksAfter;
                    return;
                }

                if (stage != blockStage)
                    return;

                letGo = true;

                if (act == Act::loadAnother)
                {
                    EXPECT_TRUE (slots.loadReferenceFile (0, replacement));
                }
                else if (act == Act::clear)
                {
                    slots.clearReference (0);
                }
                else
                {
                    std::array<SavedReference, 3> references;
                    references[0].entry.path = folder["elsewhere.wav"].getFullPathName();
                    slots.restoreSavedSlots (references, {});
                }
            };

            OfflineAnalysis::onBlockDone = onBlock;
            KeyTempoDetection::onBlockDone = [&onBlock] { onBlock ("tempo or key"); };

            const auto section = sections.buildReferencesSection (0.0f);
            OfflineAnalysis::onBlockDone = nullptr;
            KeyTempoDetection::onBlockDone = nullptr;
            ASSERT_TRUE (letGo);

            if (act == Act::loadAnother)
            {
                // Only the replacement's own analysis follows, and the section is the replacement's.
                EXPECT_LE (blocksAfter, replacementBlocks) << "the long file's analysis went on after it was let go";
                EXPECT_TRUE (slots.copyReference (0).analysed);
                EXPECT_NEAR (slots.copyReference (0).analysis.analysisSeconds, 1.0f, 0.01f);
                EXPECT_TRUE (section.contains ("=== Ref 1 ==="));
            }
            else
            {
                EXPECT_EQ (blocksAfter, 0) << "the long file's analysis went on after it was let go";
                EXPECT_FALSE (slots.copyReference (0).analysed);
                EXPECT_TRUE (section.isEmpty());
            }

            // Back to an empty slot for the next round.
            slots.restoreSavedSlots ({}, {});
        }
    }
}
