// The palette of the four colour schemes, the colour-variant rules, the look-and-feel's colour ids
// and drawing, and the logo.
#include "helpers/GuiTestKit.h"

#include "editor/look/LogoImage.h"
#include "editor/look/NuvraLookAndFeel.h"
#include "editor/look/ThemePalette.h"
#include "processor/Settings.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
// One expected row per palette slot: its name for failure traces, its ARGB value in each scheme,
// and a function returning a reference to the live ThemePalette colour, so tests can compare both
// values and object identity.
struct SlotRow
{
    const char* name;
    // Columns follow the enumerator order that expected() switches on.
    juce::uint32 dark, highContrast, light, colourBlind;
    juce::Colour& (*live)();
};

// The macro turns the slot name into the row name and builds a captureless lambda, which converts
// to the plain function pointer live and returns ThemePalette::slotName by reference.
#define NUVRA_SLOT(slotName, d, hc, l, cb) { #slotName, d, hc, l, cb, [] () -> juce::Colour& { return ThemePalette::slotName; } }

// Rows must follow the order that ThemePalette::slot(i) walks, because later tests print
// slotTable[i].name next to slot(i) values.
const SlotRow slotTable[] {
    NUVRA_SLOT (panelBackground, 0xFF10121A, 0xFF0A0A0A, 0xFFF0F0F0, 0xFF10121A),
    NUVRA_SLOT (windowBackground, 0xFF0B0C10, 0xFF000000, 0xFFFFFFFF, 0xFF0B0C10),
    NUVRA_SLOT (good, 0xFF3FB058, 0xFF00EE55, 0xFF006620, 0xFFE87C3A),
    NUVRA_SLOT (bad, 0xFFC01E36, 0xFFFF2040, 0xFFBB0020, 0xFF1E60C0),
    NUVRA_SLOT (highlight, 0x22388BFD, 0x3344AAFF, 0x220055BB, 0x22388BFD),
    NUVRA_SLOT (accent, 0xFFC01E36, 0xFFFF2040, 0xFFBB0020, 0xFF1E60C0),
    NUVRA_SLOT (grid, 0xFF252A3A, 0xFF888888, 0xFF888888, 0xFF252A3A),
    NUVRA_SLOT (control, 0xFF14161F, 0xFF141414, 0xFFE4E4E4, 0xFF14161F),
    NUVRA_SLOT (inset, 0xFF0D0F18, 0xFF000000, 0xFFF8F8F8, 0xFF0D0F18),
    NUVRA_SLOT (border, 0xFF1E2130, 0xFF555555, 0xFFAAAAAA, 0xFF1E2130),
    NUVRA_SLOT (accentBright, 0xFFD92A3F, 0xFFFF4060, 0xFFDD0030, 0xFF2A6FD9),
    NUVRA_SLOT (text, 0xFFDDE0EC, 0xFFFFFFFF, 0xFF000000, 0xFFDDE0EC),
    NUVRA_SLOT (accentDark, 0xFF4A0F18, 0xFF660010, 0xFFFFCCCC, 0xFF0F254A),
    NUVRA_SLOT (positive, 0xFF3FB058, 0xFF00EE55, 0xFF006620, 0xFFE87C3A),
    NUVRA_SLOT (spare, 0xFF14161F, 0xFF222222, 0xFFCCCCCC, 0xFF14161F),
    NUVRA_SLOT (warning, 0xFFE8C84A, 0xFFFFDD00, 0xFF885500, 0xFF8888FF),
    NUVRA_SLOT (dimText, 0xFF6A728A, 0xFFCCCCCC, 0xFF333333, 0xFF6A728A),
    NUVRA_SLOT (info, 0xFF388BFD, 0xFF44AAFF, 0xFF0055BB, 0xFF388BFD),
};

#undef NUVRA_SLOT

// Picks the column for scheme. The trailing return is reached only for a value outside the four
// enumerators.
juce::uint32 expected (const SlotRow& row, NuvraColourScheme scheme)
{
    switch (scheme)
    {
        case NuvraColourScheme::dark: return row.dark;
        case NuvraColourScheme::highContrast: return row.highContrast;
        case NuvraColourScheme::light: return row.light;
        case NuvraColourScheme::colourBlind: return row.colourBlind;
    }

    return 0;
}

struct ThemeLook : test::GuiFixture
{
};
} // namespace

// For each applied scheme, every slot must hold its table value, and slot(i) must return the very
// object that live() names, so a reordering is caught both by value and by address.
TEST_F (ThemeLook, EverySlotOfEverySchemeInTableOrder)
{
    // If the counts differed, the loop below would index past the table, so the test stops here
    // first.
    ASSERT_EQ (std::size (slotTable), (size_t) ThemePalette::numSlots);

    for (const auto scheme : test::allColourSchemes)
    {
        applySchemePalette (scheme);
        EXPECT_EQ (ThemePalette::currentScheme, scheme);

        for (int i = 0; i < ThemePalette::numSlots; ++i)
        {
            // The trace reads, for example, "good in Color-blind", because the scheme names are
            // indexed by enum value.
            SCOPED_TRACE (juce::String (slotTable[i].name) + " in " + getColourSchemeNames()[(int) scheme]);
            EXPECT_EQ (slotTable[i].live().getARGB(), expected (slotTable[i], scheme));
            EXPECT_EQ (&ThemePalette::slot (i), &slotTable[i].live()); // slot() walks the table order
        }
    }
}

// Runs this same executable as a child process with a switch, so the start-up state is read in a
// fresh process where no test has applied a scheme or built a look-and-feel. The child's output
// must be two fields followed by one hex ARGB value per slot.
TEST (ThemeLookAtStart, DarkPaletteAndNormalTextBeforeAnyLookAndFeel)
{
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                  "--nuvra-child=ui-state-at-start" },
                              juce::ChildProcess::wantStdOut));
    // The trimmed output is split on spaces, with no quote characters.
    const auto fields = juce::StringArray::fromTokens (child.readAllProcessOutput().trim(), " ", "");
    // On a count mismatch the raw fields are printed.
    ASSERT_EQ (fields.size(), 2 + ThemePalette::numSlots) << fields.joinIntoString (" ");
    // 0 is dark's index, as the clamping test shows.
    EXPECT_EQ (fields[0], "0");
    EXPECT_EQ (fields[1], "1");

    // getHexValue64 parses the hex text, and the cast keeps the low 32 bits, which are the ARGB
    // value.
    for (int i = 0; i < ThemePalette::numSlots; ++i)
        EXPECT_EQ ((juce::uint32) fields[2 + i].getHexValue64(), slotTable[i].dark) << slotTable[i].name;
}

TEST_F (ThemeLook, SchemeNamesAndClamping)
{
    EXPECT_EQ (getColourSchemeNames(), juce::StringArray ({ "Dark", "High Contrast", "Light", "Color-blind" }));

    // Out-of-range values clamp to the nearest end: -5 and -1 become dark, and 9 becomes
    // colourBlind. In-range 2 and 3 pass through unchanged.
    const std::pair<int, NuvraColourScheme> cases[] { { -5, NuvraColourScheme::dark }, { -1, NuvraColourScheme::dark },
                                                      { 0, NuvraColourScheme::dark }, { 2, NuvraColourScheme::light },
                                                      { 3, NuvraColourScheme::colourBlind }, { 9, NuvraColourScheme::colourBlind } };

    for (const auto& [value, scheme] : cases)
        EXPECT_EQ (clampColourScheme (value), scheme) << value;
}

TEST_F (ThemeLook, ColourBlindDiffersFromDarkOnlyInTheSignalSlots)
{
    // The check runs both ways. A slot that changes without being listed fails, and so does a
    // listed slot left equal to dark.
    const juce::StringArray differing { "good", "bad", "accent", "accentBright", "accentDark", "positive", "warning" };

    for (const auto& row : slotTable)
        EXPECT_EQ (row.dark != row.colourBlind, differing.contains (row.name)) << row.name;

    // Every scheme: "positive" is "good"; Color-blind turns red blue and green orange.
    for (const auto scheme : test::allColourSchemes)
    {
        applySchemePalette (scheme);
        // This matches the table, where the positive row repeats the good row in all four columns.
        EXPECT_EQ (ThemePalette::positive, ThemePalette::good);
    }

    applySchemePalette (NuvraColourScheme::colourBlind);
    EXPECT_GT (ThemePalette::accent.getBlue(), ThemePalette::accent.getRed());
    EXPECT_GT (ThemePalette::good.getRed(), ThemePalette::good.getGreen());
}

// Going to another scheme and back must reproduce every dark slot exactly, which catches a scheme
// change that leaves a slot unwritten.
TEST_F (ThemeLook, SwitchingAwayAndBackRestoresEverySlot)
{
    applySchemePalette (NuvraColourScheme::dark);
    std::vector<juce::uint32> dark;

    // The snapshot is read through slot(i), so it lines up with slotTable[i].name in failure
    // messages.
    for (int i = 0; i < ThemePalette::numSlots; ++i)
        dark.push_back (ThemePalette::slot (i).getARGB());

    for (const auto other : { NuvraColourScheme::light, NuvraColourScheme::highContrast, NuvraColourScheme::colourBlind })
    {
        applySchemePalette (other);
        applySchemePalette (NuvraColourScheme::dark);

        for (int i = 0; i < ThemePalette::numSlots; ++i)
            EXPECT_EQ (ThemePalette::slot (i).getARGB(), dark[(size_t) i]) << slotTable[i].name;
    }
}

TEST_F (ThemeLook, ColourVariantRules)
{
    // alpha a: nearest integer to a * 255; brighter k: 255 - (255 - c) / (1 + k); darker k:
    // c / (1 + k); both truncated, alpha kept.
    const juce::Colour base (0x80c01e36);
    // One amount together with the ARGB results expected from withAlpha, brighter and darker on
    // base.
    struct Case
    {
        float amount;
        juce::uint32 alpha, brighter, darker;
    };

    // Worked example for 0.15 on red 0xc0 = 192: brighter gives 255 - 63 / 1.15 = 200.2, truncated
    // to 200 = 0xc8, and darker gives 192 / 1.15 = 166.96, truncated to 166 = 0xa6. The alpha 0x80
    // is kept in both.
    const Case cases[] {
        { 0.15f, 0x26c01e36, 0x80c83b50, 0x80a61a2e }, // alpha 38.25 -> 38
        { 0.2f, 0x33c01e36, 0x80ca4357, 0x80a0192d },  // alpha 51
        { 0.5f, 0x80c01e36, 0x80d56979, 0x80801424 },  // alpha 127.5 -> 128
        { 0.09f, 0x17c01e36, 0x80c53046, 0x80b01b31 }, // alpha 22.95 -> 23
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.amount);
        EXPECT_EQ (base.withAlpha (c.amount).getARGB(), c.alpha);
        EXPECT_EQ (base.brighter (c.amount).getARGB(), c.brighter);
        EXPECT_EQ (base.darker (c.amount).getARGB(), c.darker);
    }

    // The formulas themselves, channel by channel, over every byte value.
    for (int v = 0; v < 256; ++v)
    {
        // All three channels equal v, so each call checks one channel. The alpha of 0x7f is
        // distinctive enough to show it is kept.
        const juce::Colour grey ((juce::uint8) v, (juce::uint8) v, (juce::uint8) v, (juce::uint8) 0x7f);

        for (const float k : { 0.07f, 0.15f, 0.2f, 0.3f, 0.4f, 0.5f })
        {
            // Expected bytes are computed in float with the same reciprocal form, then truncated
            // by the uint8 cast, so both sides land on the same byte.
            const float f = 1.0f / (1.0f + k);
            EXPECT_EQ (grey.brighter (k).getRed(), (juce::uint8) (255.0f - f * (float) (255 - v)));
            EXPECT_EQ (grey.darker (k).getGreen(), (juce::uint8) (f * (float) v));
            EXPECT_EQ (grey.darker (k).getAlpha(), 0x7f);
        }
    }
}

TEST_F (ThemeLook, DropDownCaption)
{
    // The caption is the text followed by two spaces and "v".
    EXPECT_EQ (dropDownCaption ("Jazz"), "Jazz  v");
    EXPECT_EQ (dropDownCaption ("Tech House"), "Tech House  v");
}

// The look-and-feel constructor must read the saved "colour_scheme", clamp it, and apply it to the
// palette. An absent key and the non-numeric "High" both give dark, and "9" clamps to colourBlind.
TEST_F (ThemeLook, LookAndFeelReadsTheSavedScheme)
{
    struct Case
    {
        const char* saved; // null: key absent
        NuvraColourScheme scheme;
    };

    const Case cases[] { { nullptr, NuvraColourScheme::dark }, { "9", NuvraColourScheme::colourBlind },
                         { "-1", NuvraColourScheme::dark }, { "2", NuvraColourScheme::light },
                         { "High", NuvraColourScheme::dark }, { "1", NuvraColourScheme::highContrast } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.saved != nullptr ? c.saved : "(absent)");
        {
            SettingsAccess access;
            // The key is removed first, so the absent case does not see a value stored by an
            // earlier case.
            access.getProperties().removeValue ("colour_scheme");

            if (c.saved != nullptr)
                access.getProperties().setValue ("colour_scheme", juce::String (c.saved));
        }

        // The palette is first set to a scheme other than the expected one (light when
        // highContrast is expected, otherwise highContrast), so the check below passes only if the
        // constructor applied the saved value.
        applySchemePalette (NuvraColourScheme::highContrast == c.scheme ? NuvraColourScheme::light : NuvraColourScheme::highContrast);
        NuvraLookAndFeel lookAndFeel;
        EXPECT_EQ (ThemePalette::currentScheme, c.scheme);
        // Slot 1 is windowBackground in the table order, which is the slot that backgroundColourId
        // maps to.
        EXPECT_EQ (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId).getARGB(),
                   ThemePalette::schemeValue (c.scheme, 1));
    }
}

// After setColourScheme, each of the 27 ids must equal its palette slot for every scheme. Only the
// highlighted popup text is fixed, at opaque white.
TEST_F (ThemeLook, TwentySevenColourIdsFollowTheScheme)
{
    using P = ThemePalette;
    NuvraLookAndFeel lookAndFeel;

    for (const auto scheme : test::allColourSchemes)
    {
        lookAndFeel.setColourScheme (scheme);
        SCOPED_TRACE (getColourSchemeNames()[(int) scheme]);

        // The expected colours are read from the palette after switching, so this list checks the
        // id-to-slot mapping, and the pin line below checks the palette itself.
        const std::pair<int, juce::Colour> ids[] {
            { juce::ResizableWindow::backgroundColourId, P::windowBackground },
            { juce::Slider::rotarySliderFillColourId, P::accent },
            { juce::Slider::rotarySliderOutlineColourId, P::control },
            { juce::Slider::thumbColourId, P::accentBright },
            { juce::Slider::trackColourId, P::accent },
            { juce::Slider::backgroundColourId, P::control },
            { juce::Label::textColourId, P::text },
            { juce::TextButton::buttonColourId, P::control },
            { juce::TextButton::buttonOnColourId, P::accent },
            { juce::TextButton::textColourOffId, P::dimText },
            { juce::TextButton::textColourOnId, P::text },
            { juce::TextEditor::backgroundColourId, P::control },
            { juce::TextEditor::textColourId, P::text },
            { juce::TextEditor::outlineColourId, P::border },
            { juce::TextEditor::focusedOutlineColourId, P::accent },
            { juce::ScrollBar::thumbColourId, P::grid },
            { juce::ComboBox::backgroundColourId, P::control },
            { juce::ComboBox::textColourId, P::text },
            { juce::ComboBox::outlineColourId, P::border },
            { juce::PopupMenu::backgroundColourId, P::panelBackground },
            { juce::PopupMenu::textColourId, P::text },
            { juce::PopupMenu::highlightedBackgroundColourId, P::accent },
            { juce::PopupMenu::highlightedTextColourId, juce::Colour (0xffffffff) },
            { juce::PopupMenu::headerTextColourId, P::dimText },
            { juce::ToggleButton::textColourId, P::dimText },
            { juce::ToggleButton::tickColourId, P::accentBright },
            { juce::ToggleButton::tickDisabledColourId, P::grid },
        };

        for (const auto& [id, colour] : ids)
            EXPECT_EQ (lookAndFeel.findColour (id), colour) << juce::String::toHexString (id);

        // The expected colours above come from the palette; pin the palette itself for this scheme.
        EXPECT_EQ (P::windowBackground.getARGB(), ThemePalette::schemeValue (scheme, 1));
    }

    // An instance keeps its colours while another rewrites the palette.
    lookAndFeel.setColourScheme (NuvraColourScheme::dark);
    // Switching a second instance to light rewrites the shared static palette. The first instance
    // must still report dark's window background, so each instance keeps the colours it set
    // earlier.
    NuvraLookAndFeel other;
    other.setColourScheme (NuvraColourScheme::light);
    EXPECT_EQ (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId).getARGB(), 0xff0b0c10u);
    EXPECT_EQ (ThemePalette::windowBackground.getARGB(), 0xffffffffu);
}

// The button's own ids and the colour argument are all lime, yet the painted fill must come from
// buttonFillColour.
TEST_F (ThemeLook, ButtonFillIgnoresTheButtonsOwnColour)
{
    NuvraLookAndFeel lookAndFeel;

    for (const auto scheme : test::allColourSchemes)
    {
        lookAndFeel.setColourScheme (scheme);
        SCOPED_TRACE (getColourSchemeNames()[(int) scheme]);
        using P = ThemePalette;

        struct Case
        {
            bool on, highlighted, down;
            juce::Colour fill, outline;
        };

        // When off, the fill starts from control, is brightened by 0.15 when highlighted and
        // darkened by 0.2 when down. When on, highlighted is ignored, so the last two rows both
        // give accent.darker(0.2). The outline is border when off and accentBright when on.
        const Case cases[] {
            { false, false, false, P::control, P::border },
            { false, true, false, P::control.brighter (0.15f), P::border },
            { false, true, true, P::control.brighter (0.15f).darker (0.2f), P::border },
            { false, false, true, P::control.darker (0.2f), P::border },
            { true, false, false, P::accent, P::accentBright },
            { true, false, true, P::accent.darker (0.2f), P::accentBright },
            { true, true, true, P::accent.darker (0.2f), P::accentBright },
        };

        for (const auto& c : cases)
        {
            EXPECT_EQ (NuvraLookAndFeel::buttonFillColour (c.on, c.highlighted, c.down), c.fill);

            juce::TextButton button;
            button.setColour (juce::TextButton::buttonColourId, juce::Colours::lime);
            button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::lime);
            // The toggle state supplies the on input, while highlighted and down are passed
            // straight to drawButtonBackground.
            button.setToggleState (c.on, juce::dontSendNotification);
            button.setSize (40, 20);
            // The image is cleared to transparent, so the corner check below can expect alpha 0.
            juce::Image image (juce::Image::ARGB, 40, 20, true);
            {
                juce::Graphics g (image);
                lookAndFeel.drawButtonBackground (g, button, juce::Colours::lime, c.highlighted, c.down);
            }

            // Pixel (20, 10) is the centre of the 40 by 20 button, well inside the fill.
            EXPECT_TRUE (test::pixelIs (image, 20, 10, c.fill));
            EXPECT_TRUE (test::pixelIs (image, 20, 1, c.outline, 40)) << "outline"; // a 1-pixel line on the half pixel
            EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0); // rounded corner, outside the shape
        }
    }
}

// The settings button draws three horizontal bars in its text pass, taking text when highlighted
// and dimText otherwise, and never draws its caption, however long.
TEST_F (ThemeLook, SettingsButtonDrawsThreeBarsAndNeverItsText)
{
    NuvraLookAndFeel lookAndFeel;
    juce::TextButton button (settingsButtonName, settingsButtonName);
    button.setButtonText ("A long caption that would show");
    button.setLookAndFeel (&lookAndFeel);
    button.setSize (56, 60);

    for (const bool highlighted : { false, true })
    {
        juce::Image image (juce::Image::ARGB, 56, 60, true);
        {
            juce::Graphics g (image);
            // Only the text pass is drawn, so every painted pixel comes from drawButtonText.
            lookAndFeel.drawButtonText (g, button, highlighted, false);
        }

        const auto barColour = highlighted ? ThemePalette::text : ThemePalette::dimText;
        // Bars centred 3.5 px apart around y = 30, 12 px long from x = 22.
        for (const int y : { 26, 30, 33 })
            EXPECT_GT (image.getPixelAt (28, y).getAlpha(), 100) << y;

        // The middle bar carries the bar colour.
        EXPECT_TRUE (test::pixelIs (image, 28, 30, barColour, 3));
        // Pixel (28, 28) lies in the gap between the first and middle bars, so the bars must be
        // drawn as separate lines.
        EXPECT_EQ (image.getPixelAt (28, 28).getAlpha(), 0);
        // Nothing left or right of the bars: no caption.
        EXPECT_EQ (test::countPixelsUnlike (image, { 0, 0, 21, 60 }, juce::Colours::transparentBlack, 0)
                       + test::countPixelsUnlike (image, { 35, 0, 21, 60 }, juce::Colours::transparentBlack, 0),
                   0);
    }

    button.setLookAndFeel (nullptr);
}

// Heights up to 20 get a font of height 10, and heights from 21 up get 13. The pair 20 and 21 pins
// the boundary. The font is never bold.
TEST_F (ThemeLook, LabelFontByHeight)
{
    NuvraLookAndFeel lookAndFeel;
    const std::pair<int, float> cases[] { { 12, 10.0f }, { 20, 10.0f }, { 21, 13.0f }, { 40, 13.0f } };

    for (const auto& [height, font] : cases)
    {
        juce::Label label;
        label.setSize (100, height);
        EXPECT_EQ (lookAndFeel.getLabelFont (label).getHeight(), font) << height;
        EXPECT_FALSE (lookAndFeel.getLabelFont (label).isBold());
    }
}

// The pointer angle is start + 0.5 × (end − start) = 1.25π + 0.75π = 2π, which is straight up. The
// value arc therefore runs from 7 o'clock through 9, and the unfilled track covers the right half.
TEST_F (ThemeLook, RotarySliderTrackValueDiscAndPointer)
{
    NuvraLookAndFeel lookAndFeel;
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    juce::Slider slider;
    {
        juce::Graphics g (image);
        // Start at 7 o'clock, end at 5 o'clock; position 0.5 points straight up.
        const float start = juce::MathConstants<float>::pi * 1.25f, end = juce::MathConstants<float>::pi * 2.75f;
        lookAndFeel.drawRotarySlider (g, 0, 0, 100, 100, 0.5f, start, end, slider);
    }

    // r = 46: track on the right half (value not yet there), value arc on the left half.
    EXPECT_TRUE (test::pixelIs (image, 50 + 46, 50, ThemePalette::control, 30));
    // Pixel (4, 50) sits at 9 o'clock on the value arc, and (96, 50) sits at 3 o'clock on the
    // track.
    EXPECT_TRUE (test::pixelIs (image, 50 - 46, 50, ThemePalette::accent, 30));
    // Inner disc (radius 32.2) in panelBackground, pointer up to 27.2 px above the centre.
    EXPECT_TRUE (test::pixelIs (image, 60, 60, ThemePalette::panelBackground));
    // Pixel (50, 30) is 20 px above the centre, within the pointer's 27.2 px.
    EXPECT_TRUE (test::pixelIs (image, 50, 30, ThemePalette::accentBright, 40));
    // Pixel (50, 70) is below the centre, where only the disc is drawn, so it shows no pointer.
    EXPECT_TRUE (test::pixelIs (image, 50, 70, ThemePalette::panelBackground));
}

TEST_F (ThemeLook, LogoVariantFollowsTheScheme)
{
    const auto darkLogo = getLogoImage();
    ASSERT_TRUE (darkLogo.isValid());
    EXPECT_EQ (darkLogo.getWidth(), 3412);
    EXPECT_EQ (darkLogo.getHeight(), 1637);

    for (const auto scheme : test::allColourSchemes)
    {
        applySchemePalette (scheme);
        const auto logo = getLogoImage();
        ASSERT_TRUE (logo.isValid());
        // Only light gets a different image. Every other scheme returns the same image as
        // darkLogo.
        EXPECT_EQ (logo == darkLogo, scheme != NuvraColourScheme::light) << (int) scheme;
        EXPECT_TRUE (logo == getLogoImage()); // decoded once, shared afterwards
    }

    // Dark glyphs for Light, light glyphs for the others: compare the brightest drawn pixels.
    applySchemePalette (NuvraColourScheme::light);
    const auto lightLogo = getLogoImage();
    // Samples every 7th pixel in each direction and averages the brightness of opaque,
    // low-saturation pixels. It returns -1 when none qualify, which the final check rejects.
    auto meanGlyphBrightness = [] (const juce::Image& image)
    {
        double sum = 0.0;
        int count = 0;

        for (int y = 0; y < image.getHeight(); y += 7)
            for (int x = 0; x < image.getWidth(); x += 7)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() == 255 && c.getSaturation() < 0.5f)
                    sum += c.getBrightness(), ++count;

        return count > 0 ? sum / count : -1.0;
    };

    EXPECT_GT (meanGlyphBrightness (darkLogo), 0.8);
    EXPECT_LT (meanGlyphBrightness (lightLogo), 0.2);
    EXPECT_GE (meanGlyphBrightness (lightLogo), 0.0);

    // Snapshots are saved at a quarter of the size: 3412 / 4 = 853 and 1637 / 4 = 409.25, rounded
    // down to 409.
    test::writeSnapshot (darkLogo.rescaled (853, 409, juce::Graphics::highResamplingQuality), "logo-dark-variant");
    test::writeSnapshot (lightLogo.rescaled (853, 409, juce::Graphics::highResamplingQuality), "logo-light-variant");
}

TEST_F (ThemeLook, UndecodableLogoIsNull)
{
    const char garbage[] = "not a png";
    // The size includes the trailing nul, and the bytes are not a PNG, so the next getLogoImage
    // call must return an invalid image.
    setLogoDataForTesting (garbage, sizeof (garbage));
    EXPECT_FALSE (getLogoImage().isValid());
}
