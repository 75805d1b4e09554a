#pragma once

#include "report/RequestSender.h"

#include <juce_core/juce_core.h>

namespace nuvra
{
/** The version text the relay sees in every request. */
inline constexpr const char* relayClientVersion = "0.6.0";

/** A header value: only the characters U+0020 to U+007E are kept (a line break would start a new
    header), cut to its first 60 characters, trimmed. */
juce::String sanitizeHeaderValue (const juce::String& text);

/** A header value that must stay whole (the model name, the user's key): the same characters are
    kept as by sanitizeHeaderValue, nothing is cut, white space is trimmed. */
juce::String cleanWholeHeaderValue (const juce::String& text);

/** True when the user's key has the model vendor's secret-key form (its case-sensitive prefix). */
bool hasVendorKeyForm (const juce::String& cleanedKey);

/** The extra header block of a model request, every line ending in CR LF, in the relay's order:
    content type, model, genre, context, stem type, skill, language, kind, version, the user's key
    (only in the vendor's form) and the training opt-out. Empty values leave their header out. */
juce::String buildRelayHeaderBlock (const RequestContext& context, const juce::String& apiKey, bool trainingOff);

/** The training opt-out: the stored choice, else whether the user brings an own vendor key. */
bool trainingOptedOut (const juce::PropertySet& settings, const juce::String& apiKey);

/** The text parsed as a JSON object or array; void when it is not one. The text passes the JSON
    guard first (at most 512 levels, and its bounds on values and key names), so a hostile reply can
    neither take the process down nor hold the thread that reads it. */
juce::var parseJsonText (const juce::String& text);

/** What a status-200 reply means: the answer text (empty when the reply has none) and the text
    form of its record id. */
struct RelayAnswer
{
    juce::String answer, recordId;
};

RelayAnswer readAnswerReply (const juce::String& replyText);

/** The three values of an error reply; all empty when the reply is not JSON. */
struct RelayErrorReply
{
    juce::String code, message, detail;
};

RelayErrorReply readErrorReply (const juce::String& replyText);

/** The failure text of a reply whose status is not 200. `savedPayload` is where the request body
    was saved for support; it is only named by the text of status 400 without an error code (see
    needsPayloadCopy). */
juce::String relayFailureText (int status, const RelayErrorReply& error, const juce::File& savedPayload);

/** True for the one failure whose text names a saved copy of the request body. */
bool needsPayloadCopy (int status, const RelayErrorReply& error);

/** The text when neither attempt reached the relay. */
juce::String connectionFailureText();

/** The text when a request body is not JSON and was not sent; names the saved copy. */
juce::String invalidPayloadText (const juce::File& savedPayload);

/** The text of a status-200 reply without an answer. */
juce::String unexpectedReplyText();
} // namespace nuvra
