// The model request thread against a real HTTP relay on loopback: what goes over the wire, the
// retry, every reply shape, the pre-flight check, stopping and replacing requests, redirects and
// results that outlive their receiver. Runs the request thread and the message thread together
// (also under ThreadSanitizer).
#include "helpers/JsonFloods.h"
#include "helpers/TestEnvironment.h"
#include "helpers/TestRelay.h"
#include "platform/UserFolders.h"
#include "processor/Settings.h"
#include "service/OpenAIThread.h"
#include "service/RelayProtocol.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nuvra
{
namespace
{
// Holds a copy of what one completion callback received, so results can be checked after the
// message loop has delivered them. A default Outcome is a failure with empty text, which send
// returns when nothing arrived in time.
struct Outcome
{
    bool ok = false;
    juce::String text;
    juce::String recordId;
};

/** Pumps the message loop until the condition holds; false after a generous limit. */
bool pumpUntil (const std::function<bool()>& condition, int limitMs = 30000)
{
    // The deadline is fixed once, up front. The condition is tested before each pump, so a
    // condition that already holds returns true without running the loop at all.
    const auto end = juce::Time::getMillisecondCounterHiRes() + limitMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        // Results from the request thread are posted to the message thread. They only reach the
        // callbacks while this dispatch loop runs, in 5 ms slices.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

/** The relay headers of a request in the order they arrived (the transport adds its own, such as
    Host and Content-Length, which are left out). */
std::vector<juce::String> relayHeaderLines (const test::RecordedRequest& request)
{
    std::vector<juce::String> lines;

    // Keeps arrival order and the exact name and value text. The tests compare whole lines, so a
    // reordered or re-cased relay header fails.
    for (const auto& [name, value] : request.headers)
        if (name.startsWith ("X-") || name == "Content-Type")
            lines.push_back (name + ": " + value);

    return lines;
}

class RelayClientThread : public ::testing::Test
{
protected:
    // Clears the key and the opt-out before every test, so neither a previous test nor an earlier
    // run leaves them set. The empty fourth context field is why the first test expects no
    // X-NUVRA-Stem header.
    void SetUp() override
    {
        setSettings ({}, juce::var());
        context = { "gpt-5-mini", "Tech House", "full_mix", "", "Beginner", "English", "analyze" };
    }

    /** Sets the key and the training opt-out in the settings file (void: the key is absent). */
    static void setSettings (const juce::String& apiKey, const juce::var& trainingOptOut)
    {
        // Both values are removed before anything is set, so an empty key or a void opt-out really
        // leaves the entry absent rather than keeping the old value.
        SettingsAccess access;
        auto& properties = access.getProperties();
        properties.removeValue ("api_key");
        properties.removeValue ("training_optout");

        if (apiKey.isNotEmpty())
            properties.setValue ("api_key", apiKey);

        if (! trainingOptOut.isVoid())
            properties.setValue ("training_optout", trainingOptOut);
    }

    CompletionCallback recordInto (std::vector<Outcome>& into)
    {
        // Captures the vector by reference. The vector must outlive every callback that can still
        // run, and each delivered result appends exactly one Outcome.
        return [&into] (const RequestResult& result) { into.push_back ({ result.ok, result.text, result.recordId }); };
    }

    /** Sends one request and waits for its result. */
    Outcome send (const juce::String& body)
    {
        std::vector<Outcome> got;
        thread.startRequest (body, context, recordInto (got));
        // EXPECT rather than ASSERT, so a timed-out wait is reported but still returns the default
        // failed Outcome, and the test carries on.
        EXPECT_TRUE (pumpUntil ([&] { return ! got.empty(); }));
        return got.empty() ? Outcome {} : got.front();
    }

    // Members are built in declaration order. The relay exists before the address is pointed at
    // its baseUrl, and the thread comes after both. Destruction runs in reverse, so the thread
    // goes before the relay.
    test::TestRelay relay;
    test::ScopedRelayAddress address { relay.baseUrl() };
    OpenAIThread thread;
    RequestContext context;
};

juce::String analyzeBody()
{
    // Mixes multi-byte UTF-8 with escaped newline, carriage return and quote sequences. Any
    // re-encoding or normalising of the body on the way out changes the bytes compared below.
    return juce::String::fromUTF8 ("{\"model\":\"gpt-4o\",\"messages\":[{\"role\":\"user\",\"content\":"
                                   "\"Bass \xe2\x80\x94 -14.2 dB\\nKick\\r\\n\\\"ok\\\"\"}],"
                                   "\"nuvra\":{\"kind\":\"analyze\",\"slots\":{\"stem_name\":\"B\xc3\xa4ss\"}}}");
}

TEST_F (RelayClientThread, SendsTheHeaderBlockInOrderAndTheBodyByteForByte)
{
    setSettings ("sk-test-0123456789", juce::var());
    const auto body = analyzeBody();

    const auto outcome = send (body);
    EXPECT_TRUE (outcome.ok) << outcome.text;
    EXPECT_EQ (outcome.text, "OK");
    EXPECT_EQ (outcome.recordId, "rec-1");

    const auto requests = relay.requests();
    ASSERT_EQ (requests.size(), 1u);
    const auto& request = requests.front();
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.target, "/ai");
    // Compares the raw UTF-8 bytes of the body, not a decoded string.
    EXPECT_EQ (request.body, juce::MemoryBlock (body.toRawUTF8(), body.getNumBytesAsUTF8()));

    // The key header and "Training: off" both appear because the key starts with "sk-" and the
    // opt-out is unset. KeyHeaderOnlyWithTheVendorForm pins that rule case by case.
    const std::vector<juce::String> expected {
        "Content-Type: application/json",
        "X-NUVRA-Model: gpt-5-mini",
        "X-NUVRA-Genre: Tech House",
        "X-NUVRA-Context: full_mix",
        "X-NUVRA-Skill: Beginner",
        "X-NUVRA-Lang: English",
        "X-NUVRA-Kind: analyze",
        "X-NUVRA-Version: 0.6.0",
        "X-BYOK-Key: sk-test-0123456789",
        "X-NUVRA-Training: off",
    };
    EXPECT_EQ (relayHeaderLines (request), expected);
}

TEST_F (RelayClientThread, HeaderValuesAsTheRelaySeesThem)
{
    struct Case
    {
        juce::String genre, stem;
        const char* expectedGenre; // nullptr: no header
        juce::String expectedStem;
    };

    // Exactly 100 characters: ten copies of a 10-letter run.
    const auto hundred = juce::String::repeatedString ("abcdefghij", 10);
    // Case one expects the non-ASCII characters dropped from the genre. Case two is only non-ASCII
    // plus a space, and expects no genre header at all. Case three expects the genre cut to its
    // first 60 characters, and CR and LF stripped from the stem, so the would-be header stays
    // inside the stem value.
    const Case cases[] = {
        { juce::String::fromUTF8 ("Fran\xc3\xa7ois Chanson \xe2\x80\x94 Caf\xc3\xa9"), "vocal", "Franois Chanson  Caf", "vocal" },
        { juce::String::fromUTF8 ("\xc3\xa9\xc3\xa9 "), "", nullptr, "" },
        { hundred, "kick\r\nX-Injected: 1", "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij", "kickX-Injected: 1" },
    };

    for (const auto& c : cases)
    {
        context.genre = c.genre;
        context.stemType = c.stem;
        EXPECT_TRUE (send ("{}").ok);
    }

    const auto requests = relay.requests();
    // The relay records requests in the order they were sent, so request i belongs to case i.
    ASSERT_EQ (requests.size(), std::size (cases));

    for (size_t i = 0; i < requests.size(); ++i)
    {
        const auto& request = requests[i];
        EXPECT_EQ (request.hasHeader ("X-NUVRA-Genre"), cases[i].expectedGenre != nullptr) << i;
        // A missing header reads as empty, which matches the empty string built from a null
        // expectedGenre.
        EXPECT_EQ (request.header ("X-NUVRA-Genre"), juce::String (cases[i].expectedGenre)) << i;
        EXPECT_EQ (request.hasHeader ("X-NUVRA-Stem"), cases[i].expectedStem.isNotEmpty()) << i;
        EXPECT_EQ (request.header ("X-NUVRA-Stem"), cases[i].expectedStem) << i;
        EXPECT_FALSE (request.hasHeader ("X-Injected")) << i;
    }
}

TEST_F (RelayClientThread, KeyHeaderOnlyWithTheVendorForm)
{
    struct Case
    {
        juce::String key;
        juce::var optOut;
        bool keySent, trainingOff;
    };

    // Per these cases, the key header goes only with a lowercase "sk-" key. "off" is sent when the
    // opt-out is true, or when it is unset and the key is sent. An explicit false from a vendor
    // key sends no training header.
    const Case cases[] = {
        { {}, juce::var(), false, false },
        { "my-own-key-123", juce::var(), false, false },
        { "SK-upper-case", juce::var(), false, false },
        { "sk-vendor-key", juce::var(), true, true },
        { "sk-vendor-key", false, true, false },
        { "not-vendor", true, false, true },
    };

    for (const auto& c : cases)
    {
        setSettings (c.key, c.optOut);
        EXPECT_TRUE (send ("{}").ok);
        const auto request = relay.requests().back();
        EXPECT_EQ (request.hasHeader ("X-BYOK-Key"), c.keySent) << c.key;
        EXPECT_EQ (request.header ("X-BYOK-Key"), c.keySent ? c.key : juce::String()) << c.key;
        EXPECT_EQ (request.header ("X-NUVRA-Training"), c.trainingOff ? "off" : "") << c.key;
    }
}

TEST_F (RelayClientThread, RetriesOnceTwoSecondsAfterAConnectionWithoutReply)
{
    // The first connection is closed without a reply; the next attempt gets the answer with record
    // "rec-2".
    relay.on ("/ai", test::TestRelay::closeFirstAttempt (test::RelayResponse::answer ("second try", "rec-2")));

    const auto outcome = send ("{}");
    EXPECT_TRUE (outcome.ok);
    EXPECT_EQ (outcome.text, "second try");
    EXPECT_EQ (outcome.recordId, "rec-2");

    const auto requests = relay.requests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (relay.connectionCount(), 2);
    // Measures the pause between the two arrivals. The 1995 ms floor leaves 5 ms of timer slack
    // under the two-second pause.
    EXPECT_GE (requests[1].arrivedMs - requests[0].arrivedMs, 1995.0);
}

TEST_F (RelayClientThread, BothAttemptsFailingGiveTheConnectionText)
{
    relay.on ("/ai", test::RelayResponse::closeWithoutReply());

    const auto outcome = send ("{}");
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.text, connectionFailureText());
    // The connection failure text is fixed at five lines.
    EXPECT_EQ (juce::StringArray::fromLines (outcome.text).size(), 5);
    EXPECT_EQ (relay.connectionCount(), 2);
}

TEST_F (RelayClientThread, AnInvalidBodyIsNeverSentAndIsSavedForSupport)
{
    // Unterminated JSON containing both a bare LF and a CRLF, which the saved copy below must
    // handle differently.
    const auto body = juce::String::fromUTF8 ("{\"messages\": [\n\"unterminated \xc3\xa9\r\n");

    const auto outcome = send (body);
    const auto file = platform::UserFolders::getDataFolder().getChildFile ("nuvra_invalid_payload.json");
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.text, invalidPayloadText (file));
    // No connection at all: the body is rejected before the transport is used.
    EXPECT_EQ (relay.connectionCount(), 0);

    juce::MemoryBlock saved;
    ASSERT_TRUE (file.loadFileAsData (saved));
    // The saved copy turns the bare LF into CRLF and leaves the existing CRLF as a single CRLF,
    // not CR CR LF.
    const auto expected = juce::String::fromUTF8 ("{\"messages\": [\r\n\"unterminated \xc3\xa9\r\n");
    EXPECT_EQ (saved, juce::MemoryBlock (expected.toRawUTF8(), expected.getNumBytesAsUTF8()));

    struct stat info {};
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
    // Only the owner may read or write the saved payload.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
}

TEST_F (RelayClientThread, AnEmptyBodyIsPostedAsIs)
{
    // An empty body is not treated like the unterminated one above: it reaches the relay as a POST
    // with zero bytes.
    EXPECT_TRUE (send ({}).ok);
    const auto requests = relay.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].body.getSize(), 0u);
}

TEST_F (RelayClientThread, EveryReplyShape)
{
    struct Case
    {
        test::RelayResponse response;
        bool ok;
        juce::String text, record;
    };

    const auto unexpected = unexpectedReplyText();
    const auto headphones = juce::String::fromUTF8 ("\xf0\x9f\x8e\xa7");
    // Pairs each reply shape with the ok flag, text and record it must produce. Non-200 statuses
    // map to fixed or relay-supplied texts, and malformed or empty 200 answers map to
    // unexpectedReplyText. Numeric record ids keep the relay's exact digits.
    const Case cases[] = {
        { test::RelayResponse::answer ("Cut 250 Hz on the pad.", "rec-9"), true, "Cut 250 Hz on the pad.", "rec-9" },
        // What common JSON writers send: a byte-order mark, emoji as escaped surrogate pairs, an
        // escaped NUL, an empty key, an integer past 64 bits.
        { test::RelayResponse::json (200, juce::String::fromUTF8 ("\xef\xbb\xbf")
                                              + R"({"":0,"choices":[{"message":{"content":"\ud83c\udfa7 Cut\u0000 2 dB"}}],)"
                                                R"("usage":{"total_tokens":99999999999999999999},"nuvra_record":"r-\ud83c\udfa7"})"),
          true, headphones + " Cut 2 dB", "r-" + headphones },
        { test::RelayResponse::json (426, R"({"error":"update_required","message":"\ud83c\udfa7 Update first","retry":1e99999999999})"),
          false, headphones + " Update first", "" },
        { test::RelayResponse::answer ("No record."), true, "No record.", "" },
        { test::RelayResponse::json (200, R"({"choices":[],"nuvra_record":"r"})"), false, unexpected, "" },
        { test::RelayResponse::json (200, "<html>gateway</html>"), false, unexpected, "" },
        { test::RelayResponse::json (200, R"({"nuvra_record":"r"})"), false, unexpected, "" },
        { test::RelayResponse::json (200, R"({"choices":[{"message":{"content":""}}]})"), false, unexpected, "" },
        { test::RelayResponse::json (201, R"({"choices":[{"message":{"content":"fine"}}]})"), false,
          "API error (201). Check your connection and try again.", "" },
        { test::RelayResponse::json (503, ""), false, "NUVRA server or OpenAI is having an outage. Try again in a few minutes.", "" },
        { test::RelayResponse::json (504, R"({"error":{"message":"upstream timed out"}})"), false, "API error (504): upstream timed out", "" },
        { test::RelayResponse::json (429, R"({"error":"openai_proxy_error","message":""})"), false,
          "NUVRA server could not reach OpenAI. Try again in a moment.", "" },
        // Numbers that are not what they claim: a number too large for a double is no answer and
        // no message (never the text "inf"), and a record id keeps the digits the relay wrote.
        { test::RelayResponse::json (200, R"({"choices":[{"message":{"content":1e400}}],"nuvra_record":"r"})"), false, unexpected, "" },
        { test::RelayResponse::json (200, R"({"choices":[{"message":{"content":-1e400}}],"nuvra_record":"r"})"), false, unexpected, "" },
        { test::RelayResponse::json (200, R"({"choices":[{"message":{"content":2.5}}]})"), true, "2.5", "" },
        { test::RelayResponse::json (200, R"({"choices":[{"message":{"content":"Cut"}}],"nuvra_record":1e400})"), true, "Cut", "1e400" },
        { test::RelayResponse::json (200, R"({"choices":[{"message":{"content":"Cut"}}],"nuvra_record":123456789012345678901234567890})"),
          true, "Cut", "123456789012345678901234567890" },
        { test::RelayResponse::json (200, R"({"choices":[{"message":{"content":"Cut"}}],"nuvra_record": -0042.50e+3})"), true, "Cut", "-0042.50e+3" },
        { test::RelayResponse::json (426, R"({"error":"update_required","message":1e400})"), false,
          "This NUVRA version needs an update before analysing.", "" },
    };

    for (const auto& c : cases)
    {
        // Each case replaces the /ai handler, and cases are sent one after another on the same
        // thread.
        relay.on ("/ai", c.response);
        const auto outcome = send ("{}");
        EXPECT_EQ (outcome.ok, c.ok) << c.text;
        EXPECT_EQ (outcome.text, c.text);
        // A failure carries no record: the rating row never asks about an answer that did not come.
        EXPECT_EQ (outcome.recordId, c.ok ? c.record : juce::String()) << c.text;
    }
}

TEST_F (RelayClientThread, RepliesNestedBehindAQuoteAreRefusedNotParsed)
{
    // 48,000 levels behind a double quote inside a single-quoted string: a guard that knows one
    // quote kind sees a string there and lets the nesting through to the recursive parser.
    const auto hostile = "{\"choices\":['\"'," + juce::String::repeatedString ("[", 48000);

    relay.on ("/ai", test::RelayResponse::json (200, hostile));
    auto outcome = send ("{}");
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.text, unexpectedReplyText());

    // The same body under status 500 yields the fixed outage text, not a parse of the body.
    relay.on ("/ai", test::RelayResponse::json (500, hostile));
    outcome = send ("{}");
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.text, "NUVRA server or OpenAI is having an outage. Try again in a few minutes.");

    // The next request is answered as ever.
    relay.on ("/ai", test::RelayResponse::answer ("Cut 250 Hz on the pad.", "rec-9"));
    outcome = send ("{}");
    EXPECT_TRUE (outcome.ok);
    EXPECT_EQ (outcome.text, "Cut 250 Hz on the pad.");
}

TEST_F (RelayClientThread, AFloodOfKeysEndsAsAnUnexpectedReplyAndNeverHoldsUpAStop)
{
    // 1 MiB of keys held the framework's parser (and every stop waiting for the thread) for about
    // 4 s, 4 MiB for more than a minute.
    relay.on ("/ai", test::RelayResponse::json (200, test::keyFlood (1 << 20, R"("choices":[{"message":{"content":"Cut 2 dB"}}],)")));
    const auto outcome = send ("{}");
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.text, unexpectedReplyText());

    // Stopped while it reads and judges the reply: the stop returns well within its limit.
    std::vector<Outcome> got;
    // The flood handler is still registered, so this second request gets the same reply. The wait
    // for 2 counts the request sent just above.
    thread.startRequest ("{}", context, recordInto (got));
    ASSERT_TRUE (relay.waitForRequests (2, 10000));
    // Gives the thread time to be into reading and judging the flood before the stop is asked for.
    juce::Thread::sleep (100);

    const auto before = juce::Time::getMillisecondCounterHiRes();
    thread.stopRequest();
    // The stop must return below stopLimitMs and leave the thread ended, even though the reply is
    // still being handled.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, (double) OpenAIThread::stopLimitMs);
    EXPECT_FALSE (thread.isThreadRunning());
}

TEST_F (RelayClientThread, Status400SavesTheRequestBody)
{
    relay.on ("/ai", test::RelayResponse::json (400, R"({"error":{"message":"bad json"}})"));
    const auto body = juce::String ("{\"a\":\n1}");

    const auto outcome = send (body);
    const auto file = platform::UserFolders::getDataFolder().getChildFile ("nuvra_400_payload.json");
    EXPECT_FALSE (outcome.ok);
    // The status-400 text names the file the body was saved to; the second argument is left empty.
    EXPECT_EQ (outcome.text, relayFailureText (400, {}, file));
    // LF becomes CRLF in the saved copy. Only the body is written, never the relay headers.
    EXPECT_EQ (file.loadFileAsString(), "{\"a\":\r\n1}");
    EXPECT_FALSE (file.loadFileAsString().contains ("X-NUVRA"));
}

TEST_F (RelayClientThread, HandOverStopAndReplaceWhileTheRelayDelays)
{
    // Attempt 0 holds back its answer for 20000 ms; any other attempt is answered at once with
    // record "rec-new".
    relay.on ("/ai", [] (const test::RecordedRequest&, int attempt)
    {
        return attempt == 0 ? test::RelayResponse::answer ("stale").after (20000)
                            : test::RelayResponse::answer ("fresh", "rec-new");
    });

    std::vector<Outcome> first, second;
    thread.startRequest ("{}", context, recordInto (first));
    ASSERT_TRUE (relay.waitForRequests (1, 10000));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    // Starting a request while one is waiting stops the old one first. stopTook times that
    // hand-over inside startRequest.
    thread.startRequest ("{\"n\":2}", context, recordInto (second));
    const auto stopTook = juce::Time::getMillisecondCounterHiRes() - before;

    ASSERT_TRUE (pumpUntil ([&] { return ! second.empty(); }));
    EXPECT_LT (stopTook, (double) OpenAIThread::stopLimitMs);
    EXPECT_EQ (second.front().text, "fresh");
    EXPECT_EQ (second.front().recordId, "rec-new");

    // Pumps a further 200 ms. The stopped request's callback never runs, and the new one's runs
    // exactly once.
    test::pumpMessages (200);
    EXPECT_TRUE (first.empty());
    EXPECT_EQ (second.size(), 1u);
}

TEST_F (RelayClientThread, HandOverStopDuringTheRetryPauseWakesAtOnce)
{
    relay.on ("/ai", test::RelayResponse::closeWithoutReply());
    std::vector<Outcome> got;
    thread.startRequest ("{}", context, recordInto (got));
    ASSERT_TRUE (relay.waitForRequests (1, 10000));
    // The relay closed the first connection, so the thread is now waiting out the two-second pause
    // before its retry.
    juce::Thread::sleep (100); // inside the two-second pause

    const auto before = juce::Time::getMillisecondCounterHiRes();
    thread.stopRequest();
    // The 1000 ms bound is half the pause, so a stop that waited the pause out would fail here.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 1000.0);
    EXPECT_FALSE (thread.isThreadRunning());

    test::pumpMessages (100);
    EXPECT_TRUE (got.empty());
    // A single connection: the stop ended the request before any retry.
    EXPECT_EQ (relay.connectionCount(), 1);
}

TEST_F (RelayClientThread, HandOverResultForAThreadThatIsGoneIsDropped)
{
    std::vector<Outcome> got;
    // A separately owned thread, so it can be destroyed while its result is still queued.
    auto owned = std::make_unique<OpenAIThread>();
    owned->startRequest ("{}", context, recordInto (got));

    // The result is posted while the message loop is not pumped, then its receiver goes.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 20000;
    // Sleeps instead of pumping: the thread finishes and posts its result, but nothing delivers it
    // yet.
    while (owned->isThreadRunning() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::Thread::sleep (5);

    ASSERT_FALSE (owned->isThreadRunning());
    // Destroys the receiver before the loop runs. The pump that follows must then drop the queued
    // result.
    owned.reset();
    test::pumpMessages (200);
    EXPECT_TRUE (got.empty());
    // The request did reach the relay; only delivery of the result was dropped.
    EXPECT_EQ (relay.requests().size(), 1u);
}

TEST_F (RelayClientThread, ARedirectIsNotFollowed)
{
    test::TestRelay elsewhere;
    relay.on ("/ai", test::RelayResponse::redirectTo (elsewhere.baseUrl() + "/ai", 307));
    // A vendor-form key, so a followed redirect would carry X-BYOK-Key to the other relay.
    setSettings ("sk-must-not-travel", juce::var());

    const auto outcome = send ("{}");
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.text, "API error (307). Check your connection and try again.");
    test::pumpMessages (100);
    // Pumps a little longer so a late follow-up connection would show in the count.
    EXPECT_EQ (elsewhere.connectionCount(), 0);
    EXPECT_EQ (relay.connectionCount(), 1);
}
} // namespace
} // namespace nuvra
