#include "NuvraBinaryData.h"
#include "processor/GenreList.h"
#include "processor/ToleranceCodec.h"
#include "processor/ToleranceStore.h"

#include "fixtures/ToleranceKnownAnswer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace nuvra;

namespace
{
juce::var builtInDocument()
{
    return decodeToleranceData (NuvraBinaryData::genre_tolerances_dat, NuvraBinaryData::genre_tolerances_datSize);
}

ToleranceStore storeWith (const char* json)
{
    ToleranceStore store;
    store.setDocument (juce::JSON::parse (json));
    return store;
}

void writeOverride (const juce::MemoryBlock& bytes)
{
    const auto path = getToleranceOverridePath();
    path.deleteRecursively();
    path.getParentDirectory().createDirectory();
    ASSERT_TRUE (path.replaceWithData (bytes.getData(), bytes.getSize()));
}

const char* const stemKeys[] = { "sub_pct", "mud_pct", "box_pct", "mid_pct", "presence_pct", "harsh_pct", "air_pct",
                                 "transient_index", "decay_ms", "stereo_correlation", "stereo_width", "thd_pct", "lufs_short" };
const char* const masterKeys[] = { "stereo_correlation", "stereo_width", "correlation_sub", "correlation_low_mid",
                                   "correlation_mid", "correlation_high", "lufs_integrated", "true_peak", "lra" };
const char* const thresholdKeys[] = {
    "master_overlimit_crest_max_db", "master_overlimit_lufs_min", "master_overlimit_dr_max_db", "master_true_peak_max_dbtp",
    "master_phase_correlation_max", "master_phase_rms_min", "master_mud_buildup_gap_db", "master_mud_buildup_mud_min",
    "master_mud_buildup_rms_min", "master_top_skew_gap_db", "master_top_skew_air_min", "master_lra_crushed_max",
    "master_lra_crushed_rms_min", "master_dc_offset_min", "sample_pack_air_min_pct", "sample_pack_transient_min",
    "sample_pack_thd_max_pct", "kick_hpf_too_aggressive_sub_db", "kick_hpf_too_aggressive_peak", "vocal_overcomp_dr_max_db",
    "vocal_overcomp_transient_max", "vocal_overcomp_peak_min", "brickwall_peak_min", "brickwall_dr_max_db",
    "wide_bass_width_min", "wide_bass_correlation_max", "drum_lost_transient_max", "drum_lost_transient_peak_min",
    "lead_dull_thd_max_pct", "lead_dull_peak_min", "lead_dull_peak_max"
};

void expectSane (const ToleranceRange& range, float lowest, float highest, const std::string& where)
{
    ASSERT_TRUE (range.found) << where;
    EXPECT_LE (range.min, range.ideal) << where;
    EXPECT_LE (range.ideal, range.max) << where;
    EXPECT_LT (range.min, range.max) << where;
    EXPECT_GE (range.min, lowest) << where;
    EXPECT_LE (range.max, highest) << where;
}
} // namespace

TEST (ToleranceStore, BuiltInCopyAnswersEveryKeyTheReportsAsk)
{
    const auto document = builtInDocument();
    ASSERT_TRUE (isJsonObject (document));

    ToleranceStore store;
    store.setDocument (document);
    const auto types = store.listStemTypes();
    ASSERT_GE (types.size(), 17);
    EXPECT_TRUE (isJsonObject (getJsonProperty (getJsonProperty (document, "genres"), getJsonProperty (document, "default_genre").toString())));

    for (const auto& genre : GenreList)
    {
        ASSERT_TRUE (isJsonObject (getJsonProperty (getJsonProperty (document, "genres"), genre))) << genre;

        for (const auto& type : types)
        {
            for (const auto* key : stemKeys)
                EXPECT_TRUE (store.lookupRange (genre, type, key).found) << genre << " / " << type << " / " << key;

            EXPECT_TRUE (store.lookupStemRange (genre, type).found) << genre << " / " << type;
        }

        for (const auto* key : masterKeys)
            EXPECT_TRUE (store.lookupRange (genre, "master", key).found) << genre << " / master / " << key;

        for (const auto& band : store.lookupMasterBandRanges (genre))
            EXPECT_TRUE (band.found) << genre;
    }

    for (const auto* key : thresholdKeys)
        EXPECT_NE (store.lookupAntiPatternThreshold (key, -12345.0f), -12345.0f) << key;

    const auto measured = store.listMeasuredKeys();
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE (measured.contains (stemKeys[i])) << stemKeys[i];
}

TEST (ToleranceStore, BuiltInNumbersMakeMusicalSense)
{
    ToleranceStore store;
    store.setDocument (builtInDocument());

    for (const auto& genre : GenreList)
    {
        const auto g = genre.toStdString();

        for (const auto& type : store.listStemTypes())
        {
            const auto where = g + " / " + type.toStdString();

            for (int i = 0; i < 7; ++i)
                expectSane (store.lookupRange (genre, type, stemKeys[i]), 0.0f, 100.0f, where + " band");

            expectSane (store.lookupRange (genre, type, "transient_index"), 0.0f, 30.0f, where + " transient");
            expectSane (store.lookupRange (genre, type, "decay_ms"), 0.0f, 3000.0f, where + " decay");
            expectSane (store.lookupRange (genre, type, "stereo_correlation"), -1.0f, 1.0f, where + " corr");
            expectSane (store.lookupRange (genre, type, "stereo_width"), 0.0f, 2.0f, where + " width");
            expectSane (store.lookupRange (genre, type, "thd_pct"), 0.0f, 100.0f, where + " thd");
            expectSane (store.lookupRange (genre, type, "lufs_short"), -60.0f, 0.0f, where + " lufs");
            expectSane (store.lookupStemRange (genre, type), -20.0f, 20.0f, where + " hierarchy");
        }

        expectSane (store.lookupRange (genre, "master", "lufs_integrated"), -30.0f, -3.0f, g + " lufs");
        expectSane (store.lookupRange (genre, "master", "lra"), 1.0f, 25.0f, g + " lra");
        const auto truePeak = store.lookupRange (genre, "master", "true_peak");
        expectSane (truePeak, -10.0f, -1.0f, g + " true peak");
        EXPECT_LE (truePeak.ideal, -1.0f) << g;

        for (const auto& band : store.lookupMasterBandRanges (genre))
            expectSane (band, -40.0f, 0.0f, g + " band");
    }

    // Club genres are mastered louder and denser than acoustic and ambient music.
    const auto loudness = [&] (const char* genre) { return store.lookupRange (genre, "master", "lufs_integrated").ideal; };
    const auto range = [&] (const char* genre) { return store.lookupRange (genre, "master", "lra").ideal; };

    for (const auto* club : { "Techno", "Tech House", "EDM", "Dubstep", "Drum & Bass" })
        for (const auto* quiet : { "Jazz", "Classical", "Ambient" })
        {
            EXPECT_GT (loudness (club), loudness (quiet) + 4.0f) << club << " vs " << quiet;
            EXPECT_LT (range (club), range (quiet)) << club << " vs " << quiet;
        }

    // Band balance is a curve per genre, not one flat line.
    const auto trap = store.lookupMasterBandRanges ("Trap");
    const auto classical = store.lookupMasterBandRanges ("Classical");
    EXPECT_GT (trap[0].ideal, classical[0].ideal + 5.0f);
    EXPECT_GT (trap[0].ideal, trap[6].ideal + 10.0f);
}

TEST (ToleranceStore, UnusableOverridesFallBackToTheBuiltInCopy)
{
    const auto builtIn = juce::JSON::toString (builtInDocument(), true);
    juce::Random random (42);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    const struct
    {
        const char* what;
        std::function<void()> prepare;
    } cases[] = {
        { "missing", [] { getToleranceOverridePath().deleteRecursively(); } },
        { "directory", [] { getToleranceOverridePath().deleteRecursively(); getToleranceOverridePath().createDirectory(); } },
        { "zero bytes", [] { writeOverride ({}); } },
        { "undecodable", [&] { writeOverride (noise); } },
        { "a JSON array", [] { writeOverride (ToleranceCodec::encode ("[1, 2, 3]")); } },
        { "plain JSON", [] { writeOverride (juce::MemoryBlock ("{\"genres\": {}}", 14)); } },
    };

    for (const auto& c : cases)
    {
        c.prepare();
        ToleranceStore store;
        store.reload();
        // Compared as text, but not printed: the document is large.
        EXPECT_TRUE (juce::JSON::toString (store.getDocument(), true) == builtIn) << c.what;
        EXPECT_EQ (store.classifyStemName ("Kick In"), "kick") << c.what;
    }

    getToleranceOverridePath().deleteRecursively();
}

TEST (ToleranceStore, UsableOverrideReplacesTheBuiltInCopy)
{
    writeOverride (ToleranceCodec::encode (R"({"stem_type_aliases": {"bells": ["kick"]}, "genres": {}})"));
    ToleranceStore store;
    store.reload();
    EXPECT_EQ (store.classifyStemName ("Kick In"), "bells");
    getToleranceOverridePath().deleteRecursively();

    store.reload();
    EXPECT_EQ (store.classifyStemName ("Kick In"), "kick");
}

TEST (ToleranceStore, AFifoAtTheOverridePathIsNotOpened)
{
    const auto path = getToleranceOverridePath();
    path.deleteRecursively();
    path.getParentDirectory().createDirectory();
    ASSERT_EQ (mkfifo (path.getFullPathName().toRawUTF8(), 0600), 0);

    // Opening a FIFO for reading waits for a writer: run the reload aside, so that a regression
    // fails here instead of hanging the test run.
    ToleranceStore store;
    auto reload = std::async (std::launch::async, [&store] { store.reload(); });
    const bool finished = reload.wait_for (std::chrono::seconds (10)) == std::future_status::ready;

    if (! finished)
    {
        // Let the blocked open return (it sees a writer come and go) before giving up.
        const int writer = ::open (path.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

        if (writer >= 0)
            ::close (writer);

        reload.wait();
    }

    EXPECT_TRUE (finished) << "reload waited on the FIFO";
    EXPECT_EQ (store.classifyStemName ("Kick In"), "kick") << "the built-in copy is used";
    path.deleteFile();
}

TEST (ToleranceStore, OverrideStartingWithAByteOrderMarkIsUsed)
{
    using namespace test::fixtures;
    writeOverride ({ knownAnswerWithBomStored, sizeof (knownAnswerWithBomStored) });
    ToleranceStore store;
    store.reload();
    EXPECT_EQ (store.classifyStemName ("BD 1"), "kick");
    EXPECT_EQ (store.listStemTypes(), juce::StringArray ("kick", "vocal")) << "not the built-in copy";
    getToleranceOverridePath().deleteRecursively();
}

TEST (ToleranceStore, InstanceIsLoadedOnFirstUse)
{
    auto& store = ToleranceStore::instance();
    EXPECT_EQ (&store, &ToleranceStore::instance());
    EXPECT_TRUE (isJsonObject (store.getDocument()));
}

TEST (ToleranceStore, LongestAliasWinsAndTiesGoToTheFirstType)
{
    const auto store = storeWith (R"({"stem_type_aliases": {
        "empty": [""],
        "bass": ["bass"],
        "guitar": ["guitar", "bass guitar"],
        "first": ["abc"],
        "second": ["xyz"],
        "_hidden": ["zzz"],
        "notes": "not an array"
    }})");

    const struct
    {
        const char* name;
        const char* expected;
    } cases[] = {
        { "My Bass Guitar DI", "guitar" }, // the longer alias wins
        { "Bass DI", "bass" },
        { "xyz abc", "first" },            // equal length: document order
        { "abc xyz", "first" },
        { "Nothing Here", "" },            // the empty alias never wins
        { "ZZZ", "_hidden" },              // hidden types still classify
        { "not an array", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (store.classifyStemName (c.name), juce::String (c.expected)) << c.name;
}

TEST (ToleranceStore, RememberedTypesWinAndSurviveReloads)
{
    auto store = storeWith (R"({"stem_type_aliases": {"kick": ["kick"], "snare": ["snare"]}})");
    EXPECT_EQ (store.classifyStemName ("Kick 1"), "kick");

    store.setStemTypeForName ("Kick 1", "snare");
    EXPECT_EQ (store.classifyStemName ("KICK 1"), "snare");
    EXPECT_EQ (store.classifyStemName ("Kick 2"), "kick");

    store.setDocument (juce::var());
    EXPECT_EQ (store.classifyStemName ("kick 1"), "snare");
    EXPECT_EQ (store.classifyStemName ("Kick 2"), "");
    EXPECT_TRUE (store.listStemTypes().isEmpty());

    store.reload();
    EXPECT_EQ (store.classifyStemName ("Kick 1"), "snare");

    store.setStemTypeForName ("kick 1", "");
    EXPECT_EQ (store.classifyStemName ("Kick 1"), "kick");
}

TEST (ToleranceStore, ListedTypesSkipHiddenAndNotesAndSortIgnoringCase)
{
    const auto store = storeWith (R"({"stem_type_aliases": {
        "Keys": ["keys"], "_private": ["p"], "drums": ["drum"], "footnote": ["f"], "Bass": ["bass"],
        "pads": "not an array", "Notes": ["n"]
    }})");

    EXPECT_EQ (store.listStemTypes(), juce::StringArray ({ "Bass", "drums", "Keys", "Notes" }));
    EXPECT_TRUE (storeWith ("[1, 2]").listStemTypes().isEmpty());
}
