// Cost of the editor on the message thread: a full paint at the default size into an image, and
// one tick of the 250 ms timer with all 32 Reader channels live (names, levels, stem types).
#include "editor/NuvraPluginEditor.h"
#include "platform/Clock.h"
#include "platform/SharedMemory.h"
#include "processor/NuvraAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace
{
const char* const trackNames[] { "Kick", "Snare", "Hats", "Bass", "Lead Vocal", "Pad", "Synth Lead", "FX Riser" };

/** 32 live, named Readers on a block of their own and an open editor on a processor reading them. */
struct EditorSession
{
    EditorSession() : name ("NUVRA_bench_editor_" + std::to_string (getpid())), writer (name)
    {
        nuvra::platform::SharedMemory::removeForTesting (name);
        writer.create();
        const uint64_t beat = 5'000'000;

        for (int slot = 0; slot < nuvra::numReaderSlots; ++slot)
        {
            nuvra::ReaderMeasures m;
            m.momentaryLufs = -12.0f - (float) (slot % 10);
            const auto label = std::string (trackNames[slot % 8]) + " " + std::to_string (slot / 8 + 1);
            writer.tryClaim (slot);
            writer.publish (slot, label.c_str(), (int) label.size(), m, 1, 48000, beat);
        }

        clock.set ((double) beat + 10.0);
        editor = std::make_unique<nuvra::NuvraPluginEditor> (processor);
        editor->stopTimer(); // ticks come from the benchmark only
        editor->timerCallback();
    }

    ~EditorSession()
    {
        editor.reset();
        nuvra::platform::SharedMemory::removeForTesting (name);
    }

    std::string name;
    nuvra::ReaderLink writer;
    nuvra::platform::ScopedFakeClock clock { 0.0 };
    nuvra::NuvraAudioProcessor processor { name };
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
