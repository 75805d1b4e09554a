#include "processor/PluginState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <limits>

namespace nuvra
{
namespace
{
/** One analysis value of a saved slot: its attribute name without the "ref"/"stem" prefix and the
    index, and the float it lives in. The spectral frame count follows the table on its own. */
struct MeasureAttribute
{
    const char* name;
    float& (*field) (AnalysisValues&);
};

const MeasureAttribute measureAttributes[] {
    { "LufsST", [] (AnalysisValues& v) -> float& { return v.lufsShortTerm; } },
    { "LufsInt", [] (AnalysisValues& v) -> float& { return v.lufsIntegrated; } },
    { "LufsMaxST", [] (AnalysisValues& v) -> float& { return v.lufsShortTermMax; } },
    { "LufsMinST", [] (AnalysisValues& v) -> float& { return v.lufsShortTermMin; } },
    { "Peak", [] (AnalysisValues& v) -> float& { return v.peakDb; } },
    { "TruePeak", [] (AnalysisValues& v) -> float& { return v.truePeakDb; } },
    { "Rms", [] (AnalysisValues& v) -> float& { return v.rmsDb; } },
    { "Lra", [] (AnalysisValues& v) -> float& { return v.loudnessRange; } },
    { "DynRange", [] (AnalysisValues& v) -> float& { return v.dynamicRange; } },
    { "Crest", [] (AnalysisValues& v) -> float& { return v.crestDb; } },
    { "TransRatio", [] (AnalysisValues& v) -> float& { return v.transientRatio; } },
    { "StereoCorr", [] (AnalysisValues& v) -> float& { return v.correlation; } },
    { "StereoW", [] (AnalysisValues& v) -> float& { return v.width; } },
    { "LrImb", [] (AnalysisValues& v) -> float& { return v.lrImbalance; } },
    { "MonoFold", [] (AnalysisValues& v) -> float& { return v.monoFoldLoss; } },
    { "DcOff", [] (AnalysisValues& v) -> float& { return v.dcOffset; } },
    { "SpecSlope", [] (AnalysisValues& v) -> float& { return v.spectralSlope; } },
    { "CorrSub", [] (AnalysisValues& v) -> float& { return v.correlationSub; } },
    { "CorrBass", [] (AnalysisValues& v) -> float& { return v.correlationBass; } },
    { "CorrMid", [] (AnalysisValues& v) -> float& { return v.correlationMid; } },
    { "CorrHigh", [] (AnalysisValues& v) -> float& { return v.correlationHigh; } },
    { "Thd", [] (AnalysisValues& v) -> float& { return v.thdPercent; } },
    { "OddEven", [] (AnalysisValues& v) -> float& { return v.oddEvenRatio; } },
    { "Sibilance", [] (AnalysisValues& v) -> float& { return v.sibilance; } },
    { "NoiseFloor", [] (AnalysisValues& v) -> float& { return v.noiseFloorDb; } },
    { "Res1Hz", [] (AnalysisValues& v) -> float& { return v.res1Hz; } },
    { "Res1Db", [] (AnalysisValues& v) -> float& { return v.res1Db; } },
    { "Res2Hz", [] (AnalysisValues& v) -> float& { return v.res2Hz; } },
    { "Res2Db", [] (AnalysisValues& v) -> float& { return v.res2Db; } },
    { "ShortRange", [] (AnalysisValues& v) -> float& { return v.shortRange; } },
    { "PitchHz", [] (AnalysisValues& v) -> float& { return v.pitchHz; } },
    { "PitchStab", [] (AnalysisValues& v) -> float& { return v.pitchStability; } },
    { "BSub", [] (AnalysisValues& v) -> float& { return v.bandShare[0]; } },
    { "BMud", [] (AnalysisValues& v) -> float& { return v.bandShare[1]; } },
    { "BBox", [] (AnalysisValues& v) -> float& { return v.bandShare[2]; } },
    { "BMid", [] (AnalysisValues& v) -> float& { return v.bandShare[3]; } },
    { "BPres", [] (AnalysisValues& v) -> float& { return v.bandShare[4]; } },
    { "BHar", [] (AnalysisValues& v) -> float& { return v.bandShare[5]; } },
    { "BAir", [] (AnalysisValues& v) -> float& { return v.bandShare[6]; } },
    { "DbSub", [] (AnalysisValues& v) -> float& { return v.bandDb[0]; } },
    { "DbMud", [] (AnalysisValues& v) -> float& { return v.bandDb[1]; } },
    { "DbBox", [] (AnalysisValues& v) -> float& { return v.bandDb[2]; } },
    { "DbMid", [] (AnalysisValues& v) -> float& { return v.bandDb[3]; } },
    { "DbPres", [] (AnalysisValues& v) -> float& { return v.bandDb[4]; } },
    { "DbHar", [] (AnalysisValues& v) -> float& { return v.bandDb[5]; } },
    { "DbAir", [] (AnalysisValues& v) -> float& { return v.bandDb[6]; } },
    { "AnalysisDur", [] (AnalysisValues& v) -> float& { return v.analysisSeconds; } },
};

constexpr const char* spectralFramesAttribute = "SpecFrames";

juce::String indexed (const char* prefix, const char* name, int index)
{
    return juce::String (prefix) + name + juce::String (index);
}

juce::String indexed (const char* name, int index)
{
    return juce::String (name) + juce::String (index);
}

/** A saved double as a float. Saved values are floats widened to doubles, so they come back
    exactly; anything a damaged state holds beyond the float range is pinned to its edge rather
    than left to an undefined conversion, and a value that is not a number reads as 0. */
float toFloat (double value)
{
    if (std::isnan (value))
        return 0.0f;

    constexpr auto largest = (double) std::numeric_limits<float>::max();
    return (float) juce::jlimit (-largest, largest, value);
}

int32_t toInt32 (double value)
{
    if (std::isnan (value))
        return 0;

    return (int32_t) juce::jlimit ((double) std::numeric_limits<int32_t>::min(),
                                   (double) std::numeric_limits<int32_t>::max(), value);
}

void writeMeasures (juce::XmlElement& element, const char* prefix, int index, const AnalysisSnapshot& analysis)
{
    AnalysisValues values (analysis);

    for (const auto& measure : measureAttributes)
        element.setAttribute (indexed (prefix, measure.name, index), (double) measure.field (values));

    element.setAttribute (indexed (prefix, spectralFramesAttribute, index), juce::String (values.spectralFrames));
}

AnalysisSnapshot readMeasures (const juce::XmlElement& element, const char* prefix, int index)
{
    AnalysisSnapshot analysis;

    for (const auto& measure : measureAttributes)
    {
        const auto name = indexed (prefix, measure.name, index);

        if (element.hasAttribute (name))
            measure.field (analysis) = toFloat (element.getDoubleAttribute (name));
    }

    const auto frames = indexed (prefix, spectralFramesAttribute, index);

    if (element.hasAttribute (frames))
        analysis.spectralFrames = toInt32 (element.getDoubleAttribute (frames));

    return analysis;
}

/** A sample rate that later arithmetic can divide by; a damaged value falls back to the default. */
double toSampleRate (double value)
{
    return std::isfinite (value) && value > 0.0 && value <= 1.0e7 ? value : 44100.0;
}
} // namespace

//==================================================================================================
ReferenceReloadList RestoredState::getReferenceReloadList() const
{
    ReferenceReloadList list;

    for (size_t k = 0; k < list.size(); ++k)
        list[k] = references[k].entry;

    return list;
}

StemReloadList RestoredState::getStemReloadList() const
{
    StemReloadList list;

    for (size_t l = 0; l < list.size(); ++l)
        list[l] = stems[l].entry;

    return list;
}

//==================================================================================================
juce::String PluginState::makeSessionId()
{
    return juce::Uuid().toString().toLowerCase();
}

juce::String PluginState::joinList (const juce::StringArray& items)
{
    return items.joinIntoString (juce::String::charToString (listSeparator));
}

juce::StringArray PluginState::splitList (const juce::String& text)
{
    juce::StringArray items;

    if (text.isEmpty())
        return items;

    // One pass over the UTF-8 text: index-based searching would start over from the front for
    // every item, and a hostile state can hold hundreds of thousands of them.
    auto itemStart = text.getCharPointer();

    for (auto p = itemStart;; )
    {
        if (p.isEmpty())
        {
            items.add (juce::String (itemStart, p));
            return items;
        }

        const auto separatorAt = p;

        if (p.getAndAdvance() == listSeparator)
        {
            items.add (juce::String (itemStart, separatorAt));
            itemStart = p;
        }
    }
}

juce::StringArray PluginState::getMeasureAttributeNames()
{
    juce::StringArray names;

    for (const auto& measure : measureAttributes)
        names.add (measure.name);

    names.add (spectralFramesAttribute);
    return names;
}

//==================================================================================================
std::unique_ptr<juce::XmlElement> PluginState::createElement (const ProjectMemory& memory, const StemReferenceSlots& slots)
{
    auto element = std::make_unique<juce::XmlElement> (elementTag);

    element->setAttribute ("genre", memory.genre);
    element->setAttribute ("skillLevel", memory.skillLevel);
    element->setAttribute ("sessionId", memory.sessionId);
    element->setAttribute ("chatHistory", joinList (memory.chatHistoryLines));
    element->setAttribute ("dismissedAdvice", joinList (memory.dismissedTopics));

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

    const juce::ScopedLock sl (slots.slotsLock);

    for (int k = 0; k < StemReferenceSlots::numReferenceSlots; ++k)
    {
        const auto& slot = slots.referenceSlots[k];

        if (! slot.loaded || slot.path.isEmpty())
            continue;

        element->setAttribute (indexed ("refPath", k), slot.path);
        element->setAttribute (indexed ("refNote", k), slot.note);

        if (slot.analysed)
        {
            element->setAttribute (indexed ("refBpm", k), (double) slot.bpm);
            element->setAttribute (indexed ("refKey", k), slot.key);
            writeMeasures (*element, "ref", k, slot.analysis);
        }
    }

    for (int l = 0; l < StemReferenceSlots::numStemSlots; ++l)
    {
        const auto& slot = slots.stemSlots[l];

        if (! slot.loaded || slot.path.isEmpty())
            continue;

        element->setAttribute (indexed ("stemPath", l), slot.path);
        element->setAttribute (indexed ("stemName", l), slot.name);
        element->setAttribute (indexed ("stemLoaded", l), "1");
        element->setAttribute (indexed ("stemSr", l), slot.sampleRate);
        element->setAttribute (indexed ("stemAnalyzed", l), slot.analysed ? "1" : "0");

        if (slot.analysed)
            writeMeasures (*element, "stem", l, slot.analysis);
    }

    return element;
}

std::optional<RestoredState> PluginState::readElement (const juce::XmlElement& element)
{
    if (! element.hasTagName (elementTag))
        return std::nullopt;

    RestoredState state;
    auto& memory = state.memory;

    memory.genre = element.getStringAttribute ("genre", "Unknown");
    memory.skillLevel = element.getStringAttribute ("skillLevel", "Beginner");
    memory.sessionId = element.getStringAttribute ("sessionId");

    if (memory.sessionId.isEmpty())
        memory.sessionId = makeSessionId();

    memory.chatHistoryLines = splitList (element.getStringAttribute ("chatHistory"));
    memory.dismissedTopics = splitList (element.getStringAttribute ("dismissedAdvice"));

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

        if (saved.entry.path.isNotEmpty() && element.hasAttribute (indexed ("refBpm", k)))
        {
            saved.hasAnalysis = true;
            saved.bpm = toFloat (element.getDoubleAttribute (indexed ("refBpm", k)));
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
        saved.entry.sampleRate = toSampleRate (element.getDoubleAttribute (indexed ("stemSr", l), 44100.0));

        if (saved.entry.path.isNotEmpty() && element.hasAttribute (indexed ("stemLufsST", l)))
        {
            saved.hasMeasures = true;
            saved.analysis = readMeasures (element, "stem", l);
        }
    }

    return state;
}

std::optional<RestoredState> PluginState::readBinary (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return std::nullopt;

    if (const auto element = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes))
        return readElement (*element);

    return std::nullopt;
}
} // namespace nuvra
