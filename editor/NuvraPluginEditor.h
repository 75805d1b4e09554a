#pragma once

#include "chat/ui/ChatComponent.h"
#include "chat/ui/WalkthroughOverlay.h"
#include "look/NuvraLookAndFeel.h"
#include "editor/ui/AnalysisWindow.h"
#include "editor/ui/Chips.h"
#include "editor/ui/NoticeOverlay.h"
#include "editor/ui/PhasePopdown.h"
#include "editor/ui/PlaceholderComponent.h"
#include "editor/ui/SpectrumPopdown.h"
#include "report/AnalysisMode.h"
#include "editor/ui/SettingsPopdown.h"
#include "processor/SharedProjectMemory.h"
#include "processor/StemReferenceSlots.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace nuvra
{
class NuvraAudioProcessor;

/** The main plug-in's editor window: a header with the logo, the genre picker and the Spectrum,
    settings and help buttons; the Stems / Full Mix / Mastering tabs; the channel strip with one chip
    per channel and the three reference chips; and the chat panel.

    Message thread only. The 250 ms timer mirrors the processor's Reader channels, stem slots and
    reference slots into the chips and repaints only what changed. The members are public because
    the views and actions around the editor (file actions, analysis window, tour) work on them.
*/
class NuvraPluginEditor : public juce::AudioProcessorEditor,
                          public juce::Timer
{
public:
    /** The captions of the three mode tabs, in tab order. */
    static const juce::StringArray tabCaptions;
    static constexpr int defaultWidth = 1020, defaultHeight = 680;
    static constexpr int minimumWidth = 780, minimumHeight = 540;
    static constexpr int maximumWidth = 1920, maximumHeight = 1200;
    /** The genre of a project that names none. */
    static constexpr const char* defaultGenre = "Tech House";

    explicit NuvraPluginEditor (NuvraAudioProcessor& processor);
    ~NuvraPluginEditor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** One mode tab: tint and underline when selected, divider to the previous tab, caption, dot. */
    void drawModeTab (juce::Graphics&, juce::Rectangle<int> area, const juce::String& caption, bool selected, bool dot);

    /** The genre menu as it would be shown now: one item per genre, the current one ticked. */
    juce::PopupMenu buildGenreMenu();
    /** Shows the genre menu under the genre button; the choice goes to onGenreChosen. */
    void showGenreMenu();
    /** Takes genre item `itemId` (1-based) into the button and the processor; 0 or less does nothing. */
    void onGenreChosen (int itemId);
    /** Takes the processor's genre into the button and `selectedGenre`, or, when it is empty or
        "Unknown", gives the processor "Tech House". Run when the editor opens and whenever a project
        state is restored under it, so the button, the menu's tick and the stems list always carry
        the project's genre. */
    void followProjectGenre();

    /** Places the settings popdown under the header at the right edge and brings it to the front. */
    void layoutDropdownPanel();

    /** The Spectrum button: hides the analysis window when it is showing (see closeAnalysisWindow),
        else shows it (made on the first opening, 780 x 340 at (220, 180)) with both popdowns and
        switches the chat to its Spectrum conversation. */
    void openAnalysisWindow();

    /** Hides the analysis window and returns the chat to the conversation of the current tab. The
        popdowns' "x" buttons call it too; the window's own close button only hides the window. */
    void closeAnalysisWindow();
    /** Applies a colour scheme picked by the user: palette and look, saved, every child told. */
    void changeColourScheme (NuvraColourScheme scheme);

    //==============================================================================================
    // What the children report and the guided tour

    /** Installs what each child's reports do (the constructor calls it once). */
    void installChildCallbacks();
    /** The chat panel's conversation of tab 0..2: Stems (kept while a channel is selected), Full
        Mix or Mastering, channel -1. */
    void showTabConversation (int tab);
    /** Starts the guided tour at its first step, in front of everything. */
    void startWalkthrough();
    /** Starts the tour when it has never been finished (Done or Skip tour), marking the welcome as
        seen; returns whether it did. The first-run start: the chat panel's onboarding-finished
        report posts it, so the consent and welcome cards have had their turn. */
    bool startWalkthroughIfNotSeen();
    /** The rectangle, in the editor's coordinates, of the part of the window tour step `step` explains. */
    juce::Rectangle<int> getWalkthroughTargetBounds (int step);
    /** Steps 3 and 4 need the channel list and the Analyze button: they switch to the Stems tab. */
    void onWalkthroughStepChanged (int step);

    //==============================================================================================
    NuvraAudioProcessor& processor;
    NuvraLookAndFeel lookAndFeel;
    juce::Image logoImage;
    juce::TextButton genreButton { dropDownCaption (defaultGenre) };
    juce::String selectedGenre { defaultGenre };
    juce::TextButton spectrumButton { "Spectrum" };
    juce::TextButton settingsButton { settingsButtonName, settingsButtonName };
    juce::TextButton helpButton { "?" };
    SpectrumPopdown spectrumPopdown { processor };
    PhasePopdown phasePopdown { processor };
    /** Switches the chat panel's conversation (mode, channel -1) when the analysis window opens or
        closes; the editor points it at the chat panel. */
    std::function<void (AnalysisMode, int)> onAnalysisModeChange;
    std::array<std::unique_ptr<RefChip>, 3> refChips;
    ContextStripComponent::ChipArray channelChips;
    ContextStripComponent contextStrip { channelChips };
    juce::Viewport stripViewport;
    int selectedChannel = -1;
    int currentTab = 0;
    NoticeOverlay noticeOverlay;
    ChatComponent chat { processor };
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::atomic<bool> stemsJobBusy { false };
    bool stemsTabDot = false;
    bool fullMixTabDot = false;
    bool masteringTabDot = false;
    std::array<juce::Rectangle<int>, 3> tabBounds;
    int headerHeight = 64;
    int tabBarHeight = 54;
    float uiScale = 1.0f;
    SettingsPopdown settingsPopdown;
    WalkthroughOverlay walkthrough;
    // Made on the first opening; the window goes before the view it shows, the view before the
    // popdowns it holds (members are destroyed in reverse order).
    std::unique_ptr<AnalysisCombinedView> analysisView;
    std::unique_ptr<AnalysisFloatingWindow> analysisWindow;

    //==============================================================================================
    // Stem and reference files: the chips' clicks and drops, the reference menu, the file choosers
    // and the Stems tab's analysis. Files are decoded and analysed on the processor's background
    // jobs, never here; what they post back finds nothing once the editor is gone.

    /** Opens a file chooser for one audio file; `onChosen` gets the chosen file (an empty one when
        the dialog was cancelled) on the message thread, and is never called after the editor has
        gone. Through `chooserLauncher` when one is set. */
    void launchFileChooser (const juce::String& title, std::function<void (const juce::File&)> onChosen);

    /** Replaces the file dialog (tests): gets the title, start folder and pattern of each chooser. */
    std::function<void (const juce::String& title, const juce::File& startFolder, const juce::String& patterns,
                        std::function<void (const juce::File&)> onChosen)> chooserLauncher;

    /** Where every chooser starts: the user's music folder, else the home folder. */
    static juce::File chooserStartFolder();

    /** A channel chip's click: select a live channel (and talk about it), select a loaded stem,
        ignore a stale channel, or offer to load a stem file. */
    void onChannelChipClicked (int channel);
    /** A file dropped on a channel chip (or chosen for it): loaded into the stem slot in the
        background; a file that cannot be loaded is reported in the chat. */
    void onStemFileDropped (int channel, const juce::File& file);
    /** A reference chip's click: the reference menu of a loaded slot, else the chooser. */
    void showReferenceMenu (int reference);
    /** The reference menu: a header with the file's name, view, replace and clear. */
    juce::PopupMenu buildReferenceMenu (int reference);
    void onReferenceMenuResult (int reference, int result);
    void onReferenceDropped (int reference, const juce::File& file);
    /** A chooser's file for a reference slot; an empty file (cancelled) does nothing. */
    void onReferenceFileChosen (int reference, const juce::File& file);
    /** The end of a "View analysis in chat" job: the reference's analysis as an assistant message. */
    void postReferenceAnalysis (int reference, const juce::String& text);
    /** The Stems tab's analysis: the live capture when a Reader is live, else the offline analysis
        of the loaded stem files, else the notice that no channel can be analysed. */
    void analyzeStems();

private:
    /** Gives the chips their clicks, drops and stem-type choices. */
    void installFileActions();
    void loadReferenceInBackground (int reference, const juce::File& file, bool dropped);
    void startReferenceJob (int reference, bool showInChat);

    /** Fills a channel chip's stem types from the knowledge base and the catalogue. */
    static void fillTypeLists (ChannelChip& chip);

    /** Closes the popup menus this editor opened (they draw with its look-and-feel); menus of
        another editor in the same host stay open. */
    void dismissOwnMenus();

    struct RestoreListener : juce::ChangeListener
    {
        explicit RestoreListener (NuvraPluginEditor& e) : editor (e) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { editor.followProjectGenre(); }
        NuvraPluginEditor& editor;
    };

    // What the timer last read of the slots and the stem-type choices: a tick that finds either
    // held by another thread (a worker copying a long file, a host saving) shows these instead of
    // waiting.
    StemReferenceSlots::SlotStates shownSlots;
    SharedProjectMemory::StemTypeChoices shownTypeChoices;

    juce::TooltipWindow tooltipWindow { this, 700 };
    RestoreListener restoreListener { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NuvraPluginEditor)
};
} // namespace nuvra
