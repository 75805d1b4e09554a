/*
 * Synthesises input on the X display of $DISPLAY for tests: pointer motion and left clicks through
 * the XTest extension, a plain window owned by a separate X connection, and a file drop over the
 * XDND protocol. The pointer helpers open a connection of their own for each call and close it
 * before returning; ForeignWindow holds its connection for its whole lifetime. dropFilesAt finds
 * the target by walking the window tree, sends enter and position, and polls while it serves the
 * target's requests for the URI list. It then drops or leaves, and keeps its connection open when
 * an accepted drop never reports finishing.
 */
#include "helpers/XInput.h"
#include "helpers/XErrors.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace nuvra::test
{
namespace
{
    /** Moves the pointer to `screenPosition` by XTest, then clicks there when asked to. */
    bool synthesisePointer (juce::Point<int> screenPosition, bool click)
    {
        Display* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return false;

        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        // Without XTest nothing is faked, the connection is still closed, and the caller gets
        // false.
        const bool canSynthesise = XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) != 0;

        if (canSynthesise)
        {
            XTestFakeMotionEvent (display, DefaultScreen (display), screenPosition.x, screenPosition.y, CurrentTime);
            // Syncing after each fake makes the server process the motion before the press, the
            // press before the release, and all of them before the connection closes.
            XSync (display, False);

            if (click)
            {
                XTestFakeButtonEvent (display, Button1, True, CurrentTime);
                XSync (display, False);
                XTestFakeButtonEvent (display, Button1, False, CurrentTime);
                XSync (display, False);
            }
        }

        XCloseDisplay (display);
        return canSynthesise;
    }
} // namespace

bool clickAt (juce::Point<int> screenPosition)
{
    return synthesisePointer (screenPosition, true);
}

bool movePointerTo (juce::Point<int> screenPosition)
{
    return synthesisePointer (screenPosition, false);
}

ForeignWindow::ForeignWindow (juce::Rectangle<int> bounds)
{
    // Without a display, `display` stays null: the destructor does nothing and isShown returns
    // false.
    auto* d = XOpenDisplay (nullptr);

    if (d == nullptr)
        return;

    display = d;
    const auto screen = DefaultScreen (d);
    // Width and height are raised to at least 1 because X rejects a window with a zero dimension.
    window = XCreateSimpleWindow (d, DefaultRootWindow (d), bounds.getX(), bounds.getY(), (unsigned) std::max (1, bounds.getWidth()),
                                  (unsigned) std::max (1, bounds.getHeight()), 0, BlackPixel (d, screen), WhitePixel (d, screen));
    XStoreName (d, window, "Another program");
    // Structure events are selected before mapping, so the MapNotify of this map cannot arrive
    // unselected.
    XSelectInput (d, window, StructureNotifyMask);
    XMapRaised (d, window);

    // Shown once the server says so.
    XEvent event {};

    // XWindowEvent blocks until a matching event arrives; other structure events, such as
    // ConfigureNotify, are taken off the queue and dropped until the MapNotify comes.
    do
        XWindowEvent (d, window, StructureNotifyMask, &event);
    while (event.type != MapNotify);
}

ForeignWindow::~ForeignWindow()
{
    if (display == nullptr)
        return;

    auto* d = static_cast<Display*> (display);
    XDestroyWindow (d, window);
    XCloseDisplay (d);
}

bool ForeignWindow::isShown() const
{
    if (display == nullptr)
        return false;

    XWindowAttributes attributes {};
    // IsViewable also needs every ancestor mapped, but the parent is the root, so here it means
    // mapped; a failed attribute query counts as not shown.
    return XGetWindowAttributes (static_cast<Display*> (display), window, &attributes) != 0 && attributes.map_state == IsViewable;
}

namespace
{
    /** The deepest window under a root position that carries the drag-and-drop property. */
    Window dropTargetAt (Display* display, int x, int y, Atom aware)
    {
        // Each pass goes one level down: XTranslateCoordinates gives the child of `current` under
        // the root point. A child with XdndAware overwrites `found`, so the deepest such window
        // wins.
        Window root = DefaultRootWindow (display), current = root, found = None;

        for (;;)
        {
            int childX = 0, childY = 0;
            Window child = None;

            // The walk ends when no child lies under the point; a failed translation also ends it.
            if (! XTranslateCoordinates (display, root, current, x, y, &childX, &childY, &child) || child == None)
                return found;

            Atom type = None;
            int format = 0;
            unsigned long items = 0, left = 0;
            unsigned char* data = nullptr;

            // Only one long is read, because it is the property's presence (a type other than
            // None) that marks a drop target, not its value.
            if (XGetWindowProperty (display, child, aware, 0, 1, False, AnyPropertyType, &type, &format, &items, &left, &data) == Success
                && type != None)
                found = child;

            if (data != nullptr)
                XFree (data);

            current = child;
        }
    }
} // namespace

bool dropFilesAt (juce::Point<int> screenPosition, const juce::StringArray& files, const std::function<void()>& meanwhile, int timeoutMs)
{
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    // The target found may close its window before it hears from us.
    std::optional<IgnoreXErrors> ignoreAVanishedTarget;
    // Held in an optional so that it can be reset before the source is destroyed; its destructor
    // syncs, so errors from the drop's requests arrive while they are still ignored.
    ignoreAVanishedTarget.emplace (display);

    const auto atom = [display] (const char* name) { return XInternAtom (display, name, False); };
    const Atom aware = atom ("XdndAware"), selection = atom ("XdndSelection"), uriList = atom ("text/uri-list");
    const Atom copy = atom ("XdndActionCopy"), status = atom ("XdndStatus"), finished = atom ("XdndFinished");

    // None when no window under the point takes drops; then no message is sent, and the function
    // cleans up and returns false.
    const Window target = dropTargetAt (display, screenPosition.x, screenPosition.y, aware);
    const Window source = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
    // Owning XdndSelection routes the target's conversion requests to this connection as
    // SelectionRequest events, which `serve` answers.
    XSetSelectionOwner (display, selection, source, CurrentTime);

    // Each path's bytes escaped as a file manager escapes them (a name is any bytes, and the
    // framework's own escaping reads them as characters, stopping at a broken sequence).
    juce::String list;

    for (const auto& file : files)
    {
        list << "file://";

        for (const auto* p = reinterpret_cast<const unsigned char*> (file.toRawUTF8()); *p != 0; ++p)
        {
            const bool plain = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')
                            || std::strchr ("/-_.~", *p) != nullptr;

            if (plain)
                list << (char) *p;
            else
                list << "%" << juce::String::toHexString ((int) *p).paddedLeft ('0', 2).toUpperCase();
        }

        // Entries end in CRLF, as text/uri-list requires.
        list << "\r\n";
    }

    const auto send = [&] (const char* type, long l1, long l2, long l3, long l4)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = target;
        event.xclient.message_type = atom (type);
        event.xclient.format = 32;
        // Every XDND message carries the source window in its first long; the other four differ
        // per message.
        event.xclient.data.l[0] = (long) source;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        // With an empty event mask, the event goes to the client that created the target window.
        XSendEvent (display, target, False, NoEventMask, &event);
        XFlush (display);
    };

    bool accepted = false, done = false;

    // Serves the target's requests for the list and notes when it has finished.
    const auto serve = [&]
    {
        // Only events already queued are drained, without blocking, so waitFor can keep checking
        // its deadline and calling `meanwhile`.
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);

            if (event.type == SelectionRequest)
            {
                const auto& request = event.xselectionrequest;
                XEvent reply {};
                reply.xselection.type = SelectionNotify;
                reply.xselection.display = display;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.time = request.time;
                // A reply property of None refuses the conversion, which happens for every target
                // but text/uri-list.
                reply.xselection.property = None;

                if (request.target == uriList)
                {
                    XChangeProperty (display, request.requestor, request.property, uriList, 8, PropModeReplace,
                                     reinterpret_cast<const unsigned char*> (list.toRawUTF8()), (int) list.getNumBytesAsUTF8());
                    reply.xselection.property = request.property;
                }

                XSendEvent (display, request.requestor, False, NoEventMask, &reply);
                XFlush (display);
            }
            else if (event.type == ClientMessage && event.xclient.message_type == status)
            {
                // Bit 0 of the second long says whether the target accepts; each later status
                // replaces the earlier answer.
                accepted = (event.xclient.data.l[1] & 1) != 0;
            }
            else if (event.type == ClientMessage && event.xclient.message_type == finished)
            {
                done = true;
            }
        }
    };

    const auto waitFor = [&] (const std::function<bool()>& condition)
    {
        // The deadline is counted per call, so the wait for acceptance and the wait for finishing
        // each get up to timeoutMs.
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! condition() && juce::Time::getMillisecondCounterHiRes() < end)
        {
            serve();

            if (meanwhile)
                meanwhile();
            else
                juce::Thread::sleep (5);
        }

        // The condition is checked once more after the loop, so a condition met during the last
        // serve before the deadline still counts.
        return condition();
    };

    if (target != None)
    {
        // Version 3 of the protocol, one type; the position is in root coordinates.
        const long position = ((long) screenPosition.x << 16) | (long) screenPosition.y;
        // The 3 in the top byte is the protocol version; with bit 0 clear, the offered types are
        // the ones in this message, here only text/uri-list.
        send ("XdndEnter", 3L << 24, (long) uriList, 0, 0);
        send ("XdndPosition", 0, position, CurrentTime, (long) copy);

        if (waitFor ([&] { return accepted; }))
        {
            // The target then requests the selection, which serve answers, and replies with
            // XdndFinished, which sets `done`.
            send ("XdndDrop", 0, CurrentTime, 0, 0);
            waitFor ([&] { return done; });
        }
        else
        {
            // A target that refused or never answered gets a leave, so it forgets the enter.
            send ("XdndLeave", 0, 0, 0, 0);
        }
    }

    ignoreAVanishedTarget.reset();

    // A target that took the drop but has not said it finished still owes the source its answer:
    // a window gone by then is an X error in the target's process, which Xlib's default handler
    // ends. The source stays (and the connection with it) for the rest of this process.
    if (accepted && ! done)
        return false;

    // Reached only when no accepted drop is still pending; it returns false when there was no
    // target, a refusal or no answer.
    XDestroyWindow (display, source);
    XCloseDisplay (display);
    return done;
}
} // namespace nuvra::test
