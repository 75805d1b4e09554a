#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace nuvra
{
/** The editor's modal notice: a card with a bold title, a wrapped text and a "GOT IT" button,
    centred over a dimmed backdrop that covers the whole editor and swallows every click until the
    user dismisses it. Hidden until show(); the button hides it again. Message thread only. */
class NoticeOverlay : public juce::Component
{
public:
    /** The title and text the editor shows when no channel can be analysed. */
    static const juce::String noChannelsTitle;
    static const juce::String noChannelsText;

    /** The title and text the editor shows when the project's saved NUVRA data could not be read,
        with the reason. */
    static const juce::String unreadProjectTitle;
    static juce::String unreadProjectText (const juce::String& reason);

    NoticeOverlay();
    ~NoticeOverlay() override;

    juce::String title;
    juce::String body;

private:
    /** Draws the button in its own background colour, which the editor's look leaves unused: the
        white caption needs the accent behind it in every scheme. */
    struct ButtonLook : juce::LookAndFeel_V4
    {
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background,
                                   bool highlighted, bool down) override;
    };

    ButtonLook buttonLook;

public:
    juce::TextButton gotItButton { "GOT IT" };

    /** Stores both texts, shows the card in front of everything and lays it out again. */
    void show (const juce::String& newTitle, const juce::String& newBody);

    /** The card inside the backdrop: at most 430 x 215, 12 pixels from every edge, centred. */
    juce::Rectangle<float> getCardBounds() const;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoticeOverlay)
};
} // namespace nuvra
