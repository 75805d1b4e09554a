#pragma once

#include "helpers/ChatPanelTestKit.h"
#include "helpers/EditorTestKit.h"
#include "helpers/TestRelay.h"

#include <functional>
#include <memory>

namespace nuvra::test
{
/** The processor with a chat panel recording its requests, a relay on loopback for the panel's
    service reads, a host and a Mastering playthrough through them. */
struct MasteringPanelFixture : EditorFixture
{
    ~MasteringPanelFixture() override
    {
        panel.reset();
        pumpUntil ([this] { return processor.countRunningBackgroundJobs() == 0; }, 10000);
        runPostedMessages();
    }

    const ChatSession& session() const { return panel->getSession(); }

    /** Runs `step` on the message thread while it holds the project memory's lock, which an
        analysis takes at its end (to label its snapshot): what the step analyses itself it finishes,
        what it leaves to a job waits until the step is over. */
    void withMemoryHeld (const std::function<void()>& step)
    {
        processor.projectMemory.writeChatLines (processor.projectMemory.getChatRestoreCount(), [&] (const juce::StringArray&)
        {
            step();
            return processor.projectMemory.getChatLines().lines;
        });
    }

    /** Waits until the processor's jobs have all returned and what they posted has run. */
    void settleJobs()
    {
        ASSERT_TRUE (pumpUntil ([this] { return processor.countRunningBackgroundJobs() == 0; }));
        runPostedMessages();
    }

    TestRelay relay;
    ScopedRelayAddress address { relay.baseUrl() };
    BlockHost host { processor };
    RecordingRequestSender* sender = nullptr;
    std::unique_ptr<ChatComponent> panel = makeRecordingPanel (processor, sender, 400);
    MasteringPlaythrough song { processor, host, *panel };
};
} // namespace nuvra::test
