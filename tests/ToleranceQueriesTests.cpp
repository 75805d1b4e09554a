/*
 * Tests ToleranceStore queries against documents parsed from JSON text shown beside each test.
 * Covered are genre fallback, the rule that a range array needs three numbers, the text and
 * verdict of formatted range lines, the measured-key list, anti-pattern thresholds, the free
 * function bandVerdictWord and the band-balance block. storeWith builds each store through
 * JSON::parse and setDocument, and makeRange builds found ranges for the free functions.
 */
#include "processor/ToleranceStore.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
// The store is built from text, so each test shows the exact document shape its checks rely on.
ToleranceStore storeWith (const juce::String& json)
{
    ToleranceStore store;
    store.setDocument (juce::JSON::parse (json));
    return store;
}

// House is the default genre. Its kick entry mixes good and bad ranges: "two" is too short, "four"
// has one extra element, "text" is not an array, and "unlisted" is absent from _measured_keys.
// "Broken" is a genre whose value is not an object.
const char* const rangesDocument = R"({
    "default_genre": "House",
    "_measured_keys": {"keys": ["level", "share", "decay_ms", "two", "four"]},
    "genres": {
        "House": {"kick": {"level": [-12, -6, -9], "share": [0.2, 0.45, 0.3], "decay_ms": [120, 300, 200],
                           "unlisted": [1, 2, 1.5], "two": [1, 2], "four": [1, 5, 3, 99], "text": "x"},
                  "mixing_rules": {"stem_hierarchy_db": {"kick": [0.5, 5.5, 3]}}},
        "Pop": {"kick": {"level": [-20, -10, -15]}},
        "Broken": "not an object"
    }
})";

// Builds a range in the field order min, max, ideal, with found set to true.
ToleranceRange makeRange (float min, float max, float ideal)
{
    return { min, max, ideal, true };
}
} // namespace

// Unknown and Broken both fall back to default_genre House, giving -12. Pop is listed, so its own
// entry is used. Pop lacks share, and House's share is not merged in to fill the gap.
TEST (ToleranceQueries, GenreFallsBackToTheDefaultGenreThenPop)
{
    const auto store = storeWith (rangesDocument);
    EXPECT_EQ (store.lookupRange ("Unknown", "kick", "level").min, -12.0f);
    EXPECT_EQ (store.lookupRange ("Broken", "kick", "level").min, -12.0f);
    EXPECT_EQ (store.lookupRange ("Pop", "kick", "level").min, -20.0f);
    EXPECT_FALSE (store.lookupRange ("Pop", "kick", "share").found); // a listed genre is never merged

    const auto withoutDefault = storeWith (R"({"genres": {"Pop": {"kick": {"level": [-20, -10, -15]}}}})");
    // With no default_genre, the fallback goes to Pop.
    EXPECT_EQ (withoutDefault.lookupRange ("Unknown", "kick", "level").min, -20.0f);

    const auto neither = storeWith (R"({"genres": {"Rock": {"kick": {"level": [-20, -10, -15]}}}})");
    EXPECT_FALSE (neither.lookupRange ("Unknown", "kick", "level").found);
    // With neither a default genre nor Pop, and also in an empty store, nothing is found.
    EXPECT_FALSE (ToleranceStore().lookupRange ("Pop", "kick", "level").found);
}

// For "four" only the first three elements are read (1, 5, 3), and the trailing 99 is ignored.
TEST (ToleranceQueries, RangeArraysNeedThreeElements)
{
    const auto store = storeWith (rangesDocument);
    EXPECT_FALSE (store.lookupRange ("House", "kick", "two").found);
    EXPECT_FALSE (store.lookupRange ("House", "kick", "text").found);

    const auto four = store.lookupRange ("House", "kick", "four");
    EXPECT_TRUE (four.found);
    EXPECT_EQ (four.min, 1.0f);
    EXPECT_EQ (four.max, 5.0f);
    EXPECT_EQ (four.ideal, 3.0f);

    auto untouched = makeRange (7, 8, 9);
    // Given a var that is not an object, readRangeArray leaves the target untouched, so min stays
    // 7.
    readRangeArray (juce::var ("not an object"), "two", untouched);
    EXPECT_EQ (untouched.min, 7.0f);

    // The unknown genre "Anything" falls back to House, whose mixing_rules.stem_hierarchy_db holds
    // kick but not snare.
    const auto stem = store.lookupStemRange ("Anything", "kick");
    EXPECT_TRUE (stem.found);
    EXPECT_EQ (stem.max, 5.5f);
    EXPECT_FALSE (store.lookupStemRange ("House", "snare").found);
}

// Values are rounded to the given decimals before they are judged. For example, -5.96 rounds to
// -6.0 and is IN, and 0.455 rounds to 0.46, which is 0.01 above max. A range that is found but not
// listed in _measured_keys ("unlisted") gives an empty line, as does a missing range ("two").
TEST (ToleranceQueries, RangeLinesPrintAndJudgeLikeTheReportsExpect)
{
    const auto store = storeWith (rangesDocument);

    const struct
    {
        const char* key;
        double value;
        int decimals;
        const char* expected;
    } cases[] = {
        { "level", -5.96, 1, " | range -12.0 to -6.0, ideal -9.0 -> IN" },
        { "level", -5.2, 1, " | range -12.0 to -6.0, ideal -9.0 -> OUT, 0.8 above max" },
        { "level", -13.04, 1, " | range -12.0 to -6.0, ideal -9.0 -> OUT, 1.0 below min" },
        { "level", -6.04, 1, " | range -12.0 to -6.0, ideal -9.0 -> IN" },
        // Values exactly on bounds that single precision cannot hold are inside.
        { "share", 0.45, 2, " | range 0.20 to 0.45, ideal 0.30 -> IN" },
        { "share", 0.2, 2, " | range 0.20 to 0.45, ideal 0.30 -> IN" },
        { "share", 0.454, 2, " | range 0.20 to 0.45, ideal 0.30 -> IN" },
        { "share", 0.455, 2, " | range 0.20 to 0.45, ideal 0.30 -> OUT, 0.01 above max" },
        { "share", 0.19, 2, " | range 0.20 to 0.45, ideal 0.30 -> OUT, 0.01 below min" },
        { "decay_ms", 150.0, 0, " | range 120 to 300, ideal 200 -> IN" },
        { "decay_ms", 304.6, 0, " | range 120 to 300, ideal 200 -> OUT, 5 above max" },
        { "decay_ms", 119.5, 0, " | range 120 to 300, ideal 200 -> IN" },  // rounds half away to 120
        { "decay_ms", 112.0, -1, " | range 120 to 300, ideal 200 -> OUT, 8 below min" },
        { "four", 5.3, 1, " | range 1.0 to 5.0, ideal 3.0 -> OUT, 0.3 above max" },
        { "unlisted", 1.5, 1, "" },
        { "two", 1.5, 1, "" },
    };

    for (const auto& c : cases)
    {
        const juce::String expected (c.expected);
        EXPECT_EQ (store.formatRangeLine ("House", "kick", c.key, c.value, c.decimals), expected) << c.key << " " << c.value;

        // The verdict alone is the one the line stamps.
        const auto verdict = expected.isEmpty()                 ? RangeVerdict::none
                           : expected.endsWith ("-> IN")        ? RangeVerdict::in
                           : expected.endsWith ("above max")    ? RangeVerdict::above
                                                                : RangeVerdict::below;
        EXPECT_EQ (store.judgeRange ("House", "kick", c.key, c.value, c.decimals), verdict) << c.key << " " << c.value;
    }

    EXPECT_TRUE (store.lookupRange ("House", "kick", "unlisted").found);

    // The expected line shows that, with 0 decimals, the bounds keep their own digits (120.5 and
    // 1500) while the ideal 0.5 prints as 0.50.
    const auto general = storeWith (R"({"_measured_keys": {"keys": ["x"]}, "genres": {"Pop": {"pad": {"x": [120.5, 1500, 0.5]}}}})");
    EXPECT_EQ (general.formatRangeLine ("Pop", "pad", "x", 200, 0), " | range 120.5 to 1500, ideal 0.50 -> IN");
}

// Keys are read only from an object's "keys" array. A bare array or a string gives an empty list,
// and a non-string element such as 2 becomes the text "2".
TEST (ToleranceQueries, MeasuredKeysNeedTheirObjectAndArray)
{
    for (const auto* json : { R"({})", R"({"_measured_keys": ["a"]})", R"({"_measured_keys": {"keys": "a"}})" })
        EXPECT_TRUE (storeWith (json).listMeasuredKeys().isEmpty()) << json;

    EXPECT_EQ (storeWith (R"({"_measured_keys": {"keys": ["a", 2]}})").listMeasuredKeys(), juce::StringArray ({ "a", "2" }));
}

// Only plain numbers are accepted. The string "0.5", the boolean, the array and the missing key
// all return the default of 9. 5000000000 does not fit 32 bits and also falls back to the default.
TEST (ToleranceQueries, AntiPatternThresholdsTakeOnlyPlainNumbers)
{
    const auto store = storeWith (R"({"anti_pattern_thresholds": {
        "int": 3, "decimal": -1.5, "text": "0.5", "flag": true, "huge": 5000000000, "list": [1]}})");

    const struct
    {
        const char* key;
        float expected;
    } cases[] = { { "int", 3.0f }, { "decimal", -1.5f }, { "text", 9.0f }, { "flag", 9.0f }, { "huge", 9.0f },
                  { "list", 9.0f }, { "missing", 9.0f } };

    for (const auto& c : cases)
        EXPECT_EQ (store.lookupAntiPatternThreshold (c.key, 9.0f), c.expected) << c.key;

    // When the thresholds value is an array instead of an object, every key gets the default.
    EXPECT_EQ (storeWith (R"({"anti_pattern_thresholds": [1]})").lookupAntiPatternThreshold ("int", 9.0f), 9.0f);
}

// Values within 0.5 outside either bound are still Healthy. Up to 2.5 above max gives Buildup
// (Watch) for sub, and beyond that Excessive. Above max in presence, harsh or air always reads
// Harsh (Problem). Below min up to 2.5 gives Thin, and beyond that Weak. An absolute level of -69
// reads Silent even without a range, while -68 without a range reads n/a.
TEST (ToleranceQueries, BandVerdictWordsAtTheirThresholds)
{
    const auto range = makeRange (-10.0f, -6.0f, -8.0f);
    const ToleranceRange missing;

    const struct
    {
        ToleranceRange range;
        double relative;
        double absolute;
        const char* band;
        const char* expected;
    } cases[] = {
        { range, -8.0, -20.0, "sub", "Healthy" },
        { range, -5.5, -20.0, "sub", "Healthy" },               // max + 0.5
        { range, -10.5, -20.0, "sub", "Healthy" },              // min - 0.5
        { range, -3.5, -20.0, "sub", "Buildup (Watch)" },       // max + 2.5
        { range, -3.49, -20.0, "sub", "Excessive (Problem)" },
        { range, -3.49, -20.0, "presence", "Harsh (Problem)" },
        { range, -3.49, -20.0, "harsh", "Harsh (Problem)" },
        { range, -3.49, -20.0, "air", "Harsh (Problem)" },
        { range, -12.5, -20.0, "mid", "Thin (Watch)" },         // min - 2.5
        { range, -12.51, -20.0, "mid", "Weak (Problem)" },
        { range, -8.0, -69.0, "sub", "Silent" },
        { missing, -8.0, -69.0, "sub", "Silent" },
        { missing, -8.0, -68.0, "sub", "n/a" },
        // A widened edge that single precision cannot hold exactly is still inside.
        { makeRange (-6.3f, -2.7f, -4.0f), -2.2, -20.0, "mud", "Healthy" },
        { makeRange (-6.3f, -2.7f, -4.0f), -6.8, -20.0, "mud", "Healthy" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (bandVerdictWord (c.range, c.relative, c.absolute, c.band), juce::String (c.expected))
            << c.band << " " << c.relative;
}

// Each measured value is the band level minus -10. For example, harsh is -22 + 10 = -12, which is
// 2 above max -14 and within 2.5, so Buildup (Watch). Mid is -30 + 10 = -20, which is 10 below min
// -10, so Weak. Air has no range and its -80 is low enough to read Silent.
TEST (ToleranceQueries, BandBalanceBlockTextAndPadding)
{
    const auto store = storeWith (R"({"genres": {"Pop": {"master": {"band_db_below_rms": {
        "sub": [-8, -4, -6], "mud": [-7, -3, -5], "box": [-12, -8, -10], "mid": [-10, -6, -8],
        "presence": [-13, -9, -11], "harsh": [-18, -14, -16]}}}}})");

    const std::array<float, 7> levels { -16.0f, -10.0f, -19.0f, -30.0f, -15.0f, -22.0f, -80.0f };
    const auto block = store.buildBandBalanceVerdicts ("Pop", levels, -10.0f);
    const auto lines = juce::StringArray::fromLines (block);

    // The block holds a header, one note line, seven band lines and a blank line, and its final
    // line break adds an eleventh empty line.
    ASSERT_EQ (lines.size(), 11); // the last line break leaves an empty last line
    EXPECT_EQ (lines[0], "BAND BALANCE VERDICTS (vs Pop curve, F81b):");
    EXPECT_TRUE (lines[1].startsWith ("  Verdicts are computed against the genre's band_db_below_rms RANGE, not against a single ideal value."));
    EXPECT_EQ (lines[2], "  Sub       : Healthy   [range -8.0 to -4.0, measured -6.0]");
    EXPECT_EQ (lines[3], "  Mud       : Excessive (Problem)   [range -7.0 to -3.0, measured 0.0]");
    EXPECT_EQ (lines[4], "  Box       : Healthy   [range -12.0 to -8.0, measured -9.0]");
    EXPECT_EQ (lines[5], "  Mid       : Weak (Problem)   [range -10.0 to -6.0, measured -20.0]");
    EXPECT_EQ (lines[6], "  Presence  : Harsh (Problem)   [range -13.0 to -9.0, measured -5.0]");
    EXPECT_EQ (lines[7], "  Harsh     : Buildup (Watch)   [range -18.0 to -14.0, measured -12.0]");
    EXPECT_EQ (lines[8], "  Air       : Silent");
    EXPECT_EQ (lines[9], "");
    EXPECT_TRUE (block.endsWith ("]\n  Air       : Silent\n\n"));

    const std::array<float, 7> quiet { -20.0f, -20.0f, -20.0f, -20.0f, -20.0f, -20.0f, -20.0f };
    // At -20 the air band with no range reads n/a instead of Silent.
    EXPECT_TRUE (store.buildBandBalanceVerdicts ("Pop", quiet, -10.0f).contains ("  Air       : n/a\n"));

    // Without a Sub range there is no block, whatever the other bands hold.
    const auto noSub = storeWith (R"({"genres": {"Pop": {"master": {"band_db_below_rms": {"mud": [-7, -3, -5]}}}}})");
    // The block is empty without a Sub range, even though Mud has one here.
    EXPECT_TRUE (noSub.buildBandBalanceVerdicts ("Pop", levels, -10.0f).isEmpty());
}
