// Cost of the analysis views on the message thread: one 66 ms tick of the spectrum view with 32 live
// Reader channels (holds, accumulator feed, masking, buildup, band grades, spectrum, references),
// the spectrum view's paint, and the phase view's goniometer paint.
#include "editor/ui/PhasePopdown.h"
#include "editor/ui/SpectrumPopdown.h"
#include "platform/Clock.h"
#include "platform/SharedMemory.h"
#include "processor/NuvraAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <unistd.h>

namespace
{
/** 32 live Readers with band levels a few dB apart (many masking pairs) and a playing master. */
struct LiveSession
{
    LiveSession() : name ("NUVRA_bench_analysis_" + std::to_string (getpid())), writer (name)
    {
        nuvra::platform::SharedMemory::removeForTesting (name);
        writer.create();

        for (int slot = 0; slot < nuvra::numReaderSlots; ++slot)
            writer.tryClaim (slot);

        publishAll();
        clock.set ((double) beat + 10.0); // keeps every Reader live however long the run takes

        processor.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> audio (2, 48000);
        juce::Random random (1);

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float v = 0.3f * std::sin ((float) i * 0.01f) + 0.05f * (2.0f * random.nextFloat() - 1.0f);
            audio.setSample (0, i, v);
            audio.setSample (1, i, 0.8f * v);
        }

        juce::MidiBuffer midi;

        for (int start = 0; start + 512 <= audio.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, 512);
            processor.processBlock (block, midi);
        }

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

    ~LiveSession() { nuvra::platform::SharedMemory::removeForTesting (name); }

    /** Every Reader publishes a new frame (a new update count), as between two real ticks. */
    void publishAll()
    {
        ++updateCount;

        for (int slot = 0; slot < nuvra::numReaderSlots; ++slot)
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
            const auto label = "Channel " + std::to_string (slot + 1);
            writer.publish (slot, label.c_str(), (int) label.size(), m, updateCount, 48000, beat);
        }
    }

    static constexpr uint64_t beat = 5'000'000;
    std::string name;
    nuvra::ReaderLink writer;
    nuvra::platform::ScopedFakeClock clock { 0.0 };
    nuvra::NuvraAudioProcessor processor { name };
    int updateCount = 0;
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
