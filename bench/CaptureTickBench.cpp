// Cost of the chat panel's Analyze on the message thread: one 30 ms capture tick while 32 live
// Reader channels play (the tick has 30 ms; the target is at most 1 ms), and the cleaning of a long
// model answer.
#include "chat/AnswerText.h"
#include "chat/CaptureFlow.h"
#include "chat/ui/ChatComponent.h"
#include "bench/LiveSession.h"

#include <benchmark/benchmark.h>

namespace
{
struct PlayingHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (48000 * 10);
        return info;
    }
};

void captureTick32LiveChannels (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    nuvra::bench::LiveSession session ("capture");
    PlayingHead head;
    session.processor.setPlayHead (&head);

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    session.processor.processBlock (block, midi);

    nuvra::ChatComponent panel (session.processor);
    auto& chat = panel.getSession();

    // Armed in Full Mix; the transport plays, so the next tick starts the capture.
    const auto startCapture = [&chat]
    {
        chat.setAnalysisMode (nuvra::AnalysisMode::fullMix, -1);
        chat.analyzeClicked();
        chat.tick();
    };

    startCapture();

    for (auto _ : state)
    {
        state.PauseTiming();
        session.publishAll();

        // A fresh capture before this one reaches the end of its window (a change of view drops it).
        if (chat.getAnalyzeRun().captureTicks >= nuvra::CaptureFlow::captureTicks - 1)
        {
            chat.setAnalysisMode (nuvra::AnalysisMode::mastering, -1);
            startCapture();
        }

        state.ResumeTiming();
        chat.tick();
    }

    state.counters["bandCount"] = (double) chat.getBuilderState().captureSummary[5].bandCount;
    session.processor.setPlayHead (nullptr);
}
BENCHMARK (captureTick32LiveChannels)->Unit (benchmark::kMicrosecond);

/** About 20 KB of answer the way models write it: headings, bold, lists, symbols, emoji, run-in
    labels and numbers glued to units. */
juce::String longAnswer()
{
    const auto section = juce::String::fromUTF8 (
        "## KICK\n"
        "**Transient** sits at `14.2` \xe2\x80\x94 slightly soft. WHAT TO DO: raise the attack by 3 dB. HOW TO HEAR IT: solo it.\n"
        "* Cut 250 Hz by \xe2\x88\x92" "2 dB \xe2\x86\x92 clearer low end\n"
        "\xe2\x9c\x94 Peak \xe2\x80\x98ok\xe2\x80\x99 at \xe2\x80\x9c-6 dBFS\xe2\x80\x9d, LUFS14 target\n"
        "\xf0\x9f\x8e\x9b\xef\xb8\x8f Tip: keep the sub mono below 120 Hz\n"
        "---\n\n\n");
    juce::String answer;

    while (answer.getNumBytesAsUTF8() < 20 * 1024)
        answer << section;

    return answer;
}

void cleanResponseText20KB (benchmark::State& state)
{
    const auto answer = longAnswer();

    for (auto _ : state)
        benchmark::DoNotOptimize (nuvra::cleanResponseText (answer));

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) answer.getNumBytesAsUTF8());
}
BENCHMARK (cleanResponseText20KB)->Unit (benchmark::kMicrosecond);
} // namespace
