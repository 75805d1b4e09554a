/*
 * Builds the feedback records as JSON text by hand and posts them through a RelayTransport.
 * Replies are read only for their "stored" flag. The consent path runs post and then
 * replySaysStored, while markConsentSynced saves the setting as a separate step, so the caller
 * decides when a sync counts as done.
 */
#include "service/FeedbackPosts.h"

#include "processor/Settings.h"
#include "report/JsonHelpers.h"
#include "service/RelayAddress.h"
#include "service/RelayProtocol.h"

namespace nuvra::FeedbackPosts
{
juce::String feedbackUrlFor (const juce::String& endpoint)
{
    // Example: "relay/api/ai" becomes "relay/api/rate"; dropLastCharacters (3) removes exactly the
    // "/ai".
    if (endpoint.endsWith ("/ai"))
        return endpoint.dropLastCharacters (3) + "/rate";

    return endpoint;
}

juce::String feedbackUrl()
{
    return feedbackUrlFor (relayEndpointUrl());
}

juce::String ratingBody (const juce::String& recordId, bool up)
{
    return "{\"record\":\"" + escapeJsonString (recordId.removeCharacters ("\"")) + "\",\"rating\":\""
           + (up ? "up" : "down") + "\"}";
}

juce::String bugReportBody (const juce::String& description, const juce::String& diagnosticsJson)
{
    // The diagnostics text is spliced in unescaped as a JSON value, so it must already be a
    // complete JSON object such as buildDiagnosticsJson returns.
    return "{\"type\":\"bug\",\"description\":\"" + escapeJsonString (description) + "\",\"diagnostics\":"
           + diagnosticsJson + "}";
}

juce::String consentBody()
{
    return "{\"type\":\"consent\",\"version\":\"v4\"}";
}

juce::String headerBlock()
{
    return juce::String ("Content-Type: application/json\r\n") + "X-NUVRA-Version: " + relayClientVersion + "\r\n";
}

bool replySaysStored (const juce::String& replyText)
{
    const auto reply = parseJsonText (replyText);
    const auto* object = reply.getDynamicObject();

    // A reply that is not an object, or that has no "stored", counts as not stored. The empty text
    // post gives on failure ends here as well.
    if (object == nullptr || ! object->hasProperty ("stored"))
        return false;

    return static_cast<bool> (object->getProperty ("stored"));
}

juce::String post (RelayTransport& transport, const juce::String& url, const juce::String& body)
{
    RelayRequest request;
    request.url = url;
    request.headers = headerBlock();
    // The body goes out as its UTF-8 bytes, with no terminating zero.
    request.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    request.timeoutMs = timeoutMs;
    request.replyLimit = 64 * 1024; // the relay answers with a tiny object

    const auto reply = transport.send (request);
    // Only whether a reply opened is checked, so an error status with a body still returns that
    // body's text.
    return reply.opened ? reply.text() : juce::String();
}

bool syncTrainingConsent (RelayTransport& transport, const juce::String& url)
{
    return replySaysStored (post (transport, url, consentBody()));
}

void markConsentSynced()
{
    saveSetting ("training_consent_synced_v4", true);
}
} // namespace nuvra::FeedbackPosts
