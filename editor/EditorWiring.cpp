// What the editor does when its children report, and the guided tour's place in the editor.
#include "editor/NuvraPluginEditor.h"

#include "processor/NuvraAudioProcessor.h"
#include "processor/Settings.h"

namespace nuvra
{
void NuvraPluginEditor::installChildCallbacks()
{
    helpButton.onClick = [this] { startWalkthrough(); };

    // The chips' drops, clicks and type choices are the file actions' (installFileActions).

    auto& session = chat.getSession();
    session.setTabListeners ([this]
                             {
                                 stemsTabDot = true;
                                 repaint();
                             },
                             [this] (bool clean)
                             {
                                 fullMixTabDot = clean;
                                 repaint();
                             },
                             [this] (bool compliant)
                             {
                                 masteringTabDot = compliant;
                                 repaint();
                             });

    // The note itself is shown nowhere: a new spectrum note only clears the chat's status line.
    spectrumPopdown.onNote = [this] (const juce::String&, bool) { chat.clearStatusText(); };
    spectrumPopdown.onNoteCleared = [this] { chat.clearStatusText(); };

    settingsPopdown.onFontScaleChanged = [this] (float)
    {
        // The popdown has set the scale already; the editor's bands first, then the chat's rows.
        resized();
        repaint();
        chat.textScaleChanged();
    };
    settingsPopdown.onProficiencyChanged = [&session] (const juce::String& level) { session.setProficiency (level, false); };
    settingsPopdown.onLanguageChanged = [&session] (const juce::String& language) { session.setLanguage (language, false); };
    settingsPopdown.onAiModelChanged = [&session] (const juce::String& model) { session.setAiModel (model); };
    settingsPopdown.onReportBug = [this]
    {
        settingsButton.setToggleState (false, juce::dontSendNotification);
        chat.showBugReport();
    };

    walkthrough.getTargetBounds = [this] (int step) { return getWalkthroughTargetBounds (step); };
    walkthrough.onStepChanged = [this] (int step) { onWalkthroughStepChanged (step); };
    walkthrough.onFinished = [] { saveSetting ("shown_walkthrough", true); };

    // The first-run tour waits until no onboarding card is left: the consent card must never end up
    // behind it, and the welcome card comes first. Posted, so the card that ended onboarding has
    // gone before the tour shows; dropped when the editor has been closed in the meantime.
    session.onOnboardingFinished = [this]
    {
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<NuvraPluginEditor> (this)]
        {
            if (auto* self = safe.getComponent())
                self->startWalkthroughIfNotSeen();
        });
    };
}

void NuvraPluginEditor::showTabConversation (int tab)
{
    if (tab == 0)
    {
        // A Stem conversation with a selected channel survives a click on Stems.
        if (chat.getSession().getMode() != AnalysisMode::stem)
            chat.setAnalysisMode (AnalysisMode::stemsOverview, -1);
    }
    else
    {
        chat.setAnalysisMode (tab == 1 ? AnalysisMode::fullMix : AnalysisMode::mastering, -1);
    }
}

//==================================================================================================
void NuvraPluginEditor::startWalkthrough()
{
    walkthrough.tour.restart();
    walkthrough.setBounds (getLocalBounds());
    walkthrough.setVisible (true);
    walkthrough.toFront (true);
    walkthrough.showStep();
}

bool NuvraPluginEditor::startWalkthroughIfNotSeen()
{
    SettingsAccess settings;

    if (settings.getProperties().getBoolValue ("shown_walkthrough", false))
        return false;

    // Whoever is shown the tour has been welcomed: a welcome card left open (so never saved as seen)
    // by an earlier editor of this process does not come back in the next process.
    settings.getProperties().setValue ("shown_welcome", true);
    settings.saveIfChanged();
    startWalkthrough();
    return true;
}

juce::Rectangle<int> NuvraPluginEditor::getWalkthroughTargetBounds (int step)
{
    const auto inEditor = [this] (const juce::Component& part)
    { return getLocalArea (part.getParentComponent(), part.getBounds()); };

    WalkthroughTargetParts parts;
    parts.genreButton = inEditor (genreButton);
    parts.stemsTab = tabBounds[0];
    parts.masteringTab = tabBounds[2];

    for (const auto& chip : channelChips)
        if (chip != nullptr && chip->isVisible() && chip->getWidth() > 0)
            parts.channelChips.push_back (inEditor (*chip));

    parts.contextStrip = inEditor (contextStrip);
    const auto controls = chat.getControls();
    parts.analyzeButton = inEditor (controls.analyze);
    parts.textButton = inEditor (controls.text);
    parts.visualButton = inEditor (controls.visual);
    parts.hasFirstReference = refChips[0] != nullptr;
    parts.hasThirdReference = refChips[2] != nullptr;

    if (parts.hasFirstReference && parts.hasThirdReference)
    {
        parts.firstReference = inEditor (*refChips[0]);
        parts.thirdReference = inEditor (*refChips[2]);
    }

    parts.spectrumButton = inEditor (spectrumButton);
    parts.settingsButton = inEditor (settingsButton);
    return WalkthroughTour::targetFor (step, parts);
}

void NuvraPluginEditor::onWalkthroughStepChanged (int step)
{
    if ((step != 3 && step != 4) || currentTab == 0)
        return;

    // Like the Stems tab, but without listing the channels: the tour only needs them on screen.
    currentTab = 0;

    if (chat.getSession().getMode() != AnalysisMode::stem)
        chat.setAnalysisMode (AnalysisMode::stemsOverview, -1);

    resized();
    repaint();
}
} // namespace nuvra
