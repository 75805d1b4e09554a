#pragma once

#include "reader/BandTable.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace nuvra
{
/** A target range {min, max, ideal} of the knowledge base; `found` is false when the document has
    no usable range array there. */
struct ToleranceRange
{
    float min = 0.0f;
    float max = 0.0f;
    float ideal = 0.0f;
    bool found = false;
};

/** Where a value lies against the range of its range line: `none` when the line prints nothing. */
enum class RangeVerdict
{
    none,
    below,
    in,
    above
};

/** True for a JSON object; unlike var::isObject(), false for an array. */
inline bool isJsonObject (const juce::var& value) noexcept { return value.getDynamicObject() != nullptr; }

/** The property `name` of a JSON object, matched exactly; void when `object` is not an object or has
    no such property. */
juce::var getJsonProperty (const juce::var& object, const juce::String& name);

/** Where the downloaded knowledge base lives: the per-user data folder / "tolerances_current.dat",
    joined from the folder's exact bytes (platform::UserFolders::getDataFile), which need not be
    UTF-8. Only the tolerance refresh writes it; the store only reads it. */
juce::File getToleranceOverridePath();

/** Fills `range` from the first three elements of the property `name` of `object` when that is an
    array of at least three elements; leaves `range` untouched otherwise. */
void readRangeArray (const juce::var& object, const juce::String& name, ToleranceRange& range);

/** True when every number that the queries read from `document` is finite and within
    ToleranceCodec::largestNumber: the first three elements of the range arrays (genre / context /
    measure, genre / "master" / "band_db_below_rms" / band, genre / "mixing_rules" /
    "stem_hierarchy_db" / stem type), as readRangeArray converts them, and the anti-pattern
    thresholds that are plain numbers. Whatever else the document holds (a version, a build number,
    a time stamp) is read by no query and not judged. */
bool queriesReadSaneNumbers (const juce::var& document);

/** The verdict of one master band: its level relative to the mix RMS judged against the band's
    range widened by 0.5 dB on each side, e.g. "Healthy", "Buildup (Watch)", "Weak (Problem)".
    Comparisons are made in the range's stored (single) precision, so a value on an edge is inside. */
juce::String bandVerdictWord (const ToleranceRange& range, double relativeDb, double absoluteDb, const juce::String& bandKey);

/** The process-wide holder of the tolerance knowledge base: target ranges per genre and stem type,
    master band ranges, stem hierarchy, anti-pattern thresholds and the stem-type aliases.

    Message thread only: nothing here locks, and a reload must not overlap a reader.
*/
class ToleranceStore
{
public:
    static constexpr int numBands = BandTable::count;

    /** Band keys of the master band ranges, Sub to Air. */
    static constexpr std::array<const char*, numBands> bandKeys = BandTable::keys;

    /** Display names of the bands in the verdict block. */
    static constexpr std::array<const char*, numBands> bandNames = BandTable::names;

    /** An empty store (nothing loaded); the plug-in uses instance(), tests build their own. */
    ToleranceStore() = default;

    /** The process-wide store, loaded on first use. */
    static ToleranceStore& instance();

    /** Loads the knowledge base anew: the override file when it decodes to a JSON object, else the
        built-in copy. */
    void reload();

    /** Replaces the document (whatever it is) and takes its stem-type aliases. */
    void setDocument (const juce::var& newDocument);

    /** The parsed knowledge base; void when nothing usable was loaded. */
    const juce::var& getDocument() const noexcept { return document; }

    //==============================================================================================
    /** The stem type of a channel or file name by the knowledge base alone: the type of the longest
        alias occurring in the lower-cased name (the first in document order on a tie); empty when
        nothing matches. The user's choices belong to each project (ChosenStemTypes). */
    juce::String classifyStemName (const juce::String& name) const;

    /** The stem types for the type menus: the alias groups, without those whose name starts with
        "_" or contains "note", sorted ignoring case. */
    juce::StringArray listStemTypes() const;

    //==============================================================================================
    /** The section (a stem type, "master", "mixing_rules") of a genre, answered from the default
        genre when the genre is not listed; void when absent. */
    juce::var findGenre (const juce::String& genre, const juce::String& section) const;

    /** The target range of one measure of a genre, for a stem type or "master". */
    ToleranceRange lookupRange (const juce::String& genre, const juce::String& context, const juce::String& key) const;

    /** The level slot of a stem type relative to the mix average, in dB. */
    ToleranceRange lookupStemRange (const juce::String& genre, const juce::String& stemType) const;

    /** The seven master band ranges (band level minus mix RMS, dB), in bandKeys order. */
    std::array<ToleranceRange, numBands> lookupMasterBandRanges (const juce::String& genre) const;

    /** An anti-pattern threshold of the document when it is a plain number, else `defaultValue`. */
    float lookupAntiPatternThreshold (const juce::String& key, float defaultValue) const;

    /** The measure keys whose range lines are printed, in document order. */
    juce::StringArray listMeasuredKeys() const;

    /** The printed range of one measure with its verdict, e.g.
        " | range -12.0 to -6.0, ideal -9.0 -> OUT, 0.8 above max"; empty when the key is not a
        measured key or has no range. */
    juce::String formatRangeLine (const juce::String& genre, const juce::String& context, const juce::String& key,
                                  double value, int decimals) const;

    /** The verdict that formatRangeLine stamps on the same value: below, in or above the range,
        or none when it prints no line. */
    RangeVerdict judgeRange (const juce::String& genre, const juce::String& context, const juce::String& key,
                             double value, int decimals) const;

    /** The band-balance verdict block of the master for a genre; empty when the genre has no
        master band ranges. */
    juce::String buildBandBalanceVerdicts (const juce::String& genre, const std::array<float, numBands>& bandLevelsDb,
                                           float rmsDb) const;

private:
    juce::var document;
    juce::var stemTypeAliases;
    // (type, lower-cased alias) in document order, made once per document: the editor classifies
    // every channel name four times a second.
    std::vector<std::pair<juce::String, juce::String>> lowerCaseAliases;
};
} // namespace nuvra
