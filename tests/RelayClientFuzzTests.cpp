// Hostile relay replies over real HTTP: malformed, truncated, huge, slow or stalled. The transport
// and the reply reading must end every exchange promptly, keep at most the reply limit in memory
// and never crash (also under AddressSanitizer).
#include "helpers/TestRelay.h"
#include "service/RelayProtocol.h"
#include "service/RelayTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace nuvra
{
namespace
{
juce::MemoryBlock toBytes (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::MemoryBlock randomBytes (juce::Random& random, int size)
{
    juce::MemoryBlock block ((size_t) size);

    for (int i = 0; i < size; ++i)
        block[i] = (char) random.nextInt (256);

    return block;
}

/** A chat-completions reply with random damage: flipped or cut bytes, odd types, deep nesting,
    invalid UTF-8. */
juce::MemoryBlock damagedAnswer (juce::Random& random)
{
    static const juce::StringArray shapes {
        R"({"choices":[{"message":{"content":"Cut 300 Hz"}}],"nuvra_record":"r-1"})",
        R"({"choices":[{"message":{"content":{"nested":[1,2,{"a":null}]}}}],"nuvra_record":[1,{"x":true}]})",
        R"({"choices":"none","error":{"message":123.5e300},"message":false})",
        R"({"error":"openai_proxy_error","message":"\ud800\udc00\u0000 broken"})",
        R"([1,2,3,"choices"])",
        R"({"choices":[{"message":{"content":"\uZZZZ"}}]})",
    };

    auto text = shapes[random.nextInt (shapes.size())];

    if (random.nextInt (4) == 0)
        text = juce::String::repeatedString (random.nextBool() ? "[" : "{\"a\":", 600 + random.nextInt (6000)) + text;

    auto bytes = toBytes (text);

    for (int flips = random.nextInt (4); --flips >= 0 && bytes.getSize() > 0;)
        bytes[random.nextInt ((int) bytes.getSize())] = (char) random.nextInt (256);

    if (random.nextInt (3) == 0 && bytes.getSize() > 1)
        bytes.setSize ((size_t) random.nextInt ((int) bytes.getSize()));

    return bytes;
}

juce::MemoryBlock withHead (const juce::String& head, const juce::MemoryBlock& body)
{
    auto bytes = toBytes (head);
    bytes.append (body.getData(), body.getSize());
    return bytes;
}

/** The response for fuzz case `index`; a few kinds are kept rare because each costs a time-out. */
test::RelayResponse hostileResponse (int index, int replyLimit)
{
    juce::Random random (0x5eed + index);
    const int kind = index % 10;

    switch (kind)
    {
        case 0: // garbage instead of a status line
            return test::RelayResponse::rawBytes (randomBytes (random, 1 + random.nextInt (3000)));

        case 1: // a sane head with any status, random headers, a damaged body
        {
            const auto body = damagedAnswer (random);
            juce::String head;
            head << "HTTP/1.1 " << (100 + random.nextInt (900)) << " X\r\nContent-Length: " << (int) body.getSize()
                 << "\r\nX-" << random.nextInt() << ": " << juce::String::repeatedString ("v", random.nextInt (2000)) << "\r\n\r\n";
            return test::RelayResponse::rawBytes (withHead (head, body));
        }

        case 2: // the length promises more than comes
        {
            const auto body = damagedAnswer (random);
            return test::RelayResponse::rawBytes (withHead ("HTTP/1.1 200 OK\r\nContent-Length: "
                                                                + juce::String ((int) body.getSize() + 1 + random.nextInt (100000))
                                                                + "\r\n\r\n",
                                                            body));
        }

        case 3: // broken chunked encoding
        {
            static const char* chunks[] = { "ZZ\r\nabc\r\n0\r\n\r\n", "ffffffffffffffff\r\nab", "5\r\nabc",
                                            "-1\r\n\r\n", "3\r\nabcdef\r\n0\r\n\r\n" };
            return test::RelayResponse::rawBytes (toBytes (juce::String ("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
                                                           + chunks[random.nextInt (5)]));
        }

        case 4: // bigger than the reply limit, with or without a length
        {
            juce::MemoryBlock body ((size_t) (replyLimit + 1 + random.nextInt (replyLimit)));
            std::memset (body.getData(), random.nextInt (256), body.getSize());
            const auto head = random.nextBool() ? juce::String ("HTTP/1.1 200 OK\r\nContent-Length: " + juce::String ((int) body.getSize()) + "\r\n\r\n")
                                                : juce::String ("HTTP/1.1 502 Bad\r\nConnection: close\r\n\r\n");
            return test::RelayResponse::rawBytes (withHead (head, body));
        }

        case 5: // slow but steady; now and then slower than the reading deadline allows
        {
            const auto body = toBytes (R"({"choices":[{"message":{"content":"slow"}}],"nuvra_record":"s"})");
            const bool endless = index % 100 == 5;
            return test::RelayResponse::rawBytes (withHead ("HTTP/1.1 200 OK\r\nContent-Length: " + juce::String ((int) body.getSize()) + "\r\n\r\n", body),
                                                  endless ? 1 : 8 + random.nextInt (32), endless ? 8 : 1);
        }

        case 6: // the connection closes without a reply
            return test::RelayResponse::closeWithoutReply();

        case 7: // interim replies, odd header lines, a long header
            return test::RelayResponse::rawBytes (toBytes ("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 101 Switching\r\nUpgrade: x\r\n\r\n"
                                                           "HTTP/1.1 200 OK\r\n: empty name\r\nNo-Colon\r\nX-Long: "
                                                           + juce::String::repeatedString ("y", random.nextInt (20000)) + "\r\n\r\n{}"));

        case 8: // a valid error reply with damaged fields
        {
            const auto body = damagedAnswer (random);
            return test::RelayResponse::bytes (400 + random.nextInt (200), body, "application/json");
        }

        default: // now and then a stall after the head or before anything
            if (index % 500 == 9)
                return test::RelayResponse::rawBytes (toBytes ("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"choices\""))
                    .after (random.nextBool() ? 0 : 5000);

            return test::RelayResponse::answer ("fine");
    }
}

TEST (RelayClientFuzz, TenThousandHostileRepliesEndPromptlyWithinTheLimit)
{
    constexpr int cases = 10000;
    constexpr int workers = 128;
    constexpr int replyLimit = 16 * 1024;
    constexpr int timeoutMs = 3000; // short, yet long enough for a machine under heavy load

    test::TestRelay relay;
    relay.on ("/ai", [] (const test::RecordedRequest& request, int)
    {
        return hostileResponse (request.header ("X-Case").getIntValue(), replyLimit);
    });

    std::atomic<int> next { 0 }, opened { 0 }, answered { 0 }, oversized { 0 }, emptyTexts { 0 };
    std::atomic<double> slowest { 0 };

    const auto work = [&]
    {
        RelayTransport transport;

        for (int index; (index = next++) < cases;)
        {
            RelayRequest request;
            request.url = relay.baseUrl() + "/ai";
            request.headers = "Content-Type: application/json\r\nX-Case: " + juce::String (index) + "\r\n";
            request.body = toBytes ("{\"case\":" + juce::String (index) + "}");
            request.timeoutMs = timeoutMs;
            request.replyLimit = replyLimit;

            const auto start = juce::Time::getMillisecondCounterHiRes();
            const auto reply = transport.send (request);
            const auto took = juce::Time::getMillisecondCounterHiRes() - start;

            for (auto seen = slowest.load(); took > seen && ! slowest.compare_exchange_weak (seen, took);)
            {
            }

            if (reply.body.getSize() > (size_t) replyLimit || (reply.tooLarge && reply.body.getSize() != 0))
                ++oversized;

            if (! reply.opened)
                continue;

            ++opened;
            const auto text = reply.text();

            if (reply.status == 200)
            {
                if (readAnswerReply (text).answer.isNotEmpty())
                    ++answered;
            }
            else if (relayFailureText (reply.status, readErrorReply (text), {}).isEmpty())
            {
                ++emptyTexts;
            }
        }
    };

    std::vector<std::thread> threads;

    for (int i = 0; i < workers; ++i)
        threads.emplace_back (work);

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (oversized.load(), 0);
    EXPECT_EQ (emptyTexts.load(), 0);
    // Coverage: most exchanges reached the relay, many replies were read, some carried answers.
    EXPECT_GT ((int) relay.requests().size(), cases * 9 / 10);
    EXPECT_GT (opened.load(), cases / 3);
    EXPECT_GT (answered.load(), cases / 20);
    // Stalls end by the transfer time-out and the reading deadline, never by the test's patience.
    EXPECT_LT (slowest.load(), 4.0 * timeoutMs);
}

TEST (RelayClientFuzz, RepliesOverTheLimitAreRefusedNotKept)
{
    EXPECT_EQ (RelayRequest().replyLimit, (size_t) 16 * 1024 * 1024);

    test::TestRelay relay;
    constexpr size_t limit = 256 * 1024;
    juce::MemoryBlock huge (limit + 1, true);
    relay.on ("/ai", test::RelayResponse::bytes (200, huge, "application/json"));

    RelayTransport transport;
    RelayRequest request;
    request.url = relay.baseUrl() + "/ai";
    request.timeoutMs = 60000;
    request.replyLimit = limit;

    const auto reply = transport.send (request);
    EXPECT_TRUE (reply.opened);
    EXPECT_TRUE (reply.tooLarge);
    EXPECT_EQ (reply.body.getSize(), 0u);

    huge.setSize (limit);
    relay.on ("/ai", test::RelayResponse::bytes (200, huge, "application/json"));
    const auto atLimit = transport.send (request);
    EXPECT_FALSE (atLimit.tooLarge);
    EXPECT_EQ (atLimit.body.getSize(), huge.getSize());
}
} // namespace
} // namespace nuvra
