/*
 * Builds the header block of a model request, reads the relay's replies, and holds the failure
 * texts shown in the chat. Header values keep only printable ASCII, so no CR or LF can enter the
 * block; most are cut to 60 characters, while the model name and key stay whole. Replies are
 * parsed through the JSON guard. An answer comes from the first choice's message content, with the
 * record id as text, and an error yields a code, a message and a detail. relayFailureText chooses
 * by error code first, then by status, and otherwise builds a generic text.
 */
#include "service/RelayProtocol.h"

#include "processor/FilePathText.h"
#include "processor/JsonGuard.h"

#include <cmath>

namespace nuvra
{
namespace
{
// The cut length of sanitizeHeaderValue.
constexpr int headerValueLimit = 60;
// The longest excerpt of a server message placed in a failure text.
constexpr int serverMessageExcerpt = 160;
// The longest excerpt of an error detail placed in the generic status text.
constexpr int httpDetailExcerpt = 120;
constexpr const char* vendorKeyPrefix = "sk-";
constexpr const char* recordIdMember = "nuvra_record";

// Keeps U+0020..U+007E and drops tabs, line breaks and every non-ASCII character: "a\r\nb" becomes
// "ab".
juce::String printableAscii (const juce::String& text)
{
    juce::String kept;
    // The UTF-8 byte count is an upper bound, since every kept character is one byte.
    kept.preallocateBytes ((size_t) text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p >= 0x20 && *p <= 0x7e)
            kept << *p;

    return kept;
}

/** A saved file's path as the chat shows it: always sound text, a byte of a folder's name that is
    not UTF-8 as U+FFFD. */
juce::String shownPath (const juce::File& file)
{
    return FilePathText::readable (FilePathText::of (file));
}

/** A member as text: strings as they are, numbers and flags in their usual form, objects and
    arrays as JSON; missing or null members are empty, and so is a number that is no number
    (1e400 reads as infinity): "inf" is nothing the relay said. */
juce::String textOf (const juce::var& value)
{
    // A missing member reads as void; a non-finite double becomes empty rather than printing as
    // infinity or NaN.
    if (value.isVoid() || value.isUndefined() || (value.isDouble() && ! std::isfinite ((double) value)))
        return {};

    // Passing true writes the JSON on one line.
    if (value.isObject() || value.isArray())
        return juce::JSON::toString (value, true);

    return value.toString();
}
} // namespace

juce::String sanitizeHeaderValue (const juce::String& text)
{
    // The text is cut before trimming, so trailing spaces inside the first 60 characters still go:
    // " rock " gives "rock".
    return printableAscii (text).substring (0, headerValueLimit).trim();
}

juce::String cleanWholeHeaderValue (const juce::String& text)
{
    return printableAscii (text).trim();
}

bool hasVendorKeyForm (const juce::String& cleanedKey)
{
    return cleanedKey.startsWith (vendorKeyPrefix);
}

bool trainingOptedOut (const juce::PropertySet& settings, const juce::String& apiKey)
{
    // A stored training_optout wins. Unset, it defaults to whether the cleaned key has the vendor
    // prefix.
    return settings.getBoolValue ("training_optout", hasVendorKeyForm (cleanWholeHeaderValue (apiKey)));
}

juce::String buildRelayHeaderBlock (const RequestContext& context, const juce::String& apiKey, bool trainingOff)
{
    juce::String block;
    // Empty values leave their whole header line out, including values that clean down to nothing.
    const auto addLine = [&block] (const char* name, const juce::String& value)
    {
        if (value.isNotEmpty())
            block << name << ": " << value << "\r\n";
    };

    addLine ("Content-Type", "application/json");
    addLine ("X-NUVRA-Model", cleanWholeHeaderValue (context.model));
    addLine ("X-NUVRA-Genre", sanitizeHeaderValue (context.genre));
    addLine ("X-NUVRA-Context", sanitizeHeaderValue (context.context));
    addLine ("X-NUVRA-Stem", sanitizeHeaderValue (context.stemType));
    addLine ("X-NUVRA-Skill", sanitizeHeaderValue (context.skill));
    addLine ("X-NUVRA-Lang", sanitizeHeaderValue (context.language));
    addLine ("X-NUVRA-Kind", sanitizeHeaderValue (context.kind));
    addLine ("X-NUVRA-Version", relayClientVersion);

    // The key is sent only in the vendor's form; any other key is left out of the block.
    const auto key = cleanWholeHeaderValue (apiKey);

    if (hasVendorKeyForm (key))
        addLine ("X-BYOK-Key", key);

    if (trainingOff)
        addLine ("X-NUVRA-Training", "off");

    return block;
}

juce::var parseJsonText (const juce::String& text)
{
    return JsonGuard::parse (text, JsonGuard::relayDepth);
}

RelayAnswer readAnswerReply (const juce::String& replyText)
{
    // A rating goes out against the record id as the relay issued it, digit for digit.
    const auto reply = JsonGuard::parse (replyText, JsonGuard::relayDepth, { recordIdMember });
    RelayAnswer result;

    // Only the first choice is read. A missing or empty choices array leaves the answer empty,
    // which the caller reports as an unexpected reply.
    if (const auto* choices = reply["choices"].getArray(); choices != nullptr && ! choices->isEmpty())
        result.answer = textOf (choices->getReference (0)["message"]["content"]);

    result.recordId = textOf (reply[recordIdMember]);
    return result;
}

RelayErrorReply readErrorReply (const juce::String& replyText)
{
    const auto reply = parseJsonText (replyText);
    RelayErrorReply result;

    // A string "error" gives the code; an object "error" gives its "message" as the detail.
    if (reply["error"].isString())
        result.code = reply["error"].toString();

    result.message = textOf (reply["message"]);
    result.detail = textOf (reply["error"]["message"]);
    return result;
}

bool needsPayloadCopy (int status, const RelayErrorReply& error)
{
    // This is the one case in which relayFailureText names the saved payload.
    return error.code.isEmpty() && status == 400;
}

juce::String relayFailureText (int status, const RelayErrorReply& error, const juce::File& savedPayload)
{
    const auto& code = error.code;
    const auto& message = error.message;

    // A known or unknown error code always decides the text before the status is looked at.
    if (code == "update_required")
        return message.isNotEmpty() ? message : juce::String ("This NUVRA version needs an update before analysing.");

    if (code == "model_not_allowed")
        return "AI model misconfigured. Please report this to support.";

    if (code == "server_misconfigured")
        return "NUVRA server config error. Please contact support.";

    if (code == "streaming_not_supported")
        return "AI streaming not supported by the NUVRA proxy.";

    if (code == "openai_proxy_error")
    {
        juce::String text ("NUVRA server could not reach OpenAI. Try again in a moment.");

        if (message.isNotEmpty())
            text << "\n(" << message.substring (0, serverMessageExcerpt) << ")";

        return text;
    }

    // Any other code is shown as it is, with a message excerpt when there is one.
    if (code.isNotEmpty())
    {
        juce::String text ("NUVRA server error: " + code);

        if (message.isNotEmpty())
            text << " (" << message.substring (0, serverMessageExcerpt) << ")";

        return text;
    }

    // Status 0 means no status code was read.
    switch (status)
    {
        case 0:
            return "Connection timed out. Check your internet connection and try again.";
        case 400:
            return "API error (400): malformed JSON rejected by OpenAI.\nDebug payload saved to:\n"
                   + shownPath (savedPayload)
                   + "\nPlease send that file to support so we can fix the root cause.";
        case 401:
            return "NUVRA server-side OpenAI key is misconfigured. Contact NUVRA support.";
        case 429:
            return "Rate limit reached - you've sent too many requests. Wait a moment and try again.";
        case 500:
        case 502:
        case 503:
            return "NUVRA server or OpenAI is having an outage. Try again in a few minutes.";
        default:
            break;
    }

    // Other statuses fall through to a generic text. For example, status 404 with detail "not
    // found" gives "API error (404): not found".
    juce::String text ("API error (" + juce::String (status) + ")");

    if (error.detail.isNotEmpty())
        text << ": " << error.detail.substring (0, httpDetailExcerpt);
    else
        text << ". Check your connection and try again.";

    return text;
}

// The lines are joined with single newlines.
juce::String connectionFailureText()
{
    return juce::StringArray { "Could not connect to OpenAI after a retry.  Likely causes:",
                               "  - Internet connection is down (check the rest of your network).",
                               "  - A firewall, VPN, or DNS filter is blocking api.openai.com.",
                               "  - OpenAI is having an outage (check https://status.openai.com).",
                               "Wait a moment and click Analyze again." }
        .joinIntoString ("\n");
}

juce::String invalidPayloadText (const juce::File& savedPayload)
{
    // The saved file's path is shown through shownPath, so a folder name that is not UTF-8 still
    // gives readable text.
    return "NUVRA internal error: JSON payload failed pre-flight validation.\nPayload written to: "
           + shownPath (savedPayload) + "\nPlease send this file to support. No API call was made.";
}

juce::String unexpectedReplyText()
{
    return "Unexpected API response. Please try again.";
}
} // namespace nuvra
