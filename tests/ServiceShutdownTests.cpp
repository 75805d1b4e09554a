// The plug-in going away while every kind of exchange with the service is in flight: a rating, a
// bug report, the consent record, the status fetch, a tolerance download and an installer
// download, all held up by a stalled relay. Closing the editor and destroying the processor (what a
// host does before it unloads the library) must stop them at once and leave no thread behind and
// nothing half-written. Runs under AddressSanitizer and ThreadSanitizer too.
#include "helpers/ServiceTestKit.h"

#include "processor/ToleranceStore.h"
#include "service/ToleranceDownload.h"

#include <gtest/gtest.h>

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

    panel->setPendingRecord ("rec-1");
    panel->rateAdvice (true);
    panel->submitBugReport ("about to close");
    panel->syncTrainingConsent();
    panel->startServiceStatusFetch();
    panel->refreshTolerances();
    panel->installerPlatformKey = "win";
    panel->startInstallerDownload();
    const auto installer = panel->installerFile;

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
} // namespace
