#include "chat/RequestThread.h"

#include <juce_events/juce_events.h>

namespace nuvra
{
namespace
{
/** Stands in until the relay client is linked in: every request fails with the no-connection
    text, posted to the message thread like a real answer. */
class UnconnectedRequestThread : public RequestSender
{
public:
    void startRequest (const juce::String&, CompletionCallback onComplete) override
    {
        juce::MessageManager::callAsync ([onComplete = std::move (onComplete)]
        {
            if (onComplete)
                onComplete (false, "Connection timed out. Check your internet connection and try again.");
        });
    }
};
} // namespace

std::unique_ptr<RequestSender> makeRequestThread()
{
    return std::make_unique<UnconnectedRequestThread>();
}

void RequestThreadHandle::startRequest (const juce::String& body, CompletionCallback onComplete)
{
    if (thread == nullptr)
        return;

    thread->pendingContext = pendingContext;
    thread->startRequest (body, std::move (onComplete));
}
} // namespace nuvra
