#pragma once

#include "report/RequestSender.h"
#include "service/RelayTransport.h"

#include <juce_events/juce_events.h>

namespace nuvra
{
/** The model request thread "NUVRA-OpenAI": one request at a time, posted to the relay's "/ai" with
    the relay headers; the answer with its record id, or a fixed error text, reaches the request's
    callback on the message thread.

    The chat panel owns one and calls every public method on the message thread. A new request
    stops the one in flight first; a stopped request delivers nothing. Stopping cancels the open
    stream and wakes the retry pause, so the thread always ends by itself; it is never ended by
    force.
*/
class OpenAIThread : public juce::Thread,
                     public RequestSender
{
public:
    OpenAIThread();

    /** Stops a request in flight (its callback is not called). */
    ~OpenAIThread() override;

    /** Stops the request in flight, then sends `body` unchanged with a copy of `context` as its
        relay headers. `onComplete` runs once on the message thread unless this request is stopped
        in turn. */
    void startRequest (const juce::String& body, const RequestContext& context, CompletionCallback onComplete) override;

    /** Cancels the request in flight and waits for the thread to end: `limitMs` normally suffices;
        past it the wait goes on, because the cancelled stream returns promptly and a thread ended
        by force could leave the transport's locks held. */
    void stopRequest (int limitMs = stopLimitMs);

    static constexpr int stopLimitMs = 3000;
    static constexpr int retryPauseMs = 2000;
    static constexpr int connectionTimeoutMs = 90000;

private:
    void run() override;

    /** Opens the relay stream with the header block built from activeContext and the settings
        read afresh; the reply is read whole. */
    RelayReply openRelayStream();

    void handleReply (const RelayReply& reply);
    void deliverSuccess (const juce::String& answer, const juce::String& recordId);
    void deliverFailure (const juce::String& text);
    void post (bool ok, const juce::String& text, const juce::String& recordId);

    juce::String requestBody;
    RequestContext activeContext;
    CompletionCallback requestCallback;
    juce::String endpoint;

    RelayTransport transport;
    juce::WaitableEvent retryWake;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OpenAIThread)
    // Made on the message thread and only copied on the request thread, so hand-overs never race
    // with the reference's lazy creation.
    juce::WeakReference<OpenAIThread> self { this };

    JUCE_DECLARE_NON_COPYABLE (OpenAIThread)
};
} // namespace nuvra
