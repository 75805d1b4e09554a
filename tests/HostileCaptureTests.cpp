// A Mastering capture of a master that carries, for one block, samples that are no audio (NaN,
// infinities) or sit at the float limit, as a broken plug-in before NUVRA can send them: the
// capture runs through the real processor's processBlock and the chat session's capture timer,
// and neither the Mastering report nor a question typed afterwards carries a number that is not
// finite or lies beyond what its measure can be. And the copy the meters read such blocks from.
#include "editor/spectrum/SpectrumAnalysis.h"
#include "processor/MeasurableBlock.h"
#include "processor/MeasureBounds.h"

#include "helpers/AnalyzeTestKit.h"
#include "helpers/ChatPanelTestKit.h"
#include "helpers/GuiTestKit.h"
#include "helpers/ProcessorTestKit.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>
#include <vector>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
/** One hostile block in a Mastering capture: the value every sample of it holds, at a rate. */
struct HostileBlock
{
    const char* what;
    float value;
    double sampleRate;
};

/** The numbers written in `text` that are not finite, or whose size no measure reaches (the
    largest is a DC offset at its bound, written in percent), each with its line. */
juce::StringArray unmeasurableNumbers (const juce::String& text)
{
    const double largest = (double) measureBounds::largestRatio * 100.0;
    juce::StringArray found;

    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto lower = line.toLowerCase();

        for (const auto* word : { "nan", "inf" })
        {
            for (int at = lower.indexOf (word); at >= 0; at = lower.indexOf (at + 1, word))
            {
                const bool startsWord = at == 0 || ! juce::CharacterFunctions::isLetter (lower[at - 1]);
                const bool endsWord = ! juce::CharacterFunctions::isLetter (lower[at + 3]) || lower.substring (at, at + 8) == "infinity";

                if (startsWord && endsWord)
                    found.add (line);
            }
        }

        for (int i = 0; i < line.length(); ++i)
        {
            if (! juce::CharacterFunctions::isDigit (line[i]) || (i > 0 && (juce::CharacterFunctions::isDigit (line[i - 1]) || line[i - 1] == '.')))
                continue;

            const auto number = line.substring (i).getDoubleValue();

            if (std::abs (number) > largest)
                found.add (line);
        }
    }

    return found;
}

/** A host playing music through the processor at a rate, in blocks of 10 ms (three to a 30 ms tick
    of the chat's capture timer), with one block of hostile samples on request. */
struct MasterHost
{
    MasterHost (NuvraAudioProcessor& p, double rate) : processor (p), sampleRate (rate), blockSize ((int) std::lround (rate * 0.01))
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    ~MasterHost() { processor.setPlayHead (nullptr); }

    /** One block of music (noise under a 220 Hz tone, about -14 dBFS) while playing, else silence;
        every sample `hostile` when that is given. */
    void processBlock (std::optional<float> hostile = {})
    {
        juce::AudioBuffer<float> block (2, blockSize);
        block.clear();

        for (int i = 0; i < blockSize && playHead.playing; ++i)
        {
            const auto tone = 0.15f * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) (position + i) / sampleRate);

            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, (float) tone + noise (random));
        }

        if (hostile)
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), *hostile, blockSize);

        juce::MidiBuffer midi;
        playHead.timeInSamples = position;
        processor.processBlock (block, midi);

        if (playHead.playing)
            position += blockSize;
    }

    NuvraAudioProcessor& processor;
    const double sampleRate;
    const int blockSize;
    ScriptedPlayHead playHead;
    juce::int64 position = 0;
    std::minstd_rand random { 7 };
    std::uniform_real_distribution<float> noise { -0.05f, 0.05f };
};
} // namespace

struct HostileCapture : GuiFixture
{
};

TEST_F (HostileCapture, AMasteringCaptureOfSamplesThatAreNoAudioSendsOnlyMeasurableNumbers)
{
    constexpr float largestFloat = std::numeric_limits<float>::max();
    constexpr float infinity = std::numeric_limits<float>::infinity();

    const HostileBlock cases[] {
        { "a NaN block at 384 kHz", std::numeric_limits<float>::quiet_NaN(), 384000.0 },
        { "a NaN block at 48 kHz", std::numeric_limits<float>::quiet_NaN(), 48000.0 },
        { "an infinite block at 8 kHz", infinity, 8000.0 },
        { "a negatively infinite block at 44.1 kHz", -infinity, 44100.0 },
        { "an infinite block at 48 kHz", infinity, 48000.0 },
        { "a block at the float limit at 8 kHz", largestFloat, 8000.0 },
        { "a block at the float limit at 44.1 kHz", largestFloat, 44100.0 },
        { "a block at the negative float limit at 48 kHz", -largestFloat, 48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        UniqueBlockName block;
        NuvraAudioProcessor processor { block.name };
        MasterHost host { processor, c.sampleRate };
        RecordingRequestSender* sender = nullptr;
        auto panel = makeRecordingPanel (processor, sender);
        auto& session = panel->getSession();
        SpectrumAnalysis spectrum { processor };

        // Analyze in Mastering, then the song plays for 7 s with the hostile block after 1 s, stops,
        // and the capture ends ten ticks later with the Mastering report.
        panel->setAnalysisMode (AnalysisMode::mastering, -1);
        panel->getControls().analyze.onClick();
        host.playHead.playing = true;

        for (int tick = 0; tick < 400 && (session.getAnalyzeRun().isArmed() || session.getAnalyzeRun().isCapturing()); ++tick)
        {
            host.playHead.playing = tick < 233;

            for (int b = 0; b < 3; ++b)
                host.processBlock (tick == 33 && b == 1 ? std::optional<float> (c.value) : std::nullopt);

            session.tick();

            // The spectrum view's 66 ms timer, the only feed of the master averages.
            if (tick % 2 == 0)
                spectrum.tick();
        }

        // The captured audio is analysed on a job, and the report goes out once it is done.
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return processor.countRunningBackgroundJobs() == 0; }));
        test::runPostedMessages();

        ASSERT_TRUE (processor.masterAnalysisReady());
        // A block that is no audio spoils nothing of the rest: the Mastering report goes out. (Samples
        // at the float limit are numbers, and may leave too little measured for a report.)
        if (! std::isfinite (c.value))
            ASSERT_EQ (sender->sent.size(), 1u) << shownTexts (*panel).joinIntoString ("\n");

        juce::String report;

        if (! sender->sent.empty())
        {
            report = AnalyzeFixture::userContent (parseBody (sender->sent[0].body));
            sender->sent[0].onComplete ({ true, "Noted.", {} });
        }

        ASSERT_TRUE (pumpUntil ([&] { return ! session.isBusy(); }));
        const auto reportsSent = sender->sent.size();

        panel->getControls().input.setText ("what is my true peak and my DC offset?");
        panel->getControls().send.onClick();
        ASSERT_EQ (sender->sent.size(), reportsSent + 1);
        const auto question = AnalyzeFixture::userContent (parseBody (sender->sent.back().body));
        EXPECT_TRUE (question.contains ("Master bus readings:")) << question;

        EXPECT_EQ (unmeasurableNumbers (report).joinIntoString ("\n"), "") << report;
        EXPECT_EQ (unmeasurableNumbers (question).joinIntoString ("\n"), "") << question;

        // What the audio thread summed over the capture: no sample that is no audio reached a sum.
        // (Samples at the float limit are numbers; their spectra overflow, which the finalisation
        // reads as not measured.)
        const auto totals = processor.readCaptureTotals();
        EXPECT_TRUE (std::isfinite (totals.sampleSum) && std::isfinite (totals.squareSum));
        EXPECT_TRUE (std::isfinite (totals.peak) && std::isfinite (totals.truePeak));

        if (! std::isfinite (c.value))
        {
            EXPECT_NEAR (totals.peak, 0.2f, 0.05f);

            for (int r = 0; r < MasterCaptureStats::numRanges; ++r)
                EXPECT_TRUE (std::isfinite (totals.left[r]) && std::isfinite (totals.right[r]) && std::isfinite (totals.cross[r])) << r;
        }
    }
}

TEST (MeasurableBlockTest, BlocksWithSamplesThatAreNoAudioAreMeasuredAsSilenceInPieces)
{
    MeasurableBlock measurable;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();

    struct Seen
    {
        const float* data;
        int channels, samples;
        float sum;
    };

    const auto measureAll = [&measurable] (const juce::AudioBuffer<float>& block)
    {
        std::vector<Seen> seen;
        measurable.forEachPiece (block, [&seen] (const juce::AudioBuffer<float>& piece)
        {
            float sum = 0.0f;

            for (int c = 0; c < piece.getNumChannels(); ++c)
                for (int i = 0; i < piece.getNumSamples(); ++i)
                    sum += piece.getSample (c, i);

            seen.push_back ({ piece.getReadPointer (0), piece.getNumChannels(), piece.getNumSamples(), sum });
        });
        return seen;
    };

    // Ordinary samples, at the float limit too, are read where they are.
    juce::AudioBuffer<float> block (3, 5000);
    block.clear();
    block.setSample (1, 10, std::numeric_limits<float>::max());
    block.setSample (2, 20, nan); // a third channel is not measured
    auto seen = measureAll (block);
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].data, block.getReadPointer (0));

    // One NaN or infinity: the first two channels in pieces, those samples silent, the block as it was.
    block.clear();
    juce::FloatVectorOperations::fill (block.getWritePointer (0), 0.5f, 5000);
    block.setSample (0, 4500, infinity);
    block.setSample (1, 7, -infinity);
    block.setSample (1, 3000, nan);
    seen = measureAll (block);
    ASSERT_EQ (seen.size(), 3u);
    EXPECT_EQ (seen[0].channels, 2);
    EXPECT_EQ (seen[0].samples + seen[1].samples + seen[2].samples, 5000);
    EXPECT_FLOAT_EQ (seen[0].sum + seen[1].sum + seen[2].sum, 0.5f * 4999);
    EXPECT_TRUE (std::isnan (block.getSample (1, 3000)));

    EXPECT_FALSE (MeasurableBlock::isFinite (block));
    block.setSample (0, 4500, 0.0f);
    block.setSample (1, 7, 0.0f);
    block.setSample (1, 3000, -0.0f);
    EXPECT_TRUE (MeasurableBlock::isFinite (block));
}
