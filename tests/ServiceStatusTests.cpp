// The service status: the document's fields and the addresses it may carry, the fetch from the
// relay's "/status" over real HTTP on loopback (good, broken, redirected, too slow), the one
// delivery to a panel and the announcement shown once. The fetch thread meets the message thread
// (also under ThreadSanitizer).
#include "helpers/ServiceTestKit.h"

#include "service/RelayAddress.h"

#include <gtest/gtest.h>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
// A status document that fills every field the parser reads: an update offer with a Windows
// installer address, an announcement with its own address, and a tolerances block with a
// 64-character digest and a byte count. Several tests use it as the relay's reply.
const char* const fullStatus = R"({
  "update": { "version": "0.7.0", "url": "https://nuvra.example/update", "notes": "Faster.",
              "win": "https://dl.nuvra.example/NUVRA_Setup_0.7.0.exe" },
  "update_notice": { "message": "Maintenance tonight.", "url": "https://nuvra.example/news" },
  "tolerances": { "version": "2026.12", "schema_version": 2,
                  "sha256": "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789",
                  "url": "https://dl.nuvra.example/tol.dat", "bytes": 12345 }
})";

// Each field is read by its JSON name. An empty object gives empty fields and zeros, text that is
// not one JSON object is refused, and a field of the wrong type is cleared without refusing the
// whole document.
TEST (ServiceStatusDocument, FieldsAreReadByName)
{
    // The false argument turns off the loopback allowance. Every address here is https, so all of
    // them are kept anyway.
    const auto status = parseServiceStatus (fullStatus, false);
    ASSERT_TRUE (status.has_value());
    EXPECT_EQ (status->update.version, "0.7.0");
    EXPECT_EQ (status->update.url, "https://nuvra.example/update");
    EXPECT_EQ (status->update.notes, "Faster.");
    EXPECT_EQ (status->update.win, "https://dl.nuvra.example/NUVRA_Setup_0.7.0.exe");
    EXPECT_EQ (status->notice.message, "Maintenance tonight.");
    EXPECT_EQ (status->notice.url, "https://nuvra.example/news");
    EXPECT_EQ (status->tolerances.version, "2026.12");
    EXPECT_EQ (status->tolerances.schemaVersion, 2);
    // Only the digest's length, 64, is checked, not its text.
    EXPECT_EQ (status->tolerances.sha256.length(), 64);
    EXPECT_EQ (status->tolerances.url, "https://dl.nuvra.example/tol.dat");
    EXPECT_EQ (status->tolerances.bytes, 12345);

    // installerAddressFor picks the update's address for the named system. An empty name selects
    // none and gives an empty string.
    EXPECT_EQ (installerAddressFor (*status, "win"), status->update.win);
    EXPECT_EQ (installerAddressFor (*status, ""), "") << "no installer for this system";

    const auto empty = parseServiceStatus ("{}", false);
    ASSERT_TRUE (empty.has_value());
    EXPECT_TRUE (empty->update.version.isEmpty());
    EXPECT_EQ (empty->tolerances.schemaVersion, 0);
    EXPECT_EQ (empty->tolerances.bytes, 0);

    // Empty text, text that is not JSON, an array, a bare string and a cut-off object are all
    // refused; only a complete JSON object gives a record.
    for (const auto* broken : { "", "not json", "[1,2]", "\"text\"", "{\"update\":" })
        EXPECT_FALSE (parseServiceStatus (broken, false).has_value()) << broken;

    // A number where text belongs, an array where an address belongs, a quoted schema version and
    // a byte count far beyond any integer each leave their field empty or zero, and the record is
    // still returned.
    const auto wrongTypes = parseServiceStatus (R"({"update":{"version":7,"url":["https://x"]},
        "tolerances":{"schema_version":"2","bytes":1e300}})", false);
    ASSERT_TRUE (wrongTypes.has_value());
    EXPECT_TRUE (wrongTypes->update.version.isEmpty());
    EXPECT_TRUE (wrongTypes->update.url.isEmpty());
    EXPECT_EQ (wrongTypes->tolerances.schemaVersion, 0);
    EXPECT_EQ (wrongTypes->tolerances.bytes, 0);
}

// Each address is checked against the rule with the loopback allowance off and on, then placed in
// all four address fields of a document, showing the parser applies the same rule to each field.
TEST (ServiceStatusDocument, OnlySafeAddressesAreKept)
{
    struct Case
    {
        const char* address;
        bool kept, keptFromATestRelay;
    };

    const Case cases[] = {
        { "https://dl.nuvra.example/a.exe?sig=1#x", true, true },
        { "HTTPS://dl.nuvra.example:8443/a", true, true },
        { "http://dl.nuvra.example/a.exe", false, false },
        { "http://127.0.0.1:8080/a.exe", false, true },
        { "http://localhost/a", false, true },
        { "http://127.0.0.1.evil.example/a", false, false },
        { "https://user:pw@evil.example/a", false, false },
        { "https://evil.example\\@good.example/", false, false },
        { "https://a b.example/", false, false },
        { "https://", false, false },
        { "javascript:alert(1)", false, false },
        { "file:///etc/passwd", false, false },
        { "ftp://dl.nuvra.example/a", false, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (isAcceptableServiceAddress (c.address, false), c.kept) << c.address;
        EXPECT_EQ (isAcceptableServiceAddress (c.address, true), c.keptFromATestRelay) << c.address;

        const auto document = juce::String (R"({"update":{"url":")") + c.address + R"(","win":")" + c.address
                              + R"("},"update_notice":{"url":")" + c.address + R"("},"tolerances":{"url":")"
                              + c.address + R"("}})";
        const auto status = parseServiceStatus (document, false);
        ASSERT_TRUE (status.has_value()) << document;
        // A refused address empties only its own field. The document still parses, so the other
        // fields and the record survive.
        const auto expected = c.kept ? juce::String (c.address) : juce::String();
        EXPECT_EQ (status->update.url, expected);
        EXPECT_EQ (status->update.win, expected);
        EXPECT_EQ (status->notice.url, expected);
        EXPECT_EQ (status->tolerances.url, expected);
    }
}

using ServiceStatusFetch = ServicePanelFixture;

// A real fetch goes to the loopback relay through the panel's session while the message thread is
// pumped until the announcement appears. The test then checks that the record was stored globally,
// that one request was made and that a repeat delivery adds nothing.
TEST_F (ServiceStatusFetch, AGoodStatusIsStoredAndDeliveredOnce)
{
    relay.on ("/status", RelayResponse::json (200, fullStatus));
    panel->getSession().startServiceStatusFetch();
    // A second start on the same panel must not send a second request, and the count below stays
    // at one even after the extra wait.
    panel->getSession().startServiceStatusFetch(); // once per panel

    // The announcement is the message, a blank line, and "Update here:" followed by the notice's
    // address.
    const juce::String announcement = "Maintenance tonight.\n\nUpdate here: https://nuvra.example/news";
    ASSERT_TRUE (pumpMessagesUntil ([&] { return messageTexts().contains (announcement); }));
    EXPECT_TRUE (panel->getSession().wasUpdateNoticeShown());
    EXPECT_EQ (ServiceStatus::instance().get().update.version, "0.7.0");

    // A further 300 ms of pumping gives any second request time to reach the relay before the
    // requests are counted.
    pumpMessages (300);
    const auto requests = requestsTo ("/status");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].header ("X-NUVRA-Version"), "0.6.0");

    // A second status reaching the same panel shows nothing more.
    panel->getSession().onServiceStatus();
    auto texts = messageTexts();
    // The announcement is the last message, and removing every copy of it shortens the list by
    // exactly one, so it appears once even after the second delivery.
    EXPECT_EQ (texts.indexOf (announcement), texts.size() - 1);
    texts.removeString (announcement);
    EXPECT_EQ (texts.size(), messageTexts().size() - 1) << "shown once";
}

// Each bad reply goes straight through fetchServiceStatus with a fresh transport. Each must return
// false and leave the stored record empty, including a 404 or 503 with a good body, a redirect to
// a relay that would serve the good document, and a dropped connection.
TEST_F (ServiceStatusFetch, BrokenMissingOrRedirectedStatusesChangeNothing)
{
    TestRelay elsewhere;
    elsewhere.on ("/status", RelayResponse::json (200, fullStatus));

    const RelayResponse replies[] = {
        RelayResponse::json (200, "{\"update\": {\"version\": "),
        RelayResponse::json (200, "[]"),
        RelayResponse::json (404, fullStatus),
        RelayResponse::json (503, fullStatus),
        RelayResponse::redirectTo (elsewhere.baseUrl() + "/status"),
        RelayResponse::closeWithoutReply(),
    };

    for (const auto& reply : replies)
    {
        relay.on ("/status", reply);
        RelayTransport transport;
        // The third argument is true because the test relay itself is on loopback, and the reply's
        // status is printed if the check fails.
        EXPECT_FALSE (fetchServiceStatus (transport, serviceStatusUrl(), true)) << reply.status;
        EXPECT_TRUE (ServiceStatus::instance().get().update.version.isEmpty());
    }

    // The second relay counts connections, so zero shows the redirect was treated as a failure and
    // not followed.
    EXPECT_EQ (elsewhere.connectionCount(), 0) << "a redirect is never followed";

    // Through the panel: nothing is delivered.
    relay.on ("/status", RelayResponse::json (200, "nope"));
    const auto before = messageTexts();
    const auto fetched = requestsTo ("/status").size();
    panel->getSession().startServiceStatusFetch();
    ASSERT_TRUE (waitForRequestsTo ("/status", fetched + 1));
    pumpMessages (300);
    EXPECT_EQ (messageTexts(), before);
}

TEST_F (ServiceStatusFetch, ASlowRelayIsGivenUpOnAfterTheShortTimeOut)
{
    // The reply is held back 4000 ms past the status timeout, so only the timeout can end the
    // fetch.
    relay.on ("/status", RelayResponse::json (200, fullStatus).after (serviceStatusTimeoutMs + 4000));
    RelayTransport transport;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (fetchServiceStatus (transport, serviceStatusUrl(), true));
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;

    // The fetch must end within 2500 ms of the timeout, well before the reply arrives at timeout
    // plus 4000 ms.
    EXPECT_LT (took, serviceStatusTimeoutMs + 2500);
    EXPECT_TRUE (ServiceStatus::instance().get().update.version.isEmpty());
}

// The same document is fetched twice. With the loopback allowance the loopback installer address
// is kept, and without it the field comes back empty, which shows each successful fetch replaces
// the stored record.
TEST_F (ServiceStatusFetch, LoopbackAddressesAreKeptOnlyFromALoopbackRelay)
{
    const auto document = R"({"update":{"win":"http://127.0.0.1:1/setup.exe"}})";
    relay.on ("/status", RelayResponse::json (200, document));

    RelayTransport transport;
    ASSERT_TRUE (fetchServiceStatus (transport, serviceStatusUrl(), relayIsLoopbackHttp()));
    EXPECT_EQ (ServiceStatus::instance().get().update.win, "http://127.0.0.1:1/setup.exe");

    ASSERT_TRUE (fetchServiceStatus (transport, serviceStatusUrl(), false));
    EXPECT_EQ (ServiceStatus::instance().get().update.win, "");

    // A plain-http relay off the loopback address is never used: the built-in https address is.
    const ScopedRelayAddress remote ("http://relay.example.com");
    EXPECT_TRUE (serviceStatusUrl().startsWith ("https://"));
    EXPECT_FALSE (relayIsLoopbackHttp());
}

TEST_F (ServiceStatusFetch, TheAnnouncementRules)
{
    // Each case opens a new panel, stores a record holding only the notice, and delivers it. A
    // notice needs a message to be shown, its address is added only when there is one, and nothing
    // is shown once the panel's notice flag is set.
    struct Case
    {
        const char* message;
        const char* url;
        bool noticeAlreadyShown;
        const char* shown; // nullptr: nothing
    };

    const Case cases[] = {
        { "Hello.", "https://nuvra.example/n", false, "Hello.\n\nUpdate here: https://nuvra.example/n" },
        { "Hello.", "", false, "Hello." },
        { "", "https://nuvra.example/n", false, nullptr },
        { "Hello.", "", true, nullptr },
    };

    for (const auto& c : cases)
    {
        // A new panel for each case means the shown flag starts false every time.
        openPanel();

        // An update offer shown by the status refresh counts as the notice.
        if (c.noticeAlreadyShown)
        {
            // A record holding only a very high version makes the refresh show an update offer,
            // which sets the same flag the announcement checks.
            ServiceStatusRecord offer;
            offer.update.version = "99.0.0";
            ServiceStatus::instance().store (offer);
            panel->refreshStatus();
            ASSERT_TRUE (panel->getSession().wasUpdateNoticeShown());
        }

        ServiceStatusRecord status;
        status.notice = { c.message, c.url };
        ServiceStatus::instance().store (status);

        const auto before = messageTexts();
        panel->getSession().onServiceStatus();
        auto expected = before;

        if (c.shown != nullptr)
            expected.add (c.shown);

        EXPECT_EQ (messageTexts(), expected) << c.message << " / " << c.url;
        // The flag ends true when either the offer or the announcement was shown, and stays false
        // for a notice without a message.
        EXPECT_EQ (panel->getSession().wasUpdateNoticeShown(), c.noticeAlreadyShown || c.shown != nullptr);
    }

    // A status that arrives for a panel that is gone by then does nothing.
    openPanel();
    relay.on ("/status", RelayResponse::json (200, R"({"notice":{"message":"Too late."}})"));
    panel->getSession().startServiceStatusFetch();
    ASSERT_TRUE (waitForRequestsTo ("/status", 1));
    panel.reset();
    runPostedMessages();
}
} // namespace
