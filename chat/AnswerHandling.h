#pragma once

#include "processor/AnalysisRecords.h"
#include "report/AdviceEntry.h"

#include <array>

namespace nuvra
{
/** The plain parts of the chat panel's answer handling: the band-levels line of a beginner's Stem
    answer, the advice log kept from a Full Mix answer, the gain-staging notes and the debug dump.
    Pure functions, apart from the dump, which writes its support file. */
namespace AnswerHandling
{
    /** The answer with the line "Band levels: Sub: avg -21.4, peak -12.0 dBFS; ..." inserted after
        the line holding the first "SPECTRAL BAL"; unchanged when the first average is at or below
        -190 dB, when the answer already has "Band levels:", has no "SPECTRAL BAL" or no line end after it. */
    juce::String insertBandLevelsLine (const juce::String& answer, const std::array<float, numBands>& averages,
                                       const std::array<float, numBands>& peaks);

    /** Whether `entry` is the advice about `channel` or `topic`: the same channel (0 or more), or
        the same topic once both are trimmed and lower-cased. */
    bool isSameAdviceEntry (const AdviceEntry& entry, int channel, const juce::String& topic);

    /** The part of a channel name a model tends to use as a heading: the text after a leading
        track number ("01 Kick Drum" gives "Kick Drum"), else the last word ("Kick Drum" gives
        "Drum"), else the name itself. */
    juce::String shortChannelName (const juce::String& name);

    /** The advice log made from a Full Mix answer: one entry (channel -1) per section whose header
        line names a channel of `rowNames` (its full name, or its short name, with or without a
        colon, case ignored), holding the section's lines. Lines before the first header are left out. */
    AdviceLog rebuildAdviceLog (const juce::String& answer, const juce::StringArray& rowNames);

    /** The gain-staging note after an answer for a capture that peaked at `capturePeakDb`, in the
        answer language; empty when none is due. A hot (above -6 dB) and a low (below -18 dB) note
        are each given once until a capture in the working range (-18..-6 dB) re-arms both; a
        capture at or below -69 dB saw nothing and says nothing. */
    juce::String gainStagingNote (float capturePeakDb, const juce::String& uiLanguage, bool& hotNoted, bool& lowNoted);

    /** Writes "last_response.txt" (the raw and the cleaned answer) into the per-user data folder;
        a file that cannot be written is skipped silently. */
    void writeDebugDump (const juce::String& raw, const juce::String& cleaned);
}

/** The four answer languages the chat's own texts come in. */
enum class PanelLanguage
{
    english,
    german,
    spanish,
    dutch
};

/** The language of the chat's own texts for the answer language setting (exact names: "Deutsch"
    or "German", "Espanol" or "Spanish", "Nederlands" or "Dutch"; English for anything else). */
PanelLanguage panelLanguageOf (const juce::String& uiLanguage) noexcept;
} // namespace nuvra
