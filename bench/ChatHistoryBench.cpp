// The chat with a long conversation: the first layout of 500 messages, a paint of the visible
// part, and adding one message with its repaint (history alone, and through the panel, which also
// rewrites the project's conversation lines).
#include "chat/ui/ChatComponent.h"
#include "processor/NuvraAudioProcessor.h"
#include "service/ChatHistoryLines.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
/** The framework's GUI side for one benchmark, with a throw-away home folder so the panel's
    settings reads touch no real user file. */
struct GuiSession
{
    GuiSession()
    {
        static const auto home = []
        {
            auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("nuvra-bench-home", {});
            folder.createDirectory();
            setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
            setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
            return folder;
        }();
    }

    juce::ScopedJuceInitialiser_GUI framework;
};

nuvra::ChatMessages conversation (int count)
{
    nuvra::ChatMessages messages;

    for (int i = 0; i < count; ++i)
        messages.push_back (i % 2 == 0
                                ? nuvra::ChatMessage { "How does channel " + juce::String (i) + " sit against the kick at -14 LUFS?", true }
                                : nuvra::ChatMessage { "LOW END\nThe bass reads -12.5 dBFS RMS with a crest of 9 dB.\n- Cut 3 dB at 300 Hz\n"
                                                       "- Keep 120ms of release\nRMS: -14 dBFS\nNext Steps\nA longer closing sentence that "
                                                       "wraps across the bubble so that the renderer has real work to do.", false });

    return messages;
}

void historyFirstLayout (benchmark::State& state)
{
    GuiSession session;
    const auto messages = conversation (500);

    for (auto _ : state)
    {
        nuvra::ChatHistoryComponent view;
        view.setSize (516, 10);
        view.setMessages (messages);
        benchmark::DoNotOptimize (view.getHeight());
    }
}
BENCHMARK (historyFirstLayout)->Unit (benchmark::kMillisecond);

/** A 500-message history laid out at the panel's width, and a canvas of the visible height. */
struct LongHistory
{
    GuiSession session;
    nuvra::ChatHistoryComponent view;
    juce::Image canvas { juce::Image::ARGB, 516, 520, true };

    LongHistory()
    {
        view.setSize (516, 10);
        view.setMessages (conversation (500));
    }

    /** Paints the bottom of the conversation, as the viewport shows it after a scroll. */
    void paintVisible()
    {
        juce::Graphics g (canvas);
        g.setOrigin (0, -(view.getHeight() - canvas.getHeight()));
        g.reduceClipRegion (0, view.getHeight() - canvas.getHeight(), canvas.getWidth(), canvas.getHeight());
        view.paint (g);
    }
};

void historyPaintVisible (benchmark::State& state)
{
    LongHistory history;

    for (auto _ : state)
        history.paintVisible();
}
BENCHMARK (historyPaintVisible)->Unit (benchmark::kMillisecond);

void historyAddOneMessage (benchmark::State& state)
{
    LongHistory history;
    const auto answer = conversation (2)[1].text;

    for (auto _ : state)
    {
        history.view.appendMessage (answer, false);
        history.paintVisible();

        state.PauseTiming();
        if (history.view.getNumMessages() > 520)
            history.view.setMessages (conversation (500));
        state.ResumeTiming();
    }
}
BENCHMARK (historyAddOneMessage)->Unit (benchmark::kMillisecond);

void panelAddOneMessage (benchmark::State& state)
{
    GuiSession session;
    nuvra::NuvraAudioProcessor processor;
    // The panel opens on a Stems conversation of 500 messages saved in the project.
    const auto savedConversation = [] (int count)
    {
        nuvra::ConversationMap stored;
        return nuvra::ChatHistoryLines::write (stored, {}, count, conversation (count), {});
    };

    processor.projectMemory.writeChatLines (0, [&] (const juce::StringArray&) { return savedConversation (500); });
    nuvra::ChatComponent panel (processor);
    panel.setSize (520, 600);
    auto& chat = panel.getSession();
    auto& viewport = panel.getControls().historyViewport;
    juce::Image canvas (juce::Image::ARGB, 520, 600, true);
    const auto answer = conversation (2)[1].text;

    for (auto _ : state)
    {
        chat.addMessage (answer, false);
        viewport.setViewPosition (0, juce::jmax (0, viewport.getViewedComponent()->getHeight() - viewport.getHeight()));

        juce::Graphics g (canvas);
        panel.paintEntireComponent (g, false);

        state.PauseTiming();
        if (chat.getMessages().size() > 520)
        {
            // Back to 500 messages: away from the conversation, its saved lines read again, back.
            chat.setAnalysisMode (nuvra::AnalysisMode::fullMix, -1);
            processor.projectMemory.writeChatLines (processor.projectMemory.getChatRestoreCount(),
                                                    [&] (const juce::StringArray&) { return savedConversation (500); });
            chat.restoreChatState();
            chat.setAnalysisMode (nuvra::AnalysisMode::stemsOverview, -1);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        state.ResumeTiming();
    }
}
BENCHMARK (panelAddOneMessage)->Unit (benchmark::kMillisecond);
} // namespace
