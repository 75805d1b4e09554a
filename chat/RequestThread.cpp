#include "chat/RequestThread.h"

#include "service/OpenAIThread.h"

namespace nuvra
{
std::unique_ptr<RequestSender> makeRequestThread()
{
    return std::make_unique<OpenAIThread>();
}

void RequestThreadHandle::startRequest (const juce::String& body, CompletionCallback onComplete)
{
    if (thread == nullptr)
        return;

    thread->pendingContext = pendingContext;
    thread->startRequest (body, std::move (onComplete));
}
} // namespace nuvra
