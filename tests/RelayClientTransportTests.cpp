// The transport on its own against the loopback test relay: downloads and status documents come
// back byte for byte, missing paths keep their status, redirects stay unfollowed for every verb,
// and a cancel ends an exchange that is waiting for its reply.
#include "helpers/TestRelay.h"
#include "service/RelayTransport.h"

#include <gtest/gtest.h>

#include <thread>

namespace nuvra
{
namespace
{
// Builds a GET with a 10-second timeout; all other request fields keep their defaults.
RelayRequest getRequest (const juce::String& url)
{
    RelayRequest request;
    request.url = url;
    request.post = false;
    request.timeoutMs = 10000;
    return request;
}

TEST (RelayTransport, DownloadsAndStatusDocumentsByteForByte)
{
    test::TestRelay relay;
    juce::MemoryBlock file (70000);

    // Neighbouring bytes differ by 7 (mod 256), so a dropped, duplicated or shifted byte changes
    // the comparison.
    for (size_t i = 0; i < file.getSize(); ++i)
        file[i] = (char) (i * 7 + 3);

    relay.serveFile ("/files/tolerances.dat", file);
    RelayTransport transport;

    const auto download = transport.send (getRequest (relay.baseUrl() + "/files/tolerances.dat?v=2"));
    EXPECT_TRUE (download.opened);
    EXPECT_EQ (download.status, 200);
    EXPECT_EQ (download.body, file);

    const auto status = transport.send (getRequest (relay.baseUrl() + "/status"));
    EXPECT_EQ (status.text(), "{}");

    const auto missing = transport.send (getRequest (relay.baseUrl() + "/nowhere"));
    // A 404 still counts as an opened exchange, and its status is kept.
    EXPECT_TRUE (missing.opened);
    EXPECT_EQ (missing.status, 404);

    const auto requests = relay.requests();
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].path, "/files/tolerances.dat");
    // The recorded path drops the query string; the target keeps it.
    EXPECT_EQ (requests[0].target, "/files/tolerances.dat?v=2");
}

TEST (RelayTransport, RedirectsAreNeverFollowed)
{
    test::TestRelay relay, elsewhere;
    relay.on ("/rate", test::RelayResponse::redirectTo (elsewhere.baseUrl() + "/rate", 301));
    relay.on ("/files/x", test::RelayResponse::redirectTo (elsewhere.baseUrl() + "/files/x", 302));
    RelayTransport transport;

    RelayRequest post;
    post.url = relay.baseUrl() + "/rate";
    // Carries a key header, so the zero connection count on elsewhere shows the key never followed
    // the 301.
    post.headers = "Content-Type: application/json\r\nX-BYOK-Key: sk-secret\r\n";
    post.body.append ("{}", 2);

    EXPECT_EQ (transport.send (post).status, 301);
    EXPECT_EQ (transport.send (getRequest (relay.baseUrl() + "/files/x")).status, 302);
    EXPECT_EQ (elsewhere.connectionCount(), 0);
}

TEST (RelayTransport, CancelEndsAnExchangeWaitingForItsReply)
{
    test::TestRelay relay;
    relay.on ("/ai", test::RelayResponse::answer ("late").after (20000));
    RelayTransport transport;

    RelayRequest request;
    request.url = relay.baseUrl() + "/ai";
    RelayReply reply;
    double took = 0;

    std::thread sender ([&]
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        reply = transport.send (request);
        took = juce::Time::getMillisecondCounterHiRes() - start;
    });

    // Cancels only after the relay has the request, so the cancel interrupts the wait for the
    // delayed reply, not the connect.
    ASSERT_TRUE (relay.waitForRequests (1, 10000));
    transport.cancel();
    sender.join();

    EXPECT_FALSE (reply.opened);
    EXPECT_LT (took, 5000.0);
    // A cancelled transport refuses further sends without connecting, which is why the count stays
    // at 1 until rearm.
    EXPECT_FALSE (transport.send (request).opened); // stays cancelled until rearmed
    EXPECT_EQ (relay.connectionCount(), 1);

    transport.rearm();
    relay.on ("/ai", test::RelayResponse::answer ("now"));
    EXPECT_EQ (transport.send (request).status, 200);
}
} // namespace
} // namespace nuvra
