#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace nuvra::test
{
/** A left click at `screenPosition` of $DISPLAY, made by the X server's input synthesis (XTest) as
    if a user moved the mouse there and clicked: the program under the pointer gets real motion,
    press and release events. False without a display or the XTest extension. */
bool clickAt (juce::Point<int> screenPosition);

/** Moves the pointer of $DISPLAY to `screenPosition` by the X server's input synthesis, as if a user
    moved the mouse there and left it: the program under it gets real motion, and it rests there
    until something moves it. False without a display or the XTest extension. */
bool movePointerTo (juce::Point<int> screenPosition);

/** A plain window of another X client (a connection of its own, which the framework of this
    process knows nothing of) shown at `bounds` of $DISPLAY while it lives: another program's window
    opening beside a test's. It asks for no input focus, as a window mapped on a display without a
    window manager gets none. */
class ForeignWindow
{
public:
    explicit ForeignWindow (juce::Rectangle<int> bounds);
    ~ForeignWindow();

    /** Where such a window opens right beside `area` of the screen: on its right, 160 wide. */
    static juce::Rectangle<int> besideOf (juce::Rectangle<int> area) { return area.withX (area.getRight() + 4).withWidth (160); }

    /** True once the X server shows it (false without a display). */
    bool isShown() const;

    ForeignWindow (const ForeignWindow&) = delete;
    ForeignWindow& operator= (const ForeignWindow&) = delete;

private:
    void* display = nullptr;
    unsigned long window = 0;
};

/** Drops `files` on `screenPosition` of $DISPLAY as a file manager does, through the X drag-and-drop
    protocol from a window of this process: enter and position sent to the deepest window there
    that takes drops, the file list (text/uri-list) handed over whenever the target asks for it,
    then the drop. `meanwhile` is called while it waits for the target (an in-process target needs
    its message loop pumped). True once the target says it has finished with the drop; false
    without a display, without a window there that takes drops, or after `timeoutMs` (a drop the
    target took but did not finish in time keeps its source window for the rest of the process, so
    that the target's late answer finds it). */
bool dropFilesAt (juce::Point<int> screenPosition, const juce::StringArray& files,
                  const std::function<void()>& meanwhile = {}, int timeoutMs = 10000);
} // namespace nuvra::test
