#pragma once

#include "helpers/GuiTestKit.h"
#include "helpers/ReportTestDoubles.h"
#include "helpers/TestRelay.h"

#include "chat/ui/ChatComponent.h"
#include "processor/NuvraAudioProcessor.h"
#include "processor/Settings.h"
#include "service/ServiceStatus.h"

#include <vector>

namespace nuvra::test
{
/** A real processor and chat panel whose relay is a TestRelay on loopback, with the service
    actions' card hooks recorded instead of shown. Model requests go to a recording sender. The
    process-wide service status starts and ends empty. */
struct ServicePanelFixture : GuiFixture
{
    TestRelay relay;
    ScopedRelayAddress relayAddress { relay.baseUrl() };
    UniqueBlockName block;
    std::unique_ptr<NuvraAudioProcessor> processor = std::make_unique<NuvraAudioProcessor> (block.name);
    std::unique_ptr<ChatComponent> panel;

    std::vector<int> bugReportStates, updateStates;
    std::vector<float> updateProgress;
    int updateState = 0, hiddenUpdateCards = 0;
    juce::String updateSavedText;

    ServicePanelFixture()
    {
        ServiceStatus::instance().clear();
        // The panel's onboarding gate fetches a status once posted work runs: by default the relay
        // has none, so the fetch leaves whatever status a test stores; tests of the fetch set one.
        relay.on ("/status", RelayResponse::json (404, "{}"));
        openPanel();
    }

    ~ServicePanelFixture() override
    {
        panel.reset();
        processor.reset();
        runPostedMessages();
        ServiceStatus::instance().clear();
    }

    void openPanel()
    {
        panel = std::make_unique<ChatComponent> (*processor, std::make_unique<RecordingRequestSender>());
        panel->setSize (520, 600);
        ChatSession::ServiceCards cards;
        cards.setBugReportState = [this] (BugReportCard::State state) { bugReportStates.push_back (state); };
        cards.setUpdateState = [this] (UpdateCard::State state) { updateStates.push_back (state); updateState = state; };
        cards.getUpdateState = [this] { return (UpdateCard::State) updateState; };
        cards.setUpdateProgress = [this] (float p) { updateProgress.push_back (p); };
        cards.setUpdateSavedText = [this] (const juce::String& text) { updateSavedText = text; };
        cards.hideUpdateCard = [this] { ++hiddenUpdateCards; };
        panel->getSession().setServiceCards (std::move (cards));
    }

    /** The requests the relay received at `path`, in arrival order. */
    std::vector<RecordedRequest> requestsTo (const juce::String& path) const
    {
        std::vector<RecordedRequest> found;

        for (auto& request : relay.requests())
            if (request.path == path)
                found.push_back (request);

        return found;
    }

    /** Waits until `count` requests reached `path`. */
    bool waitForRequestsTo (const juce::String& path, size_t count, int limitMs = 30000) const
    {
        return pumpMessagesUntil ([&] { return requestsTo (path).size() >= count; }, limitMs);
    }

    /** The assistant and user texts shown in the panel. */
    juce::StringArray messageTexts() const
    {
        juce::StringArray texts;

        for (const auto& message : panel->getSession().getMessages())
            texts.add (message.text);

        return texts;
    }
};
} // namespace nuvra::test
