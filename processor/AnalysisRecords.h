#pragma once

#include "processor/DecodedAudio.h"
#include "reader/BandTable.h"
#include "reader/LevelMaths.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace nuvra
{
constexpr int numBands = BandTable::count;

/** The numbers of an AnalysisSnapshot: a plain value that the audio thread may fill and hand
    over without touching any reference-counted text. */
struct AnalysisValues
{
    float lufsShortTerm = -70.0f;
    float lufsIntegrated = -70.0f;
    float peakDb = -70.0f;
    float truePeakDb = -70.0f;
    float rmsDb = -70.0f;
    float bandShare[numBands] {};
    float bandDb[numBands] { -70.0f, -70.0f, -70.0f, -70.0f, -70.0f, -70.0f, -70.0f };
    float dynamicRange = 0.0f;
    float transientRatio = 0.0f;
    float correlation = 1.0f;
    float width = 0.0f;
    float lrImbalance = 0.0f;
    float loudnessRange = 0.0f;
    float lufsShortTermMax = -70.0f;
    float lufsShortTermMin = -70.0f;
    float monoFoldLoss = 0.0f;
    float dcOffset = 0.0f;
    float spectralSlope = 0.0f;
    float correlationSub = 1.0f;
    float correlationBass = 1.0f;
    float correlationMid = 1.0f;
    float correlationHigh = 1.0f;
    float thdPercent = 0.0f;
    float oddEvenRatio = 1.0f;
    float crestDb = 0.0f;
    bool sampleClip = false;
    bool truePeakOver = false;
    float noiseFloorDb = -96.0f;
    float sibilance = 0.0f;
    float resonance1Hz = 0.0f;
    float resonance1Db = 0.0f;
    float resonance2Hz = 0.0f;
    float resonance2Db = 0.0f;
    float shortRange = 0.0f;
    float pitchHz = 0.0f;
    float pitchStability = 0.0f;
    float analysisSeconds = 0.0f;
    int32_t spectralFrames = 0;
    float silentFraction = 0.0f;
    bool lowConfidence = false;
};

/** The full measurement of one piece of audio: a stem or reference file, a captured stretch of
    the master bus, or the live master bus. Default-constructed, it means nothing was measured. */
struct AnalysisSnapshot : AnalysisValues
{
    AnalysisSnapshot() = default;
    explicit AnalysisSnapshot (const AnalysisValues& values) : AnalysisValues (values) {}

    juce::String confidenceNote;
    juce::String genre { "Unknown" };
    juce::String skillLevel { "Beginner" };
};

/** The numbers of a ChannelReading (everything but the name), a plain value. */
struct ChannelMeasures
{
    bool active = false;
    float loudnessLufs = -70.0f;
    float peakDb = -70.0f;
    float rmsDb = -70.0f;
    float crestDb = 0.0f;
    float bandShare[numBands] {};
    float bandDb[numBands] { -70.0f, -70.0f, -70.0f, -70.0f, -70.0f, -70.0f, -70.0f };
    float width = 0.0f;
    float correlation = 1.0f;
    float transientIndex = 0.0f;
    float attackMs = 0.0f;
    float bodyDecayMs = 0.0f;
    float fundamentalHz = 0.0f;
    float pitchConfidence = 0.0f;
    float dynVariance = 0.0f;
    float thdPercent = 0.0f;
    float oddEvenRatio = 1.0f;
    float flatness = 0.0f;
    float delayEchoMs = 0.0f;
    float delayWet = 0.0f;
    float tailFloorDb = 0.0f;
    bool tailFloorValid = false;
    float loudnessRange = 0.0f;
    float secondsAnalysed = 0.0f;
    float resonance1Hz = 0.0f;
    float resonance1Db = 0.0f;
    float resonance2Hz = 0.0f;
    float resonance2Db = 0.0f;
    bool clipping = false;
    int32_t updateCount = 0;
};

/** One channel's measures as the main plug-in uses them. The default reading is what every
    failure path returns for a channel without a Reader. */
struct ChannelReading : ChannelMeasures
{
    ChannelReading() = default;
    ChannelReading (const ChannelMeasures& measures, juce::String channelName)
        : ChannelMeasures (measures), name (std::move (channelName)) {}

    juce::String name;
};

/** Where a slot a saved project named stands with its file while the file is not loaded. */
enum class SavedFile : uint8_t
{
    none,      // nothing awaited: the slot is loaded, empty, or the user cleared it
    reloading, // the project's file is being loaded again
    missing    // the project's file is missing, or could not be loaded
};

/** One of the 32 stem slots; slot i belongs to channel i. */
struct StemSlot
{
    juce::String name;
    juce::String path;
    DecodedAudio audio;
    double sampleRate = 44100.0;
    bool loaded = false;
    bool analysed = false;
    AnalysisSnapshot analysis;
    /** Not none while the slot holds what a project saved but not its file: the project keeps
        such a slot (path, name, analysis) until the user replaces it. */
    SavedFile savedFile = SavedFile::none;
};

/** One of the 3 reference-track slots, numbered 1..3 for the user. */
struct ReferenceSlot
{
    int32_t number = 0;
    juce::String path;
    DecodedAudio audio;
    double sampleRate = 44100.0;
    bool loaded = false;
    juce::String note;
    AnalysisSnapshot analysis;
    bool analysed = false;
    float spectrum[1024] {};
    bool spectrumValid = false;
    float bpm = 0.0f;
    juce::String key;
    /** As for a stem slot; clearing the reference ends it too. */
    SavedFile savedFile = SavedFile::none;
    /** The analysis of the file the slot holds failed (memory ran out on a long file): it is not
        tried again before the slot holds another file, and meanwhile the reports leave the
        reference out, as one without an analysis. */
    bool analysisFailed = false;
};
} // namespace nuvra
