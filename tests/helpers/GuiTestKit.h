#pragma once

#include "helpers/AudioFileWriters.h"
#include "helpers/TestEnvironment.h"
#include "helpers/XInput.h"

#include "look/ThemePalette.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace nuvra::test
{
/** The four colour schemes, for pictures taken in each. */
inline constexpr NuvraColourScheme allColourSchemes[] { NuvraColourScheme::dark, NuvraColourScheme::highContrast,
                                                        NuvraColourScheme::light, NuvraColourScheme::colourBlind };

/** Puts every piece of process-wide user-interface state back to how a fresh process starts:
    Dark palette, font scale 1, the embedded logo. */
void resetProcessUiState();

/** A fixture for view tests. The framework's GUI runs for the whole test binary (FrameworkEnvironment);
    each test gets its own HOME and XDG_CONFIG_HOME (so its own settings file) and starts and ends
    with resetProcessUiState(). Timers are never left to run: tests call timerCallback() themselves. */
struct GuiFixture : ::testing::Test
{
    GuiFixture();
    ~GuiFixture() override;

    /** The test's own home folder. */
    ScopedTempFolder home;

private:
    ScopedEnvironmentVariable homeVariable, configVariable, dataVariable;
};

/** Pumps the message loop until `condition` holds or `limitMs` has passed; returns the condition. */
bool pumpUntil (const std::function<bool()>& condition, int limitMs = 30000);

/** Shows `window` on the desktop and gives it the input focus, as a click on the host's window does,
    then pumps until this process is the foreground one. The framework closes the open menus of a
    process that is not in the foreground at the menu's first mouse check (20 times a second), so a
    test that waits on an open menu must hold the focus. False if the focus never came. */
bool bringToForeground (juce::Component& window, int limitMs = 5000);

//==================================================================================================
// Menus on a shared display

/** The popup menu open in this process now (the modal component while one is open), or null. */
juce::Component* findOpenMenu();

/** Picks the item titled `text` of the open menu by its identity, as a screen reader presses it:
    the pick holds wherever the display's pointer rests and whichever item that highlighted, where
    keys would move on from that item. False, nothing picked, when no menu is open or it has no
    such item that can be picked. */
bool pickMenuItem (const juce::String& text);

/** A shared display at its busiest around the open `menu` while this lives: the display's pointer
    rests on the menu's first item, which the menu has highlighted at its mouse checks by the time
    the constructor returns (as it does for a user's mouse resting where a menu opens), and another
    program's window has opened beside the menu. */
class CrowdedMenu
{
public:
    explicit CrowdedMenu (juce::Component& menu);

    /** True when the pointer was put on the first item and the other window is shown. */
    bool isCrowded() const { return pointerPlaced && beside != nullptr && beside->isShown(); }

private:
    bool pointerPlaced = false;
    std::unique_ptr<ForeignWindow> beside;
};

//==================================================================================================
// Snapshots and pixel probes

/** Paints `component` (and its children) into an opaque image of its size at scale 1. */
juce::Image renderComponent (juce::Component& component);

/** Writes `image` as `name`.png under the test artefact folder and returns the file. */
juce::File writeSnapshot (const juce::Image& image, const juce::String& name);

/** renderComponent + writeSnapshot. */
juce::Image snapshot (juce::Component& component, const juce::String& name);

/** True when each of red, green and blue differs by at most `tolerance`. */
bool coloursClose (juce::Colour a, juce::Colour b, int tolerance = 2);

/** The share (0..1) of pixels in `area` whose colour is close to `colour`. */
float shareOfColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 2);

/** The number of pixels in `area` that are not close to `background`: tells drawn content from an
    empty area. */
int countPixelsUnlike (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, int tolerance = 8);

/** Fails with the pixel's value when the pixel at (x, y) is not close to `expected`. */
::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2);
} // namespace nuvra::test
