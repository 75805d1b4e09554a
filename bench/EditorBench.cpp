// Cost of the editor on the message thread: a full paint at the default size into an image, one tick
// of the 250 ms timer with all 32 Reader channels live (names, levels, stem types), and the editor's
// steady cost: one simulated second of every running timer with the analysis window open, and the
// repaints those ticks cause, in real windows on the X display.
#include "bench/LiveReaders.h"
#include "editor/NuvraPluginEditor.h"
#include "helpers/XDisplay.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace
{
const char* const trackNames[] { "Kick", "Snare", "Hats", "Bass", "Lead Vocal", "Pad", "Synth Lead", "FX Riser" };

/** 32 live, named Readers on a block of their own and an open editor on a processor reading them. */
struct EditorSession
{
    EditorSession()
    {
        publishAll();
        editor = std::make_unique<nuvra::NuvraPluginEditor> (processor);
        editor->stopTimer(); // ticks come from the benchmark only
        editor->timerCallback();
    }

    ~EditorSession() { editor.reset(); }

    /** Every Reader publishes a new frame: a level that moves a little, band levels, transients. */
    void publishAll()
    {
        const int frame = readers.updateCount;
        readers.publishAll ([frame] (int slot)
                            {
                                nuvra::ReaderMeasures m;
                                m.momentaryLufs = -12.0f - (float) (slot % 10) - 0.05f * (float) ((frame + slot) % 7);
                                m.peakDb = m.momentaryLufs + 9.0f;
                                m.rmsDb = m.momentaryLufs - 3.0f;

                                for (int b = 0; b < nuvra::numBands; ++b)
                                {
                                    m.bandLevelsDb[b] = -20.0f - (float) ((slot * 7 + b + frame) % 8);
                                    m.bandShares[b] = 1.0f / (float) nuvra::numBands;
                                }

                                m.transientIndex = (float) (slot % 12);
                                return m;
                            },
                            [] (int slot) { return std::string (trackNames[slot % 8]) + " " + std::to_string (slot / 8 + 1); });
    }

    nuvra::bench::LiveReaders readers { "NUVRA_bench_editor_" };
    nuvra::NuvraAudioProcessor processor { readers.name };
    std::unique_ptr<nuvra::NuvraPluginEditor> editor;
};

void editorFullPaint1020x680 (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    EditorSession session;
    juce::Image image (juce::Image::ARGB, 1020, 680, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        session.editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}
BENCHMARK (editorFullPaint1020x680)->Unit (benchmark::kMillisecond);

void editorTimer32LiveChannels (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    EditorSession session;
    // Every tick reads all 32 slots, classifies 32 names and compares 32 chips; with steady
    // Readers nothing needs repainting, as between most real ticks.
    for (auto _ : state)
        session.editor->timerCallback();
}
BENCHMARK (editorTimer32LiveChannels)->Unit (benchmark::kMicrosecond);

/** One simulated second of the open editor with the analysis window showing: the editor's 250 ms
    timer, the spectrum view's 66 ms and the phase view's 50 ms timer fire when their period comes
    round (4 + 16 + 20 ticks), and after each millisecond with a tick the windows paint what the ticks
    invalidated, as the message loop would. The Readers publish new frames before every spectrum
    tick, outside the timing. The chat panel's timer runs only during an Analyze attempt and the tour
    only on its spectrum steps, so neither belongs to the steady cost. An iteration's time over one
    second is the share of one core ("corePercent"). */
void editorSteadySecond32LiveReaders (benchmark::State& state)
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        state.SkipWithError ("needs an X display (run under xvfb-run)");
        return;
    }

    nuvra::test::internWindowManagerAtoms(); // a bare Xvfb has no window manager to make them
    juce::ScopedJuceInitialiser_GUI framework;
    EditorSession session;
    nuvra::bench::playMaster (session.processor);
    auto& editor = *session.editor;
    editor.setVisible (true);
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor.openAnalysisWindow();

    const auto flushRepaints = []
    {
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            juce::ComponentPeer::getPeer (i)->performAnyPendingRepaintsNow();
    };

    // Let the windows appear and paint once, so the measured second starts from a steady screen.
    // No message loop runs while it is measured: the timers fire only on the simulated clock.
    for (int i = 0; i < 5; ++i)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        flushRepaints();
    }

    int ticks = 0;
    double totalSeconds = 0.0;

    for (auto _ : state)
    {
        double seconds = 0.0;
        ticks = 0;

        for (int ms = 0; ms < 1000; ++ms)
        {
            const bool editorTick = ms % 250 == 0, spectrumTick = ms % 66 == 0, phaseTick = ms % 50 == 0;

            if (! (editorTick || spectrumTick || phaseTick))
                continue;

            if (spectrumTick)
                session.publishAll();

            const auto start = std::chrono::steady_clock::now();

            if (editorTick)
                editor.timerCallback();

            if (spectrumTick)
                editor.spectrumPopdown.timerCallback();

            if (phaseTick)
                editor.phasePopdown.timerCallback();

            flushRepaints();
            seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            ticks += (int) editorTick + (int) spectrumTick + (int) phaseTick;

            // Untimed: the X server reports each finished window update through the message loop,
            // and a window paints again only once its last update is reported.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }

        state.SetIterationTime (seconds);
        totalSeconds += seconds;
    }

    state.counters["ticks"] = ticks;
    state.counters["corePercent"] = totalSeconds * 100.0 / (double) juce::jmax ((int) state.iterations(), 1);
    editor.closeAnalysisWindow();
    editor.removeFromDesktop();
}
BENCHMARK (editorSteadySecond32LiveReaders)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
} // namespace

namespace
{
void chipStripPaint32Chips (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    EditorSession session;
    auto& strip = session.editor->contextStrip;

    // The whole strip with every chip (the viewport shows a part of it; a repaint of the part
    // costs at most this).
    if (strip.countVisibleChips() != 32 || strip.getHeight() < 32 * 48 + 32)
    {
        state.SkipWithError ("the strip does not show 32 chips");
        return;
    }

    juce::Image image (juce::Image::ARGB, strip.getWidth(), strip.getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        strip.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}
BENCHMARK (chipStripPaint32Chips)->Unit (benchmark::kMillisecond);
} // namespace
