#include "chat/RequestThread.h"

#include "service/OpenAIThread.h"

namespace nuvra
{
std::unique_ptr<RequestSender> makeRequestThread()
{
    return std::make_unique<OpenAIThread>();
}

void RequestThreadHandle::startRequest (const juce::String& body, const RequestContext& context, CompletionCallback onComplete)
{
    if (thread == nullptr)
        return;

    thread->startRequest (body, context, std::move (onComplete));
}
} // namespace nuvra
