#pragma once

#include "helpers/AudioFileWriters.h"
#include "helpers/GuiTestKit.h"
#include "helpers/ProcessorTestKit.h"

#include "editor/NuvraPluginEditor.h"
#include "platform/Clock.h"
#include "processor/NuvraAudioProcessor.h"
#include "processor/Settings.h"
#include "reader/ReaderLink.h"

#include <cstring>

namespace nuvra::test
{
/** A scheme's name in picture file names. */
inline const char* schemeFileName (NuvraColourScheme scheme)
{
    const char* const names[] { "dark", "high-contrast", "light", "colour-blind" };
    return names[(int) clampColourScheme ((int) scheme)];
}

/** Saves the settings of a user who has been through onboarding: consent given and synced, welcome
    and tour seen. */
inline void markOnboardingDone()
{
    SettingsAccess settings;
    auto& properties = settings.getProperties();

    for (const auto* key : { "training_consent_v4", "training_consent_synced_v4", "shown_welcome", "shown_walkthrough" })
        properties.setValue (key, true);

    settings.saveIfChanged();
}

/** A processor on its own shared block with Readers the test publishes itself, and the editor the
    processor creates. The clock is fixed (ScopedFakeClock) so that heartbeats age only when the
    test says so; the editor's timer is driven by calling timerCallback(). */
struct EditorFixture : GuiFixture
{
    static constexpr uint64_t heartbeat = 5'000'000;

    UniqueBlockName block;
    ReaderLink writer { block.name };
    platform::ScopedFakeClock clock { (double) heartbeat + 100.0 };
    NuvraAudioProcessor processor { block.name };
    std::unique_ptr<NuvraPluginEditor> editor;

    /** The settings of a user who has been through onboarding (consent given and synced, welcome
        and tour seen), so no card or tour covers the editor once posted work runs; onboarding and
        first-run tests clear them. */
    EditorFixture() { markOnboardingDone(); }

    ~EditorFixture() override { editor.reset(); }

    /** Creates the editor through the processor, as a host does. */
    NuvraPluginEditor& openEditor()
    {
        editor.reset (dynamic_cast<NuvraPluginEditor*> (processor.createEditor()));
        return *editor;
    }

    /** A Reader on `slot` publishes `name` and a loudness with the given heartbeat. */
    void publishReader (int slot, const char* name, float lufs = -14.0f, uint64_t beat = heartbeat)
    {
        writer.create();
        writer.tryClaim (slot);
        ReaderMeasures measures;
        measures.momentaryLufs = lufs;
        measures.peakDb = lufs + 8.0f;
        measures.rmsDb = lufs - 3.0f;
        writer.publish (slot, name, (int) std::strlen (name), measures, 10, 48000, beat);
    }

    /** A mouse press on the editor's own area at `position`, as the window delivers it. */
    static void pressOn (NuvraPluginEditor& e, juce::Point<int> position)
    {
        const auto p = position.toFloat();
        const auto now = juce::Time::getCurrentTime();
        e.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                       &e, &e, now, p, now, 1, false));
    }

    /** A mouse press on this fixture's editor at `position` (a tab, say). */
    void pressOnEditor (juce::Point<int> position) { pressOn (*editor, position); }

    /** A click on mode tab `tab` (0 Stems, 1 Full Mix, 2 Mastering), as the user makes it. */
    static void clickTab (NuvraPluginEditor& e, int tab) { pressOn (e, e.tabBounds[(size_t) tab].getCentre()); }

    /** Milliseconds since the Readers' heartbeat. */
    void setReaderAge (double ms) { clock.set ((double) heartbeat + ms); }

    /** Writes a short stereo sine file in `folder` and returns it. */
    static juce::File writeSine (const juce::File& file, double frequency = 220.0)
    {
        return writeAudioFile (file, makeSine (2, 44100, frequency, 44100.0, 0.4f), 44100.0);
    }
};
} // namespace nuvra::test
