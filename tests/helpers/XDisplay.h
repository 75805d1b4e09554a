#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace nuvra::test
{
/** The X screen of $DISPLAY as an image (the test's own screenshot tool: no external program is
    needed): the whole screen, or only `area` of it (clipped to the screen) when one is given. A
    null image when there is no display or nothing of `area` is on the screen. */
juce::Image captureScreen (juce::Rectangle<int> area = {});

/** Creates the window-manager atoms (_NET_WM_WINDOW_TYPE and friends) on the X server of $DISPLAY.
    The framework only looks them up, and a bare Xvfb without a window manager has none: a desktop
    window (a popup menu, a hosted editor) would then be given the atom 0 and the X server would
    end the program, and a window would ignore every request to close. Call before the framework's
    GUI starts and before starting another program's; they stay while this process runs. False
    when there is no display to reach. */
bool internWindowManagerAtoms();

/** What the settings manager of $DISPLAY publishes (the raw _XSETTINGS_SETTINGS property of the
    owner of _XSETTINGS_S<screen>, where the framework reads the theme and the scale); empty when
    the display has no settings manager, or there is no display. */
std::string displaySettings();

/** A top-level window of another program as the X server of $DISPLAY sees it. */
struct ShownWindow
{
    unsigned long id = 0; // 0: none found
    juce::Rectangle<int> bounds;
    bool viewable = false;
};

/** The first window titled `title` (WM_NAME or _NET_WM_NAME) among the root's children and their
    children, of process `pid` (its _NET_WM_PID) unless `pid` is 0; id 0 when there is none or no
    display. */
ShownWindow findWindowTitled (const juce::String& title, long pid = 0);

/** Asks window `id` to close as a window manager does when its close button is clicked
    (WM_PROTOCOLS / WM_DELETE_WINDOW); false without a display, or when the window does not take
    that request (it lists no WM_DELETE_WINDOW: its program started before that atom existed). */
bool askWindowToClose (unsigned long id);

/** Sends window `id` an event its program ignores. The framework reads its X connection only when
    the socket has data: an event that a round trip of its own has already pulled into Xlib's queue
    (a close request, say) waits there until the next event arrives, which on a desktop is soon
    (the pointer, the window manager) and on a bare Xvfb may be never. */
void wakeWindow (unsigned long id);
} // namespace nuvra::test
