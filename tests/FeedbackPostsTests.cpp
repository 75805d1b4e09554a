// Ratings, bug reports and the consent record from the chat panel to the relay's "/rate" over real
// HTTP on loopback: the exact bodies (hostile record ids and descriptions included), the rating
// row and its one thank-you note, the card's outcome for every reply, the diagnostics object and
// the consent key written only when the relay kept the record. The posts run on background threads
// that meet the message thread (also under ThreadSanitizer).
#include "helpers/ServiceTestKit.h"

#include "reader/ReaderSharedBlock.h"
#include "service/Diagnostics.h"
#include "service/FeedbackPosts.h"
#include "service/RelayProtocol.h"

#include <gtest/gtest.h>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
const juce::String thanks = "Thanks! Ratings teach NUVRA what good advice looks like. Follow-up questions help even more: "
                            "ask 'why', 'how do I hear that', or 'walk me through it' any time.";

using FeedbackPosts = ServicePanelFixture;

TEST_F (FeedbackPosts, RatingBodiesStayValidJsonForAnyRecordId)
{
    struct Case
    {
        juce::String recordId;
        bool up;
        // recordSent is the id as it reads back after JSON parsing. It differs from recordId only
        // where quotes were stripped.
        juce::String body, recordSent;
    };

    const Case cases[] = {
        { "rec-1", true, R"({"record":"rec-1","rating":"up"})", "rec-1" },
        { "\"rec\"-2", false, R"({"record":"rec-2","rating":"down"})", "rec-2" },
        { "a\\\"}],\"rating\":\"up", false, R"({"record":"a\\}],rating:up","rating":"down"})", "a\\}],rating:up" },
        { "tab\there\nline", true, R"({"record":"tab\there\nline","rating":"up"})", "tab\there\nline" },
        { juce::String ("esc") + juce::String::charToString (0x1b) + "\\", true, R"({"record":"esc\u001B\\","rating":"up"})",
          juce::String ("esc") + juce::String::charToString (0x1b) + "\\" },
    };

    // Running count of /rate posts so far. The relay keeps every request across the loop, so each
    // case waits for one more than the last.
    size_t posts = 0;

    for (const auto& c : cases)
    {
        panel->getSession().setPendingRecord (c.recordId);
        // Setting a pending record is what shows the rating row, so the click below is only
        // meaningful once this holds.
        ASSERT_TRUE (panel->getControls().yes.isVisible());

        (c.up ? panel->getControls().yes : panel->getControls().no).onClick();
        EXPECT_FALSE (panel->getControls().yes.isVisible()) << "the row hides at once";
        // Rating consumes the pending record, so the same record cannot be rated twice.
        EXPECT_TRUE (panel->getSession().getPendingRecord().isEmpty());

        // The post runs on a background thread, so the test blocks until the relay has counted it
        // rather than reading requests straight away.
        ASSERT_TRUE (waitForRequestsTo ("/rate", ++posts));
        const auto request = requestsTo ("/rate").back();
        EXPECT_EQ (request.method, "POST");
        EXPECT_EQ (request.bodyText(), c.body) << c.recordId;
        EXPECT_EQ (request.header ("Content-Type"), "application/json");
        EXPECT_EQ (request.header ("X-NUVRA-Version"), "0.6.0");

        const auto parsed = parseJsonText (request.bodyText());
        ASSERT_TRUE (parsed.isObject()) << request.bodyText();
        EXPECT_EQ (parsed["record"].toString(), c.recordSent);
        EXPECT_EQ (parsed["rating"].toString(), c.up ? "up" : "down");
    }
}

// With no pending record, a rating sends nothing and says nothing. With records, each rating posts
// once, but a panel adds the thank-you note only after its first rating. The third rateAdvice
// finds rec-2 already consumed and does nothing.
TEST_F (FeedbackPosts, TwoRatingsMakeTwoPostsAndOneThankYou)
{
    const auto before = messageTexts();
    panel->getSession().rateAdvice (true);
    // Runs whatever the call queued for the message thread, so a late message would show up in the
    // comparison.
    runPostedMessages();
    EXPECT_EQ (messageTexts(), before) << "no record, nothing sent or said";

    panel->getSession().setPendingRecord ("rec-1");
    panel->getSession().rateAdvice (true);
    panel->getSession().setPendingRecord ("rec-2");
    panel->getSession().rateAdvice (false);
    panel->getSession().rateAdvice (false); // the row is gone: nothing more

    ASSERT_TRUE (waitForRequestsTo ("/rate", 2));
    // Keeps pumping for 200 ms after both posts arrived. This gives a stray third post or a second
    // thank-you time to appear before the counts are checked.
    pumpMessages (200);
    EXPECT_EQ (requestsTo ("/rate").size(), 2u);
    auto expected = before;
    expected.add (thanks);
    EXPECT_EQ (messageTexts(), expected);

    // A new panel (a new editor) thanks once again.
    openPanel();
    panel->getSession().setPendingRecord ("rec-3");
    panel->getSession().rateAdvice (true);
    // Only presence is checked, since the new panel's message list may hold other text.
    EXPECT_TRUE (messageTexts().contains (thanks));
}

TEST_F (FeedbackPosts, BugReportCarriesTheEscapedTextAndTheSixteenDiagnostics)
{
    const auto description = juce::String ("It said \"clipping\" at C:\\mix\\song.wav\tthen\r\nstopped ")
                             + juce::String::charToString (0x1b) + "[31m";
    panel->getSession().submitBugReport (description);

    // The card's outcome reaches bugReportStates through the message thread, hence the pump rather
    // than a plain wait.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! bugReportStates.empty(); }));
    // State 2 is the outcome the card shows when the relay reports the record stored, as the case
    // table in BugReportFailsUnlessTheRelayKeptIt pins down.
    EXPECT_EQ (bugReportStates, std::vector<int> { 2 });

    const auto requests = requestsTo ("/rate");
    ASSERT_EQ (requests.size(), 1u);
    const auto body = requests[0].bodyText();
    const juce::String expectedStart = R"({"type":"bug","description":"It said \"clipping\" at C:\\mix\\song.wav\tthen\nstopped \u001B[31m","diagnostics":{)";
    EXPECT_TRUE (body.startsWith (expectedStart)) << body;
    EXPECT_TRUE (body.endsWith ("}}"));
    EXPECT_FALSE (body.containsAnyOf ("\r\n\t")) << "one line without raw control characters";

    const auto parsed = parseJsonText (body);
    ASSERT_TRUE (parsed.isObject()) << body;
    // The parsed text equals the original minus its carriage return, proving the escaping loses
    // nothing else.
    EXPECT_EQ (parsed["description"].toString(), description.removeCharacters ("\r"));

    const auto diagnostics = parsed["diagnostics"];
    // getDynamicObject gives null unless diagnostics parsed as a JSON object.
    auto* object = diagnostics.getDynamicObject();
    ASSERT_NE (object, nullptr);

    const juce::StringArray expectedKeys { "plugin_version", "shm_schema", "juce_version", "os", "arch", "cpu",
                                           "cpu_cores", "ram_mb", "daw", "sample_rate", "buffer_size",
                                           "active_readers", "skill", "language", "ai_model", "font_scale" };
    juce::StringArray keys;

    for (const auto& property : object->getProperties())
        keys.add (property.name.toString());

    // StringArray equality compares order, so the properties must be written in exactly this
    // sequence.
    EXPECT_EQ (keys, expectedKeys);
    EXPECT_EQ (diagnostics["plugin_version"].toString(), "0.6.0");
    EXPECT_EQ ((int) diagnostics["shm_schema"], readerSchemaVersion);
    EXPECT_EQ (diagnostics["juce_version"].toString(), juce::SystemStats::getJUCEVersion());
    EXPECT_EQ (diagnostics["os"].toString(), juce::SystemStats::getOperatingSystemName());
    EXPECT_EQ ((int) diagnostics["cpu_cores"], juce::SystemStats::getNumCpus());
    EXPECT_GT ((int) diagnostics["ram_mb"], 1);
    EXPECT_EQ ((int) diagnostics["active_readers"], 0) << "no Reader, and audio never started";
    EXPECT_EQ (diagnostics["skill"].toString(), "Beginner");
    EXPECT_EQ (diagnostics["language"].toString(), "English");
    EXPECT_EQ (diagnostics["ai_model"].toString(), "gpt-5-mini");
    EXPECT_DOUBLE_EQ ((double) diagnostics["font_scale"], 1.0);
#if defined(__x86_64__)
    EXPECT_EQ (diagnostics["arch"].toString(), "x64");
#endif
}

// The outcome depends on the reply body alone. A body that parses to an object with stored true
// gives state 2 even under status 500. Anything else (stored false, a missing member, non-JSON
// text, an array, or a dropped connection) gives 3.
TEST_F (FeedbackPosts, BugReportFailsUnlessTheRelayKeptIt)
{
    struct Case
    {
        const char* name;
        RelayResponse reply;
        int state;
    };

    const Case cases[] = {
        { "stored", RelayResponse::json (200, R"({"stored":true})"), 2 },
        { "status not looked at", RelayResponse::json (500, R"({"stored":true})"), 2 },
        { "stored false", RelayResponse::json (200, R"({"stored":false})"), 3 },
        { "no stored member", RelayResponse::json (200, R"({"ok":true})"), 3 },
        { "not JSON", RelayResponse::json (200, "stored: true"), 3 },
        { "an array", RelayResponse::json (200, R"([{"stored":true}])"), 3 },
        { "no reply", RelayResponse::closeWithoutReply(), 3 },
    };

    for (const auto& c : cases)
    {
        relay.on ("/rate", c.reply);
        // Cleared so each case sees only its own single result.
        bugReportStates.clear();
        panel->getSession().submitBugReport ("x");
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! bugReportStates.empty(); })) << c.name;
        EXPECT_EQ (bugReportStates, std::vector<int> { c.state }) << c.name;
    }
}

// The reply is held for 400 ms, so the panel is destroyed while the post is in flight. The request
// still goes out with its full body, but no outcome reaches bugReportStates afterwards.
TEST_F (FeedbackPosts, ABugReportOutlivesItsPanelButItsResultIsDropped)
{
    relay.on ("/rate", RelayResponse::json (200, R"({"stored":true})").after (400));
    panel->getSession().submitBugReport ("closing the editor now");
    panel.reset();

    ASSERT_TRUE (waitForRequestsTo ("/rate", 1));
    // 800 ms exceeds the 400 ms delay, so any result would have arrived by the check below.
    pumpMessages (800);
    EXPECT_TRUE (bugReportStates.empty());
    EXPECT_EQ (requestsTo ("/rate")[0].bodyText().upToFirstOccurrenceOf (",\"diagnostics\"", false, false),
               R"({"type":"bug","description":"closing the editor now")");
}

// The consent post is sent the same way whatever the reply, but the synced key becomes "1" only
// after stored true. The failing replies come first, so a "1" can only come from the last one.
TEST_F (FeedbackPosts, ConsentIsMarkedSyncedOnlyWhenStored)
{
    const auto synced = [] { return loadSetting ("training_consent_synced_v4"); };

    for (const auto* reply : { R"({"stored":false})", "<html>", R"({"stored":true})" })
    {
        relay.on ("/rate", RelayResponse::json (200, reply));
        const auto before = requestsTo ("/rate").size();
        panel->getSession().syncTrainingConsent();
        ASSERT_TRUE (waitForRequestsTo ("/rate", before + 1));
        pumpMessages (300);
        // Runs callbacks left queued after the pump, so the setting check sees their effect.
        runPostedMessages();
        EXPECT_EQ (requestsTo ("/rate").back().bodyText(), R"({"type":"consent","version":"v4"})");
        // Only the third reply contains "true", so it alone expects "1"; the others expect an
        // empty setting.
        EXPECT_EQ (synced(), juce::String (juce::String (reply).contains ("true") ? "1" : "")) << reply;
    }
}

// The panel is dropped before the delayed reply arrives, yet the key still becomes "1". The
// consent write therefore does not depend on the panel.
TEST_F (FeedbackPosts, TheConsentKeyIsWrittenEvenAfterThePanelIsGone)
{
    relay.on ("/rate", RelayResponse::json (200, R"({"stored":true})").after (300));
    panel->getSession().syncTrainingConsent();
    panel.reset();

    ASSERT_TRUE (pumpMessagesUntil ([] { return loadSetting ("training_consent_synced_v4") == "1"; }));
}

// Only a trailing "/ai" segment is swapped for "/rate", keeping everything before it. An address
// ending otherwise, like ".../aid", comes back unchanged.
TEST (FeedbackAddress, TheRateAddressReplacesTheTrailingAi)
{
    EXPECT_EQ (nuvra::FeedbackPosts::feedbackUrlFor ("https://relay.example.com/ai"), "https://relay.example.com/rate");
    EXPECT_EQ (nuvra::FeedbackPosts::feedbackUrlFor ("https://relay.example.com/v2/ai"), "https://relay.example.com/v2/rate");
    EXPECT_EQ (nuvra::FeedbackPosts::feedbackUrlFor ("https://relay.example.com/aid"), "https://relay.example.com/aid");
}

// NaN and infinity have no JSON form, so the builder writes them as 0 and the whole object still
// parses.
TEST (Diagnostics, NumbersThatJsonCannotHoldAreWrittenAsZero)
{
    DiagnosticsInputs inputs;
    inputs.sampleRate = std::numeric_limits<double>::quiet_NaN();
    inputs.fontScale = std::numeric_limits<double>::infinity();
    const auto parsed = parseJsonText (buildDiagnosticsJson (inputs));
    ASSERT_TRUE (parsed.isObject());
    EXPECT_EQ ((double) parsed["sample_rate"], 0.0);
    EXPECT_EQ ((double) parsed["font_scale"], 0.0);
}
} // namespace
