// Cost of the body of a typed question with all 32 Reader channels live: the Full Mix question
// (master readings, masking, per-stem readings) and the spectrum question (clashes, breakdown,
// masking), both read straight from the shared block.
#include "bench/LiveReaders.h"
#include "report/FollowUpQuestions.h"
#include "report/ReportBuilder.h"

#include <benchmark/benchmark.h>

namespace
{
struct SilentPanel : nuvra::BuilderPanel
{
    nuvra::ChatMessages getMessages() const override { return {}; }
    void addMessage (const juce::String&, bool) override {}
    void showBusy (bool) override {}
    void hideRatingRow() override {}
    void handleModelResponse (const nuvra::RequestResult&, const nuvra::AnswerFiling&) override {}
};

struct DroppingSender : nuvra::RequestSender
{
    void startRequest (const juce::String&, const nuvra::RequestContext&, nuvra::CompletionCallback) override {}
};

/** 32 live, named, pitched Readers on a block of their own, a processor reading them and the
    question builders on top. */
struct QuestionSession
{
    QuestionSession()
    {
        readers.publishAll (measures);
        nuvra::AnalysisSnapshot fullMix;
        fullMix.lufsIntegrated = -9.0f;
        processor.fullMixAnalysis.store (fullMix);
    }

    static nuvra::ReaderMeasures measures (int slot)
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
        return m;
    }

    nuvra::bench::LiveReaders readers { "NUVRA_bench_questions_" };
    nuvra::NuvraAudioProcessor processor { readers.name };
    SilentPanel panel;
    DroppingSender sender;
    nuvra::ReportBuilder builder { processor, panel, sender };
    nuvra::FollowUpQuestions questions { builder, readers.name };
};

void fullMixQuestion32Channels (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    QuestionSession session;

    for (auto _ : state)
        benchmark::DoNotOptimize (session.questions.buildFullMixQuestion ("is the low end too heavy?"));
}

void spectrumQuestion32Channels (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    QuestionSession session;

    for (auto _ : state)
        benchmark::DoNotOptimize (session.questions.buildSpectrumQuestion ("where do they clash?"));
}
} // namespace

BENCHMARK (fullMixQuestion32Channels)->Unit (benchmark::kMillisecond);
BENCHMARK (spectrumQuestion32Channels)->Unit (benchmark::kMillisecond);
