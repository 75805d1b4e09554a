#pragma once

#include <X11/Xlib.h>

namespace nuvra::test
{
/** While it lives, X errors of this process are ignored instead of ending it: Xlib's default
    handler exits on any error (a test binary is no application of the framework's, which would set
    a handler of its own), and another program's window can vanish between finding it and sending it
    a request. Handlers are process-wide: errors on every connection of the process are ignored
    meanwhile. */
class IgnoreXErrors
{
public:
    explicit IgnoreXErrors (Display* d) : display (d) { previous = XSetErrorHandler (&ignore); }

    ~IgnoreXErrors()
    {
        XSync (display, False); // errors of the requests made so far arrive while still ignored
        XSetErrorHandler (previous);
    }

    IgnoreXErrors (const IgnoreXErrors&) = delete;
    IgnoreXErrors& operator= (const IgnoreXErrors&) = delete;

private:
    static int ignore (Display*, XErrorEvent*) { return 0; }

    Display* display;
    XErrorHandler previous = nullptr;
};
} // namespace nuvra::test
