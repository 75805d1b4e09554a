/*
 * Builds and runs the plugin's main window: a header with logo, genre picker and Spectrum,
 * settings and help buttons, three mode tabs, a column or row of channel and reference chips, and
 * the chat. The constructor creates the children, restores the saved skill level, language and
 * text scale, wires the popdowns and starts a 250 ms timer. resized derives a scale from the
 * window size and lays everything out, filling tabBounds and the band heights that paint and
 * mouseDown then reuse. The timer polls the processor for slot states, channel status and type
 * choices, pushes them into the chips and repaints only what changed.
 */
#include "editor/NuvraPluginEditor.h"

#include "look/LogoImage.h"
#include "editor/ui/ReferenceName.h"
#include "editor/ui/VisualAdviceLink.h"
#include "processor/GenreList.h"
#include "processor/NuvraAudioProcessor.h"
#include "processor/Settings.h"
#include "processor/SettingsChoices.h"
#include "processor/ToleranceStore.h"

namespace nuvra
{
namespace
{
/** What a reference chip says of a file its project names but that is not loaded. */
juce::String fileNoteOf (SavedFile savedFile)
{
    // Gives the note a reference chip shows for an unloaded saved file; none yields an empty
    // string, which the timer reads as nothing to name.
    switch (savedFile)
    {
        case SavedFile::missing:   return "file missing";
        case SavedFile::reloading: return "loading...";
        case SavedFile::none:      break;
    }

    return {};
}
} // namespace

// In tab order: index 0 is Stems, matching the currentTab values 0 to 2 that resized, paint and
// mouseDown use.
const juce::StringArray NuvraPluginEditor::tabCaptions { "Stems", "Full Mix", "Mastering" };

NuvraPluginEditor::NuvraPluginEditor (NuvraAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    // Set before any child is added, so the children and the menus built later draw with the
    // editor's look-and-feel; the destructor clears it again.
    setLookAndFeel (&lookAndFeel);
    logoImage = getLogoImage();

    addAndMakeVisible (genreButton);
    genreButton.setTooltip (juce::String::fromUTF8 ("Select your music genre \xe2\x80\x94 affects how NUVRA describes your mix"));
    // Shows the project's genre on the button, or adopts the default when the project has none.
    followProjectGenre();
    // Removed first thing in the destructor.
    processor.chatHistoryRestored.addChangeListener (&restoreListener);
    genreButton.onClick = [this] { showGenreMenu(); };

    addAndMakeVisible (spectrumButton);
    spectrumButton.setTooltip (juce::String::fromUTF8 ("Spectrum \xe2\x80\x94 open the frequency analyser and masking display"));
    spectrumButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff14161f));
    spectrumButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff6a728a));
    // A plain button: openAnalysisWindow toggles the floating window itself, so a toggle state of
    // its own could drift from the window's visibility.
    spectrumButton.setClickingTogglesState (false);
    spectrumButton.onClick = [this] { openAnalysisWindow(); };
    // Closing either popdown hides the shared window and returns the chat to the current tab's
    // mode.
    spectrumPopdown.onClose = [this] { closeAnalysisWindow(); };
    phasePopdown.onClose = [this] { closeAnalysisWindow(); };

    addAndMakeVisible (settingsButton);
    settingsButton.setTooltip ("Settings: adjust colour scheme, proficiency level, and text size");
    // Settings is a toggle: its state decides whether the popdown shows, and the popdown's onClose
    // clears it without sending a click.
    settingsButton.setClickingTogglesState (true);
    settingsButton.onClick = [this]
    {
        settingsPopdown.setVisible (settingsButton.getToggleState());

        // Placed only when opened; resized places it again while it stays visible.
        if (settingsPopdown.isVisible())
            layoutDropdownPanel();
    };

    addAndMakeVisible (helpButton);
    helpButton.setTooltip ("Help: guided walkthrough");

    // All chips are created with their index before any is added to a parent.
    for (int i = 0; i < (int) refChips.size(); ++i)
        refChips[(size_t) i] = std::make_unique<RefChip> (i);

    for (int i = 0; i < (int) channelChips.size(); ++i)
    {
        channelChips[(size_t) i] = std::make_unique<ChannelChip> (i);
        // The timer refills any chip whose type list is still empty.
        fillTypeLists (*channelChips[(size_t) i]);
    }

    for (auto& chip : refChips)
        addAndMakeVisible (*chip);

    // Channel chips live inside the context strip, and the viewport shows the strip without owning
    // it, so the strip stays a member of the editor.
    for (auto& chip : channelChips)
        contextStrip.addAndMakeVisible (*chip);

    addAndMakeVisible (stripViewport);
    stripViewport.setViewedComponent (&contextStrip, false);
    // Scrollbars stay off until the Stems layout turns the vertical one on.
    stripViewport.setScrollBarsShown (false, false);

    addAndMakeVisible (chat);
    // The analysis window reports its mode through this hook, which forwards to the chat with
    // channel -1.
    onAnalysisModeChange = [this] (AnalysisMode mode, int channel) { chat.setAnalysisMode (mode, channel); };
    attachVisualAdvice (chat, processor);

    {
        // The saved skill level and answer language, taken over without a word in the chat.
        SettingsAccess settings;
        chat.getSession().setProficiency (SettingsChoices::readProficiency (settings.getProperties()), true);
        chat.getSession().setLanguage (SettingsChoices::readLanguage (settings.getProperties()), true);
    }

    // Only the three chat text scales: a hand-edited "font_scale" must not blow up the layout.
    globalFontScale = SettingsChoices::loadChatTextScale();

    settingsPopdown.onClose = [this] { settingsButton.setToggleState (false, juce::dontSendNotification); };
    settingsPopdown.onColourSchemeChanged = [this] (NuvraColourScheme scheme) { changeColourScheme (scheme); };
    // Added hidden; each shows itself when needed. Added after the other children, the tour sits
    // above the popdown and the notice overlay.
    addChildComponent (settingsPopdown);
    addChildComponent (noticeOverlay);
    addChildComponent (walkthrough);
    // Needs every child to exist, since it wires the popdowns, the tour and the chat's session.
    installChildCallbacks();

    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    // setSize runs resized, so the first layout happens here with every child and callback in
    // place.
    setSize (defaultWidth, defaultHeight);
    // Four ticks a second poll the processor; see timerCallback.
    startTimer (250);

    // Last, so the chips' clicks and drops are the file actions whatever was installed before.
    installFileActions();
}

NuvraPluginEditor::~NuvraPluginEditor()
{
    processor.chatHistoryRestored.removeChangeListener (&restoreListener);

    // A menu left open would outlive the look-and-feel it draws with.
    dismissOwnMenus();
    // Cleared before the members are destroyed, so no component still refers to the look-and-feel
    // when it goes.
    setLookAndFeel (nullptr);
    stopTimer();
    // The window goes before the view it shows without owning, so it never holds a dangling
    // content pointer.
    analysisWindow.reset();
    analysisView.reset();
}

//==================================================================================================
void NuvraPluginEditor::openAnalysisWindow()
{
    // A second click on Spectrum while the window is up closes it, so the button works as a
    // toggle.
    if (analysisWindow != nullptr && analysisWindow->isVisible())
    {
        closeAnalysisWindow();
        return;
    }

    if (analysisWindow == nullptr)
    {
        // Built once, on first use, then only hidden and shown; the view is given the editor's two
        // popdowns.
        analysisView = std::make_unique<AnalysisCombinedView> (spectrumPopdown, phasePopdown);
        analysisWindow = std::make_unique<AnalysisFloatingWindow>();
        analysisWindow->setUsingNativeTitleBar (true);
        // Non-owned: analysisView keeps the content, which is why the destructor resets the window
        // first.
        analysisWindow->setContentNonOwned (analysisView.get(), false);
        analysisWindow->setResizable (true, false);
        analysisWindow->setAlwaysOnTop (true);
        // Size and place are set only at creation, so later opens keep wherever the window was
        // left.
        analysisWindow->setBounds (220, 180, 780, 340);
        analysisWindow->setVisible (true);
    }

    spectrumPopdown.setVisible (true);
    phasePopdown.setVisible (true);
    analysisWindow->setVisible (true);

    // Switches the chat to the spectrum conversation.
    if (onAnalysisModeChange)
        onAnalysisModeChange (AnalysisMode::spectrum, -1);
}

void NuvraPluginEditor::closeAnalysisWindow()
{
    if (analysisWindow != nullptr)
        analysisWindow->setVisible (false);

    // Back to the shown tab's conversation: 0 Stems overview, 1 Full Mix, any other value
    // Mastering.
    if (onAnalysisModeChange)
        onAnalysisModeChange (currentTab == 0 ? AnalysisMode::stemsOverview
                              : currentTab == 1 ? AnalysisMode::fullMix
                                                : AnalysisMode::mastering,
                              -1);
}

void NuvraPluginEditor::fillTypeLists (ChannelChip& chip)
{
    chip.typeList = ToleranceStore::instance().listStemTypes();
    // The instrument groups are built by passing the store's type list to catalogueWithout.
    chip.instrumentGroups = catalogueWithout (chip.typeList);
}

//==================================================================================================
void NuvraPluginEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    // A text scale below 1 never shrinks the bands; fs only grows them.
    const float fs = juce::jmax (globalFontScale, 1.0f);

    noticeOverlay.setBounds (0, 0, w, h);

    // The tighter of height over 680 and width over 1020, never below 0.65: 1020 by 680 gives 1.0,
    // 1530 by 680 still 1.0 because height limits it, and 510 by 340 clamps to 0.65.
    const float u = juce::jmax (0.65f, juce::jmin ((float) h / 680.0f, (float) w / 1020.0f));
    uiScale = u;
    // Each band takes the larger of its text-driven and window-driven size: with fs 1.25 and u 0.8
    // the header is max(65, 51) = 65 pixels.
    headerHeight = juce::jmax ((int) (fs * 52.0f), (int) (u * 64.0f));
    tabBarHeight = juce::jmax ((int) (fs * 28.0f), (int) (u * 40.0f));

    // Header: logo, genre picker, then help, settings and Spectrum from the right.
    const int headerBand = juce::jmin (headerHeight, h);
    // The logo slot is 95 scaled pixels, where paint draws its divider; each slot is clamped to
    // the width left, so a narrow window gives zero-width buttons, never negative ones.
    const int logoArea = juce::jmin ((int) (u * 95.0f), w);
    const int genreSlot = juce::jmin ((int) (u * 140.0f), w - logoArea);
    genreButton.setBounds (logoArea + 4, 4, juce::jmax (0, genreSlot - 8), juce::jmax (0, headerBand - 8));

    // The right side fills from the edge inward: help, settings, then Spectrum. At u 1.0 and width
    // 1020 rest starts at 785; help lands at x 992, settings at 932, Spectrum at 842.
    int rest = w - logoArea - genreSlot;
    const int helpSlot = juce::jmin ((int) (u * 30.0f), rest);
    helpButton.setBounds (logoArea + genreSlot + rest - helpSlot + 2, 2, juce::jmax (0, helpSlot - 4), juce::jmax (0, headerBand - 4));
    rest -= helpSlot;
    const int settingsSlot = juce::jmin ((int) (u * 60.0f), rest);
    settingsButton.setBounds (logoArea + genreSlot + rest - settingsSlot + 2, 2, juce::jmax (0, settingsSlot - 4), juce::jmax (0, headerBand - 4));
    rest -= settingsSlot;
    const int spectrumSlot = juce::jmin ((int) (u * 92.0f), rest);
    rest -= spectrumSlot;
    spectrumButton.setBounds (logoArea + genreSlot + rest + 4, 4, juce::jmax (0, spectrumSlot - 8), juce::jmax (0, headerBand - 8));

    // The popdown is anchored to the right edge, so it follows a resize.
    if (settingsPopdown.isVisible())
        layoutDropdownPanel();

    // The tour always covers the whole editor and, while shown, is brought back above the other
    // children so a relayout never hides it.
    walkthrough.setBounds (0, 0, w, h);

    if (walkthrough.isVisible())
        walkthrough.toFront (false);

    // Tabs: three thirds, the remainder to Mastering.
    const int tabs = juce::jmin (tabBarHeight, h - headerBand);
    // Width 1000 gives tabs of 333, 333 and 334.
    const int third = w / 3;
    tabBounds[0] = { 0, headerBand, third, tabs };
    tabBounds[1] = { third, headerBand, third, tabs };
    tabBounds[2] = { 2 * third, headerBand, w - 2 * third, tabs };

    const int contentTop = headerBand + tabs;
    const int content = h - headerBand - tabs;
    const int referenceRow = juce::jmax ((int) (fs * 24.0f), (int) (u * 36.0f));
    // Reference chips are positioned by r, the row height clamped to the content, so a very short
    // window cannot push them above the tabs.
    const int r = juce::jmin (referenceRow, content);

    // Stems: the strip is a scrolling column in the left third, the reference chips share that
    // column's foot, and the chat fills the other two thirds.
    if (currentTab == 0)
    {
        contextStrip.vertical = true;
        contextStrip.collapsed = false;

        for (int k = 0; k < 3; ++k)
        {
            // Three chips side by side, each a ninth of the window's width.
            refChips[(size_t) k]->setBounds (k * (third / 3), contentTop + content - r, third / 3, referenceRow);
            refChips[(size_t) k]->setVisible (true);
        }

        // The strip keeps its scrolled position and is at least as tall as the column, taller when
        // its chips need more, so the viewport can scroll.
        contextStrip.setBounds (contextStrip.getX(), contextStrip.getY(), third,
                                juce::jmax (contextStrip.getPreferredHeight(), content - r));
        contextStrip.resized();
        stripViewport.setBounds (0, contentTop, third, content - r);
        stripViewport.setScrollBarsShown (true, false);
        stripViewport.setVisible (true);
        // The chat's height never drops below 120 pixels, even in a shorter window.
        chat.setBounds (third, contentTop, w - third, juce::jmax (content, 120));
    }
    else
    {
        // Other tabs: the strip is collapsed and hidden, the reference chips sit in a row under
        // the tabs at most 200 pixels each, and the chat spans the full width below them.
        contextStrip.vertical = false;
        contextStrip.collapsed = true;
        contextStrip.resized();
        stripViewport.setVisible (false);
        const int chipWidth = juce::jmin (third, 200);

        for (int k = 0; k < 3; ++k)
        {
            refChips[(size_t) k]->setBounds (k * chipWidth, contentTop, chipWidth, referenceRow);
            refChips[(size_t) k]->setVisible (true);
        }

        chat.setBounds (0, contentTop + r, w, juce::jmax (content - r, 120));
    }

    // The tour's card follows the parts it points at, which are only now in place.
    if (walkthrough.isVisible())
        walkthrough.resized();
}

void NuvraPluginEditor::layoutDropdownPanel()
{
    // Width follows the window scale, height is fixed at 268, placed 30 pixels in from the right
    // edge just under the header.
    const int width = (int) (uiScale * 240.0f);
    settingsPopdown.setBounds (getWidth() - width - 30, headerHeight, width, 268);
    settingsPopdown.toFront (false);
}

void NuvraPluginEditor::changeColourScheme (NuvraColourScheme scheme)
{
    lookAndFeel.setColourScheme (scheme);
    saveSetting ("colour_scheme", (int) scheme);
    // Saves the scheme, then lets every child restyle with the new palette.
    sendLookAndFeelChange();
    repaint();
}

//==================================================================================================
void NuvraPluginEditor::paint (juce::Graphics& g)
{
    using P = ThemePalette;
    const int w = getWidth(), h = getHeight();
    const float u = uiScale;

    // Backgrounds and bands first; children such as the chips and the chat draw over them.
    g.fillAll (P::windowBackground);
    g.setColour (P::panelBackground);
    g.fillRect (0, 0, w, headerHeight);

    if (w > 0)
    {
        g.setColour (P::border);
        g.fillRect (0, headerHeight - 1, w, 1);
    }

    // Fetched on every paint, so the header shows whatever getLogoImage returns now.
    logoImage = getLogoImage();

    if (logoImage.isValid())
    {
        // 28 scaled pixels high, width from the aspect ratio but at most 90, centred in the
        // 95-pixel slot: a 300 by 100 image at u 1.0 is 84 wide at x 5.
        const int lh = (int) (u * 28.0f);
        const int lw = juce::jmin ((int) (u * 90.0f), (int) ((float) logoImage.getWidth() * (float) lh / (float) logoImage.getHeight()));
        const int x = juce::jmax (0, ((int) (u * 95.0f) - lw) / 2);
        const int y = (headerHeight - lh) / 2;
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (logoImage, juce::Rectangle<int> (x, y, lw, lh).toFloat(), juce::RectanglePlacement::centred);
    }
    else
    {
        // White text would vanish on the Light scheme's pale header.
        g.setColour (P::currentScheme == NuvraColourScheme::light ? P::text : juce::Colour (0xffffffff));
        g.setFont (juce::Font (juce::jmax (u * 20.0f, 14.0f), juce::Font::plain));
        g.drawText ("NUVRA", 8, 0, (int) (u * 80.0f), headerHeight, juce::Justification::centredLeft, false);
    }

    g.setColour (P::border);
    // Divider at the logo slot's right edge, the same 95 scaled pixels resized reserves.
    g.fillRect ((int) (u * 95.0f), 0, 1, headerHeight);

    g.setColour (P::windowBackground);
    g.fillRect (0, headerHeight, w, tabBarHeight);

    if (w > 0)
    {
        g.setColour (P::border);
        g.fillRect (0, headerHeight + tabBarHeight - 1, w, 1);
    }

    // The dots are set by the session's tab listeners; their order matches tabCaptions.
    const bool dots[] { stemsTabDot, fullMixTabDot, masteringTabDot };

    for (int i = 0; i < 3; ++i)
        drawModeTab (g, tabBounds[(size_t) i], tabCaptions[i], currentTab == i, dots[i]);

    const int contentTop = headerHeight + tabBarHeight;

    // Stems gets a vertical rule at w/3, the edge of the left column resized lays out; Mastering
    // gets a horizontal rule 38 scaled pixels under the tab bar.
    if (currentTab == 0 && h > contentTop)
    {
        g.setColour (P::border);
        g.fillRect (w / 3, contentTop, 1, h - contentTop);
    }
    else if (currentTab == 2)
    {
        g.setColour (P::border);
        g.fillRect (0, headerHeight + (int) (u * 38.0f) + tabBarHeight - 1, w, 1);
    }
}

void NuvraPluginEditor::drawModeTab (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& caption,
                                     bool selected, bool dot)
{
    using P = ThemePalette;
    const int x = area.getX(), y = area.getY(), tw = area.getWidth(), th = area.getHeight();

    // A selected tab gets a faint accent wash and a 2-pixel accent underline.
    if (selected)
    {
        g.setColour (P::accent.withAlpha ((juce::uint8) 0x12));
        g.fillRect (area);
    }

    // Every tab but the leftmost gets a separator inset 8 pixels top and bottom, drawn only when
    // the tab is taller than 16.
    if (x > 0 && th > 16)
    {
        g.setColour (P::border);
        g.fillRect (x, y + 8, 1, th - 16);
    }

    if (selected)
    {
        g.setColour (P::accent);
        g.fillRect (x, y + th - 2, tw, 2);
    }

    // The caption font never drops below 12 on small scales.
    g.setFont (juce::Font (juce::jmax (uiScale * 13.0f, 12.0f), juce::Font::plain));
    g.setColour (selected ? P::text : P::dimText);
    g.drawText (caption, area, juce::Justification::centred, true);

    if (dot)
    {
        g.setColour (P::positive);
        // The dot sits 14 pixels in from the tab's right edge and 8 down.
        g.fillEllipse ((float) (x + tw - 14), (float) (y + 8), 6.0f, 6.0f);
    }
}

void NuvraPluginEditor::mouseDown (const juce::MouseEvent& event)
{
    const auto position = event.getPosition();

    for (int tab = 0; tab < 3; ++tab)
    {
        // Tabs are painted, not child components, so their clicks arrive here; a click on the
        // current tab runs the same steps again.
        if (! tabBounds[(size_t) tab].contains (position))
            continue;

        currentTab = tab;
        // Conversation first, then layout, which depends on currentTab.
        showTabConversation (tab);
        resized();
        repaint();

        // Stems also starts a stem analysis; Full Mix with no live channel shows the no-channels
        // notice.
        if (tab == 0)
            analyzeStems();
        else if (tab == 1 && processor.countLiveChannels() == 0)
            noticeOverlay.show (NoticeOverlay::noChannelsTitle, NoticeOverlay::noChannelsText);

        return;
    }
}

//==================================================================================================
void NuvraPluginEditor::timerCallback()
{
    chat.clearStatusText();

    // A project whose NUVRA data could not be read says so once; the data is kept meanwhile.
    if (const auto refusal = processor.takeRefusedStateNotice(); refusal.isNotEmpty())
        noticeOverlay.show (NoticeOverlay::unreadProjectTitle, NoticeOverlay::unreadProjectText (refusal));

    // When the processor cannot hand a copy over this tick, the editor keeps its last one and
    // tries again next tick.
    if (auto slots = processor.getSlots().tryGetSlotStates())
        shownSlots = std::move (*slots);

    if (auto choices = processor.projectMemory.tryGetStemTypeChoices())
        shownTypeChoices = std::move (*choices);

    const auto& store = ToleranceStore::instance();
    bool visibilityChanged = false;

    for (int i = 0; i < (int) channelChips.size(); ++i)
    {
        auto& chip = *channelChips[(size_t) i];
        const auto status = processor.getChannelStatus (i);
        const auto& stem = shownSlots.stems[(size_t) i];
        const bool live = status == ChannelLink::live, stale = status == ChannelLink::stale;
        const bool fileMissing = ! stem.loaded && stem.savedFile == SavedFile::missing;
        const bool fileLoading = ! stem.loaded && stem.savedFile == SavedFile::reloading;
        // A chip has content when its file is loaded, its saved file is missing or reloading, or
        // its channel is live or stale; only then is it shown.
        const bool hasContent = stem.loaded || fileMissing || fileLoading || live || stale;

        // Linked channels show the host's channel name, others the stem's name; a nameless stale
        // channel falls back to a one-based label, Ch 3 for index 2.
        auto name = (live || stale) ? processor.getChannelName (i) : stem.name;

        if (stale && name.isEmpty())
            name = "Ch " + juce::String (i + 1);

        // Chips without a live channel get -70 LUFS.
        const float level = live ? processor.readChannelSlot (i).loudnessLufs : -70.0f;

        const auto& typeOverride = shownTypeChoices[(size_t) i];
        const auto detected = store.classifyStemName (name);

        if (chip.typeList.isEmpty())
            fillTypeLists (chip);

        // Every field is compared before it is overwritten, so a chip repaints only when something
        // it shows differs; loudness counts only past 0.1 LU, so small level wobble does not
        // repaint each tick.
        const bool changed = chip.hasContent != hasContent || chip.analysed != stem.analysed
                          || chip.selected != (i == selectedChannel) || chip.name != name || chip.live != live
                          || chip.stale != stale || chip.fileMissing != fileMissing || chip.fileLoading != fileLoading
                          || chip.typeOverride != typeOverride || chip.detectedType != detected
                          || std::abs (chip.loudnessLufs - level) > 0.1f;

        chip.hasContent = hasContent;
        chip.analysed = stem.analysed;
        chip.selected = i == selectedChannel;
        chip.name = name;
        chip.live = live;
        chip.stale = stale;
        chip.fileMissing = fileMissing;
        chip.fileLoading = fileLoading;
        chip.typeOverride = typeOverride;
        chip.detectedType = detected;
        chip.loudnessLufs = level;

        if (changed)
            chip.repaint();

        // A visibility change needs the strip laid out again, done once after the loop.
        if (chip.isVisible() != hasContent)
        {
            chip.setVisible (hasContent);
            visibilityChanged = true;
        }
    }

    if (visibilityChanged)
    {
        contextStrip.resized();

        // In Stems the strip takes the viewport's width and at least its height, as resized does,
        // so the scroll range fits the new chip count.
        if (currentTab == 0 && stripViewport.isVisible())
            contextStrip.setBounds (contextStrip.getX(), contextStrip.getY(), stripViewport.getWidth(),
                                    juce::jmax (contextStrip.getPreferredHeight(), stripViewport.getHeight()));

        repaint();
    }

    for (int j = 0; j < (int) refChips.size(); ++j)
    {
        const auto& reference = shownSlots.references[(size_t) j];
        // A reference gets a name when loaded or when its saved file has a note; otherwise both
        // name and note are empty.
        const auto note = reference.loaded ? juce::String() : fileNoteOf (reference.savedFile);
        const bool named = reference.loaded || note.isNotEmpty();
        refChips[(size_t) j]->setReference (reference.loaded, named ? referenceDisplayName (reference.path) : juce::String(), note);
    }
}

//==================================================================================================
juce::PopupMenu NuvraPluginEditor::buildGenreMenu()
{
    juce::PopupMenu menu;
    // The editor's look-and-feel on the menu is also how dismissOwnMenus finds it.
    menu.setLookAndFeel (&lookAndFeel);

    for (int i = 0; i < GenreList.size(); ++i)
        menu.addItem (i + 1, GenreList[i], true, GenreList[i] == selectedGenre);

    return menu;
}

void NuvraPluginEditor::showGenreMenu()
{
    // The menu is asynchronous; the safe pointer drops the pick when the editor is gone by then.
    const juce::Component::SafePointer<NuvraPluginEditor> safeThis (this);
    buildGenreMenu().showMenuAsync (juce::PopupMenu::Options()
                                        .withTargetComponent (&genreButton)
                                        .withMinimumWidth (genreButton.getWidth())
                                        .withMaximumNumColumns (1),
                                    [safeThis] (int result)
                                    {
                                        if (safeThis != nullptr)
                                            safeThis->onGenreChosen (result);
                                    });
}

void NuvraPluginEditor::followProjectGenre()
{
    const auto projectGenre = processor.getSelectedGenre();

    // Unknown counts as no genre.
    if (projectGenre.isNotEmpty() && projectGenre != "Unknown")
    {
        selectedGenre = projectGenre;
    }
    else
    {
        // The editor's own first choice, not the user's: the project memory takes it directly.
        selectedGenre = defaultGenre;
        processor.projectMemory.setGenre (selectedGenre);
    }

    genreButton.setButtonText (dropDownCaption (selectedGenre));
}

void NuvraPluginEditor::dismissOwnMenus()
{
    // Every menu the editor and its children open draws with the editor's look-and-feel and is a
    // modal window of its own on the desktop; another editor's menus draw with that editor's.
    auto& desktop = juce::Desktop::getInstance();
    // Collected first, then dismissed, because a dismissed menu deletes itself and changes the
    // desktop's list.
    juce::Array<juce::Component::SafePointer<juce::Component>> menus;

    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent (i))
            if (window != this && &window->getLookAndFeel() == &lookAndFeel && window->isCurrentlyModal (false))
                menus.add (window);

    // As the framework dismisses a menu: no look-and-feel, no result, hidden; it deletes itself.
    for (auto& menu : menus)
    {
        // A safe pointer turns null once its menu is deleted, whether by an earlier step or by
        // exitModalState, hence both checks.
        if (menu == nullptr)
            continue;

        menu->setLookAndFeel (nullptr);
        // Result 0, as for a dismissed menu, so handlers such as onGenreChosen ignore it.
        menu->exitModalState (0);

        if (menu != nullptr)
            menu->setVisible (false);
    }
}

void NuvraPluginEditor::onGenreChosen (int itemId)
{
    // Drops 0 from a dismissed menu and any id past the list.
    if (itemId <= 0 || itemId > GenreList.size())
        return;

    selectedGenre = GenreList[itemId - 1];
    genreButton.setButtonText (dropDownCaption (selectedGenre));
    // Unlike followProjectGenre's default, the user's pick goes through the processor.
    processor.setSelectedGenre (selectedGenre);
}
} // namespace nuvra
