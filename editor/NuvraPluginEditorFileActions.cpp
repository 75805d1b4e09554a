// The editor's actions behind the channel and reference chips and the Stems tab: file choosers,
// drops, the reference menu and the background jobs that load and analyse the files.
#include "editor/NuvraPluginEditor.h"

#include "editor/ui/ReferenceName.h"
#include "processor/FilePathText.h"
#include "processor/NuvraAudioProcessor.h"
#include "report/ReferenceSections.h"

#include <algorithm>

namespace nuvra
{
namespace
{
const juce::String chooserPatterns { "*.wav;*.mp3;*.aif;*.aiff" };
const juce::String unsupportedFormats { " could not be loaded. Supported formats are WAV, MP3, AIFF." };
const juce::String analysisFailed { " could not be analyzed (the analysis failed, most likely for lack of memory). Try again, or with shorter files." };

using LoadOutcome = StemReferenceSlots::LoadOutcome;
using SlotKind = StemReferenceSlots::SlotKind;

/** What a file refused for one of the slots' memory limits is told with: the limit, as the audio it
    holds. */
juce::String tooLargeText (const StemReferenceSlots& slots, LoadOutcome outcome)
{
    const auto limits = slots.getDecodeLimits();

    if (outcome == LoadOutcome::tooLargeForOneFile)
        return " is too large to load: one file may hold at most " + juce::String (wholeMinutesOfStereoAudio (limits.maxSamplesPerFile, 48000.0))
             + " minutes of stereo audio at 48 kHz.";

    return " is too large to load: all loaded files together may hold at most "
         + juce::String (wholeMinutesOfStereoAudioWithin (limits.maxSamplesInAllSlots, 48000.0)) + " minutes of stereo audio at 48 kHz.";
}

/** The chat's message for a refused file: `what` names it ("Stem 3: file"). */
juce::String refusalText (const StemReferenceSlots& slots, LoadOutcome outcome, const juce::String& what)
{
    const bool limit = outcome == LoadOutcome::tooLarge || outcome == LoadOutcome::tooLargeForOneFile;
    return what + (limit ? tooLargeText (slots, outcome) : unsupportedFormats);
}

juce::String referenceLabel (int reference) { return "Reference " + juce::String (reference + 1); }
juce::String stemLabel (int channel) { return "Stem " + juce::String (channel + 1); }

/** A chosen path the file system cannot tell anything about, or a folder. */
bool isInaccessibleChoice (const juce::File& file)
{
    return ! file.exists() || file.isDirectory();
}
} // namespace

//==================================================================================================
void NuvraPluginEditor::installFileActions()
{
    for (auto& chip : refChips)
    {
        chip->onClick = [this] (int reference) { showReferenceMenu (reference); };
        chip->onFileDropped = [this] (int reference, const juce::File& file) { onReferenceDropped (reference, file); };
    }

    for (auto& chip : channelChips)
    {
        chip->onClick = [this] (int channel) { onChannelChipClicked (channel); };
        chip->onFileDropped = [this] (int channel, const juce::File& file) { onStemFileDropped (channel, file); };
        chip->onTypeChosen = [this] (int channel, const juce::String& type) { processor.setStemTypeOverride (channel, type); };
    }
}

juce::File NuvraPluginEditor::chooserStartFolder()
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    if (music.isDirectory())
        return music;

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

void NuvraPluginEditor::launchFileChooser (const juce::String& title, std::function<void (const juce::File&)> onChosen)
{
    const juce::Component::SafePointer<NuvraPluginEditor> safeThis (this);
    auto guarded = [safeThis, onChosen = std::move (onChosen)] (const juce::File& file)
    {
        if (safeThis != nullptr && onChosen)
            onChosen (file);
    };

    if (chooserLauncher)
    {
        chooserLauncher (title, chooserStartFolder(), chooserPatterns, std::move (guarded));
        return;
    }

    // The chooser lives until the next one replaces it or the editor goes; its completion is never
    // called after that.
    fileChooser = std::make_unique<juce::FileChooser> (title, chooserStartFolder(), chooserPatterns);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [guarded = std::move (guarded)] (const juce::FileChooser& chooser) { guarded (chooser.getResult()); });
}

//==================================================================================================
void NuvraPluginEditor::onChannelChipClicked (int channel)
{
    if (processor.isChannelLive (channel))
    {
        selectedChannel = channel;
        repaint();
        chat.setAnalysisMode (AnalysisMode::stem, channel);
        return;
    }

    if (processor.getChannelStatus (channel) == ChannelLink::stale)
        return;

    if (processor.getSlots().getStemSlotState (channel).loaded)
    {
        selectedChannel = channel;
        repaint();
        return;
    }

    launchFileChooser ("Load stem...", [this, channel] (const juce::File& file)
    {
        if (file.getFullPathName().isEmpty())
            return;

        if (isInaccessibleChoice (file))
        {
            chat.appendAssistantMessage (stemLabel (channel) + ": couldn't access the selected file. Try a different location.");
            return;
        }

        onStemFileDropped (channel, file);
    });
}

void NuvraPluginEditor::onStemFileDropped (int channel, const juce::File& file)
{
    const juce::Component::SafePointer<NuvraPluginEditor> safeThis (this);

    // The chip shows the loaded file at the next tick; only a refusal needs saying.
    processor.getSlots().startLoadInBackground (SlotKind::stem, channel, file, [safeThis, channel] (LoadOutcome outcome)
    {
        if (safeThis != nullptr && outcome != LoadOutcome::loaded && outcome != LoadOutcome::superseded)
            safeThis->chat.appendAssistantMessage (refusalText (safeThis->processor.getSlots(), outcome, stemLabel (channel) + ": file"));
    });
}

//==================================================================================================
juce::PopupMenu NuvraPluginEditor::buildReferenceMenu (int reference)
{
    const auto slot = processor.getSlots().getReferenceSlotState (reference);
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);
    menu.addSectionHeader ("REF " + juce::String (reference + 1) + "  |  " + referenceDisplayName (slot.path));
    menu.addItem (1, "View analysis in chat");
    menu.addItem (2, "Replace file...");
    menu.addSeparator();
    menu.addItem (3, "Clear");
    return menu;
}

void NuvraPluginEditor::showReferenceMenu (int reference)
{
    if (! juce::isPositiveAndBelow (reference, (int) refChips.size()))
        return;

    // A reference the project keeps without its file can still be replaced or cleared.
    if (const auto slot = processor.getSlots().getReferenceSlotState (reference); ! slot.loaded && slot.savedFile == SavedFile::none)
    {
        launchFileChooser ("Load reference...", [this, reference] (const juce::File& file) { onReferenceFileChosen (reference, file); });
        return;
    }

    const juce::Component::SafePointer<NuvraPluginEditor> safeThis (this);
    buildReferenceMenu (reference).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (refChips[(size_t) reference].get()),
                                                  [safeThis, reference] (int result)
                                                  {
                                                      if (safeThis != nullptr)
                                                          safeThis->onReferenceMenuResult (reference, result);
                                                  });
}

void NuvraPluginEditor::onReferenceMenuResult (int reference, int result)
{
    if (! juce::isPositiveAndBelow (reference, (int) refChips.size()))
        return;

    if (result == 1)
    {
        if (processor.getSlots().getReferenceSlotState (reference).analysed)
            startReferenceJob (reference, true);
        else
            chat.appendAssistantMessage (referenceLabel (reference) + " has not been analyzed yet. Drop the file again to trigger analysis.");
    }
    else if (result == 2)
    {
        launchFileChooser ("Replace reference...", [this, reference] (const juce::File& file) { onReferenceFileChosen (reference, file); });
    }
    else if (result == 3)
    {
        processor.getSlots().clearReference (reference);
        refChips[(size_t) reference]->setReference (false, {});
        refChips[(size_t) reference]->repaint();
    }
}

void NuvraPluginEditor::onReferenceDropped (int reference, const juce::File& file)
{
    loadReferenceInBackground (reference, file, true);
}

void NuvraPluginEditor::onReferenceFileChosen (int reference, const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return;

    if (isInaccessibleChoice (file))
    {
        chat.appendAssistantMessage (referenceLabel (reference) + ": couldn't access the selected file. Try a different location.");
        return;
    }

    loadReferenceInBackground (reference, file, false);
}

void NuvraPluginEditor::loadReferenceInBackground (int reference, const juce::File& file, bool dropped)
{
    if (! juce::isPositiveAndBelow (reference, (int) refChips.size()))
        return;

    const juce::Component::SafePointer<NuvraPluginEditor> safeThis (this);
    const auto path = FilePathText::of (file);

    processor.getSlots().startLoadInBackground (SlotKind::reference, reference, file, [safeThis, reference, path, dropped] (LoadOutcome outcome)
    {
        auto* editor = safeThis.getComponent();

        // A later file for the same slot has taken over: it reports for itself.
        if (editor == nullptr || outcome == LoadOutcome::superseded)
            return;

        if (outcome != LoadOutcome::loaded)
        {
            editor->chat.appendAssistantMessage (refusalText (editor->processor.getSlots(), outcome,
                                                              referenceLabel (reference) + (dropped ? ": dropped file" : ": file")));
            return;
        }

        const auto name = referenceDisplayName (path);
        auto& chip = *editor->refChips[(size_t) reference];
        chip.setReference (true, name);
        chip.repaint();
        editor->chat.noteReferenceLoaded (reference, name);
        editor->startReferenceJob (reference, false);
    });
}

void NuvraPluginEditor::startReferenceJob (int reference, bool showInChat)
{
    const juce::Component::SafePointer<NuvraPluginEditor> safeThis (this);
    auto& owner = processor;

    // The processor stops and joins its jobs before it goes (the analysis gives up at once); the
    // editor may go at any time, so what the job posts back checks for it first.
    processor.startBackgroundJob ([&owner, safeThis, reference, showInChat] (const BackgroundJobs::StopFlag& stop)
    {
        ReferenceSections sections (owner);
        sections.stopWhen (stop);
        juce::String text;
        bool failed = false;

        // An analysis that throws (memory running out on a long file) stores nothing: the user hears
        // of it instead of waiting for a result.
        try
        {
            text = sections.buildReferenceBlock (reference);
        }
        catch (...)
        {
            failed = true;
        }

        if (sections.stopRequested())
            return;

        juce::MessageManager::callAsync ([safeThis, reference, showInChat, failed, text = std::move (text)]
        {
            if (auto* editor = safeThis.getComponent())
            {
                if (failed)
                    editor->chat.appendAssistantMessage (referenceLabel (reference) + analysisFailed);
                else if (showInChat)
                    editor->postReferenceAnalysis (reference, text);
                else
                    editor->refChips[(size_t) reference]->repaint();
            }
        });
    });
}

void NuvraPluginEditor::postReferenceAnalysis (int reference, const juce::String& text)
{
    if (text.isNotEmpty())
        chat.appendAssistantMessage (referenceLabel (reference) + " analysis:\n\n" + text);
}

//==================================================================================================
void NuvraPluginEditor::analyzeStems()
{
    if (stemsJobBusy.load())
        return;

    for (int channel = 0; channel < (int) channelChips.size(); ++channel)
    {
        if (processor.isChannelLive (channel))
        {
            chat.analyzeClicked();
            return;
        }
    }

    const auto slots = processor.getSlots().getSlotStates();
    const bool anyStemLoaded = std::any_of (slots.stems.begin(), slots.stems.end(), [] (const auto& stem) { return stem.loaded; });

    if (! anyStemLoaded)
    {
        noticeOverlay.show (NoticeOverlay::noChannelsTitle, NoticeOverlay::noChannelsText);
        return;
    }

    stemsJobBusy = true;
    const juce::Component::SafePointer<NuvraPluginEditor> safeThis (this);
    auto& owner = processor;

    // A closing processor stops the job between files and within a file's analysis, and what the
    // job would send is dropped then.
    const bool started = processor.startBackgroundJob ([&owner, safeThis, genre = selectedGenre] (const BackgroundJobs::StopFlag& stop)
    {
        ReferenceSections sections (owner);
        sections.stopWhen (stop);
        juce::String stems, references;
        bool failed = false;

        // An analysis that throws still ends the job as done, so the tab can start another.
        try
        {
            stems = sections.buildStemsSection();
            references = sections.buildReferencesSection (0.0f);
        }
        catch (...)
        {
            failed = true;
        }

        if (sections.stopRequested())
            return;

        // Two posts in this order: the request goes out before the tab shows the job as done.
        juce::MessageManager::callAsync ([safeThis, failed, stems = std::move (stems), references = std::move (references), genre]
        {
            if (auto* editor = safeThis.getComponent())
            {
                if (failed)
                    editor->chat.appendAssistantMessage ("The loaded stems" + analysisFailed);
                else
                    editor->chat.sendStemsList (stems, references, genre);
            }
        });

        juce::MessageManager::callAsync ([safeThis]
        {
            if (auto* editor = safeThis.getComponent())
            {
                editor->stemsTabDot = true;
                editor->repaint();
                editor->stemsJobBusy = false;
            }
        });
    });

    // Only a processor on its way out refuses a job; nothing is left waiting for it.
    if (! started)
        stemsJobBusy = false;
}
} // namespace nuvra
