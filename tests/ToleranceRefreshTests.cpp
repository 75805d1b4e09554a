// The tolerance refresh: which announced tables are fetched, the read limit, and the verified
// download over real HTTP on loopback: the override replaced only by a table whose digest matches,
// the previous table kept as the backup, the process-wide store answering from the new table (also
// in a data folder whose name is not UTF-8, at the exact bytes of its path), and
// nothing written after a mismatch, a cut body, a failed transfer, a downgrading redirect, a reply
// other than 200 or a table the store would refuse (numbers no table holds, bytes that do not
// decode, a flood of keys), while a table whose metadata holds large numbers is stored and used.
// The download thread meets the message thread (also under ThreadSanitizer).
#include "helpers/JsonFloods.h"
#include "helpers/ServiceTestKit.h"

#include "platform/UserFolders.h"
#include "processor/ToleranceCodec.h"
#include "processor/ToleranceStore.h"
#include "service/ToleranceDownload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
// Sixty-four hex characters, the length of a SHA-256 digest in hex; the cases below remove or add
// one character to test the exact length rule.
const juce::String digest64 = juce::String::repeatedString ("a", 64);

// Fills only the tolerance announcement of an otherwise empty status record; bytes defaults to 0,
// an announcement that gives no size.
ServiceStatusRecord announcing (const juce::String& version, int schema, const juce::String& sha256, const juce::String& url,
                                juce::int64 bytes = 0)
{
    ServiceStatusRecord status;
    status.tolerances = { version, schema, sha256, url, bytes };
    return status;
}

// Each case changes one thing from a fetchable announcement. A missing version, a version equal to
// the cached one, a refresh already running, a layout other than 2, a digest length other than 64
// or an empty address each suppress the offer. Versions are compared with case: "V2" against a
// cached "v2" is still fetched.
TEST (ToleranceRefresh, OnlyANewWellFormedTableIsFetched)
{
    const auto url = juce::String ("https://dl.nuvra.example/t.dat");

    struct Case
    {
        const char* name;
        ServiceStatusRecord status;
        bool running;
        juce::String cached;
        bool fetched;
    };

    const Case cases[] = {
        { "new table", announcing ("v2", 2, digest64, url, 10), false, "v1", true },
        { "first table", announcing ("v2", 2, digest64, url), false, "", true },
        { "cached version differs in case only", announcing ("V2", 2, digest64, url), false, "v2", true },
        { "already cached", announcing ("v2", 2, digest64, url), false, "v2", false },
        { "no version", announcing ("", 2, digest64, url), false, "", false },
        { "running", announcing ("v2", 2, digest64, url), true, "", false },
        { "layout 1", announcing ("v2", 1, digest64, url), false, "", false },
        { "layout 3", announcing ("v2", 3, digest64, url), false, "", false },
        { "digest of 63", announcing ("v2", 2, digest64.substring (1), url), false, "", false },
        { "digest of 65", announcing ("v2", 2, digest64 + "a", url), false, "", false },
        { "no address", announcing ("v2", 2, digest64, ""), false, "", false },
    };

    for (const auto& c : cases)
    {
        // When an offer is made, it must carry the announcement's version, address, digest and
        // size unchanged, checked field by field below.
        const auto offer = ToleranceDownload::offerToFetch (c.status, c.running, c.cached);
        EXPECT_EQ (offer.has_value(), c.fetched) << c.name;

        if (offer.has_value())
        {
            EXPECT_EQ (offer->version, c.status.tolerances.version);
            EXPECT_EQ (offer->url, url);
            EXPECT_EQ (offer->sha256, digest64);
            EXPECT_EQ (offer->bytes, c.status.tolerances.bytes);
        }
    }
}

// The limit is twice the announced size. A size of zero or below falls back to 4194304, and
// doubling stops at maxReadLimit. For example, 1000 gives 2000, and maxReadLimit / 2 - 1 gives
// maxReadLimit - 2. The int64 maximum must give maxReadLimit and not overflow when doubled.
TEST (ToleranceRefresh, TheReadLimitIsTwiceTheSizeAndCapped)
{
    using namespace ToleranceDownload;

    const std::pair<juce::int64, juce::int64> cases[] = {
        { 0, 4194304 },
        { -1, 4194304 },
        { std::numeric_limits<juce::int64>::min(), 4194304 },
        { 1, 2 },
        { 1000, 2000 },
        { maxReadLimit / 2 - 1, maxReadLimit - 2 },
        { maxReadLimit / 2, maxReadLimit },
        { (juce::int64) 1 << 40, maxReadLimit },
        { std::numeric_limits<juce::int64>::max(), maxReadLimit },
    };

    for (const auto& [bytes, limit] : cases)
        EXPECT_EQ (readLimitFor (bytes), limit) << bytes;
}

TEST (ToleranceRefresh, DigestsAreLowerCaseHex)
{
    juce::MemoryBlock abc ("abc", 3);
    // The expected digest is written in lower case, so an upper-case result fails. refreshWith
    // below announces digests upper-cased, so the download side must compare digests without
    // regard to case.
    EXPECT_EQ (ToleranceDownload::sha256Hex (abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

//==================================================================================================
/** A table the store can read, with one range no built-in genre has. */
/** A table whose one range is written as `low`, `high`, `ideal`. */
juce::MemoryBlock makeTable (const juce::String& low, const juce::String& high, const juce::String& ideal)
{
    // The three values are spliced in as text, not as floats, so callers can write numbers a float
    // cannot hold, such as 1e400. They become the master lufs_integrated range of a genre named
    // RefreshTest, encoded the way the override file stores it.
    return ToleranceCodec::encode (R"({"genres":{"RefreshTest":{"master":{"lufs_integrated":[)" + low + "," + high + ","
                                   + ideal + "]}}}}");
}

juce::MemoryBlock makeTable (float low)
{
    // For low = -31.5 this writes [-31.5,-29.5,-30.5]: high is low + 2 and ideal is low + 1, each
    // with one decimal. As a result, integratedLow() reads back exactly low.
    return makeTable (juce::String (low, 1), juce::String (low + 2.0f, 1), juce::String (low + 1.0f, 1));
}

// Adds the override and backup paths, a helper that runs one announced refresh to its end, and a
// reader for the test range.
struct ToleranceRefreshPanel : ServicePanelFixture
{
    ~ToleranceRefreshPanel() override
    {
        // The store is process-wide: it goes back to the built-in table for the tests that follow.
        overrideFile().deleteFile();
        ToleranceStore::instance().reload();
    }

    static juce::File overrideFile() { return getToleranceOverridePath(); }
    // Asks ToleranceDownload for the backup path, so the tests follow whatever name the download
    // code gives the file next to the override.
    static juce::File backupFile() { return ToleranceDownload::backupFileFor (getToleranceOverridePath()); }

    /** Announces `table` at `path` under `version` and lets the panel refresh; waits for the result. */
    void refreshWith (const juce::String& version, const juce::MemoryBlock& table, const juce::String& path,
                      juce::String sha256 = {}, juce::int64 bytes = 0)
    {
        // With no digest given, the table's own digest is announced upper-cased, so every default
        // refresh also depends on case being ignored.
        if (sha256.isEmpty())
            sha256 = ToleranceDownload::sha256Hex (table).toUpperCase();

        // The announcement points at the loopback relay and is stored before the session is
        // notified. The refresh must have started by the time onServiceStatus returns, so this
        // helper only suits announcements that are fetched. The wait pumps messages until the
        // result has been handled on the message thread.
        ServiceStatus::instance().store (announcing (version, 2, sha256, relay.baseUrl() + path, bytes));
        panel->getSession().onServiceStatus();
        ASSERT_TRUE (panel->getSession().isToleranceRefreshRunning());
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! panel->getSession().isToleranceRefreshRunning(); }));
    }

    static float integratedLow()
    {
        // Reads the min of the test range from the process-wide store: the low that makeTable
        // wrote, which shows which table the store answers from.
        return ToleranceStore::instance().lookupRange ("RefreshTest", "master", "lufs_integrated").min;
    }
};

TEST_F (ToleranceRefreshPanel, AVerifiedTableReplacesTheOverrideKeepsTheBackupAndAnswersQueries)
{
    const auto first = makeTable (-31.5f), second = makeTable (-21.5f);
    relay.serveFile ("/files/tol-1.dat", first);
    relay.serveFile ("/files/tol-2.dat", second);

    // The relay serves the path without regard to the query string, so the announced address may
    // carry one. This first refresh announces the table's real size.
    refreshWith ("2026.1", first, "/files/tol-1.dat?sig=x", {}, (juce::int64) first.getSize());
    juce::MemoryBlock stored;
    ASSERT_TRUE (overrideFile().loadFileAsData (stored));
    EXPECT_EQ (stored, first);
    EXPECT_FALSE (backupFile().exists()) << "a first table has nothing to back up";
    EXPECT_EQ (loadSetting ("tol_cached_version"), "2026.1");
    EXPECT_FLOAT_EQ (integratedLow(), -31.5f);

    // The same version again: nothing is fetched.
    const auto fetched = requestsTo ("/files/tol-1.dat").size();
    panel->getSession().refreshTolerances();
    EXPECT_FALSE (panel->getSession().isToleranceRefreshRunning());
    // The 200 ms pump gives a stray download time to reach the relay before the count is compared.
    pumpMessages (200);
    EXPECT_EQ (requestsTo ("/files/tol-1.dat").size(), fetched);

    // This refresh announces no size, so the fallback read limit applies.
    refreshWith ("2026.2", second, "/files/tol-2.dat");
    stored.reset();
    ASSERT_TRUE (overrideFile().loadFileAsData (stored));
    EXPECT_EQ (stored, second);
    juce::MemoryBlock backup;
    ASSERT_TRUE (backupFile().loadFileAsData (backup));
    // The previous override has become the backup, byte for byte.
    EXPECT_EQ (backup, first);
    EXPECT_EQ (loadSetting ("tol_cached_version"), "2026.2");
    EXPECT_FLOAT_EQ (integratedLow(), -21.5f);
}

/** The whole file at exactly these path bytes; empty when it cannot be read. */
std::string bytesAt (const std::string& path)
{
    // The std::string path reaches the operating system as raw bytes, without passing through
    // juce::String, which would change bytes that are not UTF-8.
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), {} };
}

std::string bytesOf (const juce::MemoryBlock& block)
{
    // Copies the block's bytes into a std::string, so they can be compared directly with bytesAt.
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

TEST_F (ToleranceRefreshPanel, InAFolderNamedInBytesThatAreNotUtf8TheTableAndItsBackupAreWrittenAndReadThere)
{
    // A Latin-1 letter, a lone continuation byte (the framework's strings read it as U+0000), an
    // overlong '/' (read as a separator), an overlong '.' (a name the framework's path tidying
    // reads as "." and drops), a sequence cut at the end, and a folder two levels below one that is
    // not there yet.
    const char* const names[] { "conf\xe9", "a\x80" "b", "over\xc0\xaflong", "\xc0\xae", "cut\xc3", "new\xe9/deeper\x80" };
    const auto first = makeTable (-31.5f), second = makeTable (-21.5f);
    relay.serveFile ("/files/tol-1.dat", first);
    relay.serveFile ("/files/tol-2.dat", second);
    int number = 0;

    for (const auto* name : names)
    {
        // The trace shows each folder name as hex, because its bytes are not printable text.
        SCOPED_TRACE (juce::String::toHexString (name, (int) std::strlen (name)));
        // Each name gets a fresh temporary folder, so a table left from the previous name cannot
        // turn up as a backup.
        ScopedTempFolder temp;
        const std::string tempPath (temp.folder.getFullPathName().toRawUTF8());
        // Every expected path is built from raw bytes with std::string rather than juce::File, so
        // the checks below are at the exact bytes of the path.
        const auto configHome = tempPath + "/" + name;
        const auto dataFolder = configHome + "/NUVRA";
        const auto overridePath = dataFolder + "/tolerances_current.dat", backupPath = dataFolder + "/tolerances_prev.dat";
        // The data folder follows XDG_CONFIG_HOME, so the override and its backup are expected in
        // a folder beneath configHome.
        const ScopedEnvironmentVariable xdg ("XDG_CONFIG_HOME", configHome.c_str());
        ++number;

        // Versions differ in every pass, so a cached version from an earlier name can never match
        // and suppress the fetch.
        refreshWith ("first-" + juce::String (number), first, "/files/tol-1.dat");
        struct stat info {};
        // stat on the raw path: the override must exist as a regular file at exactly these bytes.
        ASSERT_EQ (::stat (overridePath.c_str(), &info), 0);
        EXPECT_TRUE (S_ISREG (info.st_mode));
        EXPECT_EQ (bytesAt (overridePath), bytesOf (first));
        EXPECT_NE (::stat (backupPath.c_str(), &info), 0) << "a first table has nothing to back up";

        refreshWith ("second-" + juce::String (number), second, "/files/tol-2.dat");
        ASSERT_EQ (::stat (overridePath.c_str(), &info), 0);
        EXPECT_EQ (bytesAt (overridePath), bytesOf (second));
        // Both the replaced override and the backup must carry permission bits 0600.
        EXPECT_EQ (info.st_mode & 0777, 0600u);
        ASSERT_EQ (::stat (backupPath.c_str(), &info), 0);
        EXPECT_TRUE (S_ISREG (info.st_mode));
        EXPECT_EQ (info.st_mode & 0777, 0600u);
        EXPECT_EQ (bytesAt (backupPath), bytesOf (first));
        EXPECT_EQ (loadSetting ("tol_cached_version"), "second-" + juce::String (number));
        EXPECT_FLOAT_EQ (integratedLow(), -21.5f);

        // A new store reads the override from there.
        ToleranceStore store;
        store.reload();
        EXPECT_FLOAT_EQ (store.lookupRange ("RefreshTest", "master", "lufs_integrated").min, -21.5f);

        // Nothing was made anywhere else.
        std::vector<std::string> made, expected { configHome, dataFolder, dataFolder + "/NUVRA.user.settings", overridePath, backupPath };

        // Every entry beneath the temporary folder is listed, at any depth, and then compared with
        // the five paths the refresh may create.
        for (const auto& entry : std::filesystem::recursive_directory_iterator (tempPath))
            made.push_back (entry.path().string());

        // Only the last name contains a real '/' byte, which adds an intermediate folder. The
        // overlong '/' in "over\xc0\xaflong" is not a '/' byte, so it must not produce an extra
        // folder.
        if (const auto* slash = std::strchr (name, '/'))
            expected.push_back (tempPath + "/" + std::string (name, slash));

        // Both lists are sorted, since the order of directory iteration is not specified.
        std::sort (made.begin(), made.end());
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (made, expected);
    }
}

TEST_F (ToleranceRefreshPanel, AFailedDownloadWritesNothing)
{
    const auto table = makeTable (-31.5f);
    const auto digest = ToleranceDownload::sha256Hex (table);
    // 1e400 exceeds the range of a double, so once read it is not finite.
    const auto infinite = makeTable ("1e400", "1e400", "1e400");
    const auto huge = makeTable ("-3e38", "3e38", "1e38");
    // The valid test range is preceded by the keys that keyFlood generates for 1 << 20, a table
    // the store refuses as a flood of keys.
    const auto padded = ToleranceCodec::encode (test::keyFlood (1 << 20, R"("genres":{"RefreshTest":{"master":{"lufs_integrated":[-31.5,-29.5,-30.5]}}},)"));

    // 2001 bytes of 7 against an announced size of 1000: the limit is 2000, so the body is one
    // byte over. It also does not decode as a table.
    juce::MemoryBlock longBody (2001);
    longBody.fillWith (7);

    // A body longer than twice the announced size whose first (limit) bytes alone match the digest.
    const auto halfSize = (juce::int64) table.getSize() / 2;
    // cutPart is the first 2 * halfSize bytes, exactly readLimitFor (halfSize). cutTail is the
    // table followed by 500 zero bytes. A downloader that hashed only up to the limit and stopped
    // would accept this reply.
    juce::MemoryBlock cutPart (table.getData(), (size_t) (halfSize * 2));
    juce::MemoryBlock cutTail (table);
    cutTail.setSize (table.getSize() + 500, true);

    struct Case
    {
        const char* name;
        RelayResponse reply;
        juce::String sha256;
        juce::int64 bytes;
    };

    const Case cases[] = {
        { "digest mismatch", RelayResponse::bytes (200, table, "application/octet-stream"), juce::String::repeatedString ("f", 64), 0 },
        { "body cut at twice the size", RelayResponse::bytes (200, longBody, "application/octet-stream"),
          ToleranceDownload::sha256Hex (longBody), 1000 },
        { "cut at the limit, the digest of the cut part",
          RelayResponse::bytes (200, cutTail, "application/octet-stream"),
          ToleranceDownload::sha256Hex (cutPart), halfSize },
        { "empty body", RelayResponse::bytes (200, {}, "application/octet-stream"), ToleranceDownload::sha256Hex ({}), 0 },
        { "no reply", RelayResponse::closeWithoutReply(), digest, 0 },
        { "redirect to plain http elsewhere", RelayResponse::redirectTo ("http://tables.example.com/t.dat"), digest, 0 },
        { "status 404 with the table's digest", RelayResponse::bytes (404, table, "application/octet-stream"), digest, 0 },
        { "status 203 with the table's digest", RelayResponse::bytes (203, table, "application/octet-stream"), digest, 0 },
        { "numbers that are not finite", RelayResponse::bytes (200, infinite, "application/octet-stream"),
          ToleranceDownload::sha256Hex (infinite), 0 },
        { "a number of 39 digits", RelayResponse::bytes (200, huge, "application/octet-stream"), ToleranceDownload::sha256Hex (huge), 0 },
        { "a table that does not decode", RelayResponse::bytes (200, longBody, "application/octet-stream"),
          ToleranceDownload::sha256Hex (longBody), 0 },
        { "a table padded with keys", RelayResponse::bytes (200, padded, "application/octet-stream"), ToleranceDownload::sha256Hex (padded), 0 },
    };

    // The prior state that every failed case must leave untouched: a 14-byte override, no backup
    // and the cached version "old".
    const juce::MemoryBlock previous ("previous table", 14);
    ASSERT_TRUE (platform::UserFolders::createDataFolder());
    ASSERT_TRUE (overrideFile().replaceWithData (previous.getData(), previous.getSize()));
    saveSetting ("tol_cached_version", "old");
    ToleranceStore::instance().reload();

    int number = 0;

    for (const auto& c : cases)
    {
        const auto path = "/files/bad-" + juce::String (++number) + ".dat";
        relay.on (path, c.reply);
        // Every case supplies its own digest, so the table argument is not used for the announced
        // digest here.
        refreshWith ("v" + juce::String (number), table, path, c.sha256, c.bytes);

        juce::MemoryBlock stored;
        ASSERT_TRUE (overrideFile().loadFileAsData (stored)) << c.name;
        EXPECT_EQ (stored, previous) << c.name;
        // A backup would only appear if the override had been replaced.
        EXPECT_FALSE (backupFile().exists()) << c.name;
        EXPECT_EQ (loadSetting ("tol_cached_version"), "old") << c.name;
        // Exactly one request per case: a failure is not retried within the same refresh.
        EXPECT_EQ (requestsTo (path).size(), 1u) << c.name;
    }
}

TEST_F (ToleranceRefreshPanel, ATableWhoseMetadataHoldsLargeNumbersIsStoredAndUsed)
{
    // A date-stamp version, a build number and a time stamp: numbers no query reads.
    const auto table = ToleranceCodec::encode (R"({"version":"20250301","build":20250301123456,"generated_ms":1740787200000,)"
                                               R"("genres":{"RefreshTest":{"master":{"lufs_integrated":[-31.5,-29.5,-30.5]}}}})");
    relay.serveFile ("/files/tol-dated.dat", table);

    refreshWith ("20250301", table, "/files/tol-dated.dat");
    juce::MemoryBlock stored;
    ASSERT_TRUE (overrideFile().loadFileAsData (stored));
    EXPECT_EQ (stored, table);
    EXPECT_EQ (loadSetting ("tol_cached_version"), "20250301");
    EXPECT_FLOAT_EQ (integratedLow(), -31.5f);

    // Kept: the next refresh downloads nothing.
    panel->getSession().refreshTolerances();
    EXPECT_FALSE (panel->getSession().isToleranceRefreshRunning());
    pumpMessages (200);
    EXPECT_EQ (requestsTo ("/files/tol-dated.dat").size(), 1u);
}

TEST_F (ToleranceRefreshPanel, ARedirectWithinTheTestRelayIsFollowed)
{
    const auto table = makeTable (-31.5f);
    TestRelay mirror;
    mirror.serveFile ("/mirror/t.dat", table);
    // A 307 to a second loopback relay is followed, unlike the redirect to plain http on another
    // host that the failed-download test expects to be refused.
    relay.on ("/files/t.dat", RelayResponse::redirectTo (mirror.baseUrl() + "/mirror/t.dat", 307));

    refreshWith ("v1", table, "/files/t.dat");
    EXPECT_EQ (loadSetting ("tol_cached_version"), "v1");
    EXPECT_FLOAT_EQ (integratedLow(), -31.5f);
}

TEST_F (ToleranceRefreshPanel, AResultForAClosedPanelIsDropped)
{
    const auto table = makeTable (-31.5f);
    // The reply is held back for 300 ms, so the panel is closed while the download is still in
    // flight.
    relay.on ("/files/t.dat", RelayResponse::bytes (200, table, "application/octet-stream").after (300));
    ServiceStatus::instance().store (announcing ("v1", 2, ToleranceDownload::sha256Hex (table), relay.baseUrl() + "/files/t.dat"));
    panel->getSession().refreshTolerances();
    panel.reset();

    ASSERT_TRUE (waitForRequestsTo ("/files/t.dat", 1));
    // The download thread still writes the verified override after the panel is gone. Only the
    // result that would reach the closed panel on the message thread is dropped.
    ASSERT_TRUE (pumpMessagesUntil ([] { return overrideFile().existsAsFile(); }));
    pumpMessages (300);
    // The cached version stays empty even though the file is written, so the next panel does not
    // treat the table as already fetched.
    EXPECT_EQ (loadSetting ("tol_cached_version"), "") << "the next panel fetches it again";

    openPanel();
    // The reopened panel fetches again, even though the override exists, and this time records the
    // version.
    panel->getSession().refreshTolerances();
    EXPECT_TRUE (panel->getSession().isToleranceRefreshRunning());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! panel->getSession().isToleranceRefreshRunning(); }));
    EXPECT_EQ (loadSetting ("tol_cached_version"), "v1");
}
} // namespace
