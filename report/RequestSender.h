#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace nuvra
{
/** What travels beside a request body as relay headers; all texts. */
struct RequestContext
{
    juce::String model, genre, context, stemType, skill, language, kind;

    bool operator== (const RequestContext&) const = default;
};

/** The end of a request: whether an answer arrived, the answer or an error text, and the relay's
    record id of the answer (empty for a failure or when the relay sent none). */
struct RequestResult
{
    bool ok = false;
    juce::String text;
    juce::String recordId;
};

/** Receives the end of a request. Always called on the message thread. */
using CompletionCallback = std::function<void (const RequestResult& result)>;

/** The part of the model request thread the report builders use: starting a request. Body and
    context travel in the one call, so nothing the request reads is shared with the thread that
    runs it. The request thread implements it; tests record the bodies instead of sending them. */
class RequestSender
{
public:
    virtual ~RequestSender() = default;

    /** Starts a request with copies of `body` and `context`; a request still running is stopped
        first and then delivers nothing. `onComplete` is called exactly once otherwise. (The chat
        panel's sender lets the stems-list request and any other one take turns instead.) */
    virtual void startRequest (const juce::String& body, const RequestContext& context, CompletionCallback onComplete) = 0;
};
} // namespace nuvra
