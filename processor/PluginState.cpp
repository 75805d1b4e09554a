/*
 * Converts the plug-in's project memory and its saved reference and stem slots to and from one XML
 * element that holds attributes only, and wraps that element in the framework's binary XML form
 * for the host. On saving, createElement builds the element and writeBinary packs it. On
 * restoring, read sends the host's bytes through parseBinary, which bounds size, depth and node
 * count, and then through readElement, which turns the attributes back into a RestoredState and
 * keeps each number within its measure's range. One table of analysis measures drives both
 * writeMeasures and readMeasures, so it fixes the attribute names, their order and the ranges read
 * back.
 */
#include "processor/PluginState.h"

#include "processor/MeasureBounds.h"
#include "processor/SavedChatLines.h"
#include "reader/SafeXml.h"
#include "reader/Utf8Text.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace nuvra
{
namespace
{
using namespace measureBounds;

/** One analysis value of a saved slot: its attribute name without the "ref"/"stem" prefix and the
    index, the range the measure can hold, and the float it lives in. The spectral frame count
    follows the table on its own. */
struct MeasureAttribute
{
    // The middle of the attribute name: writeMeasures and readMeasures put "ref" or "stem" before
    // it and the slot index after it.
    const char* name;
    // Inclusive bounds passed to within when reading; a saved value outside them leaves the field
    // at its default.
    float lowest, highest;
    // Returns the field by reference, so one entry serves both to read the value when saving and
    // to assign it when restoring.
    float& (*field) (AnalysisValues&);
};

/** Far above any tempo the detector reports. */
constexpr float maxSavedBpm = 1000.0f;

// The order here is the saved order and the index getMeasureRange takes, so inserting or moving an
// entry shifts those indices. readElement also tests for "stemLufsST" to decide whether a stem has
// measures, so renaming that entry changes which stems restore their analysis.
const MeasureAttribute measureAttributes[] {
    { "LufsST", lowestDb, highestDb, [] (AnalysisValues& v) -> float& { return v.lufsShortTerm; } },
    { "LufsInt", lowestDb, highestDb, [] (AnalysisValues& v) -> float& { return v.lufsIntegrated; } },
    { "LufsMaxST", lowestDb, highestDb, [] (AnalysisValues& v) -> float& { return v.lufsShortTermMax; } },
    { "LufsMinST", lowestDb, highestDb, [] (AnalysisValues& v) -> float& { return v.lufsShortTermMin; } },
    { "Peak", lowestDb, highestDb, [] (AnalysisValues& v) -> float& { return v.peakDb; } },
    { "TruePeak", lowestDb, highestDb, [] (AnalysisValues& v) -> float& { return v.truePeakDb; } },
    { "Rms", lowestDb, highestDb, [] (AnalysisValues& v) -> float& { return v.rmsDb; } },
    { "Lra", 0.0f, widestSpanDb, [] (AnalysisValues& v) -> float& { return v.loudnessRange; } },
    { "DynRange", 0.0f, widestSpanDb, [] (AnalysisValues& v) -> float& { return v.dynamicRange; } },
    { "Crest", 0.0f, widestSpanDb, [] (AnalysisValues& v) -> float& { return v.crestDb; } },
    { "TransRatio", 0.0f, widestSpanDb, [] (AnalysisValues& v) -> float& { return v.transientRatio; } },
    { "StereoCorr", -1.0f, 1.0f, [] (AnalysisValues& v) -> float& { return v.correlation; } },
    { "StereoW", 0.0f, 2.0f, [] (AnalysisValues& v) -> float& { return v.width; } },
    { "LrImb", -24.0f, 24.0f, [] (AnalysisValues& v) -> float& { return v.lrImbalance; } },
    { "MonoFold", 0.0f, 12.0f, [] (AnalysisValues& v) -> float& { return v.monoFoldLoss; } },
    { "DcOff", 0.0f, largestRatio, [] (AnalysisValues& v) -> float& { return v.dcOffset; } },
    { "SpecSlope", -widestSpanDb, widestSpanDb, [] (AnalysisValues& v) -> float& { return v.spectralSlope; } },
    { "CorrSub", -1.0f, 1.0f, [] (AnalysisValues& v) -> float& { return v.correlationSub; } },
    { "CorrBass", -1.0f, 1.0f, [] (AnalysisValues& v) -> float& { return v.correlationBass; } },
    { "CorrMid", -1.0f, 1.0f, [] (AnalysisValues& v) -> float& { return v.correlationMid; } },
    { "CorrHigh", -1.0f, 1.0f, [] (AnalysisValues& v) -> float& { return v.correlationHigh; } },
    { "Thd", 0.0f, 100.0f, [] (AnalysisValues& v) -> float& { return v.thdPercent; } },
    { "OddEven", 0.0f, largestRatio, [] (AnalysisValues& v) -> float& { return v.oddEvenRatio; } },
    { "Sibilance", 0.0f, 1.0f, [] (AnalysisValues& v) -> float& { return v.sibilance; } },
    { "NoiseFloor", lowestDb, highestDb, [] (AnalysisValues& v) -> float& { return v.noiseFloorDb; } },
    { "Res1Hz", lowestHz, highestHz, [] (AnalysisValues& v) -> float& { return v.resonance1Hz; } },
    { "Res1Db", -widestSpanDb, widestSpanDb, [] (AnalysisValues& v) -> float& { return v.resonance1Db; } },
    { "Res2Hz", lowestHz, highestHz, [] (AnalysisValues& v) -> float& { return v.resonance2Hz; } },
    { "Res2Db", -widestSpanDb, widestSpanDb, [] (AnalysisValues& v) -> float& { return v.resonance2Db; } },
    { "ShortRange", 0.0f, widestSpanDb, [] (AnalysisValues& v) -> float& { return v.shortRange; } },
    { "PitchHz", lowestHz, highestHz, [] (AnalysisValues& v) -> float& { return v.pitchHz; } },
    { "PitchStab", 0.0f, largestRatio, [] (AnalysisValues& v) -> float& { return v.pitchStability; } },
    { "BSub", 0.0f, 1.0f, [] (AnalysisValues& v) -> float& { return v.bandShare[0]; } },
    { "BMud", 0.0f, 1.0f, [] (AnalysisValues& v) -> float& { return v.bandShare[1]; } },
    { "BBox", 0.0f, 1.0f, [] (AnalysisValues& v) -> float& { return v.bandShare[2]; } },
    { "BMid", 0.0f, 1.0f, [] (AnalysisValues& v) -> float& { return v.bandShare[3]; } },
    { "BPres", 0.0f, 1.0f, [] (AnalysisValues& v) -> float& { return v.bandShare[4]; } },
    { "BHar", 0.0f, 1.0f, [] (AnalysisValues& v) -> float& { return v.bandShare[5]; } },
    { "BAir", 0.0f, 1.0f, [] (AnalysisValues& v) -> float& { return v.bandShare[6]; } },
    { "DbSub", lowestDb, highestDb, [] (AnalysisValues& v) -> float& { return v.bandDb[0]; } },
    { "DbMud", lowestDb, highestDb, [] (AnalysisValues& v) -> float& { return v.bandDb[1]; } },
    { "DbBox", lowestDb, highestDb, [] (AnalysisValues& v) -> float& { return v.bandDb[2]; } },
    { "DbMid", lowestDb, highestDb, [] (AnalysisValues& v) -> float& { return v.bandDb[3]; } },
    { "DbPres", lowestDb, highestDb, [] (AnalysisValues& v) -> float& { return v.bandDb[4]; } },
    { "DbHar", lowestDb, highestDb, [] (AnalysisValues& v) -> float& { return v.bandDb[5]; } },
    { "DbAir", lowestDb, highestDb, [] (AnalysisValues& v) -> float& { return v.bandDb[6]; } },
    { "AnalysisDur", 0.0f, longestSeconds, [] (AnalysisValues& v) -> float& { return v.analysisSeconds; } },
};

// Kept out of the table because the frame count is an integer and does not go through the float
// range check.
constexpr const char* spectralFramesAttribute = "SpecFrames";

// Builds an attribute name from prefix, name and decimal index: "ref", "LufsST" and 2 give
// "refLufsST2".
juce::String indexed (const char* prefix, const char* name, int index)
{
    return juce::String (prefix) + name + juce::String (index);
}

// The same without a prefix: "stemPath" and 3 give "stemPath3".
juce::String indexed (const char* name, int index)
{
    return juce::String (name) + juce::String (index);
}

/** A saved double as a float. Saved values are floats widened to doubles, so they come back
    exactly; anything a damaged state holds beyond the float range is pinned to its edge rather
    than left to an undefined conversion, and a value that is not a number reads as 0. */
float toFloat (double value)
{
    // NaN compares false against both limits, so it is caught before the clamp.
    if (std::isnan (value))
        return 0.0f;

    // Clamping in double before the cast keeps the narrowing defined: 1e300 becomes the largest
    // float and negative infinity the lowest.
    constexpr auto largest = (double) std::numeric_limits<float>::max();
    return (float) juce::jlimit (-largest, largest, value);
}

// The same guard for an integer: NaN reads as 0, and a saved 5e9 becomes the largest int32 rather
// than going through an undefined cast.
int32_t toInt32 (double value)
{
    if (std::isnan (value))
        return 0;

    return (int32_t) juce::jlimit ((double) std::numeric_limits<int32_t>::min(),
                                   (double) std::numeric_limits<int32_t>::max(), value);
}

void writeMeasures (juce::XmlElement& element, const char* prefix, int index, const AnalysisSnapshot& analysis)
{
    // A non-const copy, because each table entry hands out a float& and the snapshot arrives
    // const.
    AnalysisValues values (analysis);

    for (const auto& measure : measureAttributes)
        element.setAttribute (indexed (prefix, measure.name, index), (double) measure.field (values));

    // Written as integer text; readMeasures reads it back through getDoubleAttribute and toInt32.
    element.setAttribute (indexed (prefix, spectralFramesAttribute, index), juce::String (values.spectralFrames));
}

AnalysisSnapshot readMeasures (const juce::XmlElement& element, const char* prefix, int index)
{
    // Starts from the snapshot's defaults, so a measure that is missing or out of range keeps its
    // default.
    AnalysisSnapshot analysis;

    for (const auto& measure : measureAttributes)
    {
        const auto name = indexed (prefix, measure.name, index);

        // A damaged or crafted project may hold anything here: a value outside what the measure
        // can be keeps the measure's default, as if it had not been saved.
        if (element.hasAttribute (name))
        {
            auto& field = measure.field (analysis);
            // within gets the current value as its fallback, so the default stays when the saved
            // value lies outside [lowest, highest]: a saved StereoCorr of 3 leaves correlation at
            // its default.
            field = within (toFloat (element.getDoubleAttribute (name)), measure.lowest, measure.highest, field);
        }
    }

    const auto frames = indexed (prefix, spectralFramesAttribute, index);

    if (element.hasAttribute (frames))
        analysis.spectralFrames = std::max (0, toInt32 (element.getDoubleAttribute (frames)));

    return analysis;
}

/** A sample rate that later arithmetic can divide by; a damaged value falls back to the default. */
double toSampleRate (double value)
{
    // For example, 0, -48000, NaN, infinity and 2e7 all become 44100, while 96000 stays.
    return std::isfinite (value) && value > 0.0 && value <= 1.0e7 ? value : 44100.0;
}
} // namespace

//==================================================================================================
ReferenceReloadList RestoredState::getReferenceReloadList() const
{
    // Takes the entry of each saved reference, slot by slot, and leaves the analysis behind.
    ReferenceReloadList list;

    for (size_t k = 0; k < list.size(); ++k)
        list[k] = references[k].entry;

    return list;
}

StemReloadList RestoredState::getStemReloadList() const
{
    // The same for the stem slots.
    StemReloadList list;

    for (size_t l = 0; l < list.size(); ++l)
        list[l] = stems[l].entry;

    return list;
}

//==================================================================================================
juce::String PluginState::makeSessionId()
{
    // A fresh random identifier; readElement also uses it when a state carries none.
    return juce::Uuid().toString().toLowerCase();
}

juce::String PluginState::joinList (const juce::StringArray& items)
{
    // An empty list and a list of one empty item both give an empty text, which splitList reads
    // back as no items.
    return items.joinIntoString (juce::String::charToString (listSeparator));
}

juce::StringArray PluginState::splitList (const juce::String& text)
{
    juce::StringArray items;

    // Checked first, because the loop below always adds at least one item.
    if (text.isEmpty())
        return items;

    // One pass over the UTF-8 bytes (the separator is plain ASCII, which never occurs inside a
    // longer UTF-8 sequence): index-based searching would start over from the front for every
    // item, and a hostile state can hold hundreds of thousands of them.
    const auto* itemStart = text.toRawUTF8();
    const auto* end = itemStart + text.getNumBytesAsUTF8();

    for (;;)
    {
        // Searches only the bytes after the previous separator, so the whole text is walked once.
        const auto* separator = static_cast<const char*> (std::memchr (itemStart, (int) listSeparator, (size_t) (end - itemStart)));
        // The item runs to the separator, or to the end when none is left. "a", separator,
        // separator, "b" gives "a", "" and "b", and a trailing separator gives an empty last item.
        items.add (juce::String::fromUTF8 (itemStart, (int) ((separator != nullptr ? separator : end) - itemStart)));

        if (separator == nullptr)
            return items;

        // Steps over the one-byte separator to where the next item starts.
        itemStart = separator + 1;
    }
}

juce::Range<float> PluginState::getMeasureRange (int index)
{
    // An index outside the table, such as -1 or 47, gives an empty range.
    if (! juce::isPositiveAndBelow (index, (int) std::size (measureAttributes)))
        return {};

    const auto& measure = measureAttributes[index];
    return { measure.lowest, measure.highest };
}

juce::StringArray PluginState::getMeasureAttributeNames()
{
    juce::StringArray names;

    for (const auto& measure : measureAttributes)
        names.add (measure.name);

    // The frame count comes last, in the same place writeMeasures writes it.
    names.add (spectralFramesAttribute);
    return names;
}

//==================================================================================================
std::unique_ptr<juce::XmlElement> PluginState::createElement (const ProjectMemory& memory, const StemReferenceSlots& slots)
{
    // Takes one copy of the slots and builds the element from it.
    return createElement (memory, slots.copySavedSlots());
}

std::unique_ptr<juce::XmlElement> PluginState::createElement (const ProjectMemory& memory, const SavedSlots& saved)
{
    auto element = std::make_unique<juce::XmlElement> (elementTag);

    element->setAttribute ("genre", memory.genre);
    element->setAttribute ("skillLevel", memory.skillLevel);
    element->setAttribute ("sessionId", memory.sessionId);
    // Set here so that the attribute keeps its place among the others and its name is counted in
    // the size measured below; its value is replaced at the end.
    element->setAttribute ("chatHistory", juce::String()); // written last, in what the rest leaves room for
    element->setAttribute ("dismissedAdvice", joinList (memory.dismissedTopics));

    // Bounded by both the slot count and the list's size, so a list of any length is never indexed
    // past either. Empty baselines write nothing.
    for (int i = 0; i < juce::jmin (StemReferenceSlots::numStemSlots, memory.stemBaselines.size()); ++i)
        if (memory.stemBaselines[i].isNotEmpty())
            element->setAttribute (indexed ("baselineStem", i), memory.stemBaselines[i]);

    if (memory.fullMixBaseline.isNotEmpty())
        element->setAttribute ("baselineFullMix", memory.fullMixBaseline);

    if (memory.masterBaseline.isNotEmpty())
        element->setAttribute ("baselineMaster", memory.masterBaseline);

    for (int i = 0; i < StemReferenceSlots::numStemSlots; ++i)
        if (memory.stemTypeOverrides[(size_t) i].isNotEmpty())
            element->setAttribute (indexed ("stemTypeOverride", i), memory.stemTypeOverrides[(size_t) i]);

    // A slot without a path writes nothing, and readElement then restores it with empty fields.
    for (int k = 0; k < StemReferenceSlots::numReferenceSlots; ++k)
    {
        const auto& reference = saved.references[(size_t) k];

        if (reference.entry.path.isEmpty())
            continue;

        element->setAttribute (indexed ("refPath", k), reference.entry.path);
        element->setAttribute (indexed ("refNote", k), reference.entry.note);

        // refBpm is written only together with analysis, and readElement takes its presence as the
        // sign that analysis was saved.
        if (reference.hasAnalysis)
        {
            element->setAttribute (indexed ("refBpm", k), (double) reference.bpm);
            element->setAttribute (indexed ("refKey", k), reference.key);
            writeMeasures (*element, "ref", k, reference.analysis);
        }
    }

    for (int l = 0; l < StemReferenceSlots::numStemSlots; ++l)
    {
        const auto& stem = saved.stems[(size_t) l];

        if (stem.entry.path.isEmpty())
            continue;

        element->setAttribute (indexed ("stemPath", l), stem.entry.path);
        element->setAttribute (indexed ("stemName", l), stem.entry.name);
        // Booleans are written as "1" or "0", which getBoolAttribute reads back as true or false.
        element->setAttribute (indexed ("stemLoaded", l), stem.entry.loaded ? "1" : "0");
        element->setAttribute (indexed ("stemSr", l), stem.entry.sampleRate);
        element->setAttribute (indexed ("stemAnalyzed", l), stem.entry.analysed ? "1" : "0");

        // A stem without measures writes no "stemLufsST" attribute, and readElement uses that to
        // tell the two cases apart.
        if (stem.hasMeasures)
            writeMeasures (*element, "stem", l, stem.analysis);
    }

    // The conversations take what the rest of the project leaves of the budget: every state written
    // stays one that reads back whole, whatever language the chat is in.
    const auto otherBytes = SafeXml::writtenElementBytes (*element);
    // The size of everything except the conversations, measured as it is written. When that alone
    // reaches maxWrittenBytes, the conversations get no room. For example, 2 MiB of other text
    // leaves 58 MiB.
    const auto room = otherBytes < maxWrittenBytes ? maxWrittenBytes - otherBytes : 0;
    // Replacing the placeholder keeps the attribute's place; fitWithin chooses which lines fit in
    // the room left.
    element->setAttribute ("chatHistory", joinList (SavedChatLines::fitWithin (memory.chatHistoryLines, room)));
    return element;
}

void PluginState::writeBinary (const juce::XmlElement& element, juce::MemoryBlock& destination)
{
    // The magic number, the text's length, the text, a terminating zero.
    constexpr juce::uint32 magicXmlNumber = 0x21324356;
    const auto textBytes = SafeXml::writtenElementBytes (element);
    // Room for the 8-byte header, the text and the zero, with a byte to spare, so the stream never
    // has to grow and copy.
    destination.setSize (8 + textBytes + 2, false); // the stream grows once it is full, not before

    {
        // The inner block closes the stream before the length is patched, so the block then holds
        // just the bytes that were written.
        juce::MemoryOutputStream out (destination, false);
        out.writeInt ((int) magicXmlNumber);
        // A placeholder for the length, filled in once the text has been written.
        out.writeInt (0);
        element.writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }

    // The written size less the 8-byte header and the terminating zero is the text's length: a
    // 100-byte text gives a 109-byte block and a length of 100. The length is stored little-endian
    // whatever the host's byte order.
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) destination.getSize() - 9);
    // Overwrites the placeholder at bytes 4 to 7.
    destination.copyFrom (&length, 4, 4);
}

std::optional<RestoredState> PluginState::readElement (const juce::XmlElement& element)
{
    // An element with another tag is not a state; read then words its refusal from the reason
    // parseBinary left.
    if (! element.hasTagName (elementTag))
        return std::nullopt;

    RestoredState state;
    auto& memory = state.memory;

    // A missing attribute takes the same default as ProjectMemory.
    memory.genre = element.getStringAttribute ("genre", "Unknown");
    memory.skillLevel = element.getStringAttribute ("skillLevel", "Beginner");
    memory.sessionId = element.getStringAttribute ("sessionId");

    if (memory.sessionId.isEmpty())
        memory.sessionId = makeSessionId();

    memory.chatHistoryLines = splitList (element.getStringAttribute ("chatHistory"));
    memory.dismissedTopics = splitList (element.getStringAttribute ("dismissedAdvice"));

    // Always adds one baseline per stem slot, empty where none was saved, so stemBaselines comes
    // back with numStemSlots items.
    for (int i = 0; i < StemReferenceSlots::numStemSlots; ++i)
        memory.stemBaselines.add (element.getStringAttribute (indexed ("baselineStem", i)));

    memory.fullMixBaseline = element.getStringAttribute ("baselineFullMix");
    memory.masterBaseline = element.getStringAttribute ("baselineMaster");

    for (int i = 0; i < StemReferenceSlots::numStemSlots; ++i)
        memory.stemTypeOverrides[(size_t) i] = element.getStringAttribute (indexed ("stemTypeOverride", i));

    for (int k = 0; k < StemReferenceSlots::numReferenceSlots; ++k)
    {
        auto& saved = state.references[(size_t) k];
        saved.entry.path = element.getStringAttribute (indexed ("refPath", k));
        saved.entry.note = element.getStringAttribute (indexed ("refNote", k));

        // Analysis counts as saved only when the slot has a path and refBpm is present; a path
        // without refBpm restores the entry alone.
        if (saved.entry.path.isNotEmpty() && element.hasAttribute (indexed ("refBpm", k)))
        {
            saved.hasAnalysis = true;
            // A tempo below 0 or above maxSavedBpm reads as 0, and so does NaN through toFloat.
            saved.bpm = within (toFloat (element.getDoubleAttribute (indexed ("refBpm", k))), 0.0f, maxSavedBpm, 0.0f);
            saved.key = element.getStringAttribute (indexed ("refKey", k));
            saved.analysis = readMeasures (element, "ref", k);
        }
    }

    for (int l = 0; l < StemReferenceSlots::numStemSlots; ++l)
    {
        auto& saved = state.stems[(size_t) l];
        saved.entry.path = element.getStringAttribute (indexed ("stemPath", l));
        saved.entry.name = element.getStringAttribute (indexed ("stemName", l));
        saved.entry.loaded = element.getBoolAttribute (indexed ("stemLoaded", l));
        saved.entry.analysed = element.getBoolAttribute (indexed ("stemAnalyzed", l));
        // A missing rate reads as 44100, and toSampleRate replaces any damaged one.
        saved.entry.sampleRate = toSampleRate (element.getDoubleAttribute (indexed ("stemSr", l), 44100.0));

        // "stemLufsST" is built from the first entry in the measure table, so its presence stands
        // for the stem's measures having been written.
        if (saved.entry.path.isNotEmpty() && element.hasAttribute (indexed ("stemLufsST", l)))
        {
            saved.hasMeasures = true;
            saved.analysis = readMeasures (element, "stem", l);
        }
    }

    return state;
}

int PluginState::nestingDepthUpTo (const char* text, size_t length, int limit)
{
    // The text is first read as untrusted UTF-8 and then judged against the depth limit.
    const auto verdict = SafeXml::judge (textFromUntrustedUtf8 (text, length), limit, std::numeric_limits<int>::max());
    // A safe text, or one already seen deeper than limit, reports its depth. An unsafe text within
    // the limit counts as nested without bound.
    return verdict.safe || verdict.depth > limit ? verdict.depth : std::numeric_limits<int>::max();
}

std::unique_ptr<juce::XmlElement> PluginState::parseBinary (const void* data, int sizeInBytes, SafeXml::Refusal* whyRefused)
{
    // The framework's parser would recurse once per level (a crafted state nested thousands deep
    // takes the host's stack) and grow each value piece by piece (a long conversation full of
    // escapes takes minutes); the state is one element, read in one pass as that parser reads it.
    return SafeXml::readBinaryDocumentElement (data, sizeInBytes, maxStateBytes, maxNestingDepth, maxStateNodes, whyRefused);
}

std::optional<RestoredState> PluginState::readBinary (const void* data, int sizeInBytes)
{
    // Keeps the state and drops the refusal text.
    return read (data, sizeInBytes).state;
}

PluginState::Reading PluginState::read (const void* data, int sizeInBytes)
{
    Reading reading;

    // No bytes gives neither a state nor a refusal, which callers can tell apart from a refused
    // state.
    if (data == nullptr || sizeInBytes <= 0)
        return reading;

    // Starts at notXml so that a parse failing without giving a reason still gets the generic
    // refusal.
    auto why = SafeXml::Refusal::notXml;

    if (const auto element = parseBinary (data, sizeInBytes, &why))
        reading.state = readElement (*element);

    // A refusal is set both when parsing fails and when the element parses but is not a state.
    if (! reading.state.has_value())
        reading.refusal = refusalText (why);

    return reading;
}

juce::String PluginState::refusalText (SafeXml::Refusal why)
{
    switch (why)
    {
        case SafeXml::Refusal::tooLarge:
            // maxStateBytes in whole MiB, so 512 MiB gives "512 MB".
            return "It is larger than the " + juce::String ((int) (maxStateBytes / (1024 * 1024))) + " MB NUVRA reads.";

        // These three limits share one text.
        case SafeXml::Refusal::tooDeep:
        case SafeXml::Refusal::tooManyNodes:
        case SafeXml::Refusal::unsafe:
            return "It is built unlike anything NUVRA saves (nested or repeated far beyond a NUVRA project).";

        // none and notXml fall through to the generic text for a damaged or foreign state.
        case SafeXml::Refusal::none:
        case SafeXml::Refusal::notXml:
            break;
    }

    return "It is damaged, or it was not saved by NUVRA.";
}
} // namespace nuvra
