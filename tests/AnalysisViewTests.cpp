// The spectrum popdown (frequency map and FFT view), the phase popdown and the analysis window:
// pictures in every colour scheme, probed for what they must show, and the window's switch of
// the chat's conversation.
#include "helpers/EditorTestKit.h"
#include "helpers/SlotsTestKit.h"

#include "editor/ui/AnalysisWindow.h"
#include "editor/ui/PhasePopdown.h"
#include "editor/ui/SpectrumPopdown.h"
#include "processor/Settings.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace nuvra;

namespace
{
using P = ThemePalette;

juce::String schemeName (NuvraColourScheme scheme)
{
    const char* names[] { "dark", "high-contrast", "light", "colour-blind" };
    // Indexed by the scheme's integer value, so the names must stay in the enum's order, and the
    // scheme must be one of the four.
    return names[(int) scheme];
}

/** A stereo buffer: left and right made by the caller from one mono source per sample. */
template <typename Fn>
juce::AudioBuffer<float> stereo (int samples, Fn&& leftRight)
{
    // Channel 0 is left and channel 1 is right. The callable runs once per sample in index order,
    // so a source with state (a shared Random, a running counter) advances the same way on every
    // run.
    juce::AudioBuffer<float> buffer (2, samples);

    for (int i = 0; i < samples; ++i)
    {
        const auto [l, r] = leftRight (i);
        buffer.setSample (0, i, l);
        buffer.setSample (1, i, r);
    }

    return buffer;
}

/** A small song: a kick-like 55 Hz thump, a 220 Hz bass line, 1.2 kHz chords and some hiss. */
juce::AudioBuffer<float> songMix (int samples, double rate)
{
    // The fixed seed makes the hiss the same on every run, and with it every picture built from
    // this mix.
    juce::Random random (7);
    const double twoPi = juce::MathConstants<double>::twoPi;

    return stereo (samples, [&] (int i)
                   {
                       const double t = i / rate;
                       // Time within the current half second: the kick starts again twice a second
                       // and decays by exp (-12 × beat). After 0.25 s it is down to exp (-3),
                       // about 5 % of its start.
                       const double beat = std::fmod (t, 0.5);
                       const float kick = (float) (0.5 * std::exp (-beat * 12.0) * std::sin (twoPi * 55.0 * t));
                       const float bass = (float) (0.15 * std::sin (twoPi * 220.0 * t));
                       const float chord = (float) (0.05 * (std::sin (twoPi * 1200.0 * t) + std::sin (twoPi * 1500.0 * t)));
                       const float hiss = 0.01f * (2.0f * random.nextFloat() - 1.0f);
                       // The right channel carries 70 % of the chords and the hiss inverted, so
                       // the two sides are alike but not identical.
                       return std::pair<float, float> { kick + bass + chord + hiss, kick + bass + 0.7f * chord - hiss };
                   });
}

/** How many pixels of `area` differ by more than a trace between two pictures. */
int countDifferentPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;

    // Every pixel of the rectangle is compared, with the tolerance of 6 given to coloursClose.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += test::coloursClose (a.getPixelAt (x, y), b.getPixelAt (x, y), 6) ? 0 : 1;

    return count;
}

// Test fixture on top of the editor kit. The processor, writer, heartbeat, editor, openEditor and
// setReaderAge used below come from EditorFixture.
struct AnalysisViewTest : test::EditorFixture
{
    // One counter per slot. Each publish of a slot carries a number one higher than the last for
    // that slot, starting at 1. The array covers slots 0 to 31.
    int updates[32] {};

    // Claims the slot and publishes seven band shares and levels under the given name. The other
    // measures are derived from rmsDb: a channel at -14 dB RMS gets -10 LUFS momentary and a -4 dB
    // peak.
    void publishChannel (int slot, const char* name, std::array<float, numBands> shares, float rmsDb, std::array<float, numBands> levels)
    {
        writer.create();
        writer.tryClaim (slot);
        ReaderMeasures m;
        std::copy (shares.begin(), shares.end(), m.bandShares);
        std::copy (levels.begin(), levels.end(), m.bandLevelsDb);
        m.rmsDb = rmsDb;
        m.momentaryLufs = rmsDb + 4.0f;
        m.peakDb = rmsDb + 10.0f;
        // The name's length is passed explicitly with strlen, and the sample rate is fixed at
        // 48000.
        writer.publish (slot, name, (int) std::strlen (name), m, ++updates[slot], 48000, heartbeat);
    }

    /** A kick, a bass and a vocal masking each other in the mids, and a pad. */
    void publishBand()
    {
        // Only the vocal and the guitars clash (2 dB apart in the mids); every other pair is more
        // than 12 dB apart or under -50 dB.
        publishChannel (0, "Kick", { 0.62f, 0.22f, 0.06f, 0.05f, 0.03f, 0.01f, 0.01f }, -14.0f, { -16, -30, -60, -60, -60, -60, -60 });
        publishChannel (1, "Bass Synth", { 0.35f, 0.45f, 0.10f, 0.05f, 0.03f, 0.01f, 0.01f }, -17.0f, { -30, -18, -60, -60, -60, -60, -60 });
        publishChannel (2, "Lead Vocal", { 0.02f, 0.08f, 0.15f, 0.40f, 0.25f, 0.07f, 0.03f }, -19.0f, { -60, -60, -55, -21, -26, -52, -60 });
        publishChannel (3, "Guitars", { 0.01f, 0.09f, 0.20f, 0.42f, 0.18f, 0.07f, 0.03f }, -20.0f, { -60, -60, -60, -23, -40, -60, -60 });
        // Slot 4 is skipped: only slots 0, 1, 2, 3 and 5 are published.
        publishChannel (5, "Pads", { 0.02f, 0.10f, 0.18f, 0.30f, 0.20f, 0.12f, 0.08f }, -24.0f, { -60, -55, -38, -36, -60, -44, -45 });
    }

    void playSong (double seconds = 2.0)
    {
        // At 48 kHz with 512-sample blocks, matching the blocks processInBlocks uses. The default
        // 2 s is 96000 samples.
        processor.prepareToPlay (48000.0, 512);
        auto audio = songMix ((int) (48000 * seconds), 48000.0);
        test::processInBlocks (processor, audio, 512);
    }

    /** Two analysed references with band shares and spectrum curves of their own. */
    void loadTwoReferences()
    {
        // Each reference's seven shares add up to 1.00.
        const float shares[2][numBands] { { 0.45f, 0.25f, 0.08f, 0.10f, 0.06f, 0.04f, 0.02f },
                                          { 0.25f, 0.22f, 0.12f, 0.20f, 0.12f, 0.06f, 0.03f } };
        test::ShortAudioFiles files;

        for (int r = 0; r < 2; ++r)
        {
            files.loadReference (processor.getSlots(), r, [&shares, r] (ReferenceSlot& slot)
            {
                slot.analysed = true;
                std::copy (std::begin (shares[r]), std::end (shares[r]), slot.analysis.bandShare);
                // R1 integrates at -9 LUFS and R2 at -12 LUFS, so the two references also differ
                // in loudness.
                slot.analysis.lufsIntegrated = -9.0f - 3.0f * (float) r;

                for (int b = 0; b < 1024; ++b)
                {
                    // Bin b of a 2048-point transform at 48 kHz sits at b × 23.4375 Hz. The +1
                    // keeps bin 0 from raising 0 to a power and dividing by it. Bins 0 to 5 lie
                    // below 120 Hz (bin 5 is about 118 Hz) and get the × 2.5 bump, about +8 dB.
                    const float f = (float) b * 48000.0f / 2048.0f + 1.0f;
                    // Falling about 4.5 (and 3) dB per octave from a low-end bump.
                    slot.spectrum[b] = 0.08f / std::pow (f / 60.0f, r == 0 ? 0.75f : 0.5f) * (1.0f + (f < 120.0f ? 1.5f : 0.0f));
                }

                // Marked valid only once all 1024 bins are filled.
                slot.spectrumValid = true;
            });
        }
    }
};
} // namespace

//==================================================================================================
TEST_F (AnalysisViewTest, FrequencyMapAndSpectrumInEveryScheme)
{
    // Channels, master audio and references are all in place before the popdown is built, so the
    // single timerCallback below takes them all in. The scheme loop only changes palettes and
    // repaints.
    publishBand();
    playSong();
    loadTwoReferences();

    SpectrumPopdown popdown (processor);
    popdown.setSize (560, 340);
    popdown.setVisible (true);
    popdown.timerCallback();

    for (const auto scheme : test::allColourSchemes)
    {
        SCOPED_TRACE (schemeName (scheme));
        applySchemePalette (scheme);

        popdown.setView (0);
        auto image = test::snapshot (popdown, "spectrum-bands-" + schemeName (scheme));
        EXPECT_TRUE (test::pixelIs (image, 3, 3, P::panelBackground));
        EXPECT_TRUE (test::pixelIs (image, 0, 100, P::border));
        // Mid column: masking tag (vocal and guitars 2 dB apart); the tag's strip at its top.
        const float cw = (560.0f - 24.0f) / 7.0f;
        // Seven equal columns between 12 px margins: cw = 536 / 7 ≈ 76.6 px, so the MID column
        // (index 3) is centred at 12 + 229.7 + 38.3 ≈ 280.
        const int midX = (int) (12.0f + 3.0f * cw + cw / 2.0f);
        EXPECT_TRUE (popdown.analysis.bandMasked[3]);
        // Alpha is forced to 1 to compare against the opaque snapshot pixel. The wide tolerance of
        // 80 lets the tag's colour be blended onto the background.
        EXPECT_TRUE (test::pixelIs (image, midX, 54, juce::Colour (0xbbff3030).withAlpha (1.0f), 80));
        // The kick's bar in the Sub column reaches about 62 % of the plot height.
        const int kickX = 12 + 1;
        const int plotBottom = 340 - 50, plotHeight = 340 - 104;
        // The plot spans y = 54 to 290 (236 px high). The probe starts at 290 - (int) (0.55 × 236)
        // = 161 and is 10 px tall, which is inside a bar 62 % high (top near y = 144).
        EXPECT_GT (test::shareOfColour (image, { kickX, plotBottom - (int) (0.55f * plotHeight), 3, 10 }, juce::Colour (channelColours[0]), 60), 0.8f);
        // The legend names the channels (text drawn in the legend row).
        EXPECT_GT (test::countPixelsUnlike (image, { 12, 340 - 24, 300, 14 }, P::panelBackground), 200);

        popdown.setView (1);
        image = test::snapshot (popdown, "spectrum-fft-" + schemeName (scheme));
        // The plot area is filled and its frame drawn; the master and two reference curves differ from it.
        EXPECT_TRUE (test::pixelIs (image, 12, 100, P::border));
        // The plot rectangle runs from x = 13 to 519 and y = 23 to 311, one pixel inside the frame
        // at x = 12. More than 2000 pixels unlike the control fill shows that the plot holds
        // drawing.
        EXPECT_GT (test::countPixelsUnlike (image, { 13, 23, 560 - 54, 340 - 52 }, P::control, 10), 2000);
        // The master's line runs through the plot in `info`.
        EXPECT_GT (test::shareOfColour (image, { 13, 23, 560 - 54, 340 - 52 }, P::info, 40), 0.003f);
        // Each reference curve is drawn: hiding it changes hundreds of pixels of the plot.
        for (int r = 0; r < 2; ++r)
        {
            // One reference is hidden at a time, and a fresh render is compared with the snapshot
            // taken while both were shown. It is restored before the next reference is tried.
            popdown.showReference[r] = false;
            EXPECT_GT (countDifferentPixels (image, test::renderComponent (popdown), { 13, 23, 560 - 54, 340 - 52 }), 400) << "R" << r + 1;
            popdown.showReference[r] = true;
        }
    }
}

TEST_F (AnalysisViewTest, ReferenceTogglesHideOnlyTheirCurve)
{
    playSong (1.0);
    loadTwoReferences();
    SpectrumPopdown popdown (processor);
    popdown.setSize (560, 340);
    popdown.timerCallback();
    popdown.setView (1);

    const juce::Rectangle<int> plot { 13, 23, 560 - 54, 340 - 52 };
    const auto before = test::renderComponent (popdown);
    // The click is handled through the message loop, so the flag is awaited with pumpUntil before
    // anything is asserted.
    popdown.referenceButtons[1].triggerClick();
    test::pumpUntil ([&] { return ! popdown.showReference[1]; });
    ASSERT_FALSE (popdown.showReference[1]);
    const auto after = test::snapshot (popdown, "spectrum-fft-r2-hidden");

    EXPECT_GT (countDifferentPixels (before, after, plot), 400);

    // Only R2 went: its band-map marks stay, and hiding R1 as well still changes the plot.
    EXPECT_TRUE (popdown.analysis.references[1].analysed);
    // Set directly without a click. If the next render differs again by more than 400 pixels, R1's
    // curve was still being drawn after R2 went.
    popdown.showReference[0] = false;
    EXPECT_GT (countDifferentPixels (after, test::renderComponent (popdown), plot), 400);
}

TEST_F (AnalysisViewTest, BandMapListsTheMasterBusWithoutAReader)
{
    playSong (1.0);
    SpectrumPopdown popdown (processor);
    popdown.setSize (560, 340);

    // Before the processor has heard anything channel 0 has no reading: the placement hint.
    {
        // A processor of its own on a block name of its own, so it shares nothing with the
        // fixture's processor, which has already played.
        test::UniqueBlockName silentBlock;
        NuvraAudioProcessor silent (silentBlock.name);
        SpectrumPopdown empty (silent);
        empty.setSize (560, 340);
        empty.timerCallback();
        EXPECT_FALSE (empty.analysis.channelActive[0]);
        test::snapshot (empty, "spectrum-bands-no-channel");
    }

    // The fixture's processor has played a second of the song and no Reader has published, so
    // channel 0 is filled from the master bus.
    popdown.timerCallback();
    EXPECT_TRUE (popdown.analysis.channelActive[0]);
    EXPECT_EQ (popdown.analysis.channelNames[0], "Master Bus");
    test::snapshot (popdown, "spectrum-bands-master-bus");
}

TEST_F (AnalysisViewTest, NotesOnlyWhileVisibleInTheBandMap)
{
    publishBand();
    SpectrumPopdown popdown (processor);
    std::vector<std::pair<juce::String, bool>> notes;
    int cleared = 0;
    popdown.onNote = [&] (const juce::String& text, bool pair) { notes.emplace_back (text, pair); };
    popdown.onNoteCleared = [&] { ++cleared; };

    // The callbacks record each note with its pair flag and count the clears, so the test can
    // check exactly when notes are sent.
    popdown.timerCallback(); // not visible: no note step
    EXPECT_TRUE (notes.empty());

    popdown.setVisible (true);
    popdown.fftButton.triggerClick();
    test::pumpUntil ([&] { return popdown.getView() == 1; });
    // The band is published again before each tick, so each tick has fresh channel data.
    publishBand();
    popdown.timerCallback(); // spectrum view: no note step
    EXPECT_TRUE (notes.empty());

    popdown.bandsButton.triggerClick();
    test::pumpUntil ([&] { return popdown.getView() == 0; });
    publishBand();
    popdown.timerCallback();
    ASSERT_EQ (notes.size(), 1u);
    // The single note names the masked band and both channels, and its second member marks it as a
    // note about a pair.
    EXPECT_EQ (notes[0].first, "SEVERE masking in MID: Lead Vocal + Guitars competing. Separate with EQ cuts, avoid vocal/guitar clash.");
    EXPECT_TRUE (notes[0].second);

    publishBand();
    popdown.timerCallback();
    EXPECT_EQ (notes.size(), 1u) << "same band and kind: nothing new";

    setReaderAge (3000.0); // every Reader falls silent
    popdown.timerCallback();
    // Two ticks after the Readers fall silent the clear callback has run exactly once, so silence
    // does not repeat it.
    popdown.timerCallback();
    EXPECT_EQ (cleared, 1);
}

// With no onClose set, a close click hides the popdown. Once onClose is set, the click calls it
// instead, and the popdown stays as it was.
TEST_F (AnalysisViewTest, CloseButtonCallsOnCloseElseHides)
{
    SpectrumPopdown spectrum (processor);
    PhasePopdown phase (processor);
    spectrum.setVisible (true);
    phase.setVisible (true);

    spectrum.closeButton.triggerClick();
    phase.closeButton.triggerClick();
    test::pumpUntil ([&] { return ! spectrum.isVisible() && ! phase.isVisible(); });
    EXPECT_FALSE (spectrum.isVisible());
    EXPECT_FALSE (phase.isVisible());

    int closes = 0;
    // One lambda is assigned to both callbacks through a chained assignment, so both count into
    // the same `closes`.
    spectrum.onClose = phase.onClose = [&] { ++closes; };
    spectrum.setVisible (true);
    spectrum.closeButton.triggerClick();
    phase.closeButton.triggerClick();
    test::pumpUntil ([&] { return closes == 2; });
    EXPECT_EQ (closes, 2);
    // The spectrum popdown was shown again before its click and is still visible: the callback
    // took the place of hiding.
    EXPECT_TRUE (spectrum.isVisible());
}

//==================================================================================================
TEST_F (AnalysisViewTest, PhasePopdownForInPhaseOppositeAndUncorrelatedMasters)
{
    // Each case gives a stereo signal, the verdict phaseVerdict must return and the range the
    // smoothed correlation must end in.
    struct Case
    {
        const char* name;
        std::function<std::pair<float, float> (int, juce::Random&)> signal;
        const char* verdict;
        float correlationMin, correlationMax;
    };

    // The same sine on both sides gives a correlation near +1, an inverted copy near -1, and
    // independent noise near 0.
    const Case cases[] {
        { "in-phase", [] (int i, juce::Random&) { const float v = 0.4f * std::sin ((float) i * 0.05f); return std::pair { v, v }; },
          "IN PHASE", 0.95f, 1.0f },
        { "opposite", [] (int i, juce::Random&) { const float v = 0.4f * std::sin ((float) i * 0.05f); return std::pair { v, -v }; },
          "OUT OF PHASE", -1.0f, -0.95f },
        { "noise", [] (int, juce::Random& r) { return std::pair { 0.3f * (2.0f * r.nextFloat() - 1.0f), 0.3f * (2.0f * r.nextFloat() - 1.0f) }; },
          "PHASE PROBLEM", -0.1f, 0.3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::UniqueBlockName caseBlock;
        NuvraAudioProcessor master (caseBlock.name);
        master.prepareToPlay (48000.0, 480);
        PhasePopdown popdown (master);
        popdown.setSize (300, 340);
        juce::Random random (3);
        int sample = 0;

        // 80 ticks of 50 ms, the audio moving on by 50 ms before each: the smoothing settles.
        for (int tick = 0; tick < 80; ++tick)
        {
            // 2400 samples are 50 ms at 48 kHz (five 480-sample blocks). `sample` carries on
            // across ticks, so the sine stays continuous from one tick to the next.
            auto audio = stereo (2400, [&] (int) { return c.signal (sample++, random); });
            test::processInBlocks (master, audio, 480);
            popdown.timerCallback();
        }

        EXPECT_GE (popdown.readout.smoothedCorrelation, c.correlationMin);
        EXPECT_LE (popdown.readout.smoothedCorrelation, c.correlationMax);
        // The false argument means there is signal. The verdict text is the pair's first member.
        EXPECT_EQ (phaseVerdict (popdown.readout.smoothedCorrelation, false, P::grid).first, c.verdict);

        for (const auto scheme : test::allColourSchemes)
        {
            applySchemePalette (scheme);

            // Twelve ticks per scheme so the picture is redrawn on the new background before the
            // snapshot.
            for (int i = 0; i < 12; ++i) // the picture starts again in the new scheme's background
                popdown.timerCallback();

            const auto image = test::snapshot (popdown, juce::String ("phase-") + c.name + "-" + schemeName (scheme));
            // The point (5, 200) lies left of the goniometer square that is probed below (x from
            // 70 to 230).
            EXPECT_TRUE (test::pixelIs (image, 5, 200, P::panelBackground));
            // The goniometer picture holds dots (not only its background).
            EXPECT_GT (test::countPixelsUnlike (image, { 70, 22, 160, 160 }, P::windowBackground, 20), 100);
        }
    }
}

TEST (PhaseReadout, VerdictsBarsAndHintsAtTheirLimits)
{
    struct Case
    {
        float c;
        const char* verdict;
        juce::uint32 bar;
    };

    // Each row sits on or beside a limit. 0.71 is IN PHASE but 0.7 is SLIGHT ISSUE, 0.3 is PHASE
    // PROBLEM, and -0.1 is OUT OF PHASE while 0.0 is not. The bar colour changes at other points:
    // green down to 0.7, orange at 0.5 and 0.3, red from 0.0 down.
    const Case correlations[] {
        { 1.0f, "IN PHASE", 0xff3fb058 },     { 0.71f, "IN PHASE", 0xff3fb058 },       { 0.7f, "SLIGHT ISSUE", 0xff3fb058 },
        { 0.5f, "SLIGHT ISSUE", 0xffe87c3a }, { 0.3f, "PHASE PROBLEM", 0xffe87c3a }, { 0.0f, "PHASE PROBLEM", 0xffcc3030 },
        { -0.1f, "OUT OF PHASE", 0xffcc3030 }, { -1.0f, "OUT OF PHASE", 0xffcc3030 },
    };

    for (const auto& c : correlations)
    {
        EXPECT_EQ (phaseVerdict (c.c, false, juce::Colours::grey).first, c.verdict) << c.c;
        EXPECT_EQ (correlationBarColour (c.c).getARGB(), c.bar) << c.c;
    }

    // With the no-signal flag set, the verdict ignores the correlation.
    EXPECT_EQ (phaseVerdict (1.0f, true, juce::Colours::grey).first, "NO SIGNAL");

    const std::tuple<float, const char*, juce::uint32> widths[] {
        { 0.0f, "Narrow - consider widening", 0xff4a8fe7 },  { 0.3f, "Narrow - consider widening", 0xff3fb058 },
        { 0.5f, "Width looks good", 0xff3fb058 },            { 1.49f, "Width looks good", 0xff3fb058 },
        { 1.5f, "Very wide - check mono compatibility", 0xffe87c3a }, { 2.0f, "Very wide - check mono compatibility", 0xffe87c3a },
    };

    for (const auto& [w, hint, bar] : widths)
    {
        EXPECT_EQ (widthHint (w, false), hint) << w;
        EXPECT_EQ (widthBarColour (w).getARGB(), bar) << w;
    }

    EXPECT_EQ (widthHint (1.0f, true), "Play audio for a reading");
    EXPECT_EQ (correlationText (0.0f, false), "+0.00");
    // Negative zero is printed with a plus sign as well.
    EXPECT_EQ (correlationText (-0.0f, false), "+0.00");
    EXPECT_EQ (correlationText (0.456f, false), "+0.46");
    EXPECT_EQ (correlationText (-0.5f, false), "-0.50");
    // Without signal, the text is a dash whatever the value.
    EXPECT_EQ (correlationText (0.9f, true), "-");
    EXPECT_FLOAT_EQ (correlationHue (-1.0f), 0.0f);
    // Hue runs from 0 (red) at -1 to 0.33 (green) at +1.
    EXPECT_FLOAT_EQ (correlationHue (1.0f), 0.33f);
}

TEST (PhaseReadout, SilenceFreezesThenClearsAfter45Ticks)
{
    PhaseReadout readout;
    // Arguments are correlation, width, mid, side and level in dB. A level of -60 or lower counts
    // as silent, and -59.9 counts as sound.
    EXPECT_EQ (readout.update (1.0f, 1.0f, 0.1f, 0.0f, -10.0f), PhaseReadout::PictureStep::draw);

    for (int i = 1; i <= 44; ++i)
        EXPECT_EQ (readout.update (1.0f, 1.0f, 0.0f, 0.0f, -60.0f), PhaseReadout::PictureStep::keep) << i; // -60 is silent

    // 44 silent ticks then sound: no clearing, the count starts again.
    EXPECT_EQ (readout.update (1.0f, 1.0f, 0.1f, 0.0f, -59.9f), PhaseReadout::PictureStep::draw);
    EXPECT_EQ (readout.silentTicks, 0);

    for (int i = 1; i <= 44; ++i)
        readout.update (1.0f, 1.0f, 0.0f, 0.0f, -70.0f);

    EXPECT_FALSE (readout.goniometerCleared);
    // The 45th silent tick in a row clears the picture, once.
    EXPECT_EQ (readout.update (1.0f, 1.0f, 0.0f, 0.0f, -70.0f), PhaseReadout::PictureStep::clear);
    EXPECT_TRUE (readout.goniometerCleared);
    EXPECT_EQ (readout.update (1.0f, 1.0f, 0.0f, 0.0f, -70.0f), PhaseReadout::PictureStep::keep);
    // The counter stays at 45 although 46 silent ticks have passed.
    EXPECT_EQ (readout.silentTicks, 45);
    EXPECT_EQ (readout.update (1.0f, 1.0f, 0.1f, 0.0f, -20.0f), PhaseReadout::PictureStep::draw);
    EXPECT_FALSE (readout.goniometerCleared);

    // Smoothing: correlation and mid/side by 0.1 per tick, width by 0.05, inputs clamped.
    PhaseReadout s;
    // Correlation 5 is clamped to 1, and one 0.1 step lands on 0.1, so the smoothed value starts
    // at 0. Mid 1 and side 0.5 likewise give 0.1 and 0.05.
    s.update (5.0f, 9.0f, 1.0f, 0.5f, -10.0f);
    EXPECT_FLOAT_EQ (s.smoothedCorrelation, 0.1f);
    EXPECT_FLOAT_EQ (s.smoothedWidth, 1.05f);
    EXPECT_FLOAT_EQ (s.smoothedMid, 0.1f);
    EXPECT_FLOAT_EQ (s.smoothedSide, 0.05f);
}

//==================================================================================================
TEST_F (AnalysisViewTest, CombinedViewSplitsThePhaseColumn)
{
    SpectrumPopdown spectrum (processor);
    PhasePopdown phase (processor);
    // The phase column is the larger of 300 px and a third of the width rounded down (902 / 3 =
    // 300, 903 / 3 = 301, 1200 / 3 = 400), capped at the whole width. At 250 px the phase popdown
    // takes all of it and the spectrum gets none.
    const std::tuple<int, int, int> cases[] { { 780, 480, 300 }, { 902, 602, 300 }, { 903, 602, 301 }, { 1200, 800, 400 }, { 250, 0, 250 } };

    for (const auto& [width, spectrumWidth, phaseWidth] : cases)
    {
        AnalysisCombinedView view (spectrum, phase);
        view.setSize (width, 340);
        EXPECT_EQ (spectrum.getBounds(), juce::Rectangle<int> (0, 0, spectrumWidth, 340)) << width;
        EXPECT_EQ (phase.getBounds(), juce::Rectangle<int> (width - phaseWidth, 0, phaseWidth, 340)) << width;
    }

    // Each view is destroyed at the end of its loop pass, and afterwards the spectrum popdown has
    // no parent.
    EXPECT_EQ (spectrum.getParentComponent(), nullptr) << "the view hands its children back";
}

TEST_F (AnalysisViewTest, SpectrumButtonTogglesTheWindowAndTheChatConversation)
{
    auto& e = openEditor();
    std::vector<std::pair<AnalysisMode, int>> modes;
    e.onAnalysisModeChange = [&] (AnalysisMode mode, int channel) { modes.emplace_back (mode, channel); };
    // The tab decides which conversation hiding the window returns to. In the expected list below,
    // tab 0 gives stemsOverview, tab 1 fullMix and tab 2 mastering.
    e.currentTab = 1;

    e.spectrumButton.triggerClick();
    test::pumpUntil ([&] { return modes.size() == 1; });
    ASSERT_NE (e.analysisWindow, nullptr);
    EXPECT_TRUE (e.analysisWindow->isVisible());
    EXPECT_EQ (e.analysisWindow->getName(), "NUVRA - Analysis");
    EXPECT_EQ (e.analysisWindow->getWidth(), 780);
    EXPECT_TRUE (e.spectrumPopdown.isVisible());
    EXPECT_TRUE (e.phasePopdown.isVisible());
    EXPECT_TRUE (e.phasePopdown.isShowing());

    // Pressed again: hidden, back to the tab's conversation.
    e.openAnalysisWindow();
    EXPECT_FALSE (e.analysisWindow->isVisible());

    // The window's own close button only hides it; the chat stays in Spectrum.
    e.openAnalysisWindow();
    auto* window = e.analysisWindow.get();
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    e.openAnalysisWindow();
    EXPECT_EQ (e.analysisWindow.get(), window) << "made once, then only shown";

    // A popdown's "x": the window hides, the popdown stays visible inside it.
    e.currentTab = 0;
    e.spectrumPopdown.closeButton.triggerClick();
    // Five entries: the popdown's close button hid the window and switched back to tab 0's
    // conversation.
    test::pumpUntil ([&] { return modes.size() == 5; });
    EXPECT_FALSE (window->isVisible());
    EXPECT_TRUE (e.spectrumPopdown.isVisible());
    e.currentTab = 2;
    e.closeAnalysisWindow();

    // Each opening reports spectrum, even when the chat is already in it, while the window's own
    // close button adds no entry.
    EXPECT_EQ (modes, (std::vector<std::pair<AnalysisMode, int>> { { AnalysisMode::spectrum, -1 },
                                                                  { AnalysisMode::fullMix, -1 },
                                                                  { AnalysisMode::spectrum, -1 },
                                                                  { AnalysisMode::spectrum, -1 },
                                                                  { AnalysisMode::stemsOverview, -1 },
                                                                  { AnalysisMode::mastering, -1 } }));
}

TEST_F (AnalysisViewTest, TheEditorsChatPanelFollowsTheAnalysisWindow)
{
    auto& e = openEditor();
    e.currentTab = 2;

    e.openAnalysisWindow();
    // The mode change reaches the chat session through the message loop, so it is awaited before
    // it is asserted.
    test::pumpUntil ([&] { return e.chat.getSession().getMode() == AnalysisMode::spectrum; });
    EXPECT_EQ (e.chat.getSession().getMode(), AnalysisMode::spectrum);

    e.closeAnalysisWindow();
    test::pumpUntil ([&] { return e.chat.getSession().getMode() == AnalysisMode::mastering; });
    EXPECT_EQ (e.chat.getSession().getMode(), AnalysisMode::mastering);
}

TEST_F (AnalysisViewTest, AnalysisWindowInEverySchemeAndClosingTheEditorWithItOpen)
{
    publishBand();
    playSong();
    loadTwoReferences();

    for (const auto scheme : test::allColourSchemes)
    {
        SCOPED_TRACE (schemeName (scheme));
        // The scheme is saved before each editor is opened, so every editor starts in that scheme.
        saveSetting ("colour_scheme", (int) scheme);
        auto& e = openEditor();
        e.openAnalysisWindow();
        ASSERT_NE (e.analysisView, nullptr);
        ASSERT_EQ (e.analysisView->getWidth(), 780) << "the native title bar is outside the content";
        e.spectrumPopdown.timerCallback();

        // Thirty ticks, each with 50 ms of the song, fill the goniometer before the snapshot.
        for (int i = 0; i < 30; ++i)
        {
            auto audio = songMix (2400, 48000.0);
            test::processInBlocks (processor, audio, 480);
            e.phasePopdown.timerCallback();
        }

        const auto image = test::snapshot (*e.analysisView, "analysis-window-" + schemeName (scheme));
        EXPECT_TRUE (test::pixelIs (image, 3, 3, P::panelBackground));
        // The 300 px phase column starts at x = 480 in the 780 px view.
        EXPECT_TRUE (test::pixelIs (image, 780 - 300, 150, P::border)) << "the phase column's outline";

        // The editor goes while its window is open (the host closes the plug-in window).
        editor.reset();
    }
}

TEST_F (AnalysisViewTest, ThePhaseCloseButtonFollowsASchemePickedWithTheWindowOpen)
{
    playSong (1.0);
    auto& e = openEditor();
    // The editor's own timer is stopped, so it does not run between the test's steps.
    e.stopTimer();
    e.openAnalysisWindow();
    ASSERT_NE (e.analysisView, nullptr);
    auto& close = e.phasePopdown.closeButton;

    // The analysis window is outside the editor's look-and-feel: the button shows its own colours.
    for (const auto scheme : { NuvraColourScheme::light, NuvraColourScheme::highContrast, NuvraColourScheme::colourBlind,
                               NuvraColourScheme::dark })
    {
        SCOPED_TRACE (schemeName (scheme));
        // Colour menu result ids are the scheme's value plus one.
        e.settingsPopdown.onColourMenuResult ((int) scheme + 1);
        ASSERT_EQ (P::currentScheme, scheme);

        for (int i = 0; i < 5; ++i)
        {
            auto audio = songMix (2400, 48000.0);
            test::processInBlocks (processor, audio, 480);
            e.phasePopdown.timerCallback();
        }

        const auto image = test::snapshot (*e.analysisView, "phase-close-after-scheme-change-" + schemeName (scheme));
        // The button's bounds are relative to the phase popdown, so the popdown's position is
        // added to place them in the view's picture.
        const auto button = close.getBounds() + e.phasePopdown.getPosition();
        // A 3 px wide strip, 2 px in from the button's left edge and clear of its top and bottom 3
        // px, must be mostly the control colour.
        EXPECT_GT (test::shareOfColour (image, { button.getX() + 2, button.getY() + 3, 3, button.getHeight() - 6 }, P::control, 6), 0.8f);
        EXPECT_EQ (close.findColour (juce::TextButton::buttonColourId), P::control);
        EXPECT_EQ (close.findColour (juce::TextButton::textColourOffId), P::dimText);
        EXPECT_TRUE (test::pixelIs (image, 3, 3, P::panelBackground));
    }
}
