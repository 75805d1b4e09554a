#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace nuvra
{
/** An empty child that holds the place (and the layout) of a view not built yet. Paints nothing
    and takes no clicks. */
class PlaceholderComponent : public juce::Component
{
public:
    explicit PlaceholderComponent (const juce::String& placeName) : juce::Component (placeName)
    {
        setInterceptsMouseClicks (false, false);
    }
};
} // namespace nuvra
