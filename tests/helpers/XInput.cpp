#include "helpers/XInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace nuvra::test
{
bool clickAt (juce::Point<int> screenPosition)
{
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    const bool canSynthesise = XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) != 0;

    if (canSynthesise)
    {
        XTestFakeMotionEvent (display, DefaultScreen (display), screenPosition.x, screenPosition.y, CurrentTime);
        XSync (display, False);
        XTestFakeButtonEvent (display, Button1, True, CurrentTime);
        XSync (display, False);
        XTestFakeButtonEvent (display, Button1, False, CurrentTime);
        XSync (display, False);
    }

    XCloseDisplay (display);
    return canSynthesise;
}
} // namespace nuvra::test
