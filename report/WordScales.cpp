/*
 * Maps single measures to English verdict words through small static threshold tables, mostly
 * printed beside the number. wordAbove walks a table ordered from the highest bound down and
 * wordBelow one ordered from the lowest up. Both return the first match, so the order inside each
 * table decides the result. A few scales use plain if-chains instead. The note-name and DC-offset
 * helpers turn a frequency or an offset fraction into report text.
 */
#include "report/WordScales.h"

#include "processor/MeasureBounds.h"
#include "report/NumberText.h"

#include <cmath>

namespace nuvra
{
namespace
{
    /** The first word whose bound `x` lies above, or `otherwise`. */
    template <size_t N>
    const char* wordAbove (float x, const std::pair<float, const char*> (&table)[N], const char* otherwise)
    {
        // The first hit wins, so tables must descend: in describeLevel, -8 LUFS fails -3 and -6
        // and then passes -12, giving "healthy mix level".
        for (const auto& [bound, word] : table)
            if (x > bound)
                return word;

        return otherwise;
    }

    /** The first word whose bound `x` lies below, or `otherwise`. */
    template <size_t N>
    const char* wordBelow (float x, const std::pair<float, const char*> (&table)[N], const char* otherwise)
    {
        // The first hit wins, so these tables must ascend from the smallest bound.
        for (const auto& [bound, word] : table)
            if (x < bound)
                return word;

        return otherwise;
    }

    juce::String numberWithWord (float x, int decimals, const juce::String& separator, const juce::String& word)
    {
        // numberWithWord(-8, 1, " LUFS  ", "healthy mix level") gives "-8.0 LUFS  (healthy mix
        // level)".
        return juce::String (x, decimals) + separator + "(" + word + ")";
    }
} // namespace

juce::String formatBandShare (float share, float levelDb)
{
    // The cast truncates, so a share of 0.239 prints as 23%.
    return juce::String ((int) (share * 100.0f)) + "%  (" + juce::String (levelDb, 1) + " dBFS)";
}

juce::String describeLevel (float lufs)
{
    static const std::pair<float, const char*> words[] {
        { -3.0f, "very hot -- clipping imminent" },
        { -6.0f, "hot -- leaves little mix headroom" },
        { -12.0f, "healthy mix level" },
        { -24.0f, "moderate mix level -- normal for most stems" },
        { -40.0f, "low mix level -- intentional or check gain" },
        { -55.0f, "very quiet capture -- measurements less reliable; bring the level up toward -6 dB peak" },
    };

    // Anything at or below -55 LUFS falls through to "silent / no signal".
    return numberWithWord (lufs, 1, " LUFS  ", wordAbove (lufs, words, "silent / no signal"));
}

juce::String describeDynVariance (float varianceDb)
{
    static const std::pair<float, const char*> words[] {
        { 4.0f, "natural (dynamics vary freely)" },
        { 2.0f, "moderate (some compression)" },
        { 1.0f, "compressed (tight dynamics)" },
    };

    // The bounds are strict, so a variance of exactly 1.0 dB reads as heavily compressed.
    return numberWithWord (varianceDb, 1, " dB  ", wordAbove (varianceDb, words, "heavily compressed (nearly flat)"));
}

juce::String describeTransient (float transientIndex)
{
    static const std::pair<float, const char*> words[] {
        { 22.0f, "very sharp -- may be over-sharpened / clicky" },
        { 15.0f, "sharp percussive (normal for kicks / claps)" },
        { 10.0f, "punchy / snappy (normal for most drums)" },
        { 5.0f, "punchy" },
        { 2.0f, "moderate attack" },
        { 0.0f, "soft / slow attack" },
    };

    // An index of zero or below reads "no discernible transients".
    return numberWithWord (transientIndex, 1, "  ", wordAbove (transientIndex, words, "no discernible transients"));
}

juce::String describeBodyDecay (float decayMs)
{
    static const std::pair<float, const char*> words[] {
        { 30.0f, "very tight" },
        { 80.0f, "short body" },
        { 300.0f, "medium body" },
        { 600.0f, "long body" },
    };

    // The display rounds but the word uses the raw value: 29.6 ms prints "30 ms" and still reads
    // "very tight".
    return juce::String (juce::roundToInt (decayMs)) + " ms  (" + wordBelow (decayMs, words, "very long / sustained") + ")";
}

juce::String describeCorrelation (float correlation)
{
    static const std::pair<float, const char*> words[] {
        { 0.0f, "phase cancellation (negative -- MONO WILL CANCEL)" },
        { 0.3f, "very wide (mono compatibility risk)" },
        { 0.7f, "healthy stereo width" },
        { 0.9f, "moderate / slightly narrow" },
    };

    // A negative value hits the first entry, and 0.9 or above reads "near-mono".
    return numberWithWord (correlation, 2, "  ", wordBelow (correlation, words, "near-mono"));
}

juce::String describeWidth (float width)
{
    static const std::pair<float, const char*> words[] {
        { 1.5f, "very wide" },
        { 0.8f, "wide" },
        { 0.4f, "moderate" },
        { 0.1f, "narrow" },
    };

    return numberWithWord (width, 2, "  ", wordAbove (width, words, "mono"));
}

juce::String describeThd (float thdPercent, float transientIndex, bool percussive)
{
    static const std::pair<float, const char*> words[] {
        { 2.0f, "minimal harmonics (clean / processed signal)" },
        { 8.0f, "low harmonic richness" },
        { 25.0f, "moderately rich harmonics" },
        { 60.0f, "high harmonic richness" },
        { 90.0f, "very high harmonic richness" },
    };

    // THD at or above 90% reads as extremely saturated.
    juce::String text (wordBelow (thdPercent, words, "extremely saturated / heavily processed"));

    // The note needs all four conditions; a THD above 85% gets no note even for percussive
    // sources.
    if (percussive && transientIndex > 5.0f && thdPercent > 25.0f && thdPercent <= 85.0f)
        text << " (natural for punchy/percussive sources -- not a saturation issue)";

    return text;
}

juce::String describeOddEven (float oddEvenRatio)
{
    static const std::pair<float, const char*> words[] {
        { 3.0f, "odd-dominant (bright, edgy tonal character)" },
        { 1.5f, "mild odd lean (slightly edgy tone)" },
        { 0.7f, "balanced (neutral tonal character)" },
    };

    // An odd/even ratio of 0.7 or less reads as even-dominant.
    return wordAbove (oddEvenRatio, words, "even-dominant (warm, round tonal character)");
}

juce::String describeHarmonicContent (float flatness)
{
    static const std::pair<float, const char*> words[] {
        { 0.025f, "very tonal / pure (direct DI signal -- near-sine wave)" },
        { 0.1f, "tonal (few harmonics -- synth lead or clean DI)" },
        { 0.3f, "moderate harmonic content" },
        { 0.45f, "harmonically rich" },
    };

    return numberWithWord (flatness, 2, "  ", wordBelow (flatness, words, "noise-like / very complex"));
}

juce::String describeSpectralFlatness (float flatness)
{
    if (flatness < 0.05f)
        return "very tonal (pure tone or narrow-band)";

    if (flatness < 0.2f)
        return "moderately tonal";

    // The separator comes from explicit UTF-8 bytes and is built only for the three wordier cases
    // below.
    const auto dash = juce::String::fromUTF8 ("\xe2\x80\x94");

    if (flatness < 0.4f)
        return "mid-range " + dash + " typical for processed instruments";

    if (flatness < 0.6f)
        return "high flatness " + dash + " saturation or heavy processing";

    return "very flat " + dash + " noise-like or heavily distorted";
}

juce::String describeDelayEcho (const ChannelReading& reading, float delayMs, float wet)
{
    // Pitch confidence is checked first, so pitched content never reports a delay even when one
    // was measured.
    if (reading.pitchConfidence >= 0.35f)
        return "not reported (pitched content -- autocorrelation suppressed)";

    if (delayMs <= 3.0f)
        return "none detected";

    // The wet fraction is rounded to a whole percent: 0.234 prints "~23%".
    return juce::String (delayMs, 1) + " ms  (wet ~" + juce::String (juce::roundToInt (wet * 100.0f)) + "%)";
}

juce::String noteNameForFrequency (float frequencyHz)
{
    // NaN fails the first test and infinity the second, so neither reaches the logarithm.
    if (! (frequencyHz > 0.0f) || ! std::isfinite (frequencyHz))
        return "N/A";

    static constexpr const char* names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    // MIDI numbering puts 440 Hz at note 69 with 12 notes per doubling: 261.63 Hz gives
    // 12·log2(0.5946) + 69 ≈ 60.
    const int midi = juce::roundToInt (12.0 * std::log2 ((double) frequencyHz / 440.0) + 69.0);
    const int octave = midi / 12 - 1;
    // The double modulo keeps the index within 0 to 11 for negative note numbers; note 60 gives
    // "C" in octave 4.
    const auto* note = names[((midi % 12) + 12) % 12];

    return juce::String (note) + juce::String (octave) + " (" + juce::String (juce::roundToInt (frequencyHz)) + " Hz)";
}

DcOffsetVerdict dcOffsetVerdict (float dcOffset)
{
    // The fraction becomes a percentage: 0.012 is 1.2%, which reads as a noticeable offset.
    const float percent = dcOffset * 100.0f;

    if (percent < 0.5f)
        return { "Healthy", "None" };

    if (percent < 1.0f)
        return { "Slight Offset", "Monitor" };

    if (percent < 2.0f)
        return { "Noticeable Offset", "Consider DC offset removal" };

    return { "Excessive", "Run DC offset removal" };
}

juce::String dcOffsetFigure (float dcOffset)
{
    // An offset at or above measureBounds::largestRatio is worded, never printed as a number.
    return dcOffset >= measureBounds::largestRatio ? juce::String ("too large to measure") : fixed (dcOffset * 100.0f, 2) + "%";
}
} // namespace nuvra
