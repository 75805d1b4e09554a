// The model header of a chat request as it reaches the relay over loopback HTTP: whatever the
// settings file holds under "ai_model", only a model the settings menu offers goes on the wire.
#include "chat/ui/ChatComponent.h"
#include "processor/NuvraAudioProcessor.h"
#include "processor/Settings.h"

#include "helpers/GuiTestKit.h"
#include "helpers/TestEnvironment.h"
#include "helpers/TestRelay.h"

#include <gtest/gtest.h>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
struct ModelHeaderOnTheWire : GuiFixture
{
    TestRelay relay;
    ScopedRelayAddress address { relay.baseUrl() };
    UniqueBlockName block;
    NuvraAudioProcessor processor { block.name };

    ModelHeaderOnTheWire()
    {
        relay.on ("/status", RelayResponse::json (404, "{}"));
        relay.on ("/ai", RelayResponse::answer ("Fine.", "rec-1"));
    }

    static void storeModel (const juce::String& model)
    {
        SettingsAccess settings;
        settings.getProperties().setValue ("ai_model", model);
        settings.saveIfChanged();
    }

    std::vector<RecordedRequest> modelRequests() const
    {
        std::vector<RecordedRequest> found;

        for (const auto& request : relay.requests())
            if (request.path == "/ai")
                found.push_back (request);

        return found;
    }

    /** The model header of a stems-list request sent by a new panel with its own request thread. */
    juce::String modelHeaderOfNextRequest()
    {
        const auto before = modelRequests().size();
        juce::String header;

        {
            ChatComponent panel (processor);
            panel.setSize (520, 600);
            panel.sendStemsList ("Kick.wav", {}, "Techno");

            if (pumpUntil ([&] { return modelRequests().size() > before; }))
                header = modelRequests().back().header ("X-NUVRA-Model");

            pumpUntil ([&panel] { return ! panel.getSession().isBusy(); });
        }

        runPostedMessages();
        return header;
    }
};
} // namespace

TEST_F (ModelHeaderOnTheWire, OnlyAMenuChoiceIsSentAsTheModel)
{
    struct Case
    {
        juce::String stored, sent;
    };

    const std::vector<Case> cases {
        { "gpt-4o", "gpt-4o" },
        { " GPT-4O ", "gpt-4o" },
        { "gpt-5-mini", "gpt-5-mini" },
        { "gpt-9-ultra-unlisted", "gpt-5-mini" },
        { juce::String::repeatedString ("m", 1 << 20), "gpt-5-mini" },
        { "", "gpt-5-mini" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.substring (0, 40));
        storeModel (c.stored);
        EXPECT_EQ (modelHeaderOfNextRequest(), c.sent);
    }
}
