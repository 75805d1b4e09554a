/*
 * X11 helpers the tests use to capture the screen, keep window-manager atoms alive on the server,
 * read XSETTINGS, find a window by title and process, and send it a close request or a wake
 * message. captureScreen, displaySettings, findWindowTitled, askWindowToClose and wakeWindow each
 * open their own display connection and close it before returning; internWindowManagerAtoms keeps
 * one open for the life of the process. Calls that touch a window another process owns run under
 * IgnoreXErrors, since that window may vanish at any time.
 */
#include "helpers/XDisplay.h"
#include "helpers/XErrors.h"

#include <algorithm>
#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace nuvra::test
{
juce::Image captureScreen (juce::Rectangle<int> area)
{
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    const Window root = DefaultRootWindow (display);
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, root, &attributes);
    const juce::Rectangle<int> screen (attributes.width, attributes.height);
    // An empty area means the whole screen; otherwise it is clipped to the root window, and an
    // area wholly off screen gives an empty image.
    const auto shown = area.isEmpty() ? screen : area.getIntersection (screen);

    if (shown.isEmpty())
    {
        XCloseDisplay (display);
        return {};
    }

    XImage* shot = XGetImage (display, root, shown.getX(), shown.getY(), (unsigned int) shown.getWidth(), (unsigned int) shown.getHeight(),
                              AllPlanes, ZPixmap);
    juce::Image image;

    if (shot != nullptr)
    {
        image = juce::Image (juce::Image::RGB, shown.getWidth(), shown.getHeight(), false);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < shown.getHeight(); ++y)
            for (int x = 0; x < shown.getWidth(); ++x)
            {
                const auto value = XGetPixel (shot, x, y);
                // The shifts place red at bits 16 to 23, green at 8 to 15 and blue at 0 to 7,
                // matching a visual with masks 0xff0000, 0xff00 and 0xff.
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((value & shot->red_mask) >> 16),
                                                           (juce::uint8) ((value & shot->green_mask) >> 8),
                                                           (juce::uint8) (value & shot->blue_mask)));
            }

        XDestroyImage (shot);
    }

    XCloseDisplay (display);
    return image;
}

bool internWindowManagerAtoms()
{
    // One connection, kept open until the process ends: when the X server's last client
    // disconnects, it resets and forgets every atom created since it started.
    static Display* keeper = nullptr;

    // Only the first successful call does any work; later calls reuse the open connection.
    if (keeper != nullptr)
        return true;

    if (std::getenv ("DISPLAY") == nullptr)
        return false;

    // A server that is just resetting (the previous test's last client has gone) can refuse a
    // connection for a moment.
    for (int attempt = 0; attempt < 50 && keeper == nullptr; ++attempt)
        if ((keeper = XOpenDisplay (nullptr)) == nullptr)
            juce::Thread::sleep (100);

    if (keeper == nullptr)
        return false;

    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DIALOG",
                              "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                              "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE",
                              "_MOTIF_WM_HINTS", "_NET_WM_NAME", "_NET_WM_ICON", "_NET_FRAME_EXTENTS",
                              "_NET_REQUEST_FRAME_EXTENTS", "_NET_SUPPORTED" })
        XInternAtom (keeper, name, False);

    // Waits until the server has handled every request, so a framework window started afterwards
    // finds the atoms.
    XSync (keeper, False);
    return true;
}

std::string displaySettings()
{
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    // The XSETTINGS selection for the default screen, for example "_XSETTINGS_S0" on screen 0.
    const auto selection = XInternAtom (display, ("_XSETTINGS_S" + std::to_string (DefaultScreen (display))).c_str(), False);
    const auto settingsAtom = XInternAtom (display, "_XSETTINGS_SETTINGS", False);
    const auto owner = XGetSelectionOwner (display, selection);
    std::string settings;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    if (owner != None
        && XGetWindowProperty (display, owner, settingsAtom, 0, 4096, False, settingsAtom, &type, &format, &count, &remaining, &data) == Success
        && data != nullptr && format == 8)
        settings.assign (reinterpret_cast<const char*> (data), (size_t) count);

    if (data != nullptr)
        XFree (data);

    XCloseDisplay (display);
    return settings;
}

namespace
{
juce::String windowTitle (Display* display, Window window)
{
    // _NET_WM_NAME first, then WM_NAME, whatever text encoding the program gave them (a title of
    // plain letters reads the same in each).
    for (const char* property : { "_NET_WM_NAME", "WM_NAME" })
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        juce::String title;

        // Up to 1024 32-bit units; only 8-bit data is read as text, and the first non-empty title
        // wins.
        if (XGetWindowProperty (display, window, XInternAtom (display, property, False), 0, 1024, False, AnyPropertyType,
                                &type, &format, &count, &remaining, &data) == Success
            && data != nullptr && format == 8)
            title = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) count);

        if (data != nullptr)
            XFree (data);

        if (title.isNotEmpty())
            return title;
    }

    return {};
}

/** Whether `window` lists WM_DELETE_WINDOW among its WM_PROTOCOLS. A framework window started while
    those atoms did not exist on the server lists none, and then ignores every close request. */
bool takesCloseRequests (Display* display, Window window)
{
    const IgnoreXErrors ignoreAVanishedWindow (display);
    // only_if_exists is True: if the atom does not exist, no window can list it, and the result is
    // false without creating it.
    const Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", True);
    Atom* listed = nullptr;
    int count = 0;
    bool takes = false;

    if (deleteWindow != None && XGetWMProtocols (display, window, &listed, &count) != 0)
        takes = std::find (listed, listed + count, deleteWindow) != listed + count;

    if (listed != nullptr)
        XFree (listed);

    return takes;
}

long windowProcess (Display* display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    long pid = 0;

    // 0 when the window sets no _NET_WM_PID, which search treats like an unknown process.
    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), 0, 1, False, AnyPropertyType,
                            &type, &format, &count, &remaining, &data) == Success
        && data != nullptr && format == 32 && count == 1)
        pid = *reinterpret_cast<long*> (data); // format 32 arrives as longs

    if (data != nullptr)
        XFree (data);

    return pid;
}

ShownWindow describe (Display* display, Window window)
{
    XWindowAttributes attributes {};
    int x = 0, y = 0;
    Window child = 0;

    // Either call fails when the window has just gone away.
    if (XGetWindowAttributes (display, window, &attributes) == 0
        || ! XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child))
        return {};

    // Coordinates are translated to the root window, so a window reparented into a frame reports
    // its place on screen, not within the frame. IsViewable needs the window and all its ancestors
    // to be mapped.
    return { (unsigned long) window, { x, y, attributes.width, attributes.height }, attributes.map_state == IsViewable };
}

ShownWindow search (Display* display, Window parent, const juce::String& title, long pid, int depth)
{
    Window root = 0, ignored = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    ShownWindow found;

    // Children come bottom to top in stacking order, and the search is depth first, stopping at
    // the first match with a non-zero id.
    if (XQueryTree (display, parent, &root, &ignored, &children, &count) == 0)
        return found;

    for (unsigned int i = 0; i < count && found.id == 0; ++i)
    {
        // pid 0 accepts any process. A matching window's own children are not searched, and a
        // match that vanished gives id 0, so the loop goes on.
        if (windowTitle (display, children[i]) == title && (pid == 0 || windowProcess (display, children[i]) == pid))
            found = describe (display, children[i]);
        else if (depth > 0)
            found = search (display, children[i], title, pid, depth - 1);
    }

    if (children != nullptr)
        XFree (children);

    return found;
}
} // namespace

ShownWindow findWindowTitled (const juce::String& title, long pid)
{
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    ShownWindow found;
    {
        const IgnoreXErrors ignoreVanishedWindows (display);
        // Depth 1 covers the root's children and grandchildren, which reaches windows a window
        // manager has reparented into its frames.
        found = search (display, DefaultRootWindow (display), title, pid, 1);
    }
    XCloseDisplay (display);
    return found;
}

bool askWindowToClose (unsigned long id)
{
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    // False here tells the caller the window would ignore the request, as described at
    // takesCloseRequests.
    if (! takesCloseRequests (display, (Window) id))
    {
        XCloseDisplay (display);
        return false;
    }

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) id;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    {
        const IgnoreXErrors ignoreAVanishedWindow (display);
        // With no event mask, the event goes to the client that created the window. Closing the
        // connection below flushes it, and true means only that it was sent.
        XSendEvent (display, (Window) id, False, NoEventMask, &event);
    }
    XCloseDisplay (display);
    return true;
}

void wakeWindow (unsigned long id)
{
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) id;
    // Creates the atom if absent; the event carries no data beyond its type.
    event.xclient.message_type = XInternAtom (display, "NUVRA_TEST_WAKE", False);
    event.xclient.format = 32;
    {
        const IgnoreXErrors ignoreAVanishedWindow (display);
        XSendEvent (display, (Window) id, False, NoEventMask, &event);
    }
    XCloseDisplay (display);
}
} // namespace nuvra::test
