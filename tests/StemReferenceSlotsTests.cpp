// Loading, annotating and clearing the stem and reference slots, and the stem-type choices.
#include "fixtures/Sine440Mp3.h"
#include "helpers/AudioFileWriters.h"
#include "helpers/ProcessorTestKit.h"
#include "helpers/SlotsTestKit.h"

#include "platform/Clock.h"
#include "processor/ChannelLink.h"
#include "processor/StemReferenceSlots.h"
#include "processor/ToleranceStore.h"
#include "reader/ReaderLink.h"

#include <gtest/gtest.h>

#include <bit>

#include <sys/stat.h>

using namespace nuvra;

namespace
{
// Each test gets fresh slots and a list of the files the format readers opened; makeSlots can swap
// in new decode limits at any point in a test.
struct SlotsTest : ::testing::Test
{
    // Indexing by name gives a file inside this folder, which the tests then write or create.
    test::ScopedTempFolder temp;
    // Holds the full paths reported by onFileOpening, so a case can check whether a load got as
    // far as the format readers.
    juce::StringArray opened;
    // Held by pointer so makeSlots can replace the whole object, budget and held audio included,
    // with one built on other limits.
    std::unique_ptr<StemReferenceSlots> slots;

    // Default DecodeLimits, so only the tests that pass their own limits run under a tight budget.
    SlotsTest() { makeSlots ({}); }

    void makeSlots (DecodeLimits limits)
    {
        slots = std::make_unique<StemReferenceSlots> (limits);
        // The callback captures this, and each new slots object gets it again, so opened keeps
        // recording after makeSlots.
        slots->onFileOpening = [this] (const juce::File& f) { opened.add (f.getFullPathName()); };
    }

    // Writes a 440 Hz sine at amplitude 0.5 into the temp folder; the defaults make 0.1 s of
    // stereo at 44.1 kHz.
    juce::File sine (const juce::String& name, int channels = 2, int samples = 4410, double rate = 44100.0)
    {
        return test::writeAudioFile (temp[name], test::makeSine (channels, samples, 440.0, rate, 0.5f), rate);
    }
};

// The ASSERTs return from this helper only, so callers go on after a mismatch; channel and sample
// counts are checked first so the sample loop never reads past either buffer.
void expectSameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float margin)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_NEAR (a.getSample (c, i), b.getSample (c, i), margin) << "channel " << c << " sample " << i;
}
} // namespace

// One file per format goes into stem 31 and reference 2, which the refused-load test treats as the
// last valid index of each kind (32 and 3 are refused).
TEST_F (SlotsTest, EveryBasicFormatDecodesIntoStemsAndReferences)
{
    struct Case
    {
        const char* name;
        int channels;
        double rate;
        int bits;
        // The lossy case takes -1 because the decoded samples are not expected to match one by
        // one.
        float margin; // -1: lossy, compare the level only
    };

    const Case cases[] {
        { "stem.wav", 2, 48000.0, 16, 1.0e-4f },
        { "stem.aiff", 1, 44100.0, 24, 1.0e-6f },
        { "stem.flac", 2, 96000.0, 16, 1.0e-4f },
        { "stem.ogg", 2, 44100.0, 16, -1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto audio = test::makeSine (c.channels, 9000, 440.0, c.rate, 0.5f);
        const auto file = test::writeAudioFile (temp[c.name], audio, c.rate, c.bits);

        // The same file loads into both kinds of slot, checking each one's rate, path, loaded flag
        // and channel count.
        for (const bool reference : { false, true })
        {
            ASSERT_TRUE (reference ? slots->loadReferenceFile (2, file) : slots->loadStemFile (31, file));
            const auto kind = reference ? StemReferenceSlots::SlotKind::reference : StemReferenceSlots::SlotKind::stem;
            const auto copy = slots->copyAudio (kind, reference ? 2 : 31);
            const auto& loaded = copy.audio.getBuffer();
            EXPECT_EQ (copy.sampleRate, c.rate);
            EXPECT_EQ (reference ? slots->copyReference (2).path : slots->copyStem (31).path, file.getFullPathName());
            EXPECT_TRUE (reference ? slots->copyReference (2).loaded : slots->copyStem (31).loaded);
            EXPECT_EQ (loaded.getNumChannels(), c.channels);

            // For the lossy file only channel 0's RMS is compared: a 0.5 sine has an RMS of about
            // 0.354, allowed to be off by 0.02.
            if (c.margin >= 0.0f)
                expectSameAudio (loaded, audio, c.margin);
            else
                EXPECT_NEAR (loaded.getRMSLevel (0, 0, loaded.getNumSamples()), audio.getRMSLevel (0, 0, audio.getNumSamples()), 0.02f);
        }
    }
}

// The fixture bytes are written out as an .mp3 and decoded into stem 4; loading marks the slot
// loaded but not analysed.
TEST_F (SlotsTest, Mp3FixtureDecodes)
{
    const auto file = temp["sine440-mono.mp3"];
    ASSERT_TRUE (file.replaceWithData (test::fixtures::sine440MonoMp3, test::fixtures::sine440MonoMp3Size));

    ASSERT_TRUE (slots->loadStemFile (4, file));
    const auto slot = slots->copyStem (4);
    const auto audio = slots->copyAudio (StemReferenceSlots::SlotKind::stem, 4).audio;
    EXPECT_TRUE (slot.loaded);
    EXPECT_FALSE (slot.analysed);
    EXPECT_EQ (slot.sampleRate, 44100.0);
    EXPECT_EQ (audio.getNumChannels(), 1);
    // The encoder adds its delay and pads to whole frames: about the quarter second, never less.
    EXPECT_GE (audio.getNumSamples(), 11025);
    // The upper bound allows up to four 1152-sample frames of encoder delay and padding.
    EXPECT_LE (audio.getNumSamples(), 11025 + 4 * 1152);
    // A sine of amplitude 16000 / 32768 has an RMS of about 0.345.
    EXPECT_NEAR (audio.getBuffer().getRMSLevel (0, 2000, 6000), 0.345f, 0.05f);
}

// Each refused load, whatever the reason, must leave slot 0's earlier file, analysed flag, path
// and audio as they were.
TEST_F (SlotsTest, RefusedLoadsLeaveTheEarlierFileInPlace)
{
    // A budget of 100000 samples in all slots, so big.wav (2 × 60000 = 120000) cannot fit while
    // the small files can.
    makeSlots ([] { DecodeLimits l; l.maxSamplesInAllSlots = 100000; return l; }());

    const auto good = sine ("good.wav", 2, 4410);
    const auto text = temp["notes.wav"];
    text.replaceWithText ("This is not audio at all, only text with a WAV name.");
    const auto fifo = temp["pipe.wav"];
    // A named pipe given a .wav name; its case expects it to be refused before any reader opens
    // it.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = temp["folder.wav"];
    folder.createDirectory();
    // A tiny file whose header declares a data length near 4 GB, so a decoder that trusts the
    // header would try to allocate that much.
    const auto crafted = test::writeWavWithDeclaredLength (temp["crafted.wav"], 0xfffffff0u, 56);
    // The header declares more data than the file holds.
    const auto truncated = test::writeWavWithDeclaredLength (temp["truncated.wav"], 8000, 4000);
    const auto tooBig = sine ("big.wav", 2, 60000);
    const auto unknown = temp["tune.xyz"];
    unknown.replaceWithText ("RIFF");

    struct Case
    {
        const char* what;
        int index;
        juce::File file;
        bool opens; // the format readers get to see the file
    };

    // The first six cases are expected to fail before a reader sees the file (opens false); the
    // last five reach the readers and fail there.
    const Case cases[] {
        { "stem index 32 / reference 3", 32, good, false },
        { "index -1", -1, good, false },
        { "empty path", 0, juce::File(), false },
        { "folder", 0, folder, false },
        { "missing file", 0, temp["missing.wav"], false },
        { "FIFO", 0, fifo, false },
        { "unknown extension", 0, unknown, true },
        { "text named .wav", 0, text, true },
        { "100-byte header declaring 4 GB", 0, crafted, true },
        { "truncated data chunk", 0, truncated, true },
        { "larger than the room of all slots", 0, tooBig, true },
    };

    // Runs every case once against stem 0 and once against reference 0, each first loaded with the
    // good file.
    for (const bool reference : { false, true })
    {
        SCOPED_TRACE (reference ? "reference" : "stem");
        ASSERT_TRUE (reference ? slots->loadReferenceFile (0, good) : slots->loadStemFile (0, good));

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);

            // Marked analysed before every case so the test can see that a refused load does not
            // reset the flag.
            if (reference)
                ASSERT_TRUE (test::changeReference (*slots, 0, [] (ReferenceSlot& ref) { ref.analysed = true; }));
            else
                ASSERT_TRUE (test::changeStem (*slots, 0, [] (StemSlot& stem) { stem.analysed = true; }));

            // Cleared so opened counts only this case's attempt.
            opened.clear();

            // For references the out-of-range case becomes index 3, one past the last reference
            // slot, just as 32 is for stems.
            const int index = reference && c.index == 32 ? 3 : c.index;
            EXPECT_FALSE (reference ? slots->loadReferenceFile (index, c.file) : slots->loadStemFile (index, c.file));

            const auto stem = slots->copyStem (0);
            const auto ref = slots->copyReference (0);
            const auto audio = slots->copyAudio (reference ? StemReferenceSlots::SlotKind::reference : StemReferenceSlots::SlotKind::stem, 0).audio;
            EXPECT_TRUE (reference ? ref.loaded : stem.loaded);
            EXPECT_TRUE (reference ? ref.analysed : stem.analysed);
            EXPECT_EQ (reference ? ref.path : stem.path, good.getFullPathName());
            EXPECT_EQ (audio.getNumChannels(), 2);
            EXPECT_EQ (audio.getNumSamples(), 4410);
            EXPECT_EQ (opened.size(), c.opens ? 1 : 0);
        }
    }

    // Stem 0 and reference 0 each still hold good.wav: 2 slots × 2 channels × 4410 = 17640
    // samples.
    EXPECT_EQ (slots->countDecodedSamples(), 2 * 2 * 4410);
}

// Two limits: one cuts each channel of a file, the other caps the decoded samples across all
// slots.
TEST_F (SlotsTest, LongFilesAreCutAndAllSlotsShareOneBudget)
{
    DecodeLimits limits;
    limits.maxSamplesPerChannel = 1000;
    limits.maxSamplesInAllSlots = 5000;
    makeSlots (limits);

    // One sample longer than the per-channel limit, so only the last frame is cut.
    const auto audio = test::makeSine (2, 1001, 440.0, 44100.0, 0.5f);
    const auto file = test::writeAudioFile (temp["long.wav"], audio);
    ASSERT_TRUE (slots->loadStemFile (0, file));
    juce::AudioBuffer<float> firstPart (2, 1000);
    firstPart.copyFrom (0, 0, audio, 0, 0, 1000);
    firstPart.copyFrom (1, 0, audio, 1, 0, 1000);
    // The kept part must match the first 1000 frames; stem 0 now holds 2 × 1000 = 2000 samples.
    expectSameAudio (slots->copyAudio (StemReferenceSlots::SlotKind::stem, 0).audio.getBuffer(), firstPart, 1.0e-4f);

    // 2000 held; a second 2000 fits, a third does not, not even in place of a file it replaces:
    // both are alive while the new one decodes. The slot keeps its file.
    ASSERT_TRUE (slots->loadReferenceFile (1, file));
    // Stem 0 and reference 1 hold 4000; another 2000 would make 6000, past the 5000 cap, so stem 5
    // stays empty.
    EXPECT_FALSE (slots->loadStemFile (5, file));
    EXPECT_FALSE (slots->copyStem (5).loaded);
    const auto before = slots->copyAudio (StemReferenceSlots::SlotKind::stem, 0).audio;
    // Reloading stem 0 is refused too: its old 2000 still count while the new 2000 decode, again
    // 6000.
    EXPECT_FALSE (slots->loadStemFile (0, file));
    EXPECT_TRUE (slots->copyStem (0).loaded);
    // isSameAudioAs shows the slot kept its original buffer rather than a re-decoded copy.
    EXPECT_TRUE (slots->copyAudio (StemReferenceSlots::SlotKind::stem, 0).audio.isSameAudioAs (before));
    // Only stem 0 and reference 1 are counted: 2000 + 2000.
    EXPECT_EQ (slots->countDecodedSamples(), 4000);
}

// The budget charges a file its decoded samples plus whatever its analysis holds that grows with
// its length.
TEST_F (SlotsTest, AFileWhoseLoadAndAnalysisWouldPassTheBudgetIsRefused)
{
    // Twenty seconds of stereo at 48 kHz: the budget counts its decoded samples and what its
    // analyses hold besides them that grows with its length.
    const int frames = 20 * 48000;
    // 2 channels × 960000 frames = 1,920,000 decoded samples.
    const auto decoded = (juce::int64) 2 * frames;
    // samplesHeldAtPeak gives the charge the budget makes for a file of this shape.
    const auto peak = samplesHeldAtPeak (2, frames, 48000.0);
    // The analyses' share must exceed 4000 samples, so the one-sample-short budgets below can only
    // fail through it.
    ASSERT_GT (peak, decoded + 4000) << "the analyses' share is counted";
    const auto audio = test::makeSine (2, frames, 440.0, 48000.0, 0.5f);

    // The length read from the header (WAV) or found as the audio arrives (FLAC).
    for (const juce::String extension : { "wav", "flac" })
    {
        SCOPED_TRACE (extension);
        // WAV gives its length in the header; FLAC's length is found while decoding, so both paths
        // must apply the same check.
        const auto file = test::writeAudioFile (temp["long." + extension], audio, 48000.0);
        const auto earlier = sine ("earlier.wav", 1, 2000);

        // Room for the decoded audio, but not for its analysis too: refused, the slot as it was.
        DecodeLimits limits;
        // One sample short of the peak: the decoded audio alone would fit, but the file must still
        // be refused.
        limits.maxSamplesInAllSlots = peak - 1;
        makeSlots (limits);
        ASSERT_TRUE (slots->loadReferenceFile (1, earlier));
        EXPECT_FALSE (slots->loadReferenceFile (1, file));
        EXPECT_TRUE (slots->copyReference (1).loaded);
        EXPECT_EQ (slots->copyReference (1).path, earlier.getFullPathName());
        // countDecodedSamples counts decoded audio only, here the 2000 mono samples, not the
        // analyses' share.
        EXPECT_EQ (slots->countDecodedSamples(), 2000);

        // Exactly the room it needs: it loads, whole.
        limits.maxSamplesInAllSlots = peak;
        makeSlots (limits);
        ASSERT_TRUE (slots->loadReferenceFile (1, file));
        // With the exact room the whole file loads; the count is again decoded samples only.
        EXPECT_EQ (slots->countDecodedSamples(), decoded);

        // A file in another slot counts the same way, its analysis' share included, and so does
        // the file it replaces in its own slot: both are alive while it decodes.
        const auto earlierPeak = samplesHeldAtPeak (1, 2000, 44100.0);
        // Even a 2000-sample mono file is charged more than its samples.
        ASSERT_GT (earlierPeak, 2000);

        for (const bool sameSlot : { false, true })
        {
            // One sample short of and exactly the sum of both peaks: in both slot placements the
            // result flips at the same point, which shows the file being replaced is charged as
            // well.
            for (const auto room : { peak + earlierPeak - 1, peak + earlierPeak })
            {
                limits.maxSamplesInAllSlots = room;
                makeSlots (limits);
                ASSERT_TRUE (slots->loadStemFile (0, earlier));
                const int target = sameSlot ? 0 : 1;
                const bool fits = room == peak + earlierPeak;
                EXPECT_EQ (slots->loadStemFile (target, file), fits);
                // A refused load into slot 0 leaves the earlier file there; one into slot 1 leaves
                // that slot with no path.
                EXPECT_EQ (slots->copyStem (target).path, fits ? file.getFullPathName() : sameSlot ? earlier.getFullPathName() : juce::String());
                // Replacing slot 0 leaves only the new file's samples; loading beside the earlier
                // file adds its 2000.
                EXPECT_EQ (slots->countDecodedSamples(), fits ? (sameSlot ? decoded : decoded + 2000) : 2000);
            }
        }
    }
}

TEST_F (SlotsTest, TheBudgetCountsEveryFileAliveAndTheSummedMix)
{
    // Room for two files of 4410 stereo frames (with their analyses' share), not for three.
    const auto peak = samplesHeldAtPeak (2, 4410, 44100.0);
    DecodeLimits limits;
    // Room for exactly two stereo files of 4410 frames, analyses included.
    limits.maxSamplesInAllSlots = 2 * peak;
    makeSlots (limits);
    const auto first = sine ("first.wav"), second = sine ("second.wav"), third = sine ("third.wav");
    ASSERT_TRUE (slots->loadReferenceFile (0, first));

    // An analysis reads the reference while the user replaces it twice: the file it reads is still
    // alive, so the second file fits and the third does not; the slot keeps the second.
    std::vector<bool> loads;
    // Inside the read callback the first file is still held by the analysis, so the second load
    // fits (two files) and the third does not.
    slots->analyseReferenceFile (0, 1, [] (const ReferenceSlot&) { return true; }, [&] (const StemReferenceSlots::FileCopy&)
    {
        loads.push_back (slots->loadReferenceFile (0, second));
        loads.push_back (slots->loadReferenceFile (0, third));
        return 0;
    },
                                 [] (ReferenceSlot&, int) {});
    // The refused third load leaves the slot with the second file.
    EXPECT_EQ (loads, (std::vector<bool> { true, false }));
    EXPECT_EQ (slots->copyReference (0).path, second.getFullPathName());

    // Once the analysis lets the first file go, the room is there again.
    EXPECT_TRUE (slots->loadReferenceFile (1, third));

    // The summed mix of the stems counts while it lives, what its analysis holds included.
    makeSlots (limits);
    const auto mono = sine ("mono.wav", 1, 4410);
    ASSERT_TRUE (slots->loadStemFile (0, mono));
    {
        // The mix holds the stems from sample 0, at most 1 << 20 frames long, and is charged to
        // the budget while it exists.
        const auto mix = slots->sumLoadedStems (0, 1 << 20);
        ASSERT_EQ (mix.audio.getNumSamples(), 4410);
        // A mono stem is summed into the left channel only, so the right channel is exactly zero.
        EXPECT_EQ (mix.audio.getMagnitude (1, 0, 4410), 0.0f) << "a mono stem feeds the left channel only";
        // While the mix lives, it and the mono stem leave too little room for a stereo file.
        EXPECT_FALSE (slots->loadReferenceFile (0, first));
    }

    // The mix went out of scope at the closing brace, so its share is released and the same load
    // now fits.
    EXPECT_TRUE (slots->loadReferenceFile (0, first));
}

TEST_F (SlotsTest, AMixOfOneStemHoldsItsSamplesExactly)
{
    // One stem alone, mono or stereo, whole or cut to the stretch at the play head: the mix's first
    // channel is the stem's own, its second the stem's second or silence, to the bit.
    for (const int channels : { 1, 2 })
    {
        // 1 << 20 is longer than the stem, giving the whole file; 3000 forces a cut around the
        // play head at sample 4000.
        for (const juce::int64 longest : { juce::int64 (1) << 20, juce::int64 (3000) })
        {
            SCOPED_TRACE (juce::String (channels) + " channels, at most " + juce::String (longest));
            makeSlots ({});
            ASSERT_TRUE (slots->loadStemFile (3, sine ("one" + juce::String (channels) + ".wav", channels, 4410)));
            const auto stem = slots->copyAudio (StemReferenceSlots::SlotKind::stem, 3).audio;
            // startSample gives where in the stem the mix begins, so each mix frame is compared
            // against the stem at that offset.
            const auto mix = slots->sumLoadedStems (4000, longest);
            const auto frames = mix.audio.getNumSamples();
            // The mix is as long as the stem, or as longest when that is shorter: 4410 or 3000
            // frames.
            ASSERT_EQ (frames, (int) std::min<juce::int64> (4410, longest));
            ASSERT_EQ (mix.audio.getNumChannels(), 2);

            for (int i = 0; i < frames; ++i)
            {
                const auto at = (int) mix.startSample + i;
                // Compared as raw bits, so any rounding from summing the stem into the mix, or a
                // sign change on zero, fails the test.
                ASSERT_EQ (std::bit_cast<uint32_t> (mix.audio.getSample (0, i)), std::bit_cast<uint32_t> (stem.getSample (0, at))) << i;
                // A mono stem leaves the second channel silent; a stereo stem's second channel
                // passes through unchanged.
                ASSERT_EQ (mix.audio.getSample (1, i), channels > 1 ? stem.getSample (1, at) : 0.0f) << i;
            }
        }
    }
}

TEST_F (SlotsTest, AnAnalysisReadsTheSlotsOwnAudioAndKeepsItWhileTheSlotMovesOn)
{
    const auto first = sine ("first.wav", 2, 4410);
    const auto second = test::writeAudioFile (temp["second.wav"], test::makeSine (2, 8820, 220.0, 44100.0, 0.25f), 44100.0);
    ASSERT_TRUE (slots->loadReferenceFile (0, first));
    // The slot's sample pointer, checked later to show the analysis reads the same memory rather
    // than a copy.
    const float* const slotSamples = slots->copyAudio (StemReferenceSlots::SlotKind::reference, 0).audio.getBuffer().getReadPointer (0);
    float level = 0.0f;
    bool stored = false;

    // The read callback clears the reference and loads a new file while holding the old one, then
    // returns a level for the store callback.
    const bool ran = slots->analyseReferenceFile (0, 1, [] (const ReferenceSlot&) { return true; },
                                                  [&] (const StemReferenceSlots::FileCopy& file)
    {
        // The slot's own samples, shared: no copy of an hour-long file.
        EXPECT_EQ (file.audio.getBuffer().getReadPointer (0), slotSamples);

        // Meanwhile the user clears the reference and loads another file: what is read stays.
        slots->clearReference (0);
        EXPECT_TRUE (slots->loadReferenceFile (0, second));
        // The slot now holds the second file, while the FileCopy still holds the first file's 4410
        // frames.
        EXPECT_FALSE (slots->copyAudio (StemReferenceSlots::SlotKind::reference, 0).audio.isSameAudioAs (file.audio));
        EXPECT_EQ (file.audio.getNumSamples(), 4410);
        level = file.audio.getBuffer().getMagnitude (0, 0, 4410);
        return level;
    },
                                                  [&] (ReferenceSlot&, float) { stored = true; });

    EXPECT_NEAR (level, 0.5f, 0.01f) << "the first file's samples";
    // The slot changed during the read, so the analysis reports false and the result is dropped.
    EXPECT_FALSE (ran);
    EXPECT_FALSE (stored) << "never stored over the newer file";
    // The slot holds the second file, whose amplitude is 0.25.
    EXPECT_NEAR (slots->copyAudio (StemReferenceSlots::SlotKind::reference, 0).audio.getBuffer().getMagnitude (0, 0, 8820), 0.25f, 0.01f);
}

TEST_F (SlotsTest, AFailedReadChangesNothing)
{
    // Files ending in .failread go to this test format, which fails when reading.
    slots->registerFormat (std::make_unique<test::FailingReadFormat>());
    const auto good = sine ("good.wav");
    const auto failing = temp["broken.failread"];
    failing.replaceWithText ("anything");

    ASSERT_TRUE (slots->loadStemFile (3, good));
    // The slot gets a result by hand, so any reset by the failed load would show.
    ASSERT_TRUE (test::changeStem (*slots, 3, [] (StemSlot& stem)
    {
        stem.analysed = true;
        stem.analysis.rmsDb = -12.0f;
    }));

    // The read fails after the file was opened; rate, path, analysis and budget must still show
    // good.wav.
    EXPECT_FALSE (slots->loadStemFile (3, failing));
    const auto slot = slots->copyStem (3);
    EXPECT_TRUE (slot.loaded);
    EXPECT_TRUE (slot.analysed);
    EXPECT_EQ (slot.analysis.rmsDb, -12.0f);
    EXPECT_EQ (slot.path, good.getFullPathName());
    EXPECT_EQ (slot.sampleRate, 44100.0);
    EXPECT_EQ (slots->copyAudio (StemReferenceSlots::SlotKind::stem, 3).audio.getNumSamples(), 4410);
    // Stem 3's good.wav only: 2 × 4410.
    EXPECT_EQ (slots->countDecodedSamples(), 2 * 4410);
}

TEST_F (SlotsTest, ANewFileInAnAnalysedReferenceKeepsItsNoteButNeverTheOldCurve)
{
    ASSERT_TRUE (slots->loadReferenceFile (1, sine ("first.wav")));
    ASSERT_TRUE (test::changeReference (*slots, 1, [] (ReferenceSlot& first)
    {
        first.analysed = true;
        first.note = "punchy drums";
        first.bpm = 128.0f;
        first.key = "A minor";
        first.spectrum[10] = 0.5f;
        first.spectrumValid = true;
    }));

    const auto second = sine ("second.flac", 1, 2000, 48000.0);
    // A mono 48 kHz FLAC replaces the first file in reference slot 1.
    ASSERT_TRUE (slots->loadReferenceFile (1, second));
    const auto ref = slots->copyReference (1);
    EXPECT_TRUE (ref.loaded);
    EXPECT_FALSE (ref.analysed);
    // Reference numbers count from 1, so index 1 reads as 2.
    EXPECT_EQ (ref.number, 2);
    EXPECT_EQ (ref.path, second.getFullPathName());
    EXPECT_EQ (ref.sampleRate, 48000.0);
    EXPECT_EQ (ref.note, "punchy drums");
    EXPECT_EQ (ref.bpm, 128.0f);
    EXPECT_EQ (ref.key, "A minor");
    // The user's note, bpm and key stay, but the analysed flag and the spectrum's validity are
    // reset.
    EXPECT_FALSE (ref.spectrumValid);
    // Filled with a sentinel; copyReferenceSpectrum leaves it unchanged while no curve is valid.
    float shown[1024] {};
    shown[10] = -1.0f;
    slots->copyReferenceSpectrum (1, shown);
    EXPECT_EQ (shown[10], -1.0f);

    // A stem keeps its display name across loads.
    ASSERT_TRUE (slots->loadStemFile (7, sine ("first vox.wav")));
    ASSERT_TRUE (test::changeStem (*slots, 7, [] (StemSlot& stem) { stem.name = "Lead Vox"; }));
    ASSERT_TRUE (slots->loadStemFile (7, second));
    EXPECT_EQ (slots->copyStem (7).name, "Lead Vox");
    // A stem that was never renamed shows a 1-based default name: index 8 reads Stem 9.
    EXPECT_EQ (slots->copyStem (8).name, "Stem 9");
}

TEST_F (SlotsTest, NotesAreStoredTrimmed)
{
    struct Case
    {
        juce::String given, stored;
    };

    const Case cases[] {
        { "   bright, wide chorus\n", "bright, wide chorus" },
        { "\t kick  and bass \r\n", "kick  and bass" },
        { " \t\n ", "" },
        { juce::String::fromUTF8 ("  caf\xc3\xa9 vibe "), juce::String::fromUTF8 ("caf\xc3\xa9 vibe") },
    };

    for (const auto& c : cases)
    {
        // Each case writes slot 0 again; both the slot copy and the slot state must report the
        // trimmed text.
        slots->setReferenceNote (0, c.given);
        EXPECT_EQ (slots->copyReference (0).note, c.stored);
        EXPECT_EQ (slots->getReferenceSlotState (0).note, c.stored);
    }

    // Out-of-range indexes are ignored: slot 0 keeps the last case's note and slot 2 was never
    // given one.
    slots->setReferenceNote (3, "ignored");
    slots->setReferenceNote (-1, "ignored");
    EXPECT_EQ (slots->copyReference (0).note, cases[3].stored);
    EXPECT_EQ (slots->copyReference (2).note, "");
}

TEST_F (SlotsTest, ClearingAReferenceDropsTheAudioOnly)
{
    ASSERT_TRUE (slots->loadReferenceFile (2, sine ("ref.wav")));
    ASSERT_TRUE (test::changeReference (*slots, 2, [] (ReferenceSlot& loaded)
    {
        loaded.analysed = true;
        loaded.note = "tight low end";
        loaded.analysis.lufsIntegrated = -9.5f;
        // Each spectrum bin holds its own index, so the copied curve can be checked at both ends.
        for (int i = 0; i < 1024; ++i)
            loaded.spectrum[i] = (float) i;
        loaded.spectrumValid = true;
    }));

    // Clearing frees the audio and the analysed flag; path, note, stored analysis and spectrum are
    // kept.
    slots->clearReference (2);
    const auto ref = slots->copyReference (2);
    const auto audio = slots->copyAudio (StemReferenceSlots::SlotKind::reference, 2).audio;
    EXPECT_FALSE (ref.loaded);
    EXPECT_FALSE (ref.analysed);
    EXPECT_EQ (audio.getNumChannels(), 0);
    EXPECT_EQ (audio.getNumSamples(), 0);
    EXPECT_EQ (ref.path, temp["ref.wav"].getFullPathName());
    EXPECT_EQ (ref.note, "tight low end");
    EXPECT_EQ (ref.analysis.lufsIntegrated, -9.5f);
    // Zero because reference 2 held the only loaded file.
    EXPECT_EQ (slots->countDecodedSamples(), 0);

    // The old curve is still handed out while it is marked valid.
    std::vector<float> curve (1024, -1.0f);
    // spectrumValid was left set, so the old curve is still copied out.
    slots->copyReferenceSpectrum (2, curve.data());
    EXPECT_EQ (curve[0], 0.0f);
    EXPECT_EQ (curve[1023], 1023.0f);

    std::vector<float> untouched (1024, -1.0f);
    // A slot without a valid curve, out-of-range indexes and a null destination all leave the
    // buffer unchanged.
    slots->copyReferenceSpectrum (0, untouched.data()); // no valid curve
    slots->copyReferenceSpectrum (3, untouched.data());
    slots->copyReferenceSpectrum (-1, untouched.data());
    slots->copyReferenceSpectrum (2, nullptr);
    EXPECT_EQ (untouched, std::vector<float> (1024, -1.0f));

    // Out-of-range clears do nothing.
    slots->clearReference (7); // nothing to do, nothing to break
    slots->clearReference (-1);
}

namespace
{
// The processor and a ReaderLink share one block name, so names published through writer reach the
// processor's stem-type choices.
struct LiveReaderSlotsTest : SlotsTest
{
    // The heartbeat value passed with every publish.
    static constexpr uint64_t heartbeat = 7'000'000;
    test::UniqueBlockName block;
    ReaderLink writer { block.name };
    // The fake clock is set 10 past the published heartbeat.
    platform::ScopedFakeClock clock { (double) heartbeat + 10.0 };
    NuvraAudioProcessor processor { block.name };

    // Creates the block, claims the slot, and publishes the channel's name there.
    void publish (int slot, const char* name)
    {
        writer.create();
        writer.tryClaim (slot);
        writer.publish (slot, name, (int) std::strlen (name), {}, 3, 48000, heartbeat);
    }

    // Classifies a name through the processor's choices, falling back to the shared store.
    juce::String classify (const juce::String& name)
    {
        return processor.getChosenStemTypes().classify (ToleranceStore::instance(), name);
    }
};
} // namespace

TEST_F (LiveReaderSlotsTest, AChoiceNamesTheStemsOfItsChannelsNameInThisProjectOnly)
{
    auto& store = ToleranceStore::instance();
    publish (5, "Zorblax Track");
    const auto automatic = store.classifyStemName ("Zorblax Track");
    // The automatic type must differ from the chosen one so the override can be seen to win.
    ASSERT_NE (automatic, "bass");

    // Channel 9 has neither a Reader nor a stem: the choice is kept and names nothing yet.
    processor.setStemTypeOverride (9, "bass");
    EXPECT_EQ (processor.getStemTypeOverride (9), "bass");
    EXPECT_EQ (classify ("Zorblax Track"), automatic);

    // Channel 5 has a Reader: its name takes the type, in any case; the knowledge base never learns it.
    processor.setStemTypeOverride (5, "bass");
    EXPECT_EQ (processor.getStemTypeOverride (5), "bass");
    EXPECT_EQ (classify ("Zorblax Track"), "bass");
    // The name is matched without regard to case.
    EXPECT_EQ (classify ("ZORBLAX TRACK"), "bass");
    EXPECT_EQ (store.classifyStemName ("Zorblax Track"), automatic);

    // An empty type clears the choice: the knowledge base's guess again.
    processor.setStemTypeOverride (5, "");
    EXPECT_EQ (processor.getStemTypeOverride (5), "");
    EXPECT_EQ (classify ("Zorblax Track"), automatic);

    // Channels 32 and -1 are out of range: the choice is dropped and reads back empty.
    processor.setStemTypeOverride (32, "kick");
    processor.setStemTypeOverride (-1, "kick");
    EXPECT_EQ (processor.getStemTypeOverride (32), "");
    EXPECT_EQ (processor.getStemTypeOverride (-1), "");
}

TEST_F (LiveReaderSlotsTest, AChoiceFollowsTheNameTheChannelShows)
{
    auto& store = ToleranceStore::instance();
    publish (6, "Quuxle Line");
    const auto automatic = store.classifyStemName ("Quuxle Line");
    ASSERT_NE (automatic, "keys");

    processor.setStemTypeOverride (6, "keys");
    EXPECT_EQ (classify ("quuxle line"), "keys");

    // Renamed in the host: the choice goes with the channel, not with its old name.
    publish (6, "Quuxle Pad");
    EXPECT_EQ (classify ("Quuxle Pad"), "keys");
    EXPECT_EQ (classify ("Quuxle Line"), automatic);

    // Channel 0 with neither a Reader nor a stem names nothing, not even the master's stand-in.
    processor.setStemTypeOverride (0, "vocal");
    EXPECT_EQ (processor.getStemTypeOverride (0), "vocal");
    EXPECT_NE (classify ("Master Bus"), "vocal");

    // A channel without a Reader names its loaded stem.
    ASSERT_TRUE (processor.getSlots().loadStemFile (12, sine ("blorp.wav")));
    ASSERT_TRUE (test::changeStem (processor.getSlots(), 12, [] (StemSlot& stem) { stem.name = "Blorp Stem"; }));
    processor.setStemTypeOverride (12, "fx");
    EXPECT_EQ (classify ("blorp stem"), "fx");

    // An empty value clears the choice, and the store's classification returns.
    processor.setStemTypeOverride (6, {});
    EXPECT_EQ (classify ("Quuxle Pad"), store.classifyStemName ("Quuxle Pad"));
}
