/*
 * Supplies per-genre band thresholds for grading how hot each band of the live master looks, and
 * grades a held band share against them. getGenreBandProfile starts every band at the default
 * limits and overrides only a few bands for the genres it knows. gradeBandSeverity turns one
 * band's share into a grade from 0 to 4 against that band's limits, then nudges the grade by the
 * band's absolute level.
 */
#include "editor/spectrum/BandDisplayProfile.h"

#include <cmath>

namespace nuvra
{
namespace
{
// Index names for the limit arrays, used only to pick the bands that a genre overrides.
enum Band
{
    sub = 0,
    mud,
    box,
    mid,
    presence,
    harsh,
    air
};

void setLimits (BandDisplayProfile& p, int band, float l1, float l2, float l3, float l4) noexcept
{
    p.limit1[band] = l1;
    p.limit2[band] = l2;
    p.limit3[band] = l3;
    p.limit4[band] = l4;
}

// An exact, case-sensitive match against each listed name.
bool isOneOf (const juce::String& genre, std::initializer_list<const char*> names)
{
    for (auto* name : names)
        if (genre == name)
            return true;

    return false;
}
} // namespace

BandDisplayProfile getGenreBandProfile (const juce::String& genre)
{
    BandDisplayProfile p;

    for (int b = 0; b < numBands; ++b)
        setLimits (p, b, 0.35f, 0.50f, 0.65f, 0.80f);

    if (isOneOf (genre, { "Hip-Hop", "R&B" }))
    {
        setLimits (p, sub, 0.55f, 0.65f, 0.80f, 0.92f);
        setLimits (p, mud, 0.42f, 0.56f, 0.72f, 0.87f);
    }
    else if (isOneOf (genre, { "Tech House", "Techno", "Minimal", "Club" }))
    {
        setLimits (p, sub, 0.52f, 0.63f, 0.78f, 0.90f);
        setLimits (p, mud, 0.40f, 0.53f, 0.68f, 0.83f);
    }
    else if (isOneOf (genre, { "Melodic", "Afro House" }))
    {
        setLimits (p, sub, 0.48f, 0.60f, 0.76f, 0.88f);
        setLimits (p, mud, 0.38f, 0.51f, 0.66f, 0.82f);
    }
    else if (genre == "Pop")
    {
        setLimits (p, sub, 0.42f, 0.56f, 0.70f, 0.85f);
        setLimits (p, presence, 0.40f, 0.53f, 0.67f, 0.82f);
    }
    else if (genre == "Rock")
    {
        setLimits (p, sub, 0.28f, 0.40f, 0.55f, 0.70f);
        setLimits (p, mud, 0.42f, 0.55f, 0.70f, 0.85f);
        setLimits (p, box, 0.40f, 0.53f, 0.68f, 0.83f);
        setLimits (p, harsh, 0.40f, 0.53f, 0.68f, 0.83f);
    }
    else if (genre == "Jazz")
    {
        setLimits (p, sub, 0.25f, 0.37f, 0.50f, 0.65f);
        // Jazz raises only the first limit of the box band, so a box share of 0.36 grades 0 in
        // Jazz but 1 under the defaults.
        p.limit1[box] = 0.38f;
        setLimits (p, harsh, 0.26f, 0.38f, 0.52f, 0.67f);
    }
    else if (genre == "Classical")
    {
        setLimits (p, sub, 0.22f, 0.33f, 0.47f, 0.60f);
        setLimits (p, mud, 0.26f, 0.38f, 0.52f, 0.68f);
        setLimits (p, box, 0.26f, 0.38f, 0.52f, 0.68f);
        setLimits (p, harsh, 0.24f, 0.36f, 0.50f, 0.65f);
    }
    else if (genre == "Ambient")
    {
        setLimits (p, sub, 0.52f, 0.65f, 0.80f, 0.92f);
        p.limit1[mid] = 0.32f;
        p.limit1[presence] = 0.32f;
        setLimits (p, air, 0.50f, 0.63f, 0.78f, 0.90f);
    }

    return p;
}

int gradeBandSeverity (float share, const BandDisplayProfile& p, int band, float masterRmsDb) noexcept
{
    // A band index outside the arrays, or a share at or below limit1, grades 0.
    if (! juce::isPositiveAndBelow (band, numBands) || share <= p.limit1[band])
        return 0;

    // With the default limits, a share of 0.55 lies between limit2 and limit3 and grades 2.
    int severity = share >= p.limit4[band] ? 4 : share >= p.limit3[band] ? 3 : share >= p.limit2[band] ? 2 : 1;

    // share must be above zero so that the logarithm stays finite.
    if (masterRmsDb > -70.0f && share > 1e-9f)
    {
        // A share of 0.55 is about -2.6 dB; with an RMS of -2 dB the band sits at about -4.6 dB,
        // above -6, so a grade of 2 rises to 3.
        const float levelDb = 10.0f * std::log10 (share) + masterRmsDb;

        if (levelDb > -6.0f)
            severity = std::min (4, severity + 1);
        else if (levelDb < -25.0f)
            severity = std::max (1, severity - 1);
    }

    return severity;
}
} // namespace nuvra
