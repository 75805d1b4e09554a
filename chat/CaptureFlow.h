#pragma once

#include "report/AnalysisMode.h"

#include <juce_core/juce_core.h>

namespace nuvra
{
/** The fixed numbers, texts and decisions of the chat panel's Analyze capture: how long a capture
    listens, when a Mastering playthrough counts as over, and what the panel says while it arms and
    confirms the user's settings. */
namespace CaptureFlow
{
    /** The capture timer's period. */
    constexpr int tickMs = 30;
    /** Captures outside Mastering end after this many ticks (about 15 s). */
    constexpr int captureTicks = 500;
    /** A Mastering capture listens at least this long before it watches for the end (about 5 s). */
    constexpr int masteringMinimumTicks = 166;
    /** Ticks with the transport stopped that end a Mastering capture (0.3 s). */
    constexpr int stopTicks = 10;
    /** Ticks of master silence during playback that end a Mastering capture (about 2 s). */
    constexpr int silenceTicks = 66;
    /** The master peak below which a playing Mastering capture counts as silent. */
    constexpr float silenceDb = -60.0f;
    /** Channels below this loudness add nothing to a capture. */
    constexpr float captureFloorLufs = -60.0f;
    /** Channels at or below this loudness do not raise the capture peak the gain notes use. */
    constexpr float levelWatchFloorLufs = -55.0f;
    /** How far the status animation moves per tick while armed or capturing. */
    constexpr float animationStep = 0.018f;

    /** What one Mastering tick decided. */
    struct MasteringStep
    {
        bool finaliseMaster = false; ///< finalise the master analysis now
        bool ended = false;          ///< the capture is over
    };

    /** One tick of a Mastering capture's end watch, from tick `ticksSoFar` on (counted before this
        decision): nothing before the minimum; then every stopped tick, and every silent tick during
        playback, counts in `stopCounter`, which ends the capture when it reaches 10 ticks stopped
        or 66 silent; signal during playback restarts the count and allows a new finalisation. The
        master is finalised when a stop is seen and at the start of a silence, once until the
        signal returns (`masterFinalised`). The two ends share the counter, so an end is reached
        when the count arrives at its limit or is already past it. */
    MasteringStep watchMasteringEnd (int ticksSoFar, bool transportPlaying, float masterPeakDb, int& stopCounter,
                                     bool& masterFinalised) noexcept;

    /** The prompt added when Analyze arms in `mode` (Mastering, Full Mix or Stem; empty otherwise). */
    juce::String armingPrompt (AnalysisMode mode);

    /** What the Stems tab says when no channel is selected: which live channels to pick (by their
        names, in channel order), or that no Reader is live. */
    juce::String selectChannelPrompt (const juce::StringArray& liveChannelNames);

    /** The note shown before the first Analyze of the panel's life, in the answer language. */
    juce::String disclaimerFor (const juce::String& uiLanguage);

    /** The confirmation of a change of answer language, in that language. */
    juce::String languageConfirmation (const juce::String& uiLanguage);
}
} // namespace nuvra
