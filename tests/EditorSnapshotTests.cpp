// Pictures of the editor to look at: every colour scheme at the default size, both size limits,
// the logo variants and the text logo. Each picture is also probed for the colours it must show.
#include "helpers/EditorTestKit.h"

#include "look/LogoImage.h"
#include "processor/Settings.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
struct EditorSnapshot : test::EditorFixture
{
    test::ScopedTempFolder files;

    /** Three live Readers, one stem on channel 5 and one reference. */
    void loadSession()
    {
        publishReader (0, "Kick", -11.4f);
        publishReader (1, "Bass Synth", -16.8f);
        publishReader (2, "Lead Vocal", -19.2f);
        ASSERT_TRUE (processor.getSlots().loadStemFile (4, writeSine (files["Pads.wav"], 330.0)));
        ASSERT_TRUE (processor.getSlots().loadReferenceFile (0, writeSine (files["Club Reference.wav"], 110.0)));
    }

    void saveScheme (NuvraColourScheme scheme) { saveSetting ("colour_scheme", (int) scheme); }
};

const char* schemeFileName (NuvraColourScheme scheme)
{
    switch (scheme)
    {
        case NuvraColourScheme::dark: return "dark";
        case NuvraColourScheme::highContrast: return "high-contrast";
        case NuvraColourScheme::light: return "light";
        case NuvraColourScheme::colourBlind: return "colour-blind";
    }

    return "?";
}
} // namespace

TEST_F (EditorSnapshot, EveryColourSchemeAtTheDefaultSize)
{
    loadSession();

    for (const auto scheme : { NuvraColourScheme::dark, NuvraColourScheme::highContrast, NuvraColourScheme::light,
                               NuvraColourScheme::colourBlind })
    {
        SCOPED_TRACE (schemeFileName (scheme));
        saveScheme (scheme);
        auto& e = openEditor(); // the editor's look-and-feel applies the saved scheme
        ASSERT_EQ (ThemePalette::currentScheme, scheme);
        e.timerCallback();

        const auto image = test::snapshot (e, juce::String ("editor-1020x680-") + schemeFileName (scheme));
        ASSERT_EQ (image.getWidth(), 1020);
        ASSERT_EQ (image.getHeight(), 680);
        using P = ThemePalette;

        // Header band, its bottom line, the logo divider, the selected Stems tab's underline.
        EXPECT_TRUE (test::pixelIs (image, 300, 62, P::panelBackground));
        EXPECT_TRUE (test::pixelIs (image, 300, 63, P::border));
        EXPECT_TRUE (test::pixelIs (image, 95, 30, P::border));
        EXPECT_TRUE (test::pixelIs (image, 170, 102, P::accent));
        EXPECT_TRUE (test::pixelIs (image, 500, 102, P::windowBackground)); // Full Mix: not selected
        // The chat panel starts at the column divider (x = w / 3) and fills its area with inset.
        EXPECT_TRUE (test::pixelIs (image, 340, 400, P::inset));
        EXPECT_TRUE (test::pixelIs (image, 600, e.chat.getY(), P::border)); // the chat panel's top line
        // The logo and the captions are drawn (not empty areas).
        EXPECT_GT (test::countPixelsUnlike (image, { 0, 0, 95, 64 }, P::panelBackground), 150);
        EXPECT_GT (test::countPixelsUnlike (image, { 0, 64, 340, 40 }, P::accent.withAlpha ((juce::uint8) 0x12), 20), 50);
        // Three live chips and the stem in the strip; the reference chip shows its file.
        EXPECT_EQ (e.contextStrip.countVisibleChips(), 4);
        EXPECT_TRUE (e.refChips[0]->loaded);
        EXPECT_GT (test::countPixelsUnlike (image, { 28, 104 + 32 + 3 * 48 + 22, 300, 12 }, P::inset), 40); // "loaded  -  Stem 5"

        editor.reset();
    }
}

TEST_F (EditorSnapshot, MinimumAndMaximumSize)
{
    loadSession();
    auto& e = openEditor();

    for (const auto size : { juce::Point<int> (780, 540), juce::Point<int> (1920, 1200) })
    {
        e.setSize (size.x, size.y);
        e.timerCallback();
        const auto image = test::snapshot (e, "editor-" + juce::String (size.x) + "x" + juce::String (size.y));
        EXPECT_TRUE (test::pixelIs (image, size.x / 2, e.headerHeight - 1, ThemePalette::border));
        EXPECT_TRUE (test::pixelIs (image, size.x / 6, e.headerHeight + e.tabBarHeight - 2, ThemePalette::accent));
        // The help button ends inside the window.
        EXPECT_LE (e.helpButton.getRight(), size.x);
    }

    // The other tabs at the default size.
    e.setSize (1020, 680);
    e.currentTab = 2;
    e.resized();
    e.masteringTabDot = true;
    test::snapshot (e, "editor-1020x680-mastering-tab");
}

TEST_F (EditorSnapshot, TextLogoWhenTheImageCannotBeDecoded)
{
    const char garbage[] = "broken";
    setLogoDataForTesting (garbage, sizeof (garbage));

    for (const auto scheme : { NuvraColourScheme::dark, NuvraColourScheme::light })
    {
        saveScheme (scheme);
        auto& e = openEditor();
        const auto image = test::snapshot (e, juce::String ("editor-text-logo-") + schemeFileName (scheme));
        const auto expectedText = scheme == NuvraColourScheme::light ? ThemePalette::text : juce::Colours::white;
        // Glyphs of "NUVRA" in the logo area.
        EXPECT_GT (test::shareOfColour (image, { 8, 20, 80, 24 }, expectedText, 10), 0.05f);
        editor.reset();
    }
}

TEST_F (EditorSnapshot, LogoInTheHeaderFollowsTheScheme)
{
    for (const auto scheme : { NuvraColourScheme::dark, NuvraColourScheme::light })
    {
        saveScheme (scheme);
        auto& e = openEditor();
        const auto image = test::renderComponent (e);
        test::writeSnapshot (image.getClippedImage ({ 0, 0, 240, 64 }).rescaled (960, 256, juce::Graphics::lowResamplingQuality),
                             juce::String ("editor-logo-") + schemeFileName (scheme));

        // Light glyphs on the dark header, dark glyphs on the light one.
        float brightest = 0.0f, darkest = 1.0f;

        for (int y = 18; y < 46; ++y)
            for (int x = 18; x < 76; ++x)
            {
                const auto c = image.getPixelAt (x, y);

                if (c.getSaturation() < 0.5f)
                    brightest = juce::jmax (brightest, c.getBrightness()), darkest = juce::jmin (darkest, c.getBrightness());
            }

        if (scheme == NuvraColourScheme::light)
            EXPECT_LT (darkest, 0.3f);
        else
            EXPECT_GT (brightest, 0.7f);

        editor.reset();
    }
}
