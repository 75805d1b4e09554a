/*
 * Holds the per-scheme colour values and copies them into ThemePalette's static slots. schemeTable
 * is indexed by slot and then by scheme, slot() maps the same slot order onto the static members,
 * and applySchemePalette walks every index through both. The row order here and the pointer order
 * in slot() must therefore stay in step, or a scheme change paints colours into the wrong slots.
 */
#include "look/ThemePalette.h"

#include <array>

namespace nuvra
{
namespace
{
    // One row per slot, one column per scheme: Dark, High Contrast, Light, Color-blind.
    // Color-blind is Dark with red turned blue, green turned orange and the yellow warning violet.
    constexpr std::array<std::array<juce::uint32, 4>, ThemePalette::numSlots> schemeTable { {
        { 0xff10121a, 0xff0a0a0a, 0xfff0f0f0, 0xff10121a }, // panelBackground
        { 0xff0b0c10, 0xff000000, 0xffffffff, 0xff0b0c10 }, // windowBackground
        { 0xff3fb058, 0xff00ee55, 0xff006620, 0xffe87c3a }, // good
        { 0xffc01e36, 0xffff2040, 0xffbb0020, 0xff1e60c0 }, // bad
        { 0x22388bfd, 0x3344aaff, 0x220055bb, 0x22388bfd }, // highlight
        { 0xffc01e36, 0xffff2040, 0xffbb0020, 0xff1e60c0 }, // accent
        { 0xff252a3a, 0xff888888, 0xff888888, 0xff252a3a }, // grid
        { 0xff14161f, 0xff141414, 0xffe4e4e4, 0xff14161f }, // control
        { 0xff0d0f18, 0xff000000, 0xfff8f8f8, 0xff0d0f18 }, // inset
        { 0xff1e2130, 0xff555555, 0xffaaaaaa, 0xff1e2130 }, // border
        { 0xffd92a3f, 0xffff4060, 0xffdd0030, 0xff2a6fd9 }, // accentBright
        { 0xffdde0ec, 0xffffffff, 0xff000000, 0xffdde0ec }, // text
        { 0xff4a0f18, 0xff660010, 0xffffcccc, 0xff0f254a }, // accentDark
        { 0xff3fb058, 0xff00ee55, 0xff006620, 0xffe87c3a }, // positive
        { 0xff14161f, 0xff222222, 0xffcccccc, 0xff14161f }, // spare
        { 0xffe8c84a, 0xffffdd00, 0xff885500, 0xff8888ff }, // warning
        { 0xff6a728a, 0xffcccccc, 0xff333333, 0xff6a728a }, // dimText
        { 0xff388bfd, 0xff44aaff, 0xff0055bb, 0xff388bfd }, // info
    } };
} // namespace

float globalFontScale = 1.0f;

const juce::StringArray& getColourSchemeNames()
{
    static const juce::StringArray names { "Dark", "High Contrast", "Light", "Color-blind" };
    return names;
}

NuvraColourScheme clampColourScheme (int value) noexcept
{
    // Clamping before the cast means no enum value outside the table's four columns is made; 9
    // becomes 3.
    return (NuvraColourScheme) juce::jlimit (0, 3, value);
}

juce::Colour& ThemePalette::slot (int index) noexcept
{
    static juce::Colour* const slots[numSlots] { &panelBackground, &windowBackground, &good, &bad, &highlight, &accent,
                                                 &grid, &control, &inset, &border, &accentBright, &text, &accentDark,
                                                 &positive, &spare, &warning, &dimText, &info };
    // An out-of-range index asserts in debug builds; release builds clamp it to the first or last
    // slot rather than read past the array.
    jassert (index >= 0 && index < numSlots);
    return *slots[juce::jlimit (0, numSlots - 1, index)];
}

juce::uint32 ThemePalette::schemeValue (NuvraColourScheme scheme, int slotIndex) noexcept
{
    // Both indices are clamped, so any slot or scheme value reads inside the table.
    return schemeTable[(size_t) juce::jlimit (0, numSlots - 1, slotIndex)][(size_t) clampColourScheme ((int) scheme)];
}

void applySchemePalette (NuvraColourScheme scheme)
{
    // currentScheme is set before the slots, and the loop rewrites all 18, spare included.
    ThemePalette::currentScheme = scheme;

    for (int i = 0; i < ThemePalette::numSlots; ++i)
        ThemePalette::slot (i) = juce::Colour (ThemePalette::schemeValue (scheme, i));
}

juce::String dropDownCaption (const juce::String& value)
{
    // For example "Rock" becomes "Rock  v".
    return value + "  v";
}
} // namespace nuvra
