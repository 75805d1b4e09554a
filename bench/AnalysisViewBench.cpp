// Cost of the analysis views on the message thread: one 66 ms tick of the spectrum view with 32 live
// Reader channels (holds, accumulator feed, masking, buildup, band grades, spectrum, references),
// the spectrum view's paint, and the phase view's goniometer paint.
#include "editor/ui/PhasePopdown.h"
#include "editor/ui/SpectrumPopdown.h"
#include "LiveSession.h"
#include "platform/Clock.h"
#include "platform/SharedMemory.h"
#include "processor/NuvraAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <unistd.h>

namespace
{
using nuvra::bench::LiveSession;

// Each benchmark sets up the framework's GUI side and a LiveSession whose processor feeds the view
// under test, then times only the view's own work. The spectrum tick republishes the session with
// timing paused, so each timed pass covers tick() and updateNote() on fresh data. The paint
// benchmarks draw the whole component into an off-screen ARGB image the size of the view.
// goniometerTick times the phase view's timer callback alone.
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

    // Counters are read after the loop, so they report the state left by the last tick, such as
    // how many entries of bandMasked are true.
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
    // One timer callback before the loop gives the chosen view (0 or 1 from the benchmark's
    // argument) data to draw; the loop then paints that same state each time.
    popdown.timerCallback();
    juce::Image image (juce::Image::ARGB, 480, 340, true);

    for (auto _ : state)
    {
        // Each pass paints over the same image, so only the paint is timed, not an allocation.
        juce::Graphics g (image);
        popdown.paintEntireComponent (g, true);
        // Reading a pixel back keeps the paint's result observable.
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

    // Twenty callbacks build up the goniometer's state before painting.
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
