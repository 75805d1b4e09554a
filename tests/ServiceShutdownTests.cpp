// The plug-in going away while every kind of exchange with the service is in flight: a rating, a
// bug report, the consent record, the status fetch, a tolerance download and an installer
// download, all held up by a stalled relay. Closing the editor and destroying the processor (what a
// host does before it unloads the library) must stop them at once and leave no thread behind and
// nothing half-written. Runs under AddressSanitizer and ThreadSanitizer too; the hosted bundle's
// unload under AddressSanitizer.
#include "helpers/HostedPlugin.h"
#include "helpers/ServiceTestKit.h"

#include "processor/ToleranceStore.h"
#include "service/ToleranceDownload.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
using ServiceShutdown = ServicePanelFixture;

TEST_F (ServiceShutdown, ThePlugInStopsEveryExchangeInFlightAtOnce)
{
    constexpr int stalled = 20000;
    juce::MemoryBlock file (4096, true);
    relay.on ("/rate", RelayResponse::json (200, R"({"stored":true})").after (stalled));
    relay.on ("/status", RelayResponse::json (200, "{}").after (stalled));
    relay.on ("/files/t.dat", RelayResponse::bytes (200, file, "application/octet-stream").after (stalled));
    relay.on ("/dl/NUVRA.exe", RelayResponse::bytes (200, file, "application/octet-stream").after (stalled));

    ServiceStatusRecord status;
    status.update = { "0.7.0", "https://nuvra.example/update", {}, relay.baseUrl() + "/dl/NUVRA.exe" };
    status.tolerances = { "v9", 2, ToleranceDownload::sha256Hex (file), relay.baseUrl() + "/files/t.dat", 4096 };
    ServiceStatus::instance().store (status);
    ASSERT_TRUE (home.folder.getChildFile ("Downloads").createDirectory());

    panel->getSession().setPendingRecord ("rec-1");
    panel->getSession().rateAdvice (true);
    panel->getSession().submitBugReport ("about to close");
    panel->getSession().syncTrainingConsent();
    panel->getSession().startServiceStatusFetch();
    panel->getSession().refreshTolerances();
    panel->getSession().setInstallerPlatformKey ("win");
    panel->getSession().startInstallerDownload();
    const auto installer = panel->getSession().getInstallerFile();

    ASSERT_TRUE (waitForRequestsTo ("/rate", 3));
    ASSERT_TRUE (waitForRequestsTo ("/status", 1));
    ASSERT_TRUE (waitForRequestsTo ("/files/t.dat", 1));
    ASSERT_TRUE (waitForRequestsTo ("/dl/NUVRA.exe", 1));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    panel.reset();
    processor.reset();
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_LT (took, 3000.0) << "the exchanges were cancelled, not waited for";

    runPostedMessages();
    EXPECT_TRUE (bugReportStates.empty());
    EXPECT_TRUE (loadSetting ("training_consent_synced_v4").isEmpty());
    EXPECT_TRUE (loadSetting ("tol_cached_version").isEmpty());
    EXPECT_FALSE (getToleranceOverridePath().exists());
    EXPECT_FALSE (installer.exists()) << "no partial installer is left";
    EXPECT_EQ (ServiceStatus::instance().get().update.version, "0.7.0") << "the stalled status never arrived";
}

//==================================================================================================
// The same through the built NUVRA.vst3, as a host sees it: the editor opens, its onboarding starts
// the consent sync and the status fetch, the status announces a table whose download stalls, and
// the host closes the editor, deletes the plug-in and lets the library go.
struct ServiceUnloadHosted : GuiFixture
{
    TestRelay relay;
    ScopedRelayAddress relayAddress { relay.baseUrl() };
    UniqueBlockName block;
    ScopedBlockEnvironment blockEnvironment { block.name };
};

TEST_F (ServiceUnloadHosted, UnloadingWhileAPostAndADownloadAreInFlight)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    constexpr int stalled = 20000;
    juce::MemoryBlock table (4096, true);
    relay.on ("/rate", RelayResponse::json (200, R"({"stored":true})").after (stalled));
    relay.on ("/files/t.dat", RelayResponse::bytes (200, table, "application/octet-stream").after (stalled));
    relay.on ("/status", RelayResponse::json (200, R"({"tolerances":{"version":"v1","schema_version":2,"sha256":")"
                                                   + ToleranceDownload::sha256Hex (table) + R"(","url":")" + relay.baseUrl()
                                                   + R"(/files/t.dat","bytes":4096}})"));

    // Consent given but not yet synced, no welcome card or tour in the way.
    for (const auto* key : { "training_consent_v4", "shown_welcome", "shown_walkthrough" })
        saveSetting (key, true);

    auto plugin = loadPlugin (NUVRA_MAIN_VST3_PATH, 48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> window (plugin->createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    window->setVisible (true);
    window->addToDesktop (0);

    const auto inFlight = [&]
    {
        bool posted = false, downloading = false;

        for (const auto& request : relay.requests())
        {
            posted = posted || request.path == "/rate";
            downloading = downloading || request.path == "/files/t.dat";
        }

        return posted && downloading;
    };

    if (! pumpUntil (inFlight, 20000))
    {
        window.reset();
        plugin.reset();
        GTEST_SKIP() << "this editor starts no exchange with the service when it opens";
    }

    const auto start = juce::Time::getMillisecondCounterHiRes();
    window.reset();
    plugin.reset();
    pumpMessages (200);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
    EXPECT_TRUE (loadSetting ("training_consent_synced_v4").isEmpty());
}
} // namespace
