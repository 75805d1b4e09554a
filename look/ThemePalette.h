#pragma once

#include <juce_graphics/juce_graphics.h>

namespace nuvra
{
/** The user's colour scheme, saved as the integer settings key "colour_scheme". */
enum class NuvraColourScheme : int
{
    dark = 0,
    highContrast = 1,
    light = 2,
    colourBlind = 3
};

/** The names the user sees for the four schemes, indexed by the scheme's value. */
const juce::StringArray& getColourSchemeNames();

/** A saved scheme value brought into 0..3 (below 0 gives Dark, above 3 gives Color-blind). */
NuvraColourScheme clampColourScheme (int value) noexcept;

/** The process-wide palette every painter of the main plug-in reads at paint time, so that a scheme
    change shows at the next repaint. It starts with the Dark values, so anything painted before a
    look-and-feel exists is Dark.

    Message thread only; never read by the audio thread or worker threads.
*/
struct ThemePalette
{
    static constexpr int numSlots = 18;

    /** The scheme last applied. */
    inline static NuvraColourScheme currentScheme = NuvraColourScheme::dark;

    inline static juce::Colour panelBackground { 0xff10121a };  // panels, cards, popdowns, menus
    inline static juce::Colour windowBackground { 0xff0b0c10 }; // window, editor, goniometer
    inline static juce::Colour good { 0xff3fb058 };             // positive state in illustrations
    inline static juce::Colour bad { 0xffc01e36 };              // negative state in illustrations
    inline static juce::Colour highlight { 0x22388bfd };        // translucent fill (FFT view)
    inline static juce::Colour accent { 0xffc01e36 };           // toggled-on buttons, tracks, focus
    inline static juce::Colour grid { 0xff252a3a };             // lines, meter tracks, scroll thumbs
    inline static juce::Colour control { 0xff14161f };          // surfaces of controls
    inline static juce::Colour inset { 0xff0d0f18 };            // recessed areas
    inline static juce::Colour border { 0xff1e2130 };           // outlines
    inline static juce::Colour accentBright { 0xffd92a3f };     // thumbs, ticks, on-outlines
    inline static juce::Colour text { 0xffdde0ec };             // main text
    inline static juce::Colour accentDark { 0xff4a0f18 };       // selected mode buttons
    inline static juce::Colour positive { 0xff3fb058 };         // "live" and "OK" dots
    inline static juce::Colour spare { 0xff14161f };            // kept for the scheme tables only
    inline static juce::Colour warning { 0xffe8c84a };          // warning marks
    inline static juce::Colour dimText { 0xff6a728a };          // captions, placeholders
    inline static juce::Colour info { 0xff388bfd };             // blue curves and marks

    /** Slot 0..17 in table order (panelBackground first, info last). */
    static juce::Colour& slot (int index) noexcept;

    /** The ARGB value a scheme gives a slot. */
    static juce::uint32 schemeValue (NuvraColourScheme scheme, int slotIndex) noexcept;
};

/** Makes `scheme` current and overwrites all 18 slots with its values. */
void applySchemePalette (NuvraColourScheme scheme);

/** The process-wide chat text scale: 1.0 "Normal", 1.25 "Large", 1.5 "XL". Message thread only. */
extern float globalFontScale;

/** The caption of a drop-down button: its value, two spaces and a lower-case "v". */
juce::String dropDownCaption (const juce::String& value);
} // namespace nuvra
