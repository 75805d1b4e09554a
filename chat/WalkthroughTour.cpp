/*
 * Holds the tour's twelve step texts, picks the editor rectangle each step points at, moves the
 * step cursor, and computes where the overlay paints the card, cut-out, dimmed bands, buttons,
 * counter, text and illustration for the current step. The overlay passes the result of
 * `targetFor` into `cardBounds`, `dimmedAreas` and `cutOut`, and derives the buttons, counter,
 * text box and illustration from the card. `cardBounds` and `textBounds` read `step`, so the step
 * has to be set before the geometry is asked for. The illustration functions depend only on their
 * arguments and the phase `p`. `goniometerDots` starts a new generator on each call, so the dots
 * keep their places from frame to frame.
 */
#include "chat/WalkthroughTour.h"

#include <cmath>

namespace nuvra
{
const std::array<WalkthroughStep, WalkthroughTour::numSteps>& WalkthroughTour::steps()
{
    // Built once on first use; the entries must stay in `Step` order because a step's number is
    // its index here.
    static const std::array<WalkthroughStep, numSteps> table { {
        { "Welcome to NUVRA",
          "NUVRA gives you genre-aware mixing and mastering advice right inside your DAW. This quick tour takes about a minute, and you can replay it anytime with the ? button at the top." },
        { "Pick your genre",
          "Start here. Your genre sets the targets NUVRA compares your track against, so Tech House is judged differently from Lo-Fi. Choose the closest match before you analyze." },
        { "Three ways to look at your track",
          "NUVRA has three modes. Stems looks at one channel, Full Mix looks at how your channels work together, and Mastering looks at your final master bus." },
        { "Stems and the Reader",
          "Place the NUVRA Reader on each channel you want analyzed. It has no controls; it just streams that channel to NUVRA. You know it is connected when the channel shows up in this Stems list. Click a channel for advice on just that sound." },
        { "How to analyze",
          "Gain-stage first: keep every channel peaking under -6 dB; that is NUVRA's calibrated sweet spot. Then press Analyze and play in your DAW. For Stems and Full Mix, play the loudest, busiest part of your track, from the same spot each time for consistency." },
        { "Text or visuals",
          "Two ways to read your results. TEXT is the full written advice. VISUAL shows your measurements as bars against the genre targets: green sits in range, red needs your attention. Switch anytime. Both views come from the same analysis." },
        { "Reference tracks",
          "Drop up to three tracks you want to sound closer to. NUVRA steers its advice toward that target sound. References are a guide, not an exact copy." },
        { "Spectrum: two views of your sound",
          "The Spectrum button opens a live analysis window. Bands shows your energy across seven frequency zones; FFT shows the full curve. Your reference tracks appear as dashed lines you can toggle with R1, R2, R3." },
        { "Masking radar",
          "In the Bands view NUVRA watches where your channels compete for the same frequencies. Each band gets a severity rating, from natural overlap to severe masking, with a concrete fix hint. Ask NUVRA about anything you see there." },
        { "Phase and stereo image",
          "Beside the spectrum sits the goniometer: your stereo field drawn live, with phase correlation and width meters below it. If your mix has mono problems, you see them here before your listeners hear them." },
        { "Your setup",
          "In the menu you set your proficiency level (beginner explains everything, expert gives just the fix) plus language and theme. The ? button next to it replays this tour." },
        { "You're ready",
          "A good first run: pick your genre, place Readers on the channels you care about, then analyze your loudest section. One thing to remember: NUVRA tells you what is technically off. How far you follow it is your call. In range is correct; where you land in it is your sound." },
    } };

    return table;
}

juce::Rectangle<int> WalkthroughTour::targetFor (int step, const WalkthroughTargetParts& parts)
{
    switch (step)
    {
        case genre: return parts.genreButton;
        // The smallest rectangle holding both tabs, so whatever lies between them in the row is
        // highlighted too.
        case modes: return parts.stemsTab.getUnion (parts.masteringTab);
        case stemsAndReader:
        {
            // Starts empty; JUCE's getUnion returns the other rectangle when one side is empty, so
            // the origin is not pulled into the union.
            juce::Rectangle<int> chips;

            for (const auto& chip : parts.channelChips)
                chips = chips.getUnion (chip);

            // Without any channel chips the context strip is highlighted instead. The area is
            // grown by 4 on every side: a chip union at (10, 50, 100, 20) becomes (6, 46, 108,
            // 28).
            const auto area = chips.isEmpty() ? parts.contextStrip : chips;
            return { area.getX() - 4, area.getY() - 4, juce::jmax (area.getWidth() + 8, 0), juce::jmax (area.getHeight() + 8, 0) };
        }
        case howToAnalyze: return parts.analyzeButton;
        case textOrVisuals: return parts.textButton.getUnion (parts.visualButton);
        case references:
            // Both the first and the third chip must exist, so with fewer than three references
            // this step has no target and its card is centred.
            if (! parts.hasFirstReference || ! parts.hasThirdReference)
                return {};

            return parts.firstReference.getUnion (parts.thirdReference);
        case spectrumViews:
        case maskingRadar:
        // All three spectrum steps point at the same button.
        case phaseAndStereo: return parts.spectrumButton;
        case setup: return parts.settingsButton;
        // Welcome, ready and any out-of-range number have no target.
        default: return {};
    }
}

//==================================================================================================
bool WalkthroughTour::next() noexcept
{
    // On the last step `step` stays put and the caller ends the tour, so `next` never takes `step`
    // past `lastStep`.
    if (step >= lastStep)
        return true;

    ++step;
    return false;
}

bool WalkthroughTour::back() noexcept
{
    // `back` never takes `step` below `welcome`.
    if (step <= welcome)
        return false;

    --step;
    return true;
}

//==================================================================================================
juce::Rectangle<int> WalkthroughTour::cardBounds (int width, int height, juce::Rectangle<int> target) const noexcept
{
    // Width is at most 430 and leaves 20 on each side of narrower overlays. Height is 212 on plain
    // steps whatever the overlay size. Animated steps get the overlay height less 24, between 212
    // and 356: a 300-high overlay gives 276.
    const int cw = juce::jmin (width - 40, 430);
    const int ch = juce::jmin (juce::jmax (height - 24, 212), isAnimatedStep (step) ? 356 : 212);

    if (! isTarget (target))
        return { width / 2 - cw / 2, height / 2 - ch / 2, cw, ch };

    const int tx = target.getX(), ty = target.getY(), tw = target.getWidth(), th = target.getHeight();
    int x = 0, y = 0;

    // Tall target: the card goes to its right, or to its left when that would cross the right
    // margin, never left of 12. It is centred on the target's middle vertically and kept within 12
    // of the overlay's top and bottom; 12 wins when the card is taller than the room.
    if (th > height / 2)
    {
        // A tall target (the channel list in a tall editor): the card goes beside it.
        x = tx + tw + 12;

        if (x + cw > width - 12)
            x = juce::jmax (tx - cw - 12, 12);

        y = ty + th / 2 - ch / 2;
        y = y < 12 ? 12 : juce::jmin (y, juce::jmax (height - ch - 12, 12));
    }
    else
    {
        // Centred under the target and kept 16 from both sides. Example: width 800, card 430,
        // target x 700 wide 40 gives 505, clamped to 800 - 430 - 16 = 354.
        x = tx + tw / 2 - cw / 2;
        x = x < 16 ? 16 : juce::jmin (x, juce::jmax (width - cw - 16, 16));
        y = ty + th + 12;

        // No room below: the card flips above the target, but never higher than y = 12.
        if (y + ch > height - 12)
            y = juce::jmax (ty - ch - 12, 12);
    }

    return { x, y, cw, ch };
}

juce::Rectangle<int> WalkthroughTour::cutOut (juce::Rectangle<int> target) noexcept
{
    // Negative sizes are clamped to 0 so an inverted target yields an empty cut-out rather than a
    // flipped one.
    return { target.getX() - 6, target.getY() - 6, juce::jmax (target.getWidth() + 12, 0), juce::jmax (target.getHeight() + 12, 0) };
}

std::vector<juce::Rectangle<int>> WalkthroughTour::dimmedAreas (int width, int height, juce::Rectangle<int> target)
{
    std::vector<juce::Rectangle<int>> areas;

    const juce::Rectangle<int> overlay (0, 0, width, height);
    // Each band is clipped to the overlay and dropped when empty, so a cut-out touching an edge
    // yields fewer than four areas.
    const auto add = [&areas, overlay] (int x, int y, int w, int h)
    {
        const auto area = juce::Rectangle<int> (x, y, juce::jmax (w, 0), juce::jmax (h, 0)).getIntersection (overlay);

        if (! area.isEmpty())
            areas.push_back (area);
    };

    if (! isTarget (target))
    {
        add (0, 0, width, height);
        return areas;
    }

    const auto hole = cutOut (target);
    // Top and bottom bands span the full width, while the side bands cover only the cut-out's
    // height, so the four never overlap.
    add (0, 0, width, hole.getY());
    add (0, hole.getBottom(), width, height - hole.getBottom());
    add (0, hole.getY(), hole.getX(), hole.getHeight());
    add (hole.getRight(), hole.getY(), width - hole.getRight(), hole.getHeight());
    return areas;
}

WalkthroughTour::ButtonBounds WalkthroughTour::buttonBounds (juce::Rectangle<int> card) noexcept
{
    // A row 40 above the card's bottom, 28 high. Skip is 88 wide at the left; Back and Next are 84
    // wide with a 6 gap, and Next ends 14 from the right.
    const int y = card.getBottom() - 40;
    return { { card.getX() + 12, y, 88, 28 }, { card.getRight() - 188, y, 84, 28 }, { card.getRight() - 98, y, 84, 28 } };
}

juce::Rectangle<int> WalkthroughTour::counterBounds (juce::Rectangle<int> card) noexcept
{
    // Starts at 108, just past Skip's right edge at 100, so the counter sits between Skip and
    // Back.
    return { card.getX() + 108, card.getBottom() - 32, 60, 18 };
}

juce::Rectangle<int> WalkthroughTour::textBounds (juce::Rectangle<int> card) const noexcept
{
    // Text starts 56 below the card's top; on animated steps its 96 rows end at 152, just above
    // the illustration frame at 158.
    return { card.getX() + 16, card.getY() + 56, card.getWidth() - 32, isAnimatedStep (step) ? 96 : card.getHeight() - 102 };
}

juce::Rectangle<int> WalkthroughTour::illustrationFrame (juce::Rectangle<int> card) noexcept
{
    // Runs from 158 below the top to 48 above the bottom, clear of the button row. Only the
    // 356-high animated card leaves it a useful height: 150.
    return { card.getX() + 16, card.getY() + 158, card.getWidth() - 32, card.getHeight() - 206 };
}

juce::Rectangle<int> WalkthroughTour::illustrationInner (juce::Rectangle<int> frame) noexcept
{
    // Inset by 10 sideways and 8 vertically, with sizes clamped at 0 for small frames.
    return { frame.getX() + 10, frame.getY() + 8, juce::jmax (frame.getWidth() - 20, 0), juce::jmax (frame.getHeight() - 16, 0) };
}

//==================================================================================================
float WalkthroughTour::bandBarValue (int index, float p) noexcept
{
    // Resting heights fall from the low bands to the high ones. The table index is clamped to
    // 0..6, while the wobble uses the raw index. Each bar wobbles by up to 0.08 at its own speed
    // and offset, and the result is held to 0.06..1.
    static constexpr float base[] { 0.72f, 0.80f, 0.55f, 0.46f, 0.40f, 0.33f, 0.24f };
    const float v = base[juce::jlimit (0, 6, index)] + 0.08f * std::sin ((0.43f * (float) index + 1.7f) * p + 1.3f * (float) index);
    return v < 0.06f ? 0.06f : juce::jmin (v, 1.0f);
}

float WalkthroughTour::curveValue (float t, float p) noexcept
{
    // A line falling from 0.62 at t = 0 to 0.20 at t = 1. A slow ripple moves with the phase and a
    // fine fixed-shape ripple drifts with it.
    const float v = 0.62f - 0.42f * t + 0.07f * std::sin (2.1f * p + 9.0f * t) + 0.05f * std::sin (23.0f * t + p);
    return juce::jlimit (0.05f, 0.95f, v);
}

float WalkthroughTour::goniometerWidth (float p) noexcept
{
    // Swings between 0.20 and 0.70.
    return 0.45f + 0.25f * std::sin (0.9f * p);
}

double WalkthroughTour::Drand48::next() noexcept
{
    // The state is not cut to 48 bits. Bits 0..47 of a product or sum modulo 2^64 depend only on
    // the operands' low 48 bits, so bits 16..47 match a 48-bit generator. The result lies in [0,
    // 1).
    state = state * 0x5DEECE66DULL + 11ULL;
    return (double) ((state >> 16) & 0xffffffffULL) / 4294967296.0;
}

std::array<WalkthroughTour::GoniometerDot, WalkthroughTour::numGoniometerDots>
    WalkthroughTour::goniometerDots (float gx, float gy, float d, float p) noexcept
{
    std::array<GoniometerDot, numGoniometerDots> dots {};
    // A fresh generator on each call repeats the same sequence, so only the phase moves the dots.
    Drand48 random;
    const float w = goniometerWidth (p);

    for (int i = 0; i < numGoniometerDots; ++i)
    {
        const double u1 = random.next();
        const double u2 = random.next();
        // The angle stays below 2π. The square root of a uniform value spreads the points evenly
        // over the unit disc rather than crowding the centre.
        const float a = (float) (juce::jmin (u1, 0.9999999) * juce::MathConstants<double>::twoPi);
        const float r = (float) std::sqrt (juce::jmin (u2, 0.9999999));
        const float x = std::cos (a) * r;
        // Scaling y by the breathing width squeezes the disc into an ellipse.
        const float y = std::sin (a) * r * w;
        const float j = 0.04f * std::sin (3.0f * p + (float) i);
        // (x - y, x + y) turns the ellipse onto the diagonal and `j` jitters it sideways. Screen y
        // grows downward, hence `gy -`. The scale is a third of `d`, and the -1 centres the
        // 2-pixel dot on its point.
        dots[(size_t) i] = { gx + (j + x - y) * d * 0.33f - 1.0f, gy - (x + y) * d * 0.33f - 1.0f };
    }

    return dots;
}
} // namespace nuvra
