/*
 * Checks the functions that turn one measured value into a number followed by a word band. Each
 * case sits on or just beside a band boundary, so each test shows which side of the boundary takes
 * which word. The printed number is rounded, while the band is chosen from the unrounded value.
 * The tests also cover the harmonic-distortion note that depends on extra inputs, band-share
 * formatting, the delay-echo report gated on pitch confidence, and note names down to very low and
 * invalid frequencies.
 */
#include "report/WordScales.h"

#include <gtest/gtest.h>

#include <functional>

namespace nuvra
{
namespace
{
    struct ScaleCase
    {
        float x;
        const char* expected;
    };

    // Runs each case through the scale and compares the result with the expected text read as
    // UTF-8, because some expected strings carry escaped UTF-8 bytes. The scale's name and input
    // are printed on a failure.
    void expectScale (const std::function<juce::String (float)>& scale, std::initializer_list<ScaleCase> cases, const char* name)
    {
        for (const auto& c : cases)
            EXPECT_EQ (scale (c.x), juce::String::fromUTF8 (c.expected)) << name << " of " << c.x;
    }
} // namespace

TEST (WordScales, LevelTakesTheNextWordOnEachBoundary)
{
    // Each boundary value takes the next word down: -3.0 is "hot" while -2.9 is "very hot". -54.95
    // prints as "-55.0" but stays in the quiet band, because only values from -55 down read as
    // silent.
    expectScale (describeLevel, {
        { -2.9f, "-2.9 LUFS  (very hot -- clipping imminent)" },
        { -3.0f, "-3.0 LUFS  (hot -- leaves little mix headroom)" },
        { -6.0f, "-6.0 LUFS  (healthy mix level)" },
        { -12.0f, "-12.0 LUFS  (moderate mix level -- normal for most stems)" },
        { -24.0f, "-24.0 LUFS  (low mix level -- intentional or check gain)" },
        { -40.0f, "-40.0 LUFS  (very quiet capture -- measurements less reliable; bring the level up toward -6 dB peak)" },
        { -54.95f, "-55.0 LUFS  (very quiet capture -- measurements less reliable; bring the level up toward -6 dB peak)" },
        { -55.0f, "-55.0 LUFS  (silent / no signal)" },
        { -70.0f, "-70.0 LUFS  (silent / no signal)" },
    }, "describeLevel");
}

TEST (WordScales, DynamicsAndTransientScales)
{
    expectScale (describeDynVariance, {
        { 4.1f, "4.1 dB  (natural (dynamics vary freely))" },
        { 4.0f, "4.0 dB  (moderate (some compression))" },
        { 2.0f, "2.0 dB  (compressed (tight dynamics))" },
        { 1.0f, "1.0 dB  (heavily compressed (nearly flat))" },
        { 0.0f, "0.0 dB  (heavily compressed (nearly flat))" },
    }, "describeDynVariance");

    // A value of 0.04 prints as "0.0" but still reads as a soft attack. Only an exact 0 gives "no
    // discernible transients".
    expectScale (describeTransient, {
        { 22.5f, "22.5  (very sharp -- may be over-sharpened / clicky)" },
        { 22.0f, "22.0  (sharp percussive (normal for kicks / claps))" },
        { 15.0f, "15.0  (punchy / snappy (normal for most drums))" },
        { 10.0f, "10.0  (punchy)" },
        { 5.0f, "5.0  (moderate attack)" },
        { 2.0f, "2.0  (soft / slow attack)" },
        { 0.04f, "0.0  (soft / slow attack)" },
        { 0.0f, "0.0  (no discernible transients)" },
    }, "describeTransient");

    // Both 29.6 and 30 print as "30 ms", but only the value below 30 is "very tight". In the same
    // way, 299.9 prints as "300 ms" and stays a medium body.
    expectScale (describeBodyDecay, {
        { 29.6f, "30 ms  (very tight)" },
        { 30.0f, "30 ms  (short body)" },
        { 80.0f, "80 ms  (medium body)" },
        { 299.9f, "300 ms  (medium body)" },
        { 300.0f, "300 ms  (long body)" },
        { 600.0f, "600 ms  (very long / sustained)" },
    }, "describeBodyDecay");
}

TEST (WordScales, StereoScales)
{
    expectScale (describeCorrelation, {
        { -0.5f, "-0.50  (phase cancellation (negative -- MONO WILL CANCEL))" },
        { 0.0f, "0.00  (very wide (mono compatibility risk))" },
        { 0.3f, "0.30  (healthy stereo width)" },
        { 0.7f, "0.70  (moderate / slightly narrow)" },
        { 0.9f, "0.90  (near-mono)" },
        { 1.0f, "1.00  (near-mono)" },
    }, "describeCorrelation");

    expectScale (describeWidth, {
        { 1.6f, "1.60  (very wide)" },
        { 1.5f, "1.50  (wide)" },
        { 0.8f, "0.80  (moderate)" },
        { 0.4f, "0.40  (narrow)" },
        { 0.1f, "0.10  (mono)" },
        { 0.0f, "0.00  (mono)" },
    }, "describeWidth");
}

TEST (WordScales, HarmonicScales)
{
    // The two extra arguments are left at 0 and false here, so only the bare band text comes back.
    expectScale ([] (float x) { return describeThd (x, 0.0f, false); }, {
        { 1.9f, "minimal harmonics (clean / processed signal)" },
        { 2.0f, "low harmonic richness" },
        { 8.0f, "moderately rich harmonics" },
        { 25.0f, "high harmonic richness" },
        { 60.0f, "very high harmonic richness" },
        { 90.0f, "extremely saturated / heavily processed" },
    }, "describeThd");

    // The note is appended only when the flag is true and the second argument is at least 6 (5
    // fails). The value must also lie in the range that includes 30 and 85 but excludes 25 and
    // 85.1.
    const juce::String note (" (natural for punchy/percussive sources -- not a saturation issue)");
    EXPECT_EQ (describeThd (30.0f, 6.0f, true), "high harmonic richness" + note);
    EXPECT_EQ (describeThd (85.0f, 6.0f, true), "very high harmonic richness" + note);
    EXPECT_EQ (describeThd (25.0f, 6.0f, true), "high harmonic richness");
    EXPECT_EQ (describeThd (85.1f, 6.0f, true), "very high harmonic richness");
    EXPECT_EQ (describeThd (30.0f, 5.0f, true), "high harmonic richness");
    EXPECT_EQ (describeThd (30.0f, 6.0f, false), "high harmonic richness");

    expectScale (describeOddEven, {
        { 3.1f, "odd-dominant (bright, edgy tonal character)" },
        { 3.0f, "mild odd lean (slightly edgy tone)" },
        { 1.5f, "balanced (neutral tonal character)" },
        { 0.7f, "even-dominant (warm, round tonal character)" },
    }, "describeOddEven");

    // 0.025 prints as "0.03" but falls in the "tonal" band, because the band is chosen before
    // rounding.
    expectScale (describeHarmonicContent, {
        { 0.02f, "0.02  (very tonal / pure (direct DI signal -- near-sine wave))" },
        { 0.025f, "0.03  (tonal (few harmonics -- synth lead or clean DI))" },
        { 0.1f, "0.10  (moderate harmonic content)" },
        { 0.3f, "0.30  (harmonically rich)" },
        { 0.45f, "0.45  (noise-like / very complex)" },
    }, "describeHarmonicContent");

    expectScale (describeSpectralFlatness, {
        { 0.049f, "very tonal (pure tone or narrow-band)" },
        { 0.05f, "moderately tonal" },
        { 0.2f, "mid-range \xe2\x80\x94 typical for processed instruments" },
        { 0.4f, "high flatness \xe2\x80\x94 saturation or heavy processing" },
        { 0.6f, "very flat \xe2\x80\x94 noise-like or heavily distorted" },
    }, "describeSpectralFlatness");
}

TEST (WordScales, BandShareAndDelayEcho)
{
    // The share prints as a whole percentage without rounding up: 0.239 gives 23%. The level
    // prints with one decimal.
    EXPECT_EQ (formatBandShare (0.239f, -14.25f), "23%  (-14.2 dBFS)");
    EXPECT_EQ (formatBandShare (0.0f, -70.0f), "0%  (-70.0 dBFS)");
    EXPECT_EQ (formatBandShare (1.0f, -3.0f), "100%  (-3.0 dBFS)");

    ChannelReading pitched;
    pitched.pitchConfidence = 0.35f;
    // Pitch confidence of 0.35 suppresses the echo report, while 0.34 allows it.
    EXPECT_EQ (describeDelayEcho (pitched, 120.0f, 0.3f), "not reported (pitched content -- autocorrelation suppressed)");

    ChannelReading unpitched;
    unpitched.pitchConfidence = 0.34f;
    // A delay of exactly 3.0 ms reports nothing, while 3.04 is reported, with its wet fraction of
    // 0.254 shown as about 25%.
    EXPECT_EQ (describeDelayEcho (unpitched, 3.0f, 0.3f), "none detected");
    EXPECT_EQ (describeDelayEcho (unpitched, 3.04f, 0.254f), "3.0 ms  (wet ~25%)");
    EXPECT_EQ (describeDelayEcho (unpitched, 187.5f, 0.1f), "187.5 ms  (wet ~10%)");
}

TEST (WordScales, NoteNamesIncludingVeryLowFrequencies)
{
    // Zero and negative frequencies give "N/A". Octave numbers go negative below C0 rather than
    // stopping, and the frequency in brackets is rounded to whole hertz, so 0.01 Hz shows as "0
    // Hz".
    expectScale (noteNameForFrequency, {
        { 0.0f, "N/A" },
        { -10.0f, "N/A" },
        { 440.0f, "A4 (440 Hz)" },
        { 261.63f, "C4 (262 Hz)" },
        { 27.5f, "A0 (28 Hz)" },
        { 16.35f, "C0 (16 Hz)" },
        { 8.18f, "C-1 (8 Hz)" },
        { 1.0f, "C-4 (1 Hz)" },
        { 0.01f, "E-10 (0 Hz)" },
        { 0.0001f, "G#-17 (0 Hz)" },
        { 4186.0f, "C8 (4186 Hz)" },
        { 466.16f, "A#4 (466 Hz)" },
    }, "noteNameForFrequency");

    // NaN and infinity also give "N/A" rather than a note name.
    EXPECT_EQ (noteNameForFrequency (std::numeric_limits<float>::quiet_NaN()), "N/A");
    EXPECT_EQ (noteNameForFrequency (std::numeric_limits<float>::infinity()), "N/A");
}
} // namespace nuvra
