// Pictures of the channel strip with all 32 chips in mixed states and the three reference chips,
// in every colour scheme, probed for the colours each state must show.
#include "helpers/EditorTestKit.h"
#include "helpers/SlotsTestKit.h"

#include "processor/Settings.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
struct ChipSnapshot : test::EditorFixture
{
    test::ScopedTempFolder files;

    /** Channels by index mod 4: live (at four levels), stale, a loaded stem, an analysed stem. */
    void loadMixedSession()
    {
        const char* const names[] { "Kick", "Snare Top", "Overheads", "Bass DI", "Lead Vocal Double Tracked Left Channel", "Pad",
                                    "Synth Lead", "FX Riser" };
        const float levels[] { -5.0f, -14.2f, -30.0f, -70.0f };
        const auto stem = writeSine (files["stem.wav"], 220.0);
        ASSERT_TRUE (processor.getSlots().loadReferenceFile (0, writeSine (files["Club Reference.final.wav"], 110.0)));
        ASSERT_TRUE (processor.getSlots().loadReferenceFile (2, writeSine (files["A Very Long Reference Track Name (Extended Mix).wav"], 55.0)));

        for (int i = 0; i < 32; ++i)
        {
            switch (i % 4)
            {
                case 0: publishReader (i, names[(i / 4) % 8], levels[(i / 4) % 4]); break;
                case 1: publishReader (i, (i / 4) % 2 == 0 ? names[(i / 4) % 8] : "", -14.0f, heartbeat - 5000); break;
                case 2:
                case 3:
                {
                    ASSERT_TRUE (processor.getSlots().loadStemFile (i, stem));
                    ASSERT_TRUE (test::changeStem (processor.getSlots(), i, [i] (StemSlot& slot) { slot.analysed = i % 4 == 3; }));
                    break;
                }
                default: break;
            }
        }

        processor.setStemTypeOverride (4, "french_horn");
        processor.setStemTypeOverride (6, "bass");
    }
};
} // namespace

TEST_F (ChipSnapshot, ThirtyTwoChannelChipsAndThreeReferenceChipsInEveryScheme)
{
    loadMixedSession();

    for (const auto scheme : test::allColourSchemes)
    {
        SCOPED_TRACE (test::schemeFileName (scheme));
        saveSetting ("colour_scheme", (int) scheme);
        auto& e = openEditor();
        e.stopTimer();
        e.selectedChannel = 2;
        e.timerCallback();
        ASSERT_EQ (e.contextStrip.countVisibleChips(), 32);
        ASSERT_EQ (e.contextStrip.getHeight(), 32 * 48 + 32);

        const auto strip = test::snapshot (e.contextStrip, juce::String ("chip-strip-32-") + test::schemeFileName (scheme));
        const auto window = test::snapshot (e, juce::String ("chip-strip-editor-") + test::schemeFileName (scheme));
        using P = ThemePalette;
        const auto chipTop = [] (int i) { return 32 + i * 48; };
        const auto colourOf = [] (int i) { return juce::Colour (channelColours[(size_t) (i % 16)]); };

        // Live: the filled dot in the channel's colour; stale: an outline with an empty centre;
        // loaded and analysed stems: a smaller filled dot.
        EXPECT_TRUE (test::pixelIs (strip, 17, chipTop (0) + 24, colourOf (0), 8));
        EXPECT_TRUE (test::pixelIs (strip, 17, chipTop (16) + 24, colourOf (16), 8));
        EXPECT_FALSE (test::coloursClose (strip.getPixelAt (17, chipTop (1) + 24), colourOf (1), 40));
        EXPECT_TRUE (test::pixelIs (strip, 16, chipTop (3) + 23, P::inset.overlaidWith (colourOf (3).withAlpha (0.7f)), 10));

        // The selected chip: tinted, with the accent bar on its left.
        EXPECT_TRUE (test::pixelIs (strip, 0, chipTop (2) + 24, P::accent));
        EXPECT_TRUE (test::pixelIs (strip, 0, chipTop (3) + 24, P::inset));

        // The -5 LUFS level is red; the quiet Reader says "no signal"; both lines carry text.
        EXPECT_EQ (e.channelChips[0]->statusText(), "-5.0 LUFS  -  Kick");
        EXPECT_EQ (e.channelChips[12]->statusText(), "no signal  -  Bass DI");
        EXPECT_GT (test::shareOfColour (strip, { 28, chipTop (0) + 22, 60, 12 }, juce::Colour (0xffff5555), 40), 0.02f);
        EXPECT_EQ (e.channelChips[4]->typeLineText(), "French Horn");

        for (int i = 0; i < 32; ++i)
        {
            EXPECT_GT (test::countPixelsUnlike (strip, { 44, chipTop (i) + 6, 120, 16 }, e.channelChips[(size_t) i]->selected
                                                                                             ? P::inset.overlaidWith (P::accent.withAlpha (0.09f))
                                                                                             : P::inset), 30) << i;
            EXPECT_GT (test::countPixelsUnlike (strip, { 28, chipTop (i) + 22, 100, 12 }, P::inset), 20) << i;
        }

        // The count badge and the header.
        EXPECT_TRUE (test::pixelIs (strip, strip.getWidth() - 16, 10, P::accentDark, 4));

        // Reference chips: two loaded (accent bar, name), one empty ("Drop or click").
        const auto refTop = e.refChips[0]->getY();
        EXPECT_TRUE (test::pixelIs (window, 0, refTop + 20, P::accent));
        EXPECT_TRUE (test::pixelIs (window, e.refChips[1]->getX(), refTop + 20, P::border.brighter (0.3f)));
        EXPECT_EQ (e.refChips[0]->name, "Club Reference.final");

        for (int r = 0; r < 3; ++r)
            EXPECT_GT (test::countPixelsUnlike (window, { e.refChips[(size_t) r]->getX() + 7, refTop + 16, 80, 13 },
                                                e.refChips[(size_t) r]->loaded ? P::control.brighter (0.07f) : P::control), 20) << r;

        editor.reset();
        test::resetProcessUiState();
    }
}
