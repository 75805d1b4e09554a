/*
 * Builds the JSON bodies of the model requests as plain text. Each body starts with the same fixed
 * opening, then the optional history items, the final user message and the closing of the message
 * array; buildRequestBody then adds the product object of the kind. The history block and the
 * capture-prompt and introduction tests work on chat messages, so only the chat's own texts are
 * dropped. buildStemsListBody goes through buildRequestBody with no history, while
 * buildSystemNoteBody closes the array itself and carries no slots.
 */
#include "report/RequestBody.h"

namespace nuvra
{
namespace
{
    // The request parameters are fixed: answers must be reproducible for the same report.
    constexpr const char* bodyOpening = "{\"model\":\"gpt-4o\",\"temperature\":0,\"seed\":42,\"messages\":[";

    // Counted after the capture prompts are removed, so six messages of real conversation are kept
    // whatever number of prompts came between them.
    constexpr int keptHistoryMessages = 6;
    constexpr int longestHistoryText = 600;

    // User messages never match, even when their text begins with one of the openings.
    bool isAssistantMessageStarting (const ChatMessage& message, std::initializer_list<const char*> openings)
    {
        if (message.fromUser)
            return false;

        for (const auto* opening : openings)
            if (message.text.startsWith (opening))
                return true;

        return false;
    }
} // namespace

bool isCapturePrompt (const ChatMessage& message)
{
    // The chat panel's own capture prompts and channel lists as well as the older countdown texts.
    return isAssistantMessageStarting (message, { "Recording your mix", "Keep playing", "Play your mix", "No audio signal",
                                                  "Press play when ready.", "Press play at the loudest part of your stem.",
                                                  "Play your track from start to finish, then press Stop.",
                                                  "Select your channel (", "No active Reader channels found." });
}

bool isModeIntroduction (const ChatMessage& message)
{
    // The first paragraph of each view's introduction, with the blank line after it.
    return isAssistantMessageStarting (message, { "Sound Design mode: analyzing this stem.\n\n", "Full Mix mode.\n\n",
                                                  "Mastering mode: compliance and final delivery.\n\n",
                                                  "Sound Design mode: analyzing individual stems.\n\n" });
}

juce::String buildHistoryBlock (const ChatMessages& messages)
{
    ChatMessages kept;

    for (const auto& message : messages)
        if (! isCapturePrompt (message))
            kept.push_back (message);

    // The index of the first kept message: with 10 kept messages it is 4 (the last six), with 4 it
    // is 0 (all of them).
    const auto first = kept.size() > (size_t) keptHistoryMessages ? kept.size() - (size_t) keptHistoryMessages : (size_t) 0;
    juce::String block;

    for (auto i = first; i < kept.size(); ++i)
    {
        auto text = kept[i].text;

        // A 750-character text becomes its first 600 characters plus "...", 603 in all; a text of
        // exactly 600 stays whole.
        if (text.length() > longestHistoryText)
            text = text.substring (0, longestHistoryText) + "...";

        // Every item ends with a comma so buildRequestBody can append the final user message
        // without a separator; no messages give an empty block.
        block << "{\"role\":\"" << (kept[i].fromUser ? "user" : "assistant") << "\",\"content\":\""
              << escapeJsonString (text) << "\"},";
    }

    return block;
}

juce::String buildRequestBody (const juce::String& history, const juce::String& content, RequestKind kind,
                               const juce::String& slots)
{
    juce::String body (bodyOpening);
    // The history must be empty or end with a comma; the wrapped slots follow the closed message
    // array inside the outer object.
    body << history << "{\"role\":\"user\",\"content\":\"" << escapeJsonString (content) << "\"}]"
         << wrapSlots (kind, slots) << "}";
    return body;
}

juce::String buildStemsListBody (const juce::String& stemsText, const juce::String& referencesText,
                                 const juce::String& genreText, const juce::String& languageSlots)
{
    juce::String content ("Here are my stems to analyze:\n\n");
    content << stemsText;

    if (referencesText.isNotEmpty())
        content << "\nReference tracks for comparison:\n" << referencesText;

    content << "\n\nGenre context: " << genreText;
    // No history: the stems list is sent as a single user message.
    return buildRequestBody ({}, content, RequestKind::stems, languageSlots);
}

juce::String buildSystemNoteBody (const juce::String& note, const juce::String& userText)
{
    juce::String body (bodyOpening);
    // The array and the outer object are closed here, with no product object after them.
    body << "{\"role\":\"system\",\"content\":\"" << escapeJsonString (note)
         << "\"},{\"role\":\"user\",\"content\":\"" << escapeJsonString (userText) << "\"}]}";
    return body;
}
} // namespace nuvra
