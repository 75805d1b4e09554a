#pragma once

#include "report/RequestSender.h"

#include <memory>

namespace nuvra
{
/** The request thread a new chat panel sends its model requests through. */
std::unique_ptr<RequestSender> makeRequestThread();

/** Hands the chat panel's builders a request thread that the panel owns and may replace. A request
    made while there is no thread (the panel being destroyed) is not sent. */
class RequestThreadHandle : public RequestSender
{
public:
    /** The thread requests go to; null while there is none. */
    RequestSender* thread = nullptr;

    void startRequest (const juce::String& body, const RequestContext& context, CompletionCallback onComplete) override;
};
} // namespace nuvra
