/*
 * Runs one model request at a time on a background thread and hands its outcome to the message
 * thread. startRequest stops any request in flight, then copies the body, context, callback and
 * relay endpoint into members, rearms the transport and starts the thread. run rejects a body that
 * is not JSON, opens the relay stream, and retries once after a pause when no reply header
 * arrived. It then turns the reply into an answer or a failure text. stopRequest cancels the
 * transport and wakes the retry pause, so run returns at its next exit check without delivering.
 */
#include "service/OpenAIThread.h"

#include "processor/Settings.h"
#include "service/RelayAddress.h"
#include "service/RelayProtocol.h"
#include "service/SupportFiles.h"

namespace nuvra
{
OpenAIThread::OpenAIThread()
    : juce::Thread ("NUVRA-OpenAI")
{
}

OpenAIThread::~OpenAIThread()
{
    // The thread must end before the members it reads are destroyed.
    stopRequest();
}

void OpenAIThread::stopRequest (int limitMs)
{
    // Flag the exit first, so every threadShouldExit check after the cancelled send or the woken
    // pause sees it. The cancel makes a blocked send return, and the signal ends the retry wait
    // early.
    signalThreadShouldExit();
    transport.cancel();
    retryWake.signal();

    // Past the limit the wait goes on without one; the thread is never killed.
    if (! waitForThreadToExit (limitMs))
    {
        juce::Logger::writeToLog ("NUVRA-OpenAI took longer than " + juce::String (limitMs) + " ms to stop; waiting on.");
        waitForThreadToExit (-1);
    }
}

void OpenAIThread::startRequest (const juce::String& body, const RequestContext& context, CompletionCallback onComplete)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (isThreadRunning())
        stopRequest();

    // These members are written only while the thread is stopped, so run reads them without a
    // lock.
    requestBody = body;
    activeContext = context;
    requestCallback = std::move (onComplete);
    endpoint = relayEndpointUrl();

    // rearm is allowed only while no send runs, which holds here. Resetting the event keeps the
    // previous stop's signal from cutting the next retry pause short.
    transport.rearm();
    retryWake.reset();
    startThread (juce::Thread::Priority::low);
}

RelayReply OpenAIThread::openRelayStream()
{
    juce::String apiKey;
    bool trainingOff = false;

    {
        // Each call reads the settings afresh, so a retry uses the key and opt-out as they are
        // then.
        SettingsAccess settings;
        apiKey = settings.getProperties().getValue ("api_key");
        trainingOff = trainingOptedOut (settings.getProperties(), apiKey);
    }

    RelayRequest request;
    request.url = endpoint;
    request.headers = buildRelayHeaderBlock (activeContext, apiKey, trainingOff);
    request.body.append (requestBody.toRawUTF8(), requestBody.getNumBytesAsUTF8());
    request.timeoutMs = connectionTimeoutMs;
    return transport.send (request);
}

void OpenAIThread::run()
{
    // An empty body skips the check and is sent as it is. A non-empty body that is not JSON is
    // saved and reported, and nothing goes out.
    if (requestBody.isNotEmpty() && parseJsonText (requestBody).isVoid())
    {
        const auto saved = writeSupportFile ("nuvra_invalid_payload.json", requestBody);
        deliverFailure (invalidPayloadText (saved));
        return;
    }

    auto reply = openRelayStream();

    // A stop during the send returns here without delivering anything.
    if (threadShouldExit())
        return;

    // Only a reply that never opened is retried, once, after retryPauseMs; any HTTP status, error
    // or not, is final.
    if (! reply.opened)
    {
        retryWake.wait (retryPauseMs);

        if (threadShouldExit())
            return;

        reply = openRelayStream();

        if (threadShouldExit())
            return;
    }

    if (! reply.opened)
    {
        deliverFailure (connectionFailureText());
        return;
    }

    handleReply (reply);
}

void OpenAIThread::handleReply (const RelayReply& reply)
{
    const auto replyText = reply.text();

    if (reply.status == 200)
    {
        const auto answer = readAnswerReply (replyText);

        // A status-200 reply with no answer text counts as a failure.
        if (answer.answer.isEmpty())
            deliverFailure (unexpectedReplyText());
        else
            deliverSuccess (answer.answer, answer.recordId);

        return;
    }

    const auto error = readErrorReply (replyText);
    juce::File saved;

    // Only status 400 without an error code saves the body, so that the failure text can name the
    // copy.
    if (needsPayloadCopy (reply.status, error))
        saved = writeSupportFile ("nuvra_400_payload.json", requestBody);

    deliverFailure (relayFailureText (reply.status, error, saved));
}

void OpenAIThread::deliverSuccess (const juce::String& answer, const juce::String& recordId)
{
    post (true, answer, recordId);
}

void OpenAIThread::deliverFailure (const juce::String& text)
{
    post (false, text, {});
}

void OpenAIThread::post (bool ok, const juce::String& text, const juce::String& recordId)
{
    // The hand-over keeps its own copy of the callback: a later startRequest does not change where
    // this result goes. It does nothing when the thread (and with it its panel) is gone.
    juce::MessageManager::callAsync ([receiver = self, callback = requestCallback, result = RequestResult { ok, text, recordId }]
    {
        // The weak reference is null once this object is destroyed; an empty callback is skipped.
        if (receiver.get() != nullptr && callback)
            callback (result);
    });
}
} // namespace nuvra
