#pragma once

#include "report/RequestSender.h"

#include <deque>
#include <memory>

namespace nuvra
{
/** The request thread a new chat panel sends its model requests through. */
std::unique_ptr<RequestSender> makeRequestThread();

/** Hands the chat panel's builders a request thread that the panel owns and may replace. A request
    made while there is no thread (the panel being destroyed) is not sent.

    It also decides which request runs: a new request stops the one running, except that the
    stems-list request and any other request never stop each other. The later of the two waits until
    the running one has its answer and then starts (a newer request that would have stopped a waiting
    one takes its place instead). So the stems list and an Analyze both get their answers. A stems
    list waits behind a running one too, but only the latest waits, and none when it is the very
    request (body and context) already running: every request is paid for.

    Message thread only, as the requests' completions are.
*/
class RequestThreadHandle : public RequestSender
{
public:
    /** The thread requests go to; null while there is none. */
    RequestSender* thread = nullptr;

    void startRequest (const juce::String& body, const RequestContext& context, CompletionCallback onComplete) override;

    /** Whether a request is running or waiting for its turn. */
    bool hasPendingRequest() const noexcept { return running || ! waiting.empty(); }

    /** Whether an Analyze request (or its master-only fallback) is running or waiting for its turn. */
    bool hasPendingAnalysis() const;

private:
    /** Whether a request of `kind` waits for the running request of `runningKind` instead of
        stopping it: when either of them is the stems list. */
    static bool waitsFor (const juce::String& kind, const juce::String& runningKind);

    struct Request
    {
        juce::String body;
        RequestContext context;
        CompletionCallback onComplete;
    };

    bool running = false;
    juce::String runningKind, runningBody;
    RequestContext runningContext;
    int runningSerial = 0;
    std::deque<Request> waiting;

    void begin (Request request);
    void finished (int serial);

    JUCE_DECLARE_WEAK_REFERENCEABLE (RequestThreadHandle)
};
} // namespace nuvra
