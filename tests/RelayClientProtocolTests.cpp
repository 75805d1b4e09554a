// The relay protocol without a network: header values, the header block, the relay address rules,
// reading answers and the whole error mapping, and the support-file format.
#include "platform/UserFolders.h"
#include "service/RelayAddress.h"
#include "service/RelayProtocol.h"
#include "service/SupportFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nuvra
{
namespace
{
const auto umlautMessage = juce::String::fromUTF8 ("Zu viele Anfragen f\xc3\xbcr dieses Modell \xe2\x80\x94 ");

// The last case shows the order of steps: the 71 characters are cut to 60 first (ten spaces plus
// fifty b) and trimmed after, giving fifty b; trimming first would have kept "cdefg". Characters
// outside printable ASCII, including tab, DEL, CR and LF, are dropped rather than replaced.
TEST (RelayHeaderValue, KeepsPrintableAsciiCutsToSixtyAndTrims)
{
    struct Case { juce::String in, out; };
    const Case cases[] = {
        { juce::String::fromUTF8 ("Dr\xc3\xb8m & B\xc3\xa1ss"), "Drm & Bss" },
        { "  Tech House  ", "Tech House" },
        { "line\r\nX-Evil: 1", "lineX-Evil: 1" },
        { juce::String ("tab\there") + juce::String::charToString (0x7f), "tabhere" },
        { juce::String::fromUTF8 ("\xc3\xa9\xc3\xa9\xc3\xa9"), "" },
        { juce::String::repeatedString ("a", 100), juce::String::repeatedString ("a", 60) },
        { juce::String::repeatedString (" ", 10) + juce::String::repeatedString ("b", 55) + "cdefgh", juce::String::repeatedString ("b", 50) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sanitizeHeaderValue (c.in), c.out) << c.in;
}

// Unlike sanitizeHeaderValue, a 163-character key keeps its full length; only CR and LF go, so the
// value stays on one header line. The vendor key form is a case-sensitive "sk-" prefix at the very
// start.
TEST (RelayHeaderValue, WholeValuesLoseControlsButAreNeverCut)
{
    const auto key = "sk-" + juce::String::repeatedString ("k", 160);
    EXPECT_EQ (cleanWholeHeaderValue (key + "\r\nX-Injected: yes\n"), key + "X-Injected: yes");
    EXPECT_EQ (cleanWholeHeaderValue ("gpt-5-mini\n"), "gpt-5-mini");
    EXPECT_TRUE (hasVendorKeyForm ("sk-abc"));
    EXPECT_FALSE (hasVendorKeyForm ("SK-abc"));
    EXPECT_FALSE (hasVendorKeyForm ("xsk-abc"));
    EXPECT_FALSE (hasVendorKeyForm ({}));
}

TEST (RelayHeaderBlock, OrderAndOmissions)
{
    // The empty fourth field has no header line of its own, and the non-ASCII dash is dropped from
    // the genre, leaving two spaces.
    RequestContext context { "gpt-5-mini", juce::String::fromUTF8 ("Synthwave \xe2\x80\x94 Retro"), "full_mix",
                             "", "Expert", "Deutsch", "analyze" };

    // Headers appear in this fixed order, with the version line always present.
    EXPECT_EQ (buildRelayHeaderBlock (context, "sk-secret", true),
               "Content-Type: application/json\r\n"
               "X-NUVRA-Model: gpt-5-mini\r\n"
               "X-NUVRA-Genre: Synthwave  Retro\r\n"
               "X-NUVRA-Context: full_mix\r\n"
               "X-NUVRA-Skill: Expert\r\n"
               "X-NUVRA-Lang: Deutsch\r\n"
               "X-NUVRA-Kind: analyze\r\n"
               "X-NUVRA-Version: 0.6.0\r\n"
               "X-BYOK-Key: sk-secret\r\n"
               "X-NUVRA-Training: off\r\n");

    // With an empty context, a key without the vendor form and training false, only Content-Type
    // and Version remain.
    EXPECT_EQ (buildRelayHeaderBlock ({}, "not-a-vendor-key", false),
               "Content-Type: application/json\r\nX-NUVRA-Version: 0.6.0\r\n");
}

// With no stored "training_optout", the opt-out defaults to true only for vendor-form keys; a
// stored value wins over the key form either way.
TEST (RelayHeaderBlock, TrainingDefaultFollowsTheKeyForm)
{
    juce::PropertySet settings;
    EXPECT_TRUE (trainingOptedOut (settings, "sk-abc"));
    EXPECT_FALSE (trainingOptedOut (settings, "abc"));
    EXPECT_FALSE (trainingOptedOut (settings, {}));

    settings.setValue ("training_optout", false);
    EXPECT_FALSE (trainingOptedOut (settings, "sk-abc"));
    settings.setValue ("training_optout", true);
    EXPECT_TRUE (trainingOptedOut (settings, {}));
}

TEST (RelayAddressRules, OverrideOnlyForHttpsOrLoopbackHttp)
{
    const juce::String builtIn ("https://relay.nuvra.invalid");
    struct Case { juce::String override, chosen; };
    const Case cases[] = {
        { "", builtIn },
        { "https://relay.example.com", "https://relay.example.com" },
        { "https://relay.example.com:8443/v2/", "https://relay.example.com:8443/v2" },
        { "http://127.0.0.1:5000", "http://127.0.0.1:5000" },
        { "http://localhost:8080/", "http://localhost:8080" },
        { "http://[::1]:9000", "http://[::1]:9000" },
        { "http://relay.example.com", builtIn },
        { "http://10.0.0.5:8080", builtIn },
        { "http://127.0.0.1.evil.example", builtIn },
        { "http://127.0.0.1@evil.example", builtIn },
        { "http://localhost.evil.example", builtIn },
        { "ftp://127.0.0.1", builtIn },
        { "https://relay.example.com/ai?x=1", builtIn },
        { "https://relay.example.com\r\nX: 1", builtIn },
        { "https://", builtIn },
        { "http://127.0.0.1:99999", builtIn },
    };

    for (const auto& c : cases)
        EXPECT_EQ (chooseRelayBase (c.override, builtIn), c.chosen) << c.override;
}

// relayEndpointUrl reads NUVRA_RELAY_URL on each call and appends "/ai". The variable is
// process-wide, so it is unset before the built-in value is taken and before later tests run.
TEST (RelayAddressRules, EndpointRefusesAPlainHttpRemoteOverride)
{
    setenv ("NUVRA_RELAY_URL", "http://relay.example.com", 1);
    const auto refused = relayEndpointUrl();
    setenv ("NUVRA_RELAY_URL", "http://127.0.0.1:4242", 1);
    const auto loopback = relayEndpointUrl();
    unsetenv ("NUVRA_RELAY_URL");
    const auto builtIn = relayEndpointUrl();

    EXPECT_EQ (refused, builtIn);
    EXPECT_TRUE (builtIn.startsWith ("https://")) << builtIn;
    EXPECT_TRUE (builtIn.endsWith ("/ai"));
    EXPECT_EQ (loopback, "http://127.0.0.1:4242/ai");
}

// Only a choices array yields an answer, and only from a string content; null, missing or empty
// content give "". The record id is read independently of the answer. A numeric id is rendered in
// full digits, here beyond 32 bits. Deep nesting must end as empty rather than crash.
TEST (RelayAnswerReply, EveryShapeOfAStatus200Reply)
{
    struct Case { juce::String reply, answer, record; };
    const Case cases[] = {
        { R"({"choices":[{"message":{"content":"Cut 300 Hz."}}],"nuvra_record":"r-77"})", "Cut 300 Hz.", "r-77" },
        { R"({"choices":[{"message":{"content":"Hi"}}],"nuvra_record":12345678901})", "Hi", "12345678901" },
        { R"({"choices":[{"message":{"content":"Hi"}}]})", "Hi", "" },
        { R"({"choices":[],"nuvra_record":"r"})", "", "r" },
        { R"({"choices":{"message":{"content":"Hi"}}})", "", "" },
        { R"({"choices":[{"message":{"content":""}}]})", "", "" },
        { R"({"choices":[{"message":{}}]})", "", "" },
        { R"({"choices":[{"message":{"content":null}}]})", "", "" },
        { "not json at all", "", "" },
        { "", "", "" },
        { juce::String::repeatedString ("[", 100000), "", "" },
    };

    for (const auto& c : cases)
    {
        const auto read = readAnswerReply (c.reply);
        EXPECT_EQ (read.answer, c.answer) << c.reply.substring (0, 80);
        EXPECT_EQ (read.recordId, c.record) << c.reply.substring (0, 80);
    }
}

// The saved path appears in the text only for status 400 without an error code. An error object
// instead of a string leaves the code empty. The loop also checks that needsPayloadCopy is true in
// exactly that case.
TEST (RelayErrorMapping, EveryRow)
{
    const juce::File saved ("/tmp/nuvra-home/nuvra_400_payload.json");
    const auto longMessage = juce::String::repeatedString (umlautMessage, 10); // well over 160 characters, non-ASCII
    const auto messageJson = juce::JSON::toString (longMessage);

    struct Case { int status; juce::String reply, text; };
    // Known codes are matched case-sensitively (UPDATE_REQUIRED falls through to the generic
    // server error). An unknown code gives the server-error text at any status, even 200. Without
    // a code, 401, 429 and 500 to 503 give fixed texts whatever the body. Other statuses give the
    // generic API error, with the nested message cut to 120 characters.
    const Case cases[] = {
        { 426, R"({"error":"update_required","message":"Please update to 0.7."})", "Please update to 0.7." },
        { 426, R"({"error":"update_required"})", "This NUVRA version needs an update before analysing." },
        { 403, R"({"error":"model_not_allowed","message":"x"})", "AI model misconfigured. Please report this to support." },
        { 500, R"({"error":"server_misconfigured"})", "NUVRA server config error. Please contact support." },
        { 400, R"({"error":"streaming_not_supported"})", "AI streaming not supported by the NUVRA proxy." },
        { 502, R"({"error":"openai_proxy_error","message":)" + messageJson + "}",
          "NUVRA server could not reach OpenAI. Try again in a moment.\n(" + longMessage.substring (0, 160) + ")" },
        { 502, R"({"error":"openai_proxy_error","message":""})", "NUVRA server could not reach OpenAI. Try again in a moment." },
        { 200, R"({"error":"Quota_Exceeded","message":)" + messageJson + "}",
          "NUVRA server error: Quota_Exceeded (" + longMessage.substring (0, 160) + ")" },
        { 500, R"({"error":"UPDATE_REQUIRED"})", "NUVRA server error: UPDATE_REQUIRED" },
        { 0, "", "Connection timed out. Check your internet connection and try again." },
        { 400, R"({"error":{"message":"bad"}})",
          "API error (400): malformed JSON rejected by OpenAI.\nDebug payload saved to:\n" + saved.getFullPathName()
              + "\nPlease send that file to support so we can fix the root cause." },
        { 401, "", "NUVRA server-side OpenAI key is misconfigured. Contact NUVRA support." },
        { 429, "<html>busy</html>", "Rate limit reached - you've sent too many requests. Wait a moment and try again." },
        { 500, "", "NUVRA server or OpenAI is having an outage. Try again in a few minutes." },
        { 502, "", "NUVRA server or OpenAI is having an outage. Try again in a few minutes." },
        { 503, "{}", "NUVRA server or OpenAI is having an outage. Try again in a few minutes." },
        { 504, "", "API error (504). Check your connection and try again." },
        { 504, R"({"error":{"message":)" + messageJson + "}}", "API error (504): " + longMessage.substring (0, 120) },
        { 201, R"({"choices":[{"message":{"content":"fine"}}]})", "API error (201). Check your connection and try again." },
        { 302, "", "API error (302). Check your connection and try again." },
    };

    // For each row, the same parsed error feeds both the text mapping and needsPayloadCopy, so the
    // two cannot disagree about the parsed code.
    for (const auto& c : cases)
    {
        const auto error = readErrorReply (c.reply);
        EXPECT_EQ (relayFailureText (c.status, error, saved), c.text) << c.status << " " << c.reply.substring (0, 60);
        EXPECT_EQ (needsPayloadCopy (c.status, error), c.status == 400 && error.code.isEmpty());
    }

    // The messages are cut by characters, not bytes: 160 characters of the repeated message take
    // more than 160 UTF-8 bytes, so a cut by bytes would fail these rows.
    EXPECT_EQ (longMessage.substring (0, 160).length(), 160);
    EXPECT_GT (longMessage.substring (0, 160).getNumBytesAsUTF8(), (size_t) 160);
}

// These texts take no reply data, except that the invalid-payload text embeds the full path it is
// given.
TEST (RelayErrorMapping, FixedTexts)
{
    EXPECT_EQ (connectionFailureText(),
               "Could not connect to OpenAI after a retry.  Likely causes:\n"
               "  - Internet connection is down (check the rest of your network).\n"
               "  - A firewall, VPN, or DNS filter is blocking api.openai.com.\n"
               "  - OpenAI is having an outage (check https://status.openai.com).\n"
               "Wait a moment and click Analyze again.");
    EXPECT_EQ (unexpectedReplyText(), "Unexpected API response. Please try again.");
    EXPECT_EQ (invalidPayloadText (juce::File ("/x/nuvra_invalid_payload.json")),
               "NUVRA internal error: JSON payload failed pre-flight validation.\nPayload written to: "
               "/x/nuvra_invalid_payload.json\nPlease send this file to support. No API call was made.");
}

// withCrLfLineEnds turns each lone LF into CRLF and leaves an existing CRLF as it is, so no CR is
// doubled.
TEST (RelaySupportFile, CrLfNoByteOrderMarkOwnerOnlyReplaced)
{
    EXPECT_EQ (withCrLfLineEnds ("a\nb\r\nc\n\n"), "a\r\nb\r\nc\r\n\r\n");

    // The first, longer write checks that the second replaces the file whole and leaves no tail of
    // old bytes.
    writeSupportFile ("nuvra_test_support.json", "old content that is longer");
    const auto file = writeSupportFile ("nuvra_test_support.json", juce::String::fromUTF8 ("{\n\"g\":\"\xc3\xa9\"\r\n}"));

    // writeSupportFile places the file in the user data folder and returns it.
    EXPECT_EQ (file.getParentDirectory(), platform::UserFolders::getDataFolder());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), juce::String::fromUTF8 ("{\r\n\"g\":\"\xc3\xa9\"\r\n}"));
    // A UTF-8 byte-order mark would start with 0xEF.
    EXPECT_NE ((unsigned char) bytes[0], 0xef);

    struct stat info {};
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
    // Permissions must be read and write for the owner only.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    // Exactly one matching file must remain, so the repeated write leaves no extra copy behind.
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*nuvra_test_support*").size(), 1);
    file.deleteFile();
}
} // namespace
} // namespace nuvra
