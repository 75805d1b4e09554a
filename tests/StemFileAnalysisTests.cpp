// Stem and reference files of a made-up song analysed as the product reads them: written as WAV
// files, decoded into the slots, measured at the host's play head and turned into report sections,
// then compared with plain transforms of the same audio.
#include "helpers/AudioFileWriters.h"
#include "helpers/ChoirSong.h"
#include "helpers/ProcessorTestKit.h"
#include "helpers/ReportTextChecks.h"
#include "helpers/SlotsTestKit.h"
#include "helpers/SongMaker.h"

#include "processor/StemReferenceSlots.h"
#include "report/ReferenceSections.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace nuvra;

namespace stemFileAnalysis
{
namespace choirSong = test::choirSong;

struct StemFiles : ::testing::Test
{
    test::UniqueBlockName block;
    NuvraAudioProcessor processor { block.name };
    StemReferenceSlots slots;
    ReferenceSections sections { processor, slots };
    test::ScopedTempFolder folder;
    test::ScriptedPlayHead head;

    ~StemFiles() override { processor.setPlayHead (nullptr); }

    juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate, int bits = 24)
    {
        return test::writeAudioFile (folder[name + ".wav"], audio, rate, bits);
    }

    /** Loads `audio` as a WAV file into stem slot `index`, named `name`, and returns the decoded audio. */
    juce::AudioBuffer<float> loadStem (int index, const juce::String& name, const juce::AudioBuffer<float>& audio, double rate)
    {
        EXPECT_TRUE (slots.loadStemFile (index, writeWav (name, audio, rate)));
        EXPECT_TRUE (test::changeStem (slots, index, [&name] (StemSlot& stem) { stem.name = name; }));
        return juce::AudioBuffer<float> (slots.copyAudio (StemReferenceSlots::SlotKind::stem, index).audio.getBuffer());
    }

    /** The host's play head stands at `seconds` (the processor reads it with the next block). */
    void playHeadAt (double seconds, double rate)
    {
        head.timeInSamples = (juce::int64) std::llround (seconds * rate);
        processor.setPlayHead (&head);
        processor.prepareToPlay (rate, 512);
        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        test::processInBlocks (processor, silence, 512);
        ASSERT_EQ (processor.getPlayheadSamples(), head.timeInSamples);
    }
};

/** The block of the stem or reference called `name` in a section, from its heading to the next. */
juce::String blockOf (const juce::String& section, const juce::String& name)
{
    const auto start = section.indexOf ("=== " + name + " ===");

    if (start < 0)
        return {};

    // A block's quality warning stands before its heading: the block ends where the next one's
    // warning or heading begins.
    auto end = section.indexOf (start + 1, "\n\n\n");
    return section.substring (start, end < 0 ? section.length() : end);
}

/** The quality warning printed before the block of `name`, if any. */
juce::String warningBefore (const juce::String& section, const juce::String& name)
{
    const auto start = section.indexOf ("=== " + name + " ===");
    const auto previous = section.substring (0, start).lastIndexOf ("\n\n\n");
    return section.substring (previous < 0 ? 0 : previous, start).fromFirstOccurrenceOf ("[ANALYSIS QUALITY WARNING]", true, false);
}

/** Band shares and band correlations as the analysis defines them, computed the plain way: the
    mean power and cross spectra of Hann-windowed 2048-sample frames (each frame's mean taken out)
    starting at every `stride`-th sample of [start, start + length), with the framework's own FFT;
    bands from the bins of their edge frequencies, boundary bins in both, bin 0 in none. */
struct PlainBands
{
    double share[numBands] {};
    double correlationSub = 1.0, correlationMid = 1.0, correlationHigh = 1.0;

    PlainBands (const juce::AudioBuffer<float>& audio, double rate, int start, int length, int stride)
    {
        constexpr int size = 2048, bins = 1024;
        juce::dsp::FFT fft (11);
        std::vector<float> l ((size_t) 2 * size), r ((size_t) 2 * size);
        std::vector<double> left (bins), right (bins), cross (bins);

        std::vector<double> window (size);

        for (int i = 0; i < size; ++i)
            window[(size_t) i] = 0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * i / (size - 1)));

        for (int at = start; at + size <= start + length; at += stride)
        {
            const float* x0 = audio.getReadPointer (0, at);
            const float* x1 = audio.getReadPointer (1, at);
            double meanL = 0.0, meanR = 0.0;

            for (int i = 0; i < size; ++i)
            {
                meanL += x0[i] / (double) size;
                meanR += x1[i] / (double) size;
            }

            for (int i = 0; i < size; ++i)
            {
                l[(size_t) i] = (float) ((x0[i] - meanL) * window[(size_t) i]);
                r[(size_t) i] = (float) ((x1[i] - meanR) * window[(size_t) i]);
            }

            fft.performRealOnlyForwardTransform (l.data(), true);
            fft.performRealOnlyForwardTransform (r.data(), true);

            for (int k = 0; k < bins; ++k)
            {
                const double lr = l[(size_t) (2 * k)], li = l[(size_t) (2 * k + 1)];
                const double rr = r[(size_t) (2 * k)], ri = r[(size_t) (2 * k + 1)];
                left[(size_t) k] += lr * lr + li * li;
                right[(size_t) k] += rr * rr + ri * ri;
                cross[(size_t) k] += lr * rr + li * ri;
            }
        }

        const auto bin = [rate] (double hz) { return std::min (bins - 1, (int) std::floor (hz / (rate / size))); };
        const auto sum = [] (const std::vector<double>& v, int lo, int hi)
        {
            double s = 0.0;

            for (int k = lo; k <= hi; ++k)
                s += v[(size_t) k];

            return s;
        };

        const double edges[] { 20.0, 80.0, 300.0, 600.0, 2000.0, 5000.0, 8000.0 };
        double bandSums[numBands], total = 0.0;

        for (int b = 0; b < numBands; ++b)
        {
            const int lo = std::max (1, bin (edges[b])), hi = b + 1 < numBands ? bin (edges[b + 1]) : bins - 1;
            double power = 0.0;

            // The mono mix's power: |L + R|² / 4.
            for (int k = lo; k <= hi; ++k)
                power += (left[(size_t) k] + right[(size_t) k] + 2.0 * cross[(size_t) k]) / 4.0;

            bandSums[b] = power;
            total += power;
        }

        for (int b = 0; b < numBands; ++b)
            share[b] = bandSums[b] / total;

        const auto correlation = [&] (double lo, double hi)
        {
            const int a = bin (lo), b = bin (hi);
            return sum (cross, a, b) / std::sqrt (sum (left, a, b) * sum (right, a, b));
        };

        correlationSub = correlation (20.0, 120.0);
        correlationMid = correlation (300.0, 4000.0);
        correlationHigh = correlation (4000.0, 20000.0);
    }
};

/** The drums of the song on one stereo stem, as a drummer's bus would be bounced. */
juce::AudioBuffer<float> drumBus (const choirSong::Song& song)
{
    juce::AudioBuffer<float> drums (2, song.mix.getNumSamples());
    drums.clear();

    for (const char* name : { "Kick", "Snare", "Hats" })
        for (int c = 0; c < 2; ++c)
            drums.addFrom (c, 0, song.stem (name).audio, c, 0, drums.getNumSamples());

    return drums;
}
} // namespace stemFileAnalysis

using namespace stemFileAnalysis;

TEST_F (StemFiles, DrumsMeasureTheSameBandsFromEveryWindowStart)
{
    const auto& song = choirSong::shared();
    const double rate = song.options.sampleRate;
    const auto& kick = loadStem (0, "Kick", song.stem ("Kick").audio, rate);
    const auto& drums = loadStem (1, "Drums", drumBus (song), rate);

    // Frames at every 48th sample (1 ms) through the first two bars: every phase of every beat.
    const int bars = (int) std::lround (2 * choirSong::barSeconds * rate);
    const PlainBands kickReference (kick, rate, 0, bars, 48), drumsReference (drums, rate, 0, bars, 48);

    // Play heads on and between the beats, and a few bars in.
    for (const double seconds : { 0.0, 0.1, 0.2, 0.35, 4.37, 17.77 })
    {
        SCOPED_TRACE (seconds);
        const auto playhead = (juce::int64) std::llround (seconds * rate);
        const auto k = processor.analyzeBuffer (kick, rate, playhead);
        const auto d = processor.analyzeBuffer (drums, rate, playhead);

        for (const int band : { 0, 1 })
        {
            EXPECT_NEAR (k.bandShare[band], kickReference.share[band], 0.02) << "band " << band;
            EXPECT_NEAR (d.bandShare[band], drumsReference.share[band], 0.02) << "band " << band;
        }

        EXPECT_NEAR (d.correlationSub, drumsReference.correlationSub, 0.03);
        EXPECT_NEAR (d.correlationMid, drumsReference.correlationMid, 0.03);
        EXPECT_NEAR (d.correlationHigh, drumsReference.correlationHigh, 0.03);
    }

    // The kick's energy sits on both sides of 80 Hz; above 4 kHz the hats' spaced pair is wide.
    EXPECT_GT (kickReference.share[0], 0.3);
    EXPECT_GT (kickReference.share[1], 0.3);
    EXPECT_LT (drumsReference.correlationHigh, 0.9);
}

TEST_F (StemFiles, AChoirThatEntersAfterTheWindowIsMeasuredWhereItSings)
{
    const auto& song = choirSong::shared();
    const double rate = song.options.sampleRate;

    for (int i = 0; i < (int) song.stems.size(); ++i)
        loadStem (i, song.stems[(size_t) i].name, song.stems[(size_t) i].audio, rate);

    // The host's play head past the stems' end: the window is the files' first 30 s, where the
    // choir does not sing yet.
    playHeadAt (60.0, rate);
    const auto pastTheEnd = sections.buildStemsSection();
    playHeadAt (0.0, rate);
    const auto atTheStart = sections.buildStemsSection();
    playHeadAt (choirSong::Options().choirEntrySeconds, rate);
    const auto whereItSings = sections.buildStemsSection();

    const auto choir = blockOf (pastTheEnd, "Choir");
    ASSERT_TRUE (choir.isNotEmpty()) << pastTheEnd;
    EXPECT_FALSE (warningBefore (pastTheEnd, "Choir").contains ("of the window is silent")) << pastTheEnd;
    EXPECT_TRUE (choir.contains ("  Sub (20-80):       0.0%\n")) << choir;
    EXPECT_EQ (choir, blockOf (whereItSings, "Choir")) << "measured as when the play head stands where it enters";
    EXPECT_EQ (choir, blockOf (atTheStart, "Choir"));

    // Every stem that plays in its window keeps it: past the end is the files' start.
    for (const auto& stem : song.stems)
    {
        if (stem.name == "Choir")
            continue;

        EXPECT_EQ (blockOf (pastTheEnd, stem.name), blockOf (atTheStart, stem.name)) << stem.name;
    }
}

TEST_F (StemFiles, ABassLineReadsTheKeyOfItsSong)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        choirSong::Options options;
        options.sampleRate = rate;
        options.bars = 16;
        const auto song = choirSong::make (options);
        int slot = 0;

        for (const char* name : { "Bass", "Piano", "Pad", "Lead" })
            loadStem (slot++, name, song.stem (name).audio, rate);

        ASSERT_TRUE (slots.loadReferenceFile (0, writeWav ("Mix", song.mix, rate)));

        const auto stems = sections.buildStemsSection();

        for (const char* name : { "Bass", "Piano", "Pad", "Lead" })
            EXPECT_TRUE (blockOf (stems, name).contains ("|  Key: A Minor\n")) << blockOf (stems, name);

        EXPECT_TRUE (sections.buildReferenceBlock (0).contains ("|  Key: A Minor\n"));
    }

    // The song of the other made-up stems (Am | F | Dm | E) keeps its key in every part.
    for (const double rate : { 48000.0, 44100.0 })
    {
        test::song::Options options;
        options.sampleRate = rate;
        const auto song = test::song::make (options);

        for (const char* name : { "Bass", "Pad", "Lead Synth" })
            EXPECT_EQ (NuvraAudioProcessor::detectKey (song.find (name)->audio, rate), "A Minor") << name << " " << rate;

        EXPECT_EQ (NuvraAudioProcessor::detectKey (song.mix, rate), "A Minor") << rate;
    }
}

TEST_F (StemFiles, SamplesNearTheFloatLimitGiveFiniteMeasures)
{
    const double rate = 44100.0;
    const int length = (int) rate * 4;

    // A constant, a full-scale square at the Nyquist frequency and a sine, all at 3e38.
    const auto huge = [length] (auto value)
    {
        juce::AudioBuffer<float> audio (2, length);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                audio.setSample (c, i, (float) value (i));

        return audio;
    };

    const juce::AudioBuffer<float> files[] {
        huge ([] (int) { return 3.0e38; }),
        huge ([] (int i) { return i % 2 == 0 ? 3.0e38 : -3.0e38; }),
        huge ([] (int i) { return 3.0e38 * std::sin (i * 0.05); }),
    };

    for (const auto& audio : files)
    {
        const auto file = writeWav ("huge", audio, rate, 32);
        ASSERT_TRUE (slots.loadStemFile (0, file));
        ASSERT_TRUE (slots.loadStemFile (1, file));
        ASSERT_TRUE (slots.loadReferenceFile (0, file));
        ASSERT_EQ (slots.copyAudio (StemReferenceSlots::SlotKind::stem, 0).audio.getBuffer().getSample (0, 0), audio.getSample (0, 0)) << "decoded as written";

        const juce::String texts[] { sections.buildStemsSection(), sections.buildReferenceBlock (0),
                                     sections.buildReferencesSection (-14.0f), sections.buildFullMixSection() };

        for (const auto& text : texts)
        {
            EXPECT_TRUE (test::findGarbageInText (text).isEmpty()) << test::findGarbageInText (text) << "\n" << text;
            EXPECT_TRUE (text.contains ("  DC offset: ")) << text;
        }

        const auto s = slots.copyStem (0).analysis;

        for (const float value : { s.lufsIntegrated, s.peakDb, s.truePeakDb, s.rmsDb, s.crestDb, s.dcOffset, s.dynamicRange,
                                   s.noiseFloorDb, s.spectralSlope, s.sibilance, s.resonance1Db, s.resonance2Db, s.thdPercent, s.oddEvenRatio,
                                   s.correlationMid, s.lufsShortTermMax })
            EXPECT_TRUE (std::isfinite (value));

        for (int b = 0; b < numBands; ++b)
            EXPECT_TRUE (std::isfinite (s.bandShare[b]) && std::isfinite (s.bandDb[b])) << b;
    }
}

TEST_F (StemFiles, AnOffsetBeyondWhatCanBeMeasuredReadsExcessiveNeverHealthy)
{
    const double rate = 44100.0;

    // A constant is all offset: 3 % of full scale (two such stems sum to 6 %), just beyond the
    // measurable bound (100000 times full scale) and near the float limit, where the sum of two
    // stems overflows to infinity.
    const struct { float value; const char* figure; const char* mixFigure; } cases[] {
        { 0.03f, "3.00%", "6.00%" },
        { 2.0e5f, "too large to measure", "too large to measure" },
        { 3.0e38f, "too large to measure", "too large to measure" },
    };

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> audio (2, (int) rate * 4);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (audio.getWritePointer (ch), c.value, audio.getNumSamples());

        const auto file = writeWav ("offset", audio, rate, 32);
        ASSERT_TRUE (slots.loadStemFile (0, file));
        ASSERT_TRUE (slots.loadStemFile (1, file));
        ASSERT_TRUE (slots.loadReferenceFile (0, file));

        const auto line = [] (const char* figure)
        {
            return juce::String ("  DC offset: ") + figure + "  Status: Excessive  Action: Run DC offset removal\n";
        };

        const std::pair<juce::String, juce::String> texts[] { { sections.buildStemsSection(), line (c.figure) },
                                                              { sections.buildReferenceBlock (0), line (c.figure) },
                                                              { sections.buildFullMixSection(), line (c.mixFigure) } };

        for (const auto& [text, expected] : texts)
        {
            EXPECT_TRUE (text.contains (expected)) << c.value << "\n" << text;
            EXPECT_TRUE (test::findGarbageInText (text).isEmpty()) << test::findGarbageInText (text);
        }
    }
}
