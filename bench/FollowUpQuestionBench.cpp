// Cost of the body of a typed question with all 32 Reader channels live: the Full Mix question
// (master readings, masking, per-stem readings) and the spectrum question (clashes, breakdown,
// masking), both read straight from the shared block.
#include "platform/Clock.h"
#include "processor/NuvraAudioProcessor.h"
#include "report/FollowUpQuestions.h"
#include "report/ReportBuilder.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace
{
struct SilentPanel : nuvra::BuilderPanel
{
    nuvra::ChatMessages getMessages() const override { return {}; }
    void addMessage (const juce::String&, bool) override {}
    void showBusy (bool) override {}
    void hideRatingRow() override {}
    void handleModelResponse (bool, const juce::String&) override {}
};

struct DroppingSender : nuvra::RequestSender
{
    void startRequest (const juce::String&, const nuvra::RequestContext&, nuvra::CompletionCallback) override {}
};

/** 32 live, named, pitched Readers on a block of their own, a processor reading them and the
    question builders on top. */
struct LiveSession
{
    LiveSession() : name ("NUVRA_bench_questions_" + std::to_string (getpid())), writer (name)
    {
        nuvra::platform::SharedMemory::removeForTesting (name);
        writer.create();
        const uint64_t beat = 5'000'000;

        for (int slot = 0; slot < nuvra::numReaderSlots; ++slot)
        {
            nuvra::ReaderMeasures m;
            m.momentaryLufs = -12.0f - (float) (slot % 10);
            m.peakDb = m.momentaryLufs + 9.0f;
            m.rmsDb = m.momentaryLufs - 2.0f;

            for (int b = 0; b < nuvra::numBands; ++b)
            {
                m.bandShares[b] = (b == slot % nuvra::numBands) ? 0.4f : 0.1f;
                m.bandLevelsDb[b] = -20.0f - (float) ((slot * 7 + b) % 8);
            }

            m.pitchHz = 110.0f + (float) slot;
            m.pitchConfidence = 0.6f;
            m.thdPercent = 8.0f;
            m.spectralFlatness = 0.2f;
            const auto label = "Channel " + std::to_string (slot + 1);
            writer.tryClaim (slot);
            writer.publish (slot, label.c_str(), (int) label.size(), m, 1, 48000, beat);
        }

        clock.set ((double) beat + 10.0);
        nuvra::AnalysisSnapshot fullMix;
        fullMix.lufsIntegrated = -9.0f;
        processor.fullMixAnalysis.store (fullMix);
    }

    ~LiveSession() { nuvra::platform::SharedMemory::removeForTesting (name); }

    std::string name;
    nuvra::ReaderLink writer;
    nuvra::platform::ScopedFakeClock clock { 0.0 };
    nuvra::NuvraAudioProcessor processor { name };
    SilentPanel panel;
    DroppingSender sender;
    nuvra::ReportBuilder builder { processor, panel, sender };
    nuvra::FollowUpQuestions questions { builder, name };
};

void fullMixQuestion32Channels (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    LiveSession session;

    for (auto _ : state)
        benchmark::DoNotOptimize (session.questions.buildFullMixQuestion ("is the low end too heavy?"));
}

void spectrumQuestion32Channels (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    LiveSession session;

    for (auto _ : state)
        benchmark::DoNotOptimize (session.questions.buildSpectrumQuestion ("where do they clash?"));
}
} // namespace

BENCHMARK (fullMixQuestion32Channels)->Unit (benchmark::kMillisecond);
BENCHMARK (spectrumQuestion32Channels)->Unit (benchmark::kMillisecond);
