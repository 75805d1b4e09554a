#pragma once

#include <juce_graphics/juce_graphics.h>

namespace nuvra::test
{
/** The whole X screen of $DISPLAY as an image (the test's own screenshot tool: no external program
    is needed). A null image when there is no display. */
juce::Image captureScreen();

/** Creates the window-manager atoms (_NET_WM_WINDOW_TYPE and friends) on the X server of $DISPLAY.
    The framework only looks them up, and a bare Xvfb without a window manager has none: a desktop
    window (a popup menu, a hosted editor) would then be given the atom 0 and the X server would
    end the program. Call before the framework's GUI starts; nothing happens without a display. */
void internWindowManagerAtoms();
} // namespace nuvra::test
