// Cost of the analysis views on the message thread: one 66 ms tick of the spectrum view with 32 live
// Reader channels (holds, accumulator feed, masking, buildup, band grades, spectrum, references),
// the spectrum view's paint, and the phase view's goniometer paint.
#include "bench/LiveReaders.h"
#include "editor/ui/PhasePopdown.h"
#include "editor/ui/SpectrumPopdown.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
/** 32 live Readers with band levels a few dB apart (many masking pairs), a playing master and two
    loaded reference curves. */
struct LiveSession
{
    LiveSession()
    {
        publishAll();
        nuvra::bench::playMaster (processor);
        const juce::ScopedLock sl (processor.slotsLock);

        for (int r = 0; r < 2; ++r)
        {
            auto& slot = processor.referenceSlots[r];
            slot.loaded = slot.analysed = slot.spectrumValid = true;
            slot.analysis.lufsIntegrated = -10.0f;

            for (int b = 0; b < 1024; ++b)
                slot.spectrum[b] = 0.05f / (1.0f + (float) b * 0.05f);
        }
    }

    /** Every Reader publishes a new frame, as between two real ticks. */
    void publishAll() { readers.publishAll (measures); }

    static nuvra::ReaderMeasures measures (int slot)
    {
        nuvra::ReaderMeasures m;
        m.momentaryLufs = -14.0f - (float) (slot % 6);
        m.rmsDb = m.momentaryLufs - 4.0f;

        for (int b = 0; b < nuvra::numBands; ++b)
        {
            m.bandLevelsDb[b] = -20.0f - (float) ((slot * 7 + b) % 8);
            m.bandShares[b] = 1.0f / (float) nuvra::numBands;
        }

        m.transientIndex = (float) (slot % 12);
        return m;
    }

    nuvra::bench::LiveReaders readers { "NUVRA_bench_analysis_" };
    nuvra::NuvraAudioProcessor processor { readers.name };
};

void spectrumTick32LiveChannels (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    LiveSession session;
    nuvra::SpectrumAnalysis analysis (session.processor);

    for (auto _ : state)
    {
        state.PauseTiming();
        session.publishAll();
        state.ResumeTiming();
        analysis.tick();
        benchmark::DoNotOptimize (analysis.updateNote());
    }

    state.counters["maskedBands"] = (double) std::count (std::begin (analysis.bandMasked), std::end (analysis.bandMasked), true);
    state.counters["bandFrames"] = (double) session.processor.getChannelBandFrameCount (5);
}
BENCHMARK (spectrumTick32LiveChannels)->Unit (benchmark::kMicrosecond);

void spectrumPaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    LiveSession session;
    nuvra::SpectrumPopdown popdown (session.processor);
    popdown.setSize (480, 340);
    popdown.setView ((int) state.range (0));
    popdown.timerCallback();
    juce::Image image (juce::Image::ARGB, 480, 340, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        popdown.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}
// 0: frequency map with 32 channels, 1: FFT view with two reference curves.
BENCHMARK (spectrumPaint)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

void goniometerPaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    LiveSession session;
    nuvra::PhasePopdown popdown (session.processor);
    popdown.setSize (300, 340);

    for (int i = 0; i < 20; ++i)
        popdown.timerCallback();

    juce::Image image (juce::Image::ARGB, 300, 340, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        popdown.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}
BENCHMARK (goniometerPaint)->Unit (benchmark::kMicrosecond);

void goniometerTick (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    LiveSession session;
    nuvra::PhasePopdown popdown (session.processor);
    popdown.setSize (300, 340);

    for (auto _ : state)
        popdown.timerCallback();
}
BENCHMARK (goniometerTick)->Unit (benchmark::kMicrosecond);
} // namespace
