#pragma once

#include "report/ChatMessage.h"
#include "report/JsonHelpers.h"

namespace nuvra
{
/** Whether a message is one of the capture flow's own assistant texts (its prompts to press play,
    its no-signal and channel-list notices), which say nothing about the mix. */
bool isCapturePrompt (const ChatMessage& message);

/** Whether a message is the introduction an assistant view gives itself when it is opened. */
bool isModeIntroduction (const ChatMessage& message);

/** The earlier chat messages of an Analyze request: capture prompts of the assistant dropped, the
    last six kept, each cut to 600 characters, every item followed by a comma. */
juce::String buildHistoryBlock (const ChatMessages& messages);

/** The standard body: model parameters, the history block, the content as the final user message
    and the product object of `kind` around `slots`. */
juce::String buildRequestBody (const juce::String& history, const juce::String& content, RequestKind kind,
                               const juce::String& slots);

/** The body of the stems-list request: the loaded stem files, the references (left out when empty)
    and the genre as the one user message, the language slots as its product object. */
juce::String buildStemsListBody (const juce::String& stemsText, const juce::String& referencesText,
                                 const juce::String& genreText, const juce::String& languageSlots);

/** The body of a question asked without analysis data: a system note and the user's text, no
    history and no product object. */
juce::String buildSystemNoteBody (const juce::String& note, const juce::String& userText);
} // namespace nuvra
