#pragma once

#include "service/RelayTransport.h"

#include <juce_core/juce_core.h>

namespace nuvra
{
/** The small records the plug-in sends to the relay's feedback address "/rate": a rating of the
    last answer, a bug report with its diagnostics and the user's training-data consent. Every post
    carries the content type and the client version, waits at most feedbackTimeoutMs and never
    follows a redirect (the transport refuses them). Any thread.
*/
namespace FeedbackPosts
{
    inline constexpr int timeoutMs = 10000;

    /** The feedback address for a model request address: a trailing "/ai" becomes "/rate"; any other
        address is used unchanged. */
    juce::String feedbackUrlFor (const juce::String& endpoint);

    /** The feedback address of the relay this process talks to (read it on the message thread, where
        the relay address is chosen, and hand it to the posting thread). */
    juce::String feedbackUrl();

    /** {"record":...,"rating":"up"|"down"}. The record id comes from the relay: its double quotes are
        removed and the rest escaped for a JSON string, so no id can break the body. */
    juce::String ratingBody (const juce::String& recordId, bool up);

    /** {"type":"bug","description":...,"diagnostics":...}: the description escaped for JSON, the
        diagnostics object (a JSON text) inserted as it is. */
    juce::String bugReportBody (const juce::String& description, const juce::String& diagnosticsJson);

    /** {"type":"consent","version":"v4"}. */
    juce::String consentBody();

    /** The header lines of every post: the content type and the client version, each ending in CR LF. */
    juce::String headerBlock();

    /** True only for a JSON object reply whose "stored" reads as true. */
    bool replySaysStored (const juce::String& replyText);

    /** Posts `body` to `url` and returns the reply text; empty when no reply came (no connection, a
        time-out, or a cancelled transport). The status code is not looked at. Blocks the calling
        thread. */
    juce::String post (RelayTransport& transport, const juce::String& url, const juce::String& body);

    /** The consent sync's thread body: posts the consent record and returns whether the relay kept it. */
    bool syncTrainingConsent (RelayTransport& transport, const juce::String& url);

    /** Saves "training_consent_synced_v4" as true in the settings file. Message thread (or any thread
        that owns the settings file for the moment). */
    void markConsentSynced();
} // namespace FeedbackPosts
} // namespace nuvra
