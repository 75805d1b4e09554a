#include "chat/RequestThread.h"

#include "report/JsonHelpers.h"
#include "service/OpenAIThread.h"

#include <algorithm>

namespace nuvra
{
namespace
{
bool isStemsKind (const juce::String& kind)
{
    return kind == requestKindName (RequestKind::stems);
}

bool isAnalysisKind (const juce::String& kind)
{
    return kind == requestKindName (RequestKind::analyze) || kind == requestKindName (RequestKind::masterFallback);
}
} // namespace

std::unique_ptr<RequestSender> makeRequestThread()
{
    return std::make_unique<OpenAIThread>();
}

bool RequestThreadHandle::waitsFor (const juce::String& kind, const juce::String& runningKind)
{
    return isStemsKind (kind) || isStemsKind (runningKind);
}

bool RequestThreadHandle::hasPendingAnalysis() const
{
    return (running && isAnalysisKind (runningKind))
        || std::any_of (waiting.begin(), waiting.end(), [] (const Request& r) { return isAnalysisKind (r.context.kind); });
}

void RequestThreadHandle::startRequest (const juce::String& body, const RequestContext& context, CompletionCallback onComplete)
{
    if (thread == nullptr)
        return;

    Request request { body, context, std::move (onComplete) };

    if (! running || ! waitsFor (context.kind, runningKind))
    {
        begin (std::move (request));
        return;
    }

    // A newer request stops an older one of the same sort; while they wait, it takes its place. So
    // at most one stems list waits, the latest: each is paid for, and a list identical to the one
    // already running would only be answered twice.
    const bool stems = isStemsKind (context.kind);
    waiting.erase (std::remove_if (waiting.begin(), waiting.end(), [stems] (const Request& r) { return isStemsKind (r.context.kind) == stems; }),
                   waiting.end());

    if (stems && isStemsKind (runningKind) && body == runningBody && context == runningContext)
        return;

    waiting.push_back (std::move (request));
}

void RequestThreadHandle::begin (Request request)
{
    running = true;
    runningKind = request.context.kind;
    runningBody = request.body;
    runningContext = request.context;
    const auto serial = ++runningSerial;

    thread->startRequest (request.body, request.context,
                          [weakThis = juce::WeakReference<RequestThreadHandle> (this), serial,
                           onComplete = std::move (request.onComplete)] (const RequestResult& result)
                          {
                              // The next request starts before this answer is handled, so the answer's
                              // handler sees what is still to come.
                              if (auto* self = weakThis.get())
                                  self->finished (serial);

                              if (onComplete)
                                  onComplete (result);
                          });
}

void RequestThreadHandle::finished (int serial)
{
    // The answer of a request that a newer one stopped says nothing about the running one.
    if (serial != runningSerial || ! running)
        return;

    running = false;
    runningKind.clear();
    runningBody.clear();
    runningContext = {};

    if (waiting.empty() || thread == nullptr)
        return;

    auto next = std::move (waiting.front());
    waiting.pop_front();
    begin (std::move (next));
}
} // namespace nuvra
