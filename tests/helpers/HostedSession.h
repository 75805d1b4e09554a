#pragma once

#include "helpers/AudioFileWriters.h"
#include "helpers/GuiTestKit.h"
#include "helpers/TestEnvironment.h"
#include "helpers/TestRelay.h"

#include "processor/Settings.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace nuvra::test
{
/** A user past onboarding and the tour with NUVRA.vst3 in a host: a relay, a shared block and a
    folder of files of the test's own. */
struct HostedSession : GuiFixture
{
    TestRelay relay;
    ScopedRelayAddress relayAddress { relay.baseUrl() };
    UniqueBlockName block;
    ScopedBlockEnvironment blockEnvironment { block.name };
    ScopedTempFolder files;

    HostedSession()
    {
        relay.on ("/status", RelayResponse::json (200, "{}"));

        // A user past onboarding and the tour: nothing covers the tabs.
        SettingsAccess settings;

        for (const auto* key : { "training_consent_v4", "training_consent_synced_v4", "shown_welcome", "shown_walkthrough" })
            settings.getProperties().setValue (key, true);

        settings.saveIfChanged();
    }

    /** The hosted editor's window, shown at its opening size, once its own start-up work settled. */
    static std::unique_ptr<juce::AudioProcessorEditor> showEditor (juce::AudioPluginInstance& plugin)
    {
        std::unique_ptr<juce::AudioProcessorEditor> window (plugin.createEditorIfNeeded());

        if (window == nullptr)
            return nullptr;

        window->setVisible (true);
        window->addToDesktop (0);
        EXPECT_TRUE (pumpUntil ([&] { return window->getWidth() == 1020 && window->getHeight() == 680; }));
        pumpUntil ([] { return false; }, 1000);
        return window;
    }
};
} // namespace nuvra::test
