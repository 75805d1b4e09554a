// The read-only questions the report builders and the advice view ask of the knowledge base.
#include "processor/ToleranceStore.h"

#include "processor/JsonGuard.h"
#include "processor/SignalGates.h"
#include "processor/ToleranceCodec.h"

#include <algorithm>
#include <cmath>

namespace nuvra
{
namespace
{
    /** Rounds to `decimals` places, halves away from zero. */
    double roundToDecimals (double value, int decimals)
    {
        // The scale is 10 to the power of decimals; callers clamp decimals to zero or more first.
        // Example: 0.456 at 2 places scales to 45.6, rounds to 46 and gives 0.46; -0.125 at 2
        // places scales to -12.5, rounds away from zero to -13 and gives -0.13.
        const auto scale = std::pow (10.0, decimals);
        return std::round (value * scale) / scale;
    }

    /** Where a value, already rounded as its line prints it, lies against a found range. Bounds
        are stored as floats: judged in that precision, 0.45 sits on a 0.45 bound. */
    RangeVerdict verdictOf (const ToleranceRange& range, double judged)
    {
        // Without this cast the float bounds would be widened to double, so a double a hair above
        // a bound's float value would read as outside.
        const auto judgedStored = (float) judged;

        if (judgedStored >= range.min && judgedStored <= range.max)
            return RangeVerdict::in;

        // Not inside means above max or below min; a NaN fails every comparison and so reads as
        // below.
        return judgedStored > range.max ? RangeVerdict::above : RangeVerdict::below;
    }

    /** A range bound as the range line prints it: by its own magnitude. */
    juce::String formatBound (float bound)
    {
        const auto magnitude = std::abs (bound);

        // Bounds of 100 or more use the framework's default form. From 1 up to 100 they get one
        // decimal, so -12 prints "-12.0". Under 1 they get two, so 0.45 prints "0.45".
        if (magnitude >= 100.0f)
            return juce::String ((double) bound);

        return juce::String ((double) bound, magnitude >= 1.0f ? 1 : 2);
    }

    bool isSaneNumber (double number)
    {
        return std::isfinite (number) && std::abs (number) <= ToleranceCodec::largestNumber;
    }

    /** One element of a range array as the range queries read it (the framework's conversion of
        the value to a number): numbers as they are, a text by the number it starts with. Flags,
        arrays and objects read as 0 or 1. */
    bool readsAsSaneNumber (const juce::var& element)
    {
        if (element.isInt() || element.isInt64() || element.isDouble())
            return isSaneNumber ((double) element);

        if (element.isString())
        {
            // A text passes only when a leading number is found and that number is sane.
            const auto number = JsonGuard::numberInText (element.toString());
            return number.has_value() && isSaneNumber (*number);
        }

        return true;
    }

    /** The range arrays of one object: its properties that are arrays, of which the queries read
        the first three elements when there are three. */
    bool hasSaneRanges (const juce::var& object)
    {
        // Anything that is not an object holds no range arrays and passes.
        if (auto* properties = object.getDynamicObject())
        {
            for (const auto& property : properties->getProperties())
            {
                const auto* range = property.value.getArray();

                // readRangeArray never reads arrays shorter than three, so they are skipped;
                // elements past the third are not judged either.
                if (range != nullptr && range->size() >= 3
                    && ! std::all_of (range->begin(), range->begin() + 3, [] (const juce::var& e) { return readsAsSaneNumber (e); }))
                    return false;
            }
        }

        return true;
    }
} // namespace

juce::var getJsonProperty (const juce::var& object, const juce::String& name)
{
    // Compared as text rather than through an Identifier, which would add every name that callers
    // (or an outside file) bring to the framework's global string pool.
    if (auto* dynamicObject = object.getDynamicObject())
        for (const auto& property : dynamicObject->getProperties())
            if (property.name.toString() == name)
                return property.value;

    // This is void for a non-object or a missing name, so a later getArray or getDynamicObject
    // call yields null.
    return {};
}

void readRangeArray (const juce::var& object, const juce::String& name, ToleranceRange& range)
{
    const auto value = getJsonProperty (object, name);
    const auto* elements = value.getArray();

    // A missing, non-array or short property leaves every field of range as it was, found
    // included; callers pass a default range, so found stays false.
    if (elements == nullptr || elements->size() < 3)
        return;

    range.min = (float) elements->getReference (0);
    range.max = (float) elements->getReference (1);
    range.ideal = (float) elements->getReference (2);
    range.found = true;
}

bool queriesReadSaneNumbers (const juce::var& document)
{
    // Each genre's properties are walked as sections, since stem types and "master" hold their
    // measure ranges directly.
    if (auto* genres = getJsonProperty (document, "genres").getDynamicObject())
    {
        for (const auto& genre : genres->getProperties())
        {
            if (auto* sections = genre.value.getDynamicObject())
            {
                for (const auto& section : sections->getProperties())
                    if (! hasSaneRanges (section.value))
                        return false;

                // The band and stem-hierarchy ranges sit one object deeper, inside "master" and
                // "mixing_rules". The loop above cannot reach them, because hasSaneRanges reads
                // only array properties.
                if (! hasSaneRanges (getJsonProperty (getJsonProperty (genre.value, "master"), "band_db_below_rms"))
                    || ! hasSaneRanges (getJsonProperty (getJsonProperty (genre.value, "mixing_rules"), "stem_hierarchy_db")))
                    return false;
            }
        }
    }

    // Only int and double thresholds are judged, the same kinds lookupAntiPatternThreshold reads.
    // Any other kind falls back to its default there and brings no number in.
    if (auto* thresholds = getJsonProperty (document, "anti_pattern_thresholds").getDynamicObject())
        for (const auto& threshold : thresholds->getProperties())
            if ((threshold.value.isInt() || threshold.value.isDouble()) && ! isSaneNumber ((double) threshold.value))
                return false;

    return true;
}

juce::String bandVerdictWord (const ToleranceRange& range, double relativeDb, double absoluteDb, const juce::String& bandKey)
{
    // Silence is checked before the range, so a silent band reads "Silent" even when the genre has
    // no range for it.
    if (absoluteDb < (double) signalGates::silentBandDb)
        return "Silent";

    if (! range.found)
        return "n/a";

    // In the stored precision: a level on a widened edge is inside it.
    const auto relative = (float) relativeDb;
    // Example: the range -10 to -4 widens to -10.5 to -3.5. A level of -3.5 is Healthy; -2.7 is
    // 0.8 above, a Buildup (Watch); -1.0 is 2.5 above, a Problem; -12.8 is 2.3 below, Weak
    // (Problem).
    const auto low = range.min - 0.5f;
    const auto high = range.max + 0.5f;

    if (relative >= low && relative <= high)
        return "Healthy";

    if (relative > high)
    {
        if (relative - high <= 2.0f)
            return "Buildup (Watch)";

        // More than 2 dB above, the three top bands are called harsh and every other band
        // excessive.
        if (bandKey == "presence" || bandKey == "harsh" || bandKey == "air")
            return "Harsh (Problem)";

        return "Excessive (Problem)";
    }

    return low - relative <= 2.0f ? "Thin (Watch)" : "Weak (Problem)";
}

juce::var ToleranceStore::findGenre (const juce::String& genre, const juce::String& section) const
{
    const auto genres = getJsonProperty (document, "genres");

    if (! isJsonObject (genres))
        return {};

    auto genreObject = getJsonProperty (genres, genre);

    // The default genre is used only when the genre itself is missing or not an object; a listed
    // genre that lacks the section gives void, not the default's section.
    if (! isJsonObject (genreObject))
    {
        // The document is an object here, since "genres" was read from it, so the pointer is not
        // null; with no "default_genre" entry, "Pop" is tried.
        const auto* defaultGenre = document.getDynamicObject()->getProperties().getVarPointer ("default_genre");
        genreObject = getJsonProperty (genres, defaultGenre != nullptr ? defaultGenre->toString() : juce::String ("Pop"));
    }

    return isJsonObject (genreObject) ? getJsonProperty (genreObject, section) : juce::var();
}

ToleranceRange ToleranceStore::lookupRange (const juce::String& genre, const juce::String& context, const juce::String& key) const
{
    ToleranceRange range;
    readRangeArray (findGenre (genre, context), key, range);
    return range;
}

ToleranceRange ToleranceStore::lookupStemRange (const juce::String& genre, const juce::String& stemType) const
{
    ToleranceRange range;
    readRangeArray (getJsonProperty (findGenre (genre, "mixing_rules"), "stem_hierarchy_db"), stemType, range);
    return range;
}

std::array<ToleranceRange, ToleranceStore::numBands> ToleranceStore::lookupMasterBandRanges (const juce::String& genre) const
{
    std::array<ToleranceRange, numBands> ranges {};
    const auto bands = getJsonProperty (findGenre (genre, "master"), "band_db_below_rms");

    // Each band is read on its own, so a missing band stays not found while the others fill.
    for (size_t i = 0; i < ranges.size(); ++i)
        readRangeArray (bands, bandKeys[i], ranges[i]);

    return ranges;
}

float ToleranceStore::lookupAntiPatternThreshold (const juce::String& key, float defaultValue) const
{
    const auto value = getJsonProperty (getJsonProperty (document, "anti_pattern_thresholds"), key);

    // Only plain numbers count: a text, a boolean or an integer beyond 32 bits keeps the default.
    if (value.isInt() || value.isDouble())
        return (float) value;

    return defaultValue;
}

juce::StringArray ToleranceStore::listMeasuredKeys() const
{
    juce::StringArray keys;

    // Elements are turned into text by the framework's conversion, whatever their kind; a missing
    // list gives no keys, so no range line prints.
    if (const auto* elements = getJsonProperty (getJsonProperty (document, "_measured_keys"), "keys").getArray())
        for (const auto& element : *elements)
            keys.add (element.toString());

    return keys;
}

RangeVerdict ToleranceStore::judgeRange (const juce::String& genre, const juce::String& context, const juce::String& key,
                                        double value, int decimals) const
{
    // This is gated exactly as formatRangeLine is, on a measured key and a found range, so the
    // verdict matches the printed line; the key list is rebuilt from the document on every call.
    if (! listMeasuredKeys().contains (key))
        return RangeVerdict::none;

    const auto range = lookupRange (genre, context, key);
    return range.found ? verdictOf (range, roundToDecimals (value, std::max (decimals, 0))) : RangeVerdict::none;
}

juce::String ToleranceStore::formatRangeLine (const juce::String& genre, const juce::String& context, const juce::String& key,
                                              double value, int decimals) const
{
    if (! listMeasuredKeys().contains (key))
        return {};

    const auto range = lookupRange (genre, context, key);

    if (! range.found)
        return {};

    const auto places = std::max (decimals, 0);
    // The value is judged at its printed precision. With the range -12 to -6 and -5.24 at one
    // decimal, the judged -5.2 is above, and the line ends "0.8 above max".
    const auto judged = roundToDecimals (value, places);

    const auto formatDifference = [&] (double difference)
    {
        const auto rounded = roundToDecimals (difference, places);
        // The difference is rounded to the same places, then printed with exactly that many
        // decimals, or in the default form when decimals is zero or less.
        return decimals > 0 ? juce::String (rounded, decimals) : juce::String (rounded);
    };

    juce::String line;
    line << " | range " << formatBound (range.min) << " to " << formatBound (range.max) << ", ideal " << formatBound (range.ideal);

    switch (verdictOf (range, judged))
    {
        case RangeVerdict::in:    line << " -> IN"; break;
        case RangeVerdict::above: line << " -> OUT, " << formatDifference (judged - (double) range.max) << " above max"; break;
        case RangeVerdict::below:
        case RangeVerdict::none:  line << " -> OUT, " << formatDifference ((double) range.min - judged) << " below min"; break;
    }

    return line;
}

juce::String ToleranceStore::buildBandBalanceVerdicts (const juce::String& genre, const std::array<float, numBands>& bandLevelsDb,
                                                       float rmsDb) const
{
    const auto ranges = lookupMasterBandRanges (genre);

    // Only the first band, Sub, decides whether the block prints; a later band without a range
    // still gets a line, which reads "n/a" unless the band is silent.
    if (! ranges[0].found)
        return {};

    juce::String block;
    block << "BAND BALANCE VERDICTS (vs " << genre << " curve, F81b):\n";
    block << "  Verdicts are computed against the genre's band_db_below_rms RANGE, not against a single ideal value. "
             "Healthy means the band level sits inside [min, max]; any position inside the range is correct and a "
             "matter of taste, so never advise moving a Healthy band and never suggest moving it toward the ideal. "
             "Watch means up to 2 dB outside the range, Problem more than 2 dB outside; for a band that is not "
             "Healthy, give the nearest edge of the range as its target, never the ideal.\n";

    for (size_t i = 0; i < ranges.size(); ++i)
    {
        // The ranges are expressed as this relative level, band minus mix RMS; the band's own
        // absolute level only decides silence.
        const auto relative = (double) bandLevelsDb[i] - (double) rmsDb;
        block << "  " << juce::String (bandNames[i]).paddedRight (' ', 9) << " : "
              << bandVerdictWord (ranges[i], relative, bandLevelsDb[i], bandKeys[i]);

        // Bounds and the measured level are printed only for a band with a range, each to one
        // decimal.
        if (ranges[i].found)
            block << "   [range " << juce::String (ranges[i].min, 1) << " to " << juce::String (ranges[i].max, 1)
                  << ", measured " << juce::String (relative, 1) << "]";

        block << "\n";
    }

    block << "\n";
    return block;
}
} // namespace nuvra
