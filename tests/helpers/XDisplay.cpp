#include "helpers/XDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace nuvra::test
{
juce::Image captureScreen()
{
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    const Window root = DefaultRootWindow (display);
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, root, &attributes);
    XImage* shot = XGetImage (display, root, 0, 0, (unsigned int) attributes.width, (unsigned int) attributes.height, AllPlanes, ZPixmap);
    juce::Image image;

    if (shot != nullptr)
    {
        image = juce::Image (juce::Image::RGB, attributes.width, attributes.height, false);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
            {
                const auto value = XGetPixel (shot, x, y);
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((value & shot->red_mask) >> 16),
                                                           (juce::uint8) ((value & shot->green_mask) >> 8),
                                                           (juce::uint8) (value & shot->blue_mask)));
            }

        XDestroyImage (shot);
    }

    XCloseDisplay (display);
    return image;
}
void internWindowManagerAtoms()
{
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return;

    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DIALOG",
                              "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                              "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE",
                              "_MOTIF_WM_HINTS", "_NET_WM_NAME", "_NET_WM_ICON", "_NET_FRAME_EXTENTS",
                              "_NET_REQUEST_FRAME_EXTENTS", "_NET_SUPPORTED" })
        XInternAtom (display, name, False);

    // Kept open until the process ends: when its last client disconnects, the X server resets and
    // forgets every atom created since it started.
    XSync (display, False);
}
} // namespace nuvra::test
