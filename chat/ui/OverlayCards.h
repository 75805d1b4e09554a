#pragma once

#include "chat/ServiceCardStates.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace nuvra
{
/** The accent look of the cards' main buttons: a rounded fill in the scheme's accent (bright while
    the mouse is over it, dark while pressed) and the caption in 13 px bold in the window colour. The
    button's own colours are not used. */
class AccentButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
};

/** Drawing shared by the cards: the dimmed backdrop, the card body with its accent strip and
    outline, and top-left text blocks wrapped to a width. */
namespace OverlayCardDrawing
{
    /** Dims the whole component (`backdropAlpha`), draws the optional shadow, the card body, the
        accent strip at its top and its outline. */
    void paintCard (juce::Graphics&, juce::Rectangle<int> component, juce::Rectangle<float> card,
                    juce::uint8 backdropAlpha, bool withShadow);

    /** The height `text` takes in the default typeface at `height` px when wrapped to `width`. */
    float measureTextHeight (const juce::String& text, float height, bool bold, float width);

    /** Draws `text` top-left at (x, y) wrapped to `width` and returns the height it took. */
    float drawTextBlock (juce::Graphics&, const juce::String& text, float height, bool bold, juce::Colour,
                         float x, float y, float width);
} // namespace OverlayCardDrawing

//==================================================================================================
/** The first-run card: the logo, a tagline, the three views of the mix explained, "Don't show
    again" and "Get started". A click on the dimmed area around the card dismisses it just like the
    button. */
class WelcomeOverlay : public juce::Component
{
public:
    static constexpr int cardWidth = 500, cardHeight = 430;

    /** Called with the toggle's state when the card is dismissed. */
    std::function<void (bool)> onDone;

    WelcomeOverlay();
    ~WelcomeOverlay() override;

    /** Tells `onDone` the toggle's state, then hides the card. */
    void dismissWelcome();

    /** The card's rectangle in this component (it keeps its size; its origin may be negative). */
    juce::Rectangle<int> getCardBounds() const noexcept;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    AccentButtonLookAndFeel startButtonLook;
    juce::ToggleButton dontShowToggle { "Don't show again" };
    juce::TextButton startButton { "Get started" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WelcomeOverlay)
};

//==================================================================================================
/** The training-data consent card: what NUVRA keeps of a session and what it never keeps, and one
    button to agree. */
class ConsentOverlay : public juce::Component
{
public:
    /** Called after the card has hidden itself on "GOT IT, LET'S GO". */
    std::function<void()> onAgree;

    ConsentOverlay();
    ~ConsentOverlay() override;

    /** The card: at most 540 wide and tall enough for its text, centred, 12 px inside each edge. */
    juce::Rectangle<float> getConsentCardBounds() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    AccentButtonLookAndFeel agreeButtonLook;
    juce::TextButton agreeButton { "GOT IT, LET'S GO" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsentOverlay)
};

//==================================================================================================
/** The bug-report card: a text box for what happened, "SEND REPORT" and "CANCEL". Sending switches
    it to its sending state; the panel reports the outcome with setBugReportState. */
class BugReportOverlay : public juce::Component
{
public:
    using State = BugReportCard::State;
    using enum BugReportCard::State;

    /** Receives the trimmed description when the user sends. */
    std::function<void (const juce::String&)> onSend;

    BugReportOverlay();

    /** "SEND REPORT": closes the card once sent; sends a non-empty description when ready. */
    void onBugReportSend();

    /** Sets the state and the send button's caption; a failure becomes ready at once with the
        caption "TRY AGAIN". The text box takes input only while ready. */
    void setBugReportState (State newState);

    State getState() const noexcept { return state; }

    juce::Rectangle<float> getCardBounds() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextEditor descriptionEditor;
    juce::TextButton sendReportButton { "SEND REPORT" };
    juce::TextButton cancelButton { "CANCEL" };

private:
    State state = ready;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BugReportOverlay)
};

//==================================================================================================
/** The update card: the new version, what is new, and the installer download with its progress and
    outcome. */
class UpdateOverlay : public juce::Component
{
public:
    using State = UpdateCard::State;
    using enum UpdateCard::State;

    std::function<void()> onDownload;
    std::function<void()> onSecondAction;

    juce::String titleText, whatsNewText, savedText;
    /** The download's fraction 0..1, -1 when its size is unknown. */
    float progress = -1.0f;

    UpdateOverlay();
    ~UpdateOverlay() override;

    /** Sets the state and shows the buttons that belong to it. */
    void setUpdateState (State newState);

    State getState() const noexcept { return state; }

    juce::Rectangle<float> getCardBounds() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    AccentButtonLookAndFeel agreeButtonLook;
    juce::TextButton downloadButton { "DOWNLOAD NOW" };
    juce::TextButton laterButton { "LATER" };
    juce::TextButton secondButton { "SHOW FILE" };

private:
    State state = offer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateOverlay)
};
} // namespace nuvra
