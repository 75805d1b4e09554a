/*
 * Turns earlier answers and the conversation into the short texts of the "crosstab", "advice",
 * "baseline" and "prev" slots. summarizePreviousAnswer picks citation and bullet lines out of an
 * answer; buildCrossTabSummary applies it with two items per advice-log entry and four for the
 * last Full Mix answer. buildAdviceDigest walks the assistant messages from the first Analyze on.
 * Each builder returns an empty string when it has nothing to say, so its result can be appended
 * without a check.
 */
#include "report/SharedSections.h"

#include "report/RequestBody.h"

namespace nuvra
{
namespace
{
    /** The text cut to `keep` characters plus "..." when it is longer than `limit`. */
    juce::String cut (const juce::String& text, int limit, int keep)
    {
        // With limit 120 and keep 117, a 150-character text becomes 117 characters plus "...", so
        // the result is never longer than 120.
        return text.length() > limit ? text.substring (0, keep) + "..." : text;
    }

    bool isBullet (const juce::String& line)
    {
        // "-- " needs its own test because its second character is not a space.
        return line.startsWith ("-- ") || line.startsWith ("- ");
    }

    constexpr int digestedAssistantMessages = 12;
    constexpr int longestPreviousAnswer = 900;
} // namespace

juce::String summarizePreviousAnswer (const juce::String& answer, int maxItems)
{
    juce::StringArray items;

    for (auto line : juce::StringArray::fromTokens (answer, "\n", {}))
    {
        line = line.trim();

        if (line.isEmpty())
            continue;

        juce::String item;
        bool structured = true;

        // Bracket citations are kept whole, apart from the 120-character cut.
        if (line.startsWithChar ('[') && line.containsChar (']'))
            item = line;
        else if (isBullet (line))
            item = line.fromFirstOccurrenceOf ("- ", false, false).trim();
        else if (items.isEmpty())
        {
            item = line;
            structured = false;
        }
        else
        {
            continue;
        }

        items.add (cut (item, 120, 117));

        // A leading plain sentence never ends the walk; ">=" also ends it when that sentence
        // already filled a one-item summary.
        if (structured && items.size() >= maxItems)
            break;
    }

    // For "Overall fine.\n- Cut 200 Hz\n- Add air" and two items the result is "Overall fine. |
    // Cut 200 Hz".
    return items.joinIntoString (" | ");
}

juce::String buildCrossTabSummary (const AdviceLog& adviceLog, const juce::String& lastFullMixAnswer)
{
    if (adviceLog.empty() && lastFullMixAnswer.isEmpty())
        return {};

    juce::String text;

    if (! adviceLog.empty())
    {
        text << "WHAT WAS ALREADY ADDRESSED IN THE STEMS TAB THIS SESSION:\n"
             << "(Do not repeat these as new issues. Reference them as 'already handled upstream' if they are still "
                "audible in the full mix or on the master bus.)\n";

        for (const auto& entry : adviceLog)
        {
            // Entries without a topic or text are skipped, as are those whose summary comes out
            // empty; the heading stays even when every entry is skipped.
            if (entry.topic.isEmpty() || entry.text.isEmpty())
                continue;

            const auto summary = summarizePreviousAnswer (entry.text, 2);

            if (summary.isNotEmpty())
                text << entry.topic << ": " << summary << "\n";
        }
    }

    if (lastFullMixAnswer.isNotEmpty())
    {
        // A blank line separates the two sections only when the Stems section was written.
        if (text.isNotEmpty())
            text << "\n";

        text << "WHAT WAS ALREADY ADDRESSED IN THE FULL MIX TAB THIS SESSION:\n"
             << "(Do not repeat these as new issues. Reference them as 'already handled at mix stage' if they are "
                "still present on the master bus.)\n";

        const auto summary = summarizePreviousAnswer (lastFullMixAnswer, 4);

        if (summary.isNotEmpty())
            text << summary << "\n";
    }

    return text;
}

juce::String buildAdviceDigest (const ChatMessages& messages, int firstAnalyzeMessageIndex)
{
    // A negative index starts at the first message; a start past the end gives an empty digest.
    const auto start = (size_t) juce::jmax (0, firstAnalyzeMessageIndex);

    if (start >= messages.size())
        return {};

    juce::String digest;
    int processed = 0;

    // At most twelve assistant messages are read, counting those that give no line.
    for (auto m = start; m < messages.size() && processed < digestedAssistantMessages; ++m)
    {
        const auto& message = messages[m];

        // The chat's own prompts and view introductions are not advice the model gave.
        if (message.fromUser || isCapturePrompt (message) || isModeIntroduction (message))
            continue;

        ++processed;
        bool gaveItem = false;

        for (auto line : juce::StringArray::fromTokens (message.text, "\n", {}))
        {
            line = line.trim();

            if (line.isEmpty())
                continue;

            juce::String item;

            // Lines holding the character given by these bytes or "->", and bracket citations with
            // a colon, are cut at 140; bullets lose their marker and are cut at 120.
            if (line.contains (juce::String::fromUTF8 ("\xe2\x86\x92")) || line.contains ("->"))
                item = cut (line, 140, 137);
            else if (line.startsWithChar ('[') && line.containsChar (':') && line.containsChar (']'))
                item = cut (line, 140, 137);
            else if (isBullet (line))
                item = cut (line.substring (line.startsWith ("-- ") ? 3 : 2), 120, 117);
            else
                continue;

            digest << "- " << item << "\n";
            gaveItem = true;
        }

        if (gaveItem)
            continue;

        // Fallback for a message without items: its first line up to the first period when that
        // lies at index 1 to 119, e.g. "Mix is balanced. More" gives "Mix is balanced."; otherwise
        // the line cut at 100.
        const auto firstLine = message.text.upToFirstOccurrenceOf ("\n", false, false).trim();
        const auto stop = firstLine.indexOfChar ('.');
        const auto lead = (stop >= 1 && stop <= 119) ? firstLine.substring (0, stop + 1) : cut (firstLine, 100, 97);

        if (lead.isNotEmpty())
            digest << "- " << lead << "\n";
    }

    return digest;
}

juce::String buildAdviceGivenSection (const juce::String& digest)
{
    if (digest.isEmpty())
        return {};

    // The leading blank line separates it from the text before it in the request.
    return "\n\nADVICE ALREADY GIVEN SINCE LAST ANALYZE:\n" + digest;
}

juce::String buildBaselineSection (const juce::String& whichAnalyze, const juce::String& savedBaseline, bool analysedBefore)
{
    // Only for the first pass of a view, the opposite condition to the previous-answer section.
    if (savedBaseline.isEmpty() || analysedBefore)
        return {};

    return "\n\nBASELINE (the engineer's FIRST " + whichAnalyze + ", restored from saved project state -- they are "
           "reopening after a previous session):\n" + savedBaseline;
}

juce::String buildPreviousAnswerSection (const juce::String& heading, const juce::String& answer, bool analysedBefore)
{
    if (answer.isEmpty() || ! analysedBefore)
        return {};

    // A 1000-character answer gives its first 900 characters followed by " [...]".
    return "\n\n" + heading + ":\n" + answer.substring (0, longestPreviousAnswer)
         + (answer.length() > longestPreviousAnswer ? " [...]" : "");
}
} // namespace nuvra
