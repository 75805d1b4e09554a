#pragma once

#include <juce_graphics/juce_graphics.h>

namespace nuvra::test
{
/** A left click at `screenPosition` of $DISPLAY, made by the X server's input synthesis (XTest) as
    if a user moved the mouse there and clicked: the program under the pointer gets real motion,
    press and release events. False without a display or the XTest extension. */
bool clickAt (juce::Point<int> screenPosition);
} // namespace nuvra::test
