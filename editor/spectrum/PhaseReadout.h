#pragma once

#include <juce_graphics/juce_graphics.h>

namespace nuvra
{
/** The smoothed master values behind the phase view and its silence states.

    Live while the master peak is above -60 dBFS; frozen for 1 to 44 silent ticks (the picture
    stays, the meters go on from the smoothed values); cleared after 45 silent ticks, until the
    master is heard again. Message thread only.
*/
struct PhaseReadout
{
    static constexpr int ticksUntilCleared = 45;

    /** What the goniometer picture should do after a tick. */
    enum class PictureStep
    {
        draw,  ///< the master is heard: fade and add dots
        keep,  ///< silent, not yet for long: leave the picture as it is
        clear  ///< silence just reached 45 ticks: empty the picture
    };

    float smoothedCorrelation = 0.0f;
    float smoothedWidth = 1.0f;
    float smoothedMid = 0.0f;
    float smoothedSide = 0.0f;
    int silentTicks = 0;
    bool goniometerCleared = false;

    /** One 50 ms tick from the live master values. */
    PictureStep update (float correlation, float width, float midRms, float sideRms, float peakDb) noexcept
    {
        smoothedCorrelation += (juce::jlimit (-1.0f, 1.0f, correlation) - smoothedCorrelation) * 0.1f;
        smoothedWidth += (juce::jlimit (0.0f, 2.0f, width) - smoothedWidth) * 0.05f;
        smoothedMid += (midRms - smoothedMid) * 0.1f;
        smoothedSide += (sideRms - smoothedSide) * 0.1f;

        if (peakDb > -60.0f)
        {
            silentTicks = 0;
            goniometerCleared = false;
            return PictureStep::draw;
        }

        if (silentTicks < ticksUntilCleared && ++silentTicks == ticksUntilCleared)
        {
            goniometerCleared = true;
            return PictureStep::clear;
        }

        return PictureStep::keep;
    }
};

/** The hue of a correlation: 0 (red) at -1 to 0.33 (green) at +1. */
inline float correlationHue (float correlation) noexcept
{
    return (juce::jlimit (-1.0f, 1.0f, correlation) + 1.0f) * 0.33f * 0.5f;
}

/** The correlation verdict word and its colour ("NO SIGNAL" in `grid` once cleared). */
inline std::pair<juce::String, juce::Colour> phaseVerdict (float c, bool cleared, juce::Colour grid)
{
    if (cleared)
        return { "NO SIGNAL", grid };

    if (c > 0.7f)
        return { "IN PHASE", juce::Colour (0xff3fb058) };

    if (c > 0.3f)
        return { "SLIGHT ISSUE", juce::Colour (0xffe87c3a) };

    if (c > -0.1f)
        return { "PHASE PROBLEM", juce::Colour (0xffcc6030) };

    return { "OUT OF PHASE", juce::Colour (0xffcc3030) };
}

/** The correlation bar's colour, before its alpha. */
inline juce::Colour correlationBarColour (float c) noexcept
{
    return juce::Colour (c > 0.5f ? 0xff3fb058 : c > 0.0f ? 0xffe87c3a : 0xffcc3030);
}

/** The width bar's colour, before its alpha. */
inline juce::Colour widthBarColour (float width) noexcept
{
    return juce::Colour (width < 0.3f ? 0xff4a8fe7 : width < 1.5f ? 0xff3fb058 : 0xffe87c3a);
}

/** The hint under the meters. */
inline juce::String widthHint (float width, bool cleared)
{
    if (cleared)
        return "Play audio for a reading";

    if (width < 0.5f)
        return "Narrow - consider widening";

    return width < 1.5f ? "Width looks good" : "Very wide - check mono compatibility";
}

/** The correlation value: "-" once cleared, else two decimals with "+" in front of 0 and above
    (a tiny negative value that rounds to zero shows as "+0.00", never "-0.00"). */
inline juce::String correlationText (float c, bool cleared)
{
    if (cleared)
        return "-";

    auto text = juce::String (c, 2);

    if (text == "-0.00")
        text = "0.00";

    return text.startsWithChar ('-') ? text : "+" + text;
}
} // namespace nuvra
