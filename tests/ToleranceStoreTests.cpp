/*
 * Tests that the tolerance store's built-in knowledge base answers every key the reports ask, with
 * numbers in plausible ranges that differ between genres. They also cover the override file that
 * reload reads: it replaces the built-in copy only when it decodes and the numbers that queries
 * read are usable, and it falls back otherwise, including when a directory or a FIFO sits at the
 * path. The remaining tests pin down how stem names are classified: the longest alias wins, hidden
 * and note entries are handled, and a project's chosen types take precedence. storeWith installs a
 * parsed document directly, while writeOverride puts bytes at the path that reload reads, and each
 * override test deletes that path at its end.
 */
#include "helpers/BuiltInKnowledgeBase.h"
#include "helpers/JsonFloods.h"
#include "helpers/ReportTextChecks.h"
#include "processor/ChosenStemTypes.h"
#include "processor/GenreList.h"
#include "processor/JsonGuard.h"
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
using test::builtInKnowledgeBase;

ToleranceStore storeWith (const char* json)
{
    // setDocument is given the parsed value directly, so neither the codec nor the checks that
    // reload applies to an override are involved.
    ToleranceStore store;
    store.setDocument (juce::JSON::parse (json));
    return store;
}

void writeOverride (const juce::MemoryBlock& bytes)
{
    const auto path = getToleranceOverridePath();
    // The path is deleted recursively first, so a directory or FIFO left there by another test is
    // removed before the file is written.
    path.deleteRecursively();
    path.getParentDirectory().createDirectory();
    // In a void helper, a failed ASSERT only returns from the helper: the calling test goes on.
    ASSERT_TRUE (path.replaceWithData (bytes.getData(), bytes.getSize()));
}

// The first seven keys are band shares, checked from 0 to 100 in the sanity test. The first twelve
// must appear among the measured keys, while lufs_short, the thirteenth, need not.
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

// Requires min <= ideal <= max, min strictly below max, and both ends within [lowest, highest].
// The ASSERT on found stops the check early, so a missing range does not go on to report
// meaningless numbers.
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
    const auto document = builtInKnowledgeBase();
    ASSERT_TRUE (isJsonObject (document));

    ToleranceStore store;
    store.setDocument (document);
    const auto types = store.listStemTypes();
    // The built-in copy must list at least 17 stem types.
    ASSERT_GE (types.size(), 17);
    // The default_genre named by the document must itself be an object under genres.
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
    // Only the first twelve stem keys are required among the measured keys.
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE (measured.contains (stemKeys[i])) << stemKeys[i];
}

TEST (ToleranceStore, BuiltInNumbersMakeMusicalSense)
{
    ToleranceStore store;
    store.setDocument (builtInKnowledgeBase());

    for (const auto& genre : GenreList)
    {
        const auto g = genre.toStdString();

        for (const auto& type : store.listStemTypes())
        {
            const auto where = g + " / " + type.toStdString();

            // Indices 0 to 6 are the seven _pct band shares, each a percentage.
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
        // Beyond the range bounds, the true-peak ideal itself must be at or below -1.
        EXPECT_LE (truePeak.ideal, -1.0f) << g;

        for (const auto& band : store.lookupMasterBandRanges (genre))
            expectSane (band, -40.0f, 0.0f, g + " band");
    }

    // Club genres are mastered louder and denser than acoustic and ambient music.
    const auto loudness = [&] (const char* genre) { return store.lookupRange (genre, "master", "lufs_integrated").ideal; };
    const auto range = [&] (const char* genre) { return store.lookupRange (genre, "master", "lra").ideal; };

    // Each club genre's integrated-loudness ideal must exceed each quiet genre's by more than 4
    // dB, and its loudness-range ideal must be lower.
    for (const auto* club : { "Techno", "Tech House", "EDM", "Dubstep", "Drum & Bass" })
        for (const auto* quiet : { "Jazz", "Classical", "Ambient" })
        {
            EXPECT_GT (loudness (club), loudness (quiet) + 4.0f) << club << " vs " << quiet;
            EXPECT_LT (range (club), range (quiet)) << club << " vs " << quiet;
        }

    // Band balance is a curve per genre, not one flat line.
    const auto trap = store.lookupMasterBandRanges ("Trap");
    const auto classical = store.lookupMasterBandRanges ("Classical");
    // Index 0 is the sub band, as TableParts below shows, and index 6 is air. Trap's sub ideal
    // must exceed Classical's by more than 5 dB and Trap's own air ideal by more than 10 dB.
    EXPECT_GT (trap[0].ideal, classical[0].ideal + 5.0f);
    EXPECT_GT (trap[0].ideal, trap[6].ideal + 10.0f);
}

TEST (ToleranceStore, BuiltInGenresDifferWherePracticeDiffers)
{
    ToleranceStore store;
    store.setDocument (builtInKnowledgeBase());
    // slot reads the ideal of a type's stem-hierarchy range, its level relative to the rest of the
    // mix.
    const auto slot = [&] (const char* genre, const char* type) { return store.lookupStemRange (genre, type).ideal; };
    const auto range = [&] (const char* genre, const char* context, const char* key)
    {
        return store.lookupRange (genre, context, key);
    };

    // Who leads the level hierarchy: the 808 in Trap, the bass in Dubstep and Drum & Bass, the kick
    // in four-to-the-floor music, the vocal in song genres, the pads in Ambient.
    EXPECT_GT (slot ("Trap", "sub_bass"), slot ("Trap", "kick"));
    EXPECT_GE (slot ("Hip-Hop", "sub_bass"), slot ("Hip-Hop", "kick"));
    for (const auto* genre : { "Dubstep", "Drum & Bass" })
        EXPECT_GT (slot (genre, "bass"), slot (genre, "kick")) << genre;
    // In these genres the kick's slot must be above every other listed type's slot. toRawUTF8 is
    // needed because slot takes a const char*.
    for (const auto* genre : { "Techno", "Tech House", "Minimal", "Club" })
        for (const auto& type : store.listStemTypes())
            if (type != "kick")
                EXPECT_GT (slot (genre, "kick"), slot (genre, type.toRawUTF8())) << genre << " / " << type;
    for (const auto* genre : { "Pop", "Hip-Hop", "R&B", "Rock" })
        for (const auto& type : store.listStemTypes())
            if (type != "lead_vocal")
                EXPECT_GT (slot (genre, "lead_vocal"), slot (genre, type.toRawUTF8())) << genre << " / " << type;
    EXPECT_GT (slot ("Ambient", "pad"), slot ("Pop", "pad") + 4.0f);
    EXPECT_GT (slot ("Classical", "strings"), slot ("Classical", "kick") + 5.0f);

    // Saturated 808s are part of trap and drill: their harmonics in Box and Mid and a high THD are
    // in range there, while a clean pop 808 stays mostly sub.
    const auto* const eightOhEight = "sub_bass";
    EXPECT_GE (range ("Trap", eightOhEight, "thd_pct").max, 75.0f);
    EXPECT_GE (range ("Trap", eightOhEight, "box_pct").max, 8.0f);
    EXPECT_GE (range ("Trap", eightOhEight, "mid_pct").max, 8.0f);
    EXPECT_LE (range ("Trap", eightOhEight, "mid_pct").min, 1.0f);
    EXPECT_LT (range ("Classical", eightOhEight, "thd_pct").max, range ("Trap", eightOhEight, "thd_pct").max - 30.0f);

    // A lightly processed vocal has about a tenth of its energy at 2-5 kHz: in range everywhere.
    for (const auto& genre : GenreList)
    {
        const auto presence = store.lookupRange (genre, "lead_vocal", "presence_pct");
        EXPECT_LE (presence.min, 10.0f) << genre;
        EXPECT_GE (presence.max, 10.0f) << genre;
        EXPECT_LT (presence.ideal, 16.0f) << genre;
    }

    // Low end stays mono on club systems; acoustic recordings keep their room.
    EXPECT_GT (range ("Techno", "master", "correlation_sub").min,
               range ("Classical", "master", "correlation_sub").min + 0.1f);
    EXPECT_GT (range ("Jazz", "kick", "stereo_correlation").ideal, 0.8f);
    EXPECT_LT (range ("Ambient", "pad", "stereo_correlation").ideal, range ("Hip-Hop", "pad", "stereo_correlation").ideal);
    EXPECT_GT (range ("Rock", "guitar", "thd_pct").ideal, range ("Jazz", "guitar", "thd_pct").ideal + 15.0f);

    // Every measure differs between genres, apart from what holds in every style: a mono low end
    // and next to nothing below 80 Hz on sources that are high-passed everywhere.
    const juce::StringArray sameEverywhere { "kick/stereo_width", "sub_bass/stereo_width", "lead_vocal/sub_pct",
                                             "backing_vocal/sub_pct", "choir/sub_pct", "hihat/sub_pct", "mallets/sub_pct",
                                             "guitar/sub_pct", "brass/sub_pct", "woodwinds/sub_pct" };
    auto contexts = store.listStemTypes();
    contexts.add ("master");

    // For every context, including master, and every key, the distinct min/max/ideal triples are
    // gathered across genres, and at least three are required. Pairs that no genre holds, such as
    // a master key asked of a stem type, are skipped, as are the pairs in sameEverywhere.
    for (const auto& context : contexts)
    {
        for (const auto& key : { "sub_pct", "mud_pct", "box_pct", "mid_pct", "presence_pct", "harsh_pct", "air_pct",
                                 "transient_index", "decay_ms", "stereo_correlation", "stereo_width", "thd_pct",
                                 "lufs_short", "lufs_integrated", "true_peak", "lra", "correlation_sub",
                                 "correlation_low_mid", "correlation_mid", "correlation_high" })
        {
            juce::StringArray distinct;

            for (const auto& genre : GenreList)
                if (const auto r = store.lookupRange (genre, context, key); r.found)
                    distinct.addIfNotAlreadyThere (juce::String (r.min) + "/" + juce::String (r.max) + "/" + juce::String (r.ideal));

            if (distinct.isEmpty() || sameEverywhere.contains (context + "/" + key))
                continue;

            EXPECT_GE (distinct.size(), 3) << context << " / " << key;
        }
    }

    for (const auto* band : { "harsh", "air" })
    {
        juce::StringArray distinct;

        for (const auto& genre : GenreList)
        {
            const auto bands = store.lookupMasterBandRanges (genre);
            // Band index 5 is harsh and 6 is air. Only min and max are compared, and at least
            // eight distinct pairs are needed across the genres.
            const auto& r = bands[band == juce::String ("harsh") ? 5u : 6u];
            distinct.addIfNotAlreadyThere (juce::String (r.min) + "/" + juce::String (r.max));
        }

        EXPECT_GE (distinct.size(), 8) << band;
    }
}

TEST (ToleranceStore, UnusableOverridesFallBackToTheBuiltInCopy)
{
    // The built-in document is serialised once as text, the form every fallback result is compared
    // against.
    const auto builtIn = juce::JSON::toString (builtInKnowledgeBase(), true);
    // A fixed seed makes the 4096 bytes of noise the same on every run.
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
        // The framework's parser took seconds over this at every start (minutes at 4 MiB).
        { "padded with keys", [] { writeOverride (ToleranceCodec::encode (test::keyFlood (1 << 20, R"("stem_type_aliases":{"bells":["kick"]},)"))); } },
    };

    for (const auto& c : cases)
    {
        // Each case prepares the path and then a fresh store reloads. The result must equal the
        // built-in document, and "Kick In" must classify as kick.
        c.prepare();
        ToleranceStore store;
        store.reload();
        // Compared as text, but not printed: the document is large.
        EXPECT_TRUE (juce::JSON::toString (store.getDocument(), true) == builtIn) << c.what;
        // The flood case puts a bells alias for "kick" inside the flood, so if that table were
        // used, "Kick In" would classify as bells.
        EXPECT_EQ (store.classifyStemName ("Kick In"), "kick") << c.what;
    }

    // The override path is deleted, so later tests start from the built-in copy.
    getToleranceOverridePath().deleteRecursively();
}

TEST (ToleranceStore, UsableOverrideReplacesTheBuiltInCopy)
{
    writeOverride (ToleranceCodec::encode (R"({"stem_type_aliases": {"bells": ["kick"]}, "genres": {}})"));
    ToleranceStore store;
    store.reload();
    // The override's bells alias for "kick" takes the name "Kick In", which shows the override is
    // in use. After the file is deleted, the same store's reload returns to the built-in copy, so
    // each reload reads the path again.
    EXPECT_EQ (store.classifyStemName ("Kick In"), "bells");
    getToleranceOverridePath().deleteRecursively();

    store.reload();
    EXPECT_EQ (store.classifyStemName ("Kick In"), "kick");
}

TEST (ToleranceStore, AnOverrideWhoseNumbersNoTableHoldsIsNotUsed)
{
    const auto table = [] (const juce::String& number)
    {
        // The number fills all three slots of the master stereo_width range. Whether "Kick In"
        // classifies as bells shows which document the store is using.
        return R"({"_measured_keys":{"keys":["stereo_width"]},"stem_type_aliases":{"bells":["kick"]},)"
               R"("genres":{"Techno":{"master":{"stereo_width":[)" + number + "," + number + "," + number + "]}}}}";
    };

    // Not finite once read, far beyond any level, time or share, or a text that reads as such a number
    // (a text is read by the number it starts with: "infinity pad" reads as infinity), or one whose
    // exponent the framework's conversion cannot add up.
    for (const char* number : { "1e400", "-1e400", "3e38", "100000.5", "-2147483648", "\"1e400\"", "' -inf'", "\"nan\"",
                                "\"infinity pad\"", "\"1e99999999999\"", "99999999999999999999", "1e99999999999" })
    {
        SCOPED_TRACE (number);
        const auto stored = ToleranceCodec::encode (table (number));
        // The codec's decoder already returns void for such a table, so the store never sees it.
        EXPECT_TRUE (decodeToleranceData (stored.getData(), (int64_t) stored.getSize()).isVoid());

        writeOverride (stored);
        ToleranceStore store;
        store.reload();
        EXPECT_EQ (store.classifyStemName ("Kick In"), "kick") << "the built-in copy is used";
        // The line is formatted from the built-in Techno range instead. It must still contain
        // "range" and nothing that findGarbageInText reports.
        const auto line = store.formatRangeLine ("Techno", "master", "stereo_width", 0.5, 2);
        EXPECT_TRUE (line.contains ("range")) << line;
        EXPECT_TRUE (test::findGarbageInText (line).isEmpty()) << line;
    }

    // The largest magnitudes a table may hold, a text that begins with a number and one that holds
    // none (read as 0).
    for (const char* number : { "100000", "-100000", "3000", "\"808 kick\"", "\"kick\"" })
    {
        SCOPED_TRACE (number);
        writeOverride (ToleranceCodec::encode (table (number)));
        ToleranceStore store;
        store.reload();
        EXPECT_EQ (store.classifyStemName ("Kick In"), "bells");
    }

    getToleranceOverridePath().deleteRecursively();
}

namespace
{
/** A table the store can use, with one range of each kind the queries read; each part can be
    replaced or added to. */
struct TableParts
{
    // Each of these three parts is spliced in front of a fixed member, so when it is not empty it
    // must end with a comma.
    juce::String topLevel, inGenre, inMaster;
    // The bands, hierarchy and thresholds defaults are usable values. A case replaces them whole,
    // with no trailing comma.
    juce::String bands = R"("sub":[-12,-6,-9])";
    juce::String hierarchy = R"("kick":[-3,0,-1.5])";
    juce::String thresholds = R"("master_dc_offset_min":0.5)";

    juce::String text() const
    {
        // The parts are spliced in this order: aliases, topLevel, then genres, with inGenre first
        // in Techno. inMaster and bands go inside master, and hierarchy inside mixing_rules. The
        // thresholds come last, at the top level.
        return R"({"stem_type_aliases":{"bells":["kick"]},)" + topLevel + R"("genres":{"Techno":{)" + inGenre
               + R"("master":{)" + inMaster + R"("stereo_width":[0.2,0.8,0.5],"band_db_below_rms":{)" + bands + "}},"
               + R"("mixing_rules":{"stem_hierarchy_db":{)" + hierarchy + "}}}},"
               + R"("anti_pattern_thresholds":{)" + thresholds + "}}";
    }
};
} // namespace

TEST (ToleranceStore, OnlyTheNumbersThatQueriesReadAreJudged)
{
    const struct
    {
        const char* what;
        TableParts table;
        bool used;
    } cases[] = {
        // Read by nothing: a version, a build number, a time stamp, anything outside what a query reads.
        { "a date-stamp version", { .topLevel = R"("version":"20250301",)" }, true },
        { "a numeric date-stamp version", { .topLevel = R"("version":20250301,)" }, true },
        { "build number and time stamp", { .topLevel = R"("meta":{"build":987654321012,"generated":1.7e12,"max":1e308},)" }, true },
        { "an integer past 64 bits in the metadata", { .topLevel = R"("serial":99999999999999999999,)" }, true },
        { "a number in a genre's own fields", { .inGenre = R"("year":2025,"sources":[1e9,2e9,3e9],)" }, true },
        { "a fourth element of a range", { .inMaster = R"("lufs_integrated":[-14,-8,-11,1e300],)" }, true },
        { "an array too short to be a range", { .inMaster = R"("true_peak":[1e300,2],)" }, true },
        { "thresholds that are a text or beyond 32 bits (they keep their defaults)",
          { .thresholds = R"("master_true_peak_max_dbtp":"1e400","master_lra_crushed_max":99999999999)" }, true },

        // Read by a query: judged.
        { "a range of a stem type", { .inGenre = R"("kick":{"sub_pct":[0,1e6,50]},)" }, false },
        { "a range's ideal", { .inMaster = R"("lufs_integrated":[-14,-8,1e400],)" }, false },
        { "a band range", { .bands = R"("sub":[-12,-6,-9],"air":[-30,-20,"inf"])" }, false },
        { "a stem hierarchy slot", { .hierarchy = R"("kick":[-3,0,-1.5],"bass":[-3,200000,0])" }, false },
        { "a threshold", { .thresholds = R"("master_dc_offset_min":1e300)" }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = c.table.text();
        // The text must first parse as an object within the codec's nesting limit, so any refusal
        // below comes from the numbers and not from the syntax.
        ASSERT_TRUE (JsonGuard::parse (text, ToleranceCodec::maxNesting).isObject()) << text;
        const auto stored = ToleranceCodec::encode (text);
        // Decoding gives an object exactly when the table is to be used, the same verdict the
        // store reaches on reload.
        EXPECT_EQ (isJsonObject (decodeToleranceData (stored.getData(), (int64_t) stored.getSize())), c.used);

        writeOverride (stored);
        ToleranceStore store;
        store.reload();
        EXPECT_EQ (store.classifyStemName ("Kick In"), c.used ? "bells" : "kick");

        if (c.used)
        {
            // A used table answers from its own values. Thresholds given as a text or beyond 32
            // bits return the caller's defaults, -1 and 3.
            EXPECT_FLOAT_EQ (store.lookupRange ("Techno", "master", "stereo_width").max, 0.8f);
            EXPECT_FLOAT_EQ (store.lookupMasterBandRanges ("Techno")[0].min, -12.0f);
            EXPECT_FLOAT_EQ (store.lookupStemRange ("Techno", "kick").ideal, -1.5f);
            EXPECT_FLOAT_EQ (store.lookupAntiPatternThreshold ("master_true_peak_max_dbtp", -1.0f), -1.0f);
            EXPECT_FLOAT_EQ (store.lookupAntiPatternThreshold ("master_lra_crushed_max", 3.0f), 3.0f);
        }
    }

    getToleranceOverridePath().deleteRecursively();
}

TEST (ToleranceStore, AFifoAtTheOverridePathIsNotOpened)
{
    const auto path = getToleranceOverridePath();
    path.deleteRecursively();
    path.getParentDirectory().createDirectory();
    // A FIFO with mode 0600 takes the override's place, created after the path is cleared.
    ASSERT_EQ (mkfifo (path.getFullPathName().toRawUTF8(), 0600), 0);

    // Opening a FIFO for reading waits for a writer: run the reload aside, so that a regression
    // fails here instead of hanging the test run.
    ToleranceStore store;
    // The reload runs on its own thread, with a 10 second limit on the wait.
    auto reload = std::async (std::launch::async, [&store] { store.reload(); });
    const bool finished = reload.wait_for (std::chrono::seconds (10)) == std::future_status::ready;

    if (! finished)
    {
        // Let the blocked open return (it sees a writer come and go) before giving up.
        const int writer = ::open (path.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

        if (writer >= 0)
            ::close (writer);

        // Waits for the reload to finish, so the store is not destroyed while the thread still
        // uses it.
        reload.wait();
    }

    EXPECT_TRUE (finished) << "reload waited on the FIFO";
    // The FIFO is not read as a table, so the store falls back to the built-in copy.
    EXPECT_EQ (store.classifyStemName ("Kick In"), "kick") << "the built-in copy is used";
    path.deleteFile();
}

TEST (ToleranceStore, OverrideStartingWithAByteOrderMarkIsUsed)
{
    using namespace test::fixtures;
    // The fixture bytes are written exactly as they are, byte order mark included.
    writeOverride ({ knownAnswerWithBomStored, sizeof (knownAnswerWithBomStored) });
    ToleranceStore store;
    store.reload();
    EXPECT_EQ (store.classifyStemName ("BD 1"), "kick");
    // Exactly kick and vocal are listed, which shows the fixture's document is the one in use.
    EXPECT_EQ (store.listStemTypes(), juce::StringArray ("kick", "vocal")) << "not the built-in copy";
    getToleranceOverridePath().deleteRecursively();
}

TEST (ToleranceStore, InstanceIsLoadedOnFirstUse)
{
    auto& store = ToleranceStore::instance();
    // Two calls return the same object, and its document is already an object on first use.
    EXPECT_EQ (&store, &ToleranceStore::instance());
    EXPECT_TRUE (isJsonObject (store.getDocument()));
}

TEST (ToleranceStore, LongestAliasWinsAndTiesGoToTheFirstType)
{
    // "bass guitar", eleven characters, beats "bass", four, for "My Bass Guitar DI". In "xyz abc"
    // both aliases have three characters, so the type listed first, "first", wins whichever alias
    // comes first in the name. Matching ignores case: "ZZZ" matches "zzz".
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

TEST (ToleranceStore, AProjectsChosenTypesWinAndSurviveReloadsWithoutTheStoreLearningThem)
{
    // The document is parsed directly, with only kick and snare aliases.
    auto store = storeWith (R"({"stem_type_aliases": {"kick": ["kick"], "snare": ["snare"]}})");
    ChosenStemTypes chosen;
    EXPECT_TRUE (chosen.isEmpty());
    EXPECT_EQ (chosen.classify (store, "Kick 1"), "kick");

    // Choices are keyed by name without regard to case: "kick 1" after "Kick 1" keeps snare. A
    // choice with an empty name or an empty type is not kept.
    chosen.add ("Kick 1", "snare");
    chosen.add ("kick 1", "bass"); // a second channel of that name: the first choice stays
    chosen.add ("", "bass");
    chosen.add ("Clap", "");
    EXPECT_EQ (chosen.classify (store, "KICK 1"), "snare");
    EXPECT_EQ (chosen.classify (store, "Kick 2"), "kick");
    EXPECT_EQ (chosen.find ("Clap"), "");
    // A chosen type stays in ChosenStemTypes, and the store's own answer for the same name is
    // unchanged.
    EXPECT_EQ (store.classifyStemName ("Kick 1"), "kick") << "the knowledge base never learns a choice";

    // The store is left with no document, yet the chosen type still answers, while a name without
    // a choice gets "".
    store.setDocument (juce::var());
    EXPECT_EQ (chosen.classify (store, "kick 1"), "snare");
    EXPECT_EQ (chosen.classify (store, "Kick 2"), "");
    EXPECT_TRUE (store.listStemTypes().isEmpty());

    // reload brings back a document from the override path or the built-in copy, and the choice
    // still wins over it.
    store.reload();
    EXPECT_EQ (chosen.classify (store, "Kick 1"), "snare");

    // A project without the choice gets the knowledge base's type.
    EXPECT_EQ (ChosenStemTypes().classify (store, "Kick 1"), "kick");
}

TEST (ToleranceStore, ListedTypesSkipHiddenAndNotesAndSortIgnoringCase)
{
    // Hidden types, which begin with an underscore, are left out, as is pads, whose aliases are
    // not an array. footnote is also missing from the expected list even though its aliases are an
    // array.
    const auto store = storeWith (R"({"stem_type_aliases": {
        "Keys": ["keys"], "_private": ["p"], "drums": ["drum"], "footnote": ["f"], "Bass": ["bass"],
        "pads": "not an array", "Notes": ["n"]
    }})");

    // Sorting ignores case, so Bass, drums, Keys and Notes come out in that order.
    EXPECT_EQ (store.listStemTypes(), juce::StringArray ({ "Bass", "drums", "Keys", "Notes" }));
    // A document that is a top-level array lists no types.
    EXPECT_TRUE (storeWith ("[1, 2]").listStemTypes().isEmpty());
}
