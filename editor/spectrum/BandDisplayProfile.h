#pragma once

#include "processor/AnalysisRecords.h"

#include <juce_core/juce_core.h>

namespace nuvra
{
/** Per-band thresholds on a band's share (0..1) of the master's energy, rising from limit1 to
    limit4. They only grade how "hot" a band of the live master looks for the genre. */
struct BandDisplayProfile
{
    float limit1[numBands];
    float limit2[numBands];
    float limit3[numBands];
    float limit4[numBands];
};

/** The display limits of a genre. The genre names are compared exactly (case matters); every
    genre without its own limits, and any other text, gets 0.35 / 0.50 / 0.65 / 0.80 in every band. */
BandDisplayProfile getGenreBandProfile (const juce::String& genre);

/** How far a held master band share `share` lies above the band's limits: 0 up to limit1, else 1..4,
    then one step up when the band's level 10·log10(share) + `masterRmsDb` is above -6 dB or one step
    down (not below 1) when it is below -25 dB; the level rule needs a master RMS above -70 dB. */
int gradeBandSeverity (float share, const BandDisplayProfile& profile, int band, float masterRmsDb) noexcept;

/** One peak-hold step: the held value jumps up to `value`, else decays by 7 %. */
inline void applyPeakHold (float& held, float value) noexcept
{
    held = value >= held ? value : held * 0.93f;
}
} // namespace nuvra
