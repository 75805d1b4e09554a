// The chat with a long conversation: the first layout of 500 messages, a paint of the visible
// part, and adding one message with its repaint (history alone, and through the panel, which also
// rewrites the project's conversation lines).
#include "helpers/ChatPanelTestKit.h"
#include "helpers/SavedProjects.h"

#include "chat/ui/ChatComponent.h"
#include "editor/NuvraPluginEditor.h"
#include "processor/NuvraAudioProcessor.h"
#include "service/ChatHistoryLines.h"
#include "service/RelayProtocol.h"
#include "service/RelayTransport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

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

//==================================================================================================
// Answers and saved conversations far larger than a chat needs: how long one takes to appear, what
// a paint costs while it is shown, what the process holds afterwards, and how long the editor takes
// to open on such a project and to switch views. Each runs once:
//   xvfb-run -a build/release/bench/nuvra_bench --benchmark_filter='hugeAnswer|largeChatProject|richTextAtTheMessageBound'
namespace
{
double residentMegabytes()
{
    long pages = 0, resident = 0;

    if (auto* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;

        std::fclose (statm);
    }

    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

/** `block` repeated until the text holds `length` characters. */
juce::String repeatedTo (const juce::String& block, int length)
{
    // Counted as it grows: asking a long text its length walks all of it.
    juce::String text;
    text.preallocateBytes ((size_t) length + (size_t) block.getNumBytesAsUTF8());
    const auto blockLength = block.length();

    for (int grown = 0; grown < length; grown += blockLength)
        text << block;

    return text.substring (0, length);
}

/** An answer made of what the chat draws as markup: headings, rules, bullets, labels, marker lines,
    short titles, values, and long paragraphs with bold marks. */
juce::String markupAnswer (int length)
{
    return repeatedTo ("## LOW END AND SUB\n"
                       "- Kick: sits at -14 dBFS RMS, 3 dB under the bass\n"
                       "- Cut 3 dB at 300 Hz on the pads\n"
                       "-- SEVERITY: HIGH\n"
                       "-- note: the sub below 40 Hz is 6 dB hot\n"
                       "Next Steps\n"
                       "RMS: -14 dBFS\n"
                       + juce::String::repeatedString ("The **bass** reads -12.5 dBFS RMS with a crest of 9 dB, so **cut 3 dB at 300 Hz** "
                                                       "and keep 120ms of release on the **pads**. ", 40)
                       + "\n---\n",
                       length);
}

/** Paragraphs of plain words, as an answer's prose. */
juce::String plainWords (int length)
{
    return repeatedTo (juce::String::repeatedString ("the mix sits well and the bass is warm under the kick ", 8) + "\n", length);
}

/** Plain words without a line break. */
juce::String lineOfWords (int length)
{
    return repeatedTo ("the mix sits well and the bass is warm under the kick ", length);
}

juce::String oneWord (int length)
{
    return juce::String::repeatedString ("A", length);
}

enum class HugeAnswer
{
    wordOf1MiB,
    wordOf256KiB,
    wordOf64KiB,
    wordsUnderTheReplyCap,
    lineOfWordsOf1MiB,
    markupOf1MiB,
    markupUnderTheReplyCap,
    errorCodeOf1MiB,
};

const char* describe (HugeAnswer kind)
{
    switch (kind)
    {
        case HugeAnswer::wordOf1MiB:             return "one 1 MiB word";
        case HugeAnswer::wordOf256KiB:           return "one 256 KiB word";
        case HugeAnswer::wordOf64KiB:            return "one 64 KiB word";
        case HugeAnswer::wordsUnderTheReplyCap:  return "paragraphs of words just under the reply cap";
        case HugeAnswer::lineOfWordsOf1MiB:      return "one line of 1 MiB of words";
        case HugeAnswer::markupOf1MiB:           return "1 MiB of markup";
        case HugeAnswer::markupUnderTheReplyCap: return "markup just under the reply cap";
        case HugeAnswer::errorCodeOf1MiB:        return "status 500, error code one 1 MiB word";
    }

    return "";
}

nuvra::RequestResult makeHugeAnswer (HugeAnswer kind)
{
    // The relay client keeps a reply up to its cap; the answer is what the reply's JSON carries.
    const auto underTheCap = (int) nuvra::RelayRequest {}.replyLimit - 4096;

    switch (kind)
    {
        case HugeAnswer::wordOf1MiB:             return { true, oneWord (1 << 20), "rec" };
        case HugeAnswer::wordOf256KiB:           return { true, oneWord (1 << 18), "rec" };
        case HugeAnswer::wordOf64KiB:            return { true, oneWord (1 << 16), "rec" };
        case HugeAnswer::wordsUnderTheReplyCap:  return { true, plainWords (underTheCap), "rec" };
        case HugeAnswer::lineOfWordsOf1MiB:      return { true, lineOfWords (1 << 20), "rec" };
        case HugeAnswer::markupOf1MiB:           return { true, markupAnswer (1 << 20), "rec" };
        case HugeAnswer::markupUnderTheReplyCap: return { true, markupAnswer (underTheCap), "rec" };
        case HugeAnswer::errorCodeOf1MiB:
        {
            nuvra::RelayErrorReply error;
            error.code = oneWord (1 << 20);
            return { false, nuvra::relayFailureText (500, error, {}), {} };
        }
    }

    return {};
}

/** The chat panel at its usual size, a canvas for its paints, and the time of one paint of what it
    shows now. */
struct PanelOnScreen
{
    GuiSession session;
    nuvra::NuvraAudioProcessor processor;
    nuvra::ChatComponent panel { processor };
    juce::Image canvas { juce::Image::ARGB, 520, 600, true };

    PanelOnScreen() { panel.setSize (520, 600); }

    double paintMs()
    {
        const auto start = std::chrono::steady_clock::now();
        juce::Graphics g (canvas);
        panel.paintEntireComponent (g, false);
        return millisecondsSince (start);
    }

    juce::Viewport& viewport() { return panel.getControls().historyViewport; }
};

/** An answer arrives (through the session, as the relay client hands it over) and is shown: "in
    chat ms" until it is in the chat (cleaned, filed, laid out), "appear ms" until its first paint has
    ended, "first paint ms" that paint alone; "paint ms" is the longest of three later paints, at its
    top, its middle and its end. */
void hugeAnswer (benchmark::State& state)
{
    const auto kind = (HugeAnswer) state.range (0);
    state.SetLabel (describe (kind));
    const auto answer = makeHugeAnswer (kind);

    for (auto _ : state)
    {
        PanelOnScreen screen;
        const auto memoryBefore = residentMegabytes();
        auto& history = screen.panel.getControls().history;

        const auto start = std::chrono::steady_clock::now();
        const auto heightBefore = history.getHeight();
        screen.panel.getSession().handleModelResponse (answer, {});
        state.counters["in chat ms"] = millisecondsSince (start);
        // Where the chat scrolls to show a new answer: its top.
        screen.viewport().setViewPosition (0, juce::jmax (0, heightBefore - 8));
        state.counters["first paint ms"] = screen.paintMs();
        state.counters["appear ms"] = millisecondsSince (start);

        double longest = 0.0;
        const auto height = history.getHeight();

        for (const auto y : { heightBefore, height / 2, height - 600 })
        {
            screen.viewport().setViewPosition (0, juce::jmax (0, y));
            longest = std::max (longest, screen.paintMs());
        }

        state.counters["paint ms"] = longest;
        state.counters["resident MB"] = residentMegabytes();
        state.counters["grown MB"] = residentMegabytes() - memoryBefore;
        state.counters["kept chars"] = screen.panel.getSession().getMessages().back().text.length();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
}
BENCHMARK (hugeAnswer)->DenseRange (0, 7)->Unit (benchmark::kMillisecond)->Iterations (1);

enum class LargeProject
{
    ordinary,
    markupMessageOf1MB,
    plainMessageOf1MB,
    millionMessages,
};

const char* describe (LargeProject kind)
{
    switch (kind)
    {
        case LargeProject::ordinary:           return "an ordinary project (for comparison)";
        case LargeProject::markupMessageOf1MB: return "one 1 MB assistant message of markup";
        case LargeProject::plainMessageOf1MB:  return "one 1 MB assistant message of plain words (one line)";
        case LargeProject::millionMessages:    return "10^6 messages in one conversation";
    }

    return "";
}

/** The saved conversation lines: the large conversation is the Stems overview's, the one the
    editor opens with, and Full Mix and Mastering hold a short one each. */
juce::StringArray largeProjectLines (LargeProject kind)
{
    juce::StringArray lines { "CTX|1|-1|2", "MSG|U|How is my mix?", "MSG|A|FULL MIX\nThe mix reads -11.8 LUFS.",
                              "CTX|2|-1|1", "MSG|A|Mastering mode." };

    switch (kind)
    {
        case LargeProject::ordinary:
            lines.add ("CTX|5|-1|2");
            lines.add ("MSG|U|How are my stems?");
            lines.add ("MSG|A|STEMS\nThe kick reads -14 dBFS RMS, 3 dB under the bass.");
            break;
        case LargeProject::markupMessageOf1MB:
            lines.add ("CTX|5|-1|1");
            lines.add ("MSG|A|" + markupAnswer (1000000));
            break;
        case LargeProject::plainMessageOf1MB:
            lines.add ("CTX|5|-1|1");
            lines.add ("MSG|A|" + lineOfWords (1000000));
            break;
        case LargeProject::millionMessages:
            lines.ensureStorageAllocated (1000010);
            lines.add ("CTX|5|-1|1000000");

            for (int i = 0; i < 1000000; ++i)
                lines.add ((i % 2 == 0 ? "MSG|U|Question " : "MSG|A|Answer ") + juce::String (i));
            break;
    }

    return lines;
}

/** A project whose conversation lines hold far more than a chat: "restore ms" is the host's
    restore of the saved state (not run for 10^6 lines: the framework's XML reader takes longer than
    anyone waits for the attribute they make), "open ms" making and painting the editor on it, and
    "switch ms" the longest of four tab clicks (away from the large conversation and back) with the
    paint after each. */
void largeChatProject (benchmark::State& state)
{
    const auto kind = (LargeProject) state.range (0);
    state.SetLabel (describe (kind));

    for (auto _ : state)
    {
        GuiSession session;
        const auto memoryBefore = residentMegabytes();
        nuvra::NuvraAudioProcessor processor;

        if (kind == LargeProject::millionMessages)
        {
            // What a restore leaves in the project memory.
            nuvra::ProjectMemory memory;
            memory.chatHistoryLines = largeProjectLines (kind);
            processor.projectMemory.restore (memory);
        }
        else
        {
            juce::MemoryBlock project;

            {
                nuvra::NuvraAudioProcessor saved;
                saved.projectMemory.writeChatLines (0, [kind] (const juce::StringArray&) { return largeProjectLines (kind); });
                saved.getStateInformation (project);
            }

            const auto start = std::chrono::steady_clock::now();
            processor.setStateInformation (project.getData(), (int) project.getSize());
            state.counters["restore ms"] = millisecondsSince (start);
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        juce::Image canvas (juce::Image::ARGB, nuvra::NuvraPluginEditor::defaultWidth, nuvra::NuvraPluginEditor::defaultHeight, true);
        const auto paintEditor = [&canvas] (nuvra::NuvraPluginEditor& editor)
        {
            juce::Graphics g (canvas);
            editor.paintEntireComponent (g, false);
        };

        auto start = std::chrono::steady_clock::now();
        auto editor = std::make_unique<nuvra::NuvraPluginEditor> (processor);
        editor->stopTimer();
        paintEditor (*editor);
        state.counters["open ms"] = millisecondsSince (start);

        double longestSwitch = 0.0;

        for (const auto tab : { 1, 0, 2, 0 })
        {
            start = std::chrono::steady_clock::now();
            editor->showTabConversation (tab);
            paintEditor (*editor);
            longestSwitch = std::max (longestSwitch, millisecondsSince (start));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }

        state.counters["switch ms"] = longestSwitch;
        state.counters["shown messages"] = (double) editor->chat.getSession().getMessages().size();
        state.counters["grown MB"] = residentMegabytes() - memoryBefore;
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
}
BENCHMARK (largeChatProject)->DenseRange (0, 3)->Unit (benchmark::kMillisecond)->Iterations (1);

/** The largest state NUVRA writes, in each script (its conversations fill the write budget; the
    slots name files that are offline): "restore ms" is the host's restore of it, "open ms" making
    and painting the editor on it (the chat reads every conversation), "message ms" a typed message
    added (the chat rewrites the project's lines), "switch ms" a tab click to another conversation,
    "save ms" the host's next save, "MB" the state's size. */
void largestWrittenState (benchmark::State& state)
{
    const auto scripts = nuvra::test::everyScript();
    const auto& script = scripts[(size_t) state.range (0)];
    state.SetLabel (script.name);
    const auto project = nuvra::test::makeProject (script, {}, 100, nuvra::PluginState::maxWrittenBytes * 5 / 4);
    const auto written = nuvra::test::stateOf (project);

    for (auto _ : state)
    {
        GuiSession session;
        nuvra::NuvraAudioProcessor processor;

        auto start = std::chrono::steady_clock::now();
        processor.setStateInformation (written.getData(), (int) written.getSize());
        state.counters["restore ms"] = millisecondsSince (start);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        juce::Image canvas (juce::Image::ARGB, nuvra::NuvraPluginEditor::defaultWidth, nuvra::NuvraPluginEditor::defaultHeight, true);
        start = std::chrono::steady_clock::now();
        auto editor = std::make_unique<nuvra::NuvraPluginEditor> (processor);
        editor->stopTimer();

        {
            juce::Graphics g (canvas);
            editor->paintEntireComponent (g, false);
        }

        state.counters["open ms"] = millisecondsSince (start);

        start = std::chrono::steady_clock::now();
        editor->chat.getSession().addMessage ("One more question about the low end?", true);
        state.counters["message ms"] = millisecondsSince (start);

        start = std::chrono::steady_clock::now();
        editor->showTabConversation (1);
        state.counters["switch ms"] = millisecondsSince (start);
        editor.reset();

        start = std::chrono::steady_clock::now();
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        state.counters["save ms"] = millisecondsSince (start);
        state.counters["MB"] = (double) saved.getSize() / (1024.0 * 1024.0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
}
BENCHMARK (largestWrittenState)->DenseRange (0, 4)->Unit (benchmark::kMillisecond)->Iterations (1);

/** The text renderer on one message of 32 KiB (what the chat keeps of any longer one) in the
    shapes that cost it most: one pass measures it, the other lays it out for drawing; a paint of
    a message's top costs at most the layout and its drawing. */
void richTextAtTheMessageBound (benchmark::State& state)
{
    GuiSession session;
    constexpr int length = 32 * 1024;
    const std::vector<std::pair<const char*, juce::String>> shapes {
        { "one word", oneWord (length) },
        { "heading of words", lineOfWords (length) },
        { "line of words", "x\n" + lineOfWords (length) },
        { "paragraphs", plainWords (length) },
        { "markup", markupAnswer (length) },
        { "bold marks", "x\n" + juce::String::repeatedString ("a** ", length / 4) },
        { "values", "x\n" + juce::String::repeatedString ("-3 dB ", length / 6) },
        { "short lines", juce::String::repeatedString ("x\n", length / 2) },
        { "bullets with labels", juce::String::repeatedString ("- RMS: -14 dBFS\n", length / 16) },
        { "headings", "x\n" + juce::String::repeatedString ("LOW END AND SUB\n", length / 16) },
    };

    const auto& [name, text] = shapes[(size_t) state.range (0)];
    state.SetLabel (name);
    juce::Image canvas (juce::Image::ARGB, 520, 600, true);
    nuvra::RichTextStyle style;

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        auto start = std::chrono::steady_clock::now();
        nuvra::RichText::drawRichText (g, text, false, 58.0f, 0.0f, 440.0f, {}, {}, style, true);
        state.counters["measure ms"] = millisecondsSince (start);

        start = std::chrono::steady_clock::now();
        auto layout = nuvra::RichText::layOut (text, false, 58.0f, 0.0f, 440.0f, style);
        state.counters["layout ms"] = millisecondsSince (start);

        start = std::chrono::steady_clock::now();
        nuvra::RichText::drawLayout (g, layout, juce::Colours::white, juce::Colours::yellow, style);
        state.counters["draw top ms"] = millisecondsSince (start);
    }
}
BENCHMARK (richTextAtTheMessageBound)->DenseRange (0, 9)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace

//==================================================================================================
// A message added to a long conversation through the panel, as the user's question takes it (the
// input, Send, the question's request) and as its answer comes back (an answer with a table, whose
// "|" the saved lines leave out), each written into the project's lines at once. Run with
//   xvfb-run -a build/test/bench/nuvra_bench --benchmark_filter=messageInLongConversation
namespace
{
juce::String tableAnswer (int number)
{
    return "LOW END " + juce::String (number) + "\n"
           "| Band | Now | Target |\n"
           "|---|---|---|\n"
           "| Sub | -18 dBFS | -20 dBFS |\n"
           "| Bass | -12.5 dBFS | -14 dBFS |\n"
           "| Low mids | -15 dBFS | -16 dBFS |\n"
           "The bass reads -12.5 dBFS RMS with a crest of 9 dB.\n- Cut 3 dB at 300 Hz\n- Keep 120ms of release\n"
           "Next Steps\nA longer closing sentence that wraps across the bubble so that the renderer has real work to do.";
}

/** A Full Mix conversation of `count` messages, questions and answers with tables taking turns. */
nuvra::ChatMessages tableConversation (int count)
{
    nuvra::ChatMessages messages;

    for (int i = 0; i < count; ++i)
        messages.push_back (i % 2 == 0 ? nuvra::ChatMessage { "How does the low end sit in bar " + juce::String (i) + "?", true }
                                       : nuvra::ChatMessage { tableAnswer (i), false });

    return messages;
}

/** The lines of one conversation as a session holds it after `count` messages: answers keep their
    tables' "|" in the chat until it is written (reading takes everything after a message line's role
    as its text). */
void addConversationLines (juce::StringArray& lines, nuvra::AnalysisMode mode, int channel, int count)
{
    lines.add ("CTX|" + juce::String ((int) mode) + "|" + juce::String (channel) + "|" + juce::String (count));

    for (const auto& message : tableConversation (count))
        lines.add ((message.fromUser ? "MSG|U|" : "MSG|A|") + message.text);
}

/** The project's lines: a short Stem and Mastering conversation, the long Full Mix one and two
    dismissed topics. */
juce::StringArray projectWithConversationOf (int count)
{
    juce::StringArray lines;
    addConversationLines (lines, nuvra::AnalysisMode::stem, 3, 6);
    addConversationLines (lines, nuvra::AnalysisMode::fullMix, -1, count);
    addConversationLines (lines, nuvra::AnalysisMode::mastering, -1, 4);
    lines.add ("DIS|Kick:mud");
    lines.add ("DIS|Bass:sub");
    return lines;
}

/** "question ms": a typed question sent from the panel's input (shown, written, its request built);
    "answer ms": its answer, holding a table, coming back into the chat. The time of an iteration is
    both. The conversation holds range(0) messages (up to 40 more before it is read again). */
void messageInLongConversation (benchmark::State& state)
{
    const auto count = (int) state.range (0);
    GuiSession session;
    nuvra::NuvraAudioProcessor processor;
    nuvra::AnalysisSnapshot fullMix;
    fullMix.lufsIntegrated = -9.0f;
    processor.fullMixAnalysis.store (fullMix);
    const auto saved = projectWithConversationOf (count);
    processor.projectMemory.writeChatLines (0, [&] (const juce::StringArray&) { return saved; });

    nuvra::test::RecordingRequestSender* sender = nullptr;
    auto panel = nuvra::test::makeRecordingPanel (processor, sender);
    auto& chat = panel->getSession();
    chat.setAnalysisMode (nuvra::AnalysisMode::fullMix, -1);
    auto& input = panel->getControls().input;
    double questionMs = 0.0, answerMs = 0.0;
    int timed = 0;

    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        input.setText ("And how does the kick sit against it?");
        panel->sendClicked();
        questionMs += millisecondsSince (start);

        start = std::chrono::steady_clock::now();
        sender->sent.back().onComplete ({ true, tableAnswer (timed), "rec" });
        answerMs += millisecondsSince (start);
        ++timed;

        state.PauseTiming();
        sender->sent.clear();

        if (chat.getMessages().size() > (size_t) count + 40)
        {
            // Back to `count` messages: away from the conversation, the saved lines read again, back.
            chat.setAnalysisMode (nuvra::AnalysisMode::mastering, -1);
            processor.projectMemory.writeChatLines (processor.projectMemory.getChatRestoreCount(),
                                                    [&] (const juce::StringArray&) { return saved; });
            chat.restoreChatState();
            chat.setAnalysisMode (nuvra::AnalysisMode::fullMix, -1);
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        state.ResumeTiming();
    }

    state.counters["question ms"] = questionMs / juce::jmax (1, timed);
    state.counters["answer ms"] = answerMs / juce::jmax (1, timed);
    state.counters["lines"] = (double) processor.projectMemory.getChatLines().lines.size();
}
BENCHMARK (messageInLongConversation)->Arg (100)->Arg (500)->Arg (1000)->Arg (2000)->Unit (benchmark::kMillisecond);
} // namespace
