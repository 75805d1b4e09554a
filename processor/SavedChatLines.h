#pragma once

#include <juce_core/juce_core.h>

namespace nuvra
{
/** The conversation lines a project keeps, as the saved state sees them: a header line opens a
    conversation ("CTX|mode|channel|counter"), message lines ("MSG|U|text", "MSG|A|text") belong to
    the conversation opened last, and dismissed-topic lines ("DIS|topic") stand anywhere. The chat
    writes and reads them; the state writer only has to tell messages from everything else when a
    project holds more conversation than it can keep.
*/
namespace SavedChatLines
{
    constexpr const char* conversationPrefix = "CTX|";
    constexpr const char* messagePrefix = "MSG|";
    constexpr const char* dismissedTopicPrefix = "DIS|";

    /** The assistant message a conversation starts with once its oldest messages were left out of
        the project. */
    juce::String shortenedNote();

    /** The message line of shortenedNote(). */
    juce::String shortenedNoteLine();

    /** The assistant message the first conversation a project kept starts with once whole
        conversations were left out of it. */
    juce::String leftOutConversationsNote();

    /** The message line of leftOutConversationsNote(). */
    juce::String leftOutConversationsNoteLine();

    /** True for a header line that opens a conversation (one with at least four fields). */
    bool opensConversation (const juce::String& line);

    /** The bytes `lines` take in the saved state: each line as the framework's XML writer writes it
        (see SafeXml::writtenValueBytes) and the escaped separator between lines. */
    size_t writtenBytes (const juce::StringArray& lines);

    /** `lines` within `maxBytes` as writtenBytes counts them, whatever they hold. Lines that fit are
        given back as they are. Otherwise messages are left out, the oldest of a conversation first,
        and only from the longest conversations: every conversation keeps its newest messages up to
        one common share, the shorter ones all of theirs. A conversation that loses messages starts
        with shortenedNote() (once, however often it is shortened), so it never loses them without a
        word. Headers, dismissed topics and every other line are kept while their headers and notes
        fit. When they do not: lines of no kind of ours go (nothing reads them), then whole
        conversations, the first in the lines first, and the first conversation kept starts with
        leftOutConversationsNote() instead; last, dismissed topics, the first ones first. Message
        lines before the first header, which belong to no conversation and are never read, are left
        out. */
    juce::StringArray fitWithin (const juce::StringArray& lines, size_t maxBytes);
}
} // namespace nuvra
