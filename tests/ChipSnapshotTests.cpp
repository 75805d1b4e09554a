// Pictures of the channel strip with all 32 chips in mixed states and the three reference chips,
// in every colour scheme, probed for the colours each state must show.
#include "helpers/EditorTestKit.h"
#include "helpers/SlotsTestKit.h"

#include "processor/PluginState.h"
#include "processor/Settings.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
// Adds a temporary folder to the editor fixture; `files["name"]` gives a path inside it, and the
// WAV files the tests write there last for the whole test.
struct ChipSnapshot : test::EditorFixture
{
    test::ScopedTempFolder files;

    /** Channels by index mod 4: live (at four levels), stale, a loaded stem, an analysed stem. */
    void loadMixedSession()
    {
        // Live channels take a name by (i / 4) % 8, so channels 0, 4, 8 … 28 get these eight names
        // in order; channel 12 gets "Bass DI".
        const char* const names[] { "Kick", "Snare Top", "Overheads", "Bass DI", "Lead Vocal Double Tracked Left Channel", "Pad",
                                    "Synth Lead", "FX Riser" };
        // Levels go by (i / 4) % 4: channel 0 reads -5.0, channel 4 reads -14.2, channel 8 reads
        // -30.0, channel 12 reads -70.0, and channel 16 starts again at -5.0.
        const float levels[] { -5.0f, -14.2f, -30.0f, -70.0f };
        // One stem file serves every stem channel.
        const auto stem = writeSine (files["stem.wav"], 220.0);
        // Only reference slots 0 and 2 are filled, so slot 1 stays empty and its chip shows the
        // empty look the test checks.
        ASSERT_TRUE (processor.getSlots().loadReferenceFile (0, writeSine (files["Club Reference.final.wav"], 110.0)));
        ASSERT_TRUE (processor.getSlots().loadReferenceFile (2, writeSine (files["A Very Long Reference Track Name (Extended Mix).wav"], 55.0)));

        for (int i = 0; i < 32; ++i)
        {
            switch (i % 4)
            {
                // Channels 0, 4, 8 … get a live Reader at the level picked above.
                case 0: publishReader (i, names[(i / 4) % 8], levels[(i / 4) % 4]); break;
                // Channels 1, 5, 9 … publish a heartbeat 5000 behind the current one, so they read
                // as stale. Only every other one keeps a name: channel 1 gets "Kick" and channel 5
                // gets an empty name.
                case 1: publishReader (i, (i / 4) % 2 == 0 ? names[(i / 4) % 8] : "", -14.0f, heartbeat - 5000); break;
                // Cases 2 and 3 share one body: both load the stem, and the lambda marks only the
                // i % 4 == 3 channels as analysed.
                case 2:
                case 3:
                {
                    ASSERT_TRUE (processor.getSlots().loadStemFile (i, stem));
                    ASSERT_TRUE (test::changeStem (processor.getSlots(), i, [i] (StemSlot& slot) { slot.analysed = i % 4 == 3; }));
                    break;
                }
                // Since i % 4 is always 0–3, this branch is never taken.
                default: break;
            }
        }

        // Channel 4 is a live chip and channel 6 a stem chip, so the override is shown on both
        // kinds; channel 4's label is checked below.
        processor.setStemTypeOverride (4, "french_horn");
        processor.setStemTypeOverride (6, "bass");
    }
};
} // namespace

TEST_F (ChipSnapshot, ThirtyTwoChannelChipsAndThreeReferenceChipsInEveryScheme)
{
    // The session is loaded once; the loop below builds a new editor over the same processor for
    // each scheme.
    loadMixedSession();

    for (const auto scheme : test::allColourSchemes)
    {
        SCOPED_TRACE (test::schemeFileName (scheme));
        // The scheme is saved before the editor opens, so the new editor paints in that scheme.
        saveSetting ("colour_scheme", (int) scheme);
        auto& e = openEditor();
        // The timer is stopped so refreshes happen only when the test calls timerCallback. The
        // selection is set before that call, so channel 2 is painted as selected.
        e.stopTimer();
        e.selectedChannel = 2;
        e.timerCallback();
        // Every channel holds a Reader or a stem, so all 32 chips are shown.
        ASSERT_EQ (e.contextStrip.countVisibleChips(), 32);
        // A 32 px header plus 48 px per chip gives 1568, which matches chipTop below and the
        // preferred height in ChipTests.
        ASSERT_EQ (e.contextStrip.getHeight(), 32 * 48 + 32);

        // The strip is captured on its own for the channel chips, and the whole editor is captured
        // for the reference chips, which sit outside the strip.
        const auto strip = test::snapshot (e.contextStrip, juce::String ("chip-strip-32-") + test::schemeFileName (scheme));
        const auto window = test::snapshot (e, juce::String ("chip-strip-editor-") + test::schemeFileName (scheme));
        using P = ThemePalette;
        // Example: chip 3 starts at 32 + 3 × 48 = 176; probes at +24 hit the middle of the chip.
        const auto chipTop = [] (int i) { return 32 + i * 48; };
        // Colours repeat every 16 channels, so chip 16 is expected in chip 0's colour.
        const auto colourOf = [] (int i) { return juce::Colour (channelColours[(size_t) (i % 16)]); };

        // Live: the filled dot in the channel's colour; stale: an outline with an empty centre;
        // loaded and analysed stems: a smaller filled dot.
        EXPECT_TRUE (test::pixelIs (strip, 17, chipTop (0) + 24, colourOf (0), 8));
        // Chip 16 is live too (16 % 4 == 0) and must show the same dot colour as chip 0.
        EXPECT_TRUE (test::pixelIs (strip, 17, chipTop (16) + 24, colourOf (16), 8));
        // Chip 1 is stale, so the dot's centre must be far (over 40) from the channel colour: it
        // is hollow.
        EXPECT_FALSE (test::coloursClose (strip.getPixelAt (17, chipTop (1) + 24), colourOf (1), 40));
        // Chip 3 is an analysed stem; its smaller dot is probed one pixel up and left of the
        // live-dot probe, in the channel colour at 70% over the inset background.
        EXPECT_TRUE (test::pixelIs (strip, 16, chipTop (3) + 23, P::inset.overlaidWith (colourOf (3).withAlpha (0.7f)), 10));

        // The selected chip: tinted, with the accent bar on its left.
        EXPECT_TRUE (test::pixelIs (strip, 0, chipTop (2) + 24, P::accent));
        // Chip 3 is not selected, so its left column shows plain inset instead of the accent bar.
        EXPECT_TRUE (test::pixelIs (strip, 0, chipTop (3) + 24, P::inset));

        // The -5 LUFS level is red; the quiet Reader says "no signal"; both lines carry text.
        EXPECT_EQ (e.channelChips[0]->statusText(), "-5.0 LUFS  -  Kick");
        // Channel 12 has "Bass DI" at -70 LUFS, which is at or under the no-signal threshold, so
        // no number is shown.
        EXPECT_EQ (e.channelChips[12]->statusText(), "no signal  -  Bass DI");
        // In chip 0's status line, at least 2% of the pixels must be near the red used for -5
        // LUFS.
        EXPECT_GT (test::shareOfColour (strip, { 28, chipTop (0) + 22, 60, 12 }, juce::Colour (0xffff5555), 40), 0.02f);
        // The override set in loadMixedSession replaces any detected type on the type line.
        EXPECT_EQ (e.channelChips[4]->typeLineText(), "French Horn");

        // Each chip's name line and status line must differ from their background by more than a
        // set pixel count, which shows text was drawn. The selected chip's background is inset
        // tinted with 9% accent.
        for (int i = 0; i < 32; ++i)
        {
            EXPECT_GT (test::countPixelsUnlike (strip, { 44, chipTop (i) + 6, 120, 16 }, e.channelChips[(size_t) i]->selected
                                                                                             ? P::inset.overlaidWith (P::accent.withAlpha (0.09f))
                                                                                             : P::inset), 30) << i;
            EXPECT_GT (test::countPixelsUnlike (strip, { 28, chipTop (i) + 22, 100, 12 }, P::inset), 20) << i;
        }

        // The count badge and the header.
        EXPECT_TRUE (test::pixelIs (strip, strip.getWidth() - 16, 10, P::accentDark, 4));

        // Reference chips: two loaded (accent bar, name), one empty ("Drop or click").
        const auto refTop = e.refChips[0]->getY();
        // Reference 0 is loaded, so the window's left edge at its row shows the accent bar.
        EXPECT_TRUE (test::pixelIs (window, 0, refTop + 20, P::accent));
        // Reference 1 is empty; its left edge shows the brightened border instead.
        EXPECT_TRUE (test::pixelIs (window, e.refChips[1]->getX(), refTop + 20, P::border.brighter (0.3f)));
        // The chip shows the file name without its .wav extension.
        EXPECT_EQ (e.refChips[0]->name, "Club Reference.final");

        // A loaded chip's background is control brightened by 0.07 and an empty chip's is plain
        // control; each must hold text.
        for (int r = 0; r < 3; ++r)
            EXPECT_GT (test::countPixelsUnlike (window, { e.refChips[(size_t) r]->getX() + 7, refTop + 16, 80, 13 },
                                                e.refChips[(size_t) r]->loaded ? P::control.brighter (0.07f) : P::control), 20) << r;

        // The editor is destroyed and the process-wide UI state reset before the next scheme, so
        // nothing from this pass carries over.
        editor.reset();
        test::resetProcessUiState();
    }
}

TEST_F (ChipSnapshot, ReferenceNamesThatAreNotUtf8ShowAsTheUserReadsThemInEveryScheme)
{
    // A Latin-1 name from an old disk, accents in decomposed form, and an overlong sequence.
    const std::pair<std::string, juce::String> references[] {
        { "Voil\xe0 (Club Mix).wav", juce::String::fromUTF8 ("Voil\xef\xbf\xbd (Club Mix)") },
        { "Cafe\xcc\x81 Ame\xcc\x81lie.wav", juce::String::fromUTF8 ("Cafe\xcc\x81 Ame\xcc\x81lie") },
        { "\xc0\xaf" "Intro Edit.wav", juce::String::fromUTF8 ("\xef\xbf\xbd\xef\xbf\xbdIntro Edit") },
    };

    for (int k = 0; k < 3; ++k)
    {
        // The test writes a short stereo sine under a name made straight from the bytes: 4410
        // samples at 44100 Hz is 0.1 s.
        const auto file = test::writeWavNamedByBytes (files.folder, references[k].first, test::makeSine (2, 4410, 110.0, 44100.0, 0.25f));
        // Each name goes into its own reference slot, so all three chips are loaded.
        ASSERT_TRUE (processor.getSlots().loadReferenceFile (k, file)) << k;
    }

    for (const auto scheme : test::allColourSchemes)
    {
        SCOPED_TRACE (test::schemeFileName (scheme));
        saveSetting ("colour_scheme", (int) scheme);
        auto& e = openEditor();
        e.stopTimer();
        e.timerCallback();
        const auto window = test::snapshot (e, juce::String ("chip-references-not-utf8-") + test::schemeFileName (scheme));

        for (int k = 0; k < 3; ++k)
        {
            // The chip's name must match the expected String exactly, whatever bytes the file name
            // held.
            EXPECT_EQ (e.refChips[(size_t) k]->name, references[k].second) << k;
            const auto& chip = *e.refChips[(size_t) k];
            // All three chips are loaded, so their background is the brightened control, and each
            // must still draw text.
            EXPECT_GT (test::countPixelsUnlike (window, { chip.getX() + 7, chip.getY() + 16, 80, 13 }, ThemePalette::control.brighter (0.07f)), 20) << k;
        }

        editor.reset();
        test::resetProcessUiState();
    }
}

TEST_F (ChipSnapshot, ChipsOfAProjectWhoseFilesAreOfflineOrStillLoadingInEveryScheme)
{
    // A project naming files that are offline (stems 0-2, reference 1) or still loading (stems 3-4,
    // reference 3), with names, notes and analyses.
    juce::XmlElement state (PluginState::elementTag);
    // This file exists; stems 3 and 4 and reference slot 2 point at it.
    const auto stemFile = writeSine (files["Bass DI.wav"], 55.0);
    const char* const names[] { "Kick In", "Snare Top", "Lead Vocal Double Tracked Left Channel", "Bass DI", "Pad" };

    for (int l = 0; l < 5; ++l)
    {
        // Stems 0–2 point into an "offline" folder that is never created, so those files can never
        // be found.
        state.setAttribute ("stemPath" + juce::String (l), l < 3 ? files["offline"].getChildFile (juce::String (names[l]) + ".wav").getFullPathName()
                                                                 : stemFile.getFullPathName());
        state.setAttribute ("stemName" + juce::String (l), names[l]);
        // Even stems are marked analysed, so stem 4 should show "analyzed" and stem 3 "loaded".
        state.setAttribute ("stemAnalyzed" + juce::String (l), l % 2 == 0 ? "1" : "0");
        state.setAttribute ("stemLufsST" + juce::String (l), -14.0);
    }

    // Reference 0 names a missing file and carries a note; reference 2 names the existing file;
    // reference 1 is left unset.
    state.setAttribute ("refPath0", files["offline"].getChildFile ("Club Reference.final.wav").getFullPathName());
    state.setAttribute ("refNote0", "punchier low end");
    state.setAttribute ("refPath2", stemFile.getFullPathName());
    juce::MemoryBlock saved;
    // This is the binary form that setStateInformation takes back.
    juce::AudioProcessor::copyXmlToBinary (state, saved);

    // On the first pass the reload finishes before the editor opens; on the second the editor
    // opens while the reload is still running.
    for (const bool loading : { false, true })
    {
        for (const auto scheme : test::allColourSchemes)
        {
            SCOPED_TRACE (test::schemeFileName (scheme));
            saveSetting ("colour_scheme", (int) scheme);
            // A new processor per scheme starts each pass from the saved state alone.
            NuvraAudioProcessor reopened (block.name);
            reopened.setStateInformation (saved.getData(), (int) saved.getSize());

            // The test fails if the reload never finishes while messages are pumped.
            if (! loading)
                ASSERT_TRUE (test::pumpMessagesUntil ([&reopened] { return ! reopened.getSlots().isReloading(); }));

            // createEditor returns a base-class pointer; here it is cast to the plugin editor and
            // owned by the unique_ptr.
            std::unique_ptr<NuvraPluginEditor> e (dynamic_cast<NuvraPluginEditor*> (reopened.createEditor()));
            e->stopTimer();
            e->timerCallback();
            // Only the five channels named in the state have chips.
            ASSERT_EQ (e->contextStrip.countVisibleChips(), 5);
            const auto name = juce::String (loading ? "loading-" : "offline-") + test::schemeFileName (scheme);
            const auto strip = test::snapshot (e->contextStrip, "chip-strip-" + name);
            const auto window = test::snapshot (*e, "chip-strip-editor-" + name);

            for (int l = 0; l < 5; ++l)
            {
                // Trace: l = 1 shows "file missing" when done and "loading file..." while loading;
                // l = 3 shows "loaded" and l = 4 "analyzed" when done; every stem shows "loading
                // file..." while loading.
                const auto expected = l < 3 ? (loading ? "loading file...  -  " : "file missing  -  ") : (loading ? "loading file...  -  " : (l % 2 == 0 ? "analyzed  -  " : "loaded  -  "));
                EXPECT_EQ (e->channelChips[(size_t) l]->statusText(), juce::String (expected) + names[l]) << l;
            }

            // The offline reference keeps its name and says why it is not loaded; the other loads.
            EXPECT_EQ (e->refChips[0]->name, "Club Reference.final");
            // A missing reference keeps its stored name and reports why it is not loaded in
            // fileNote.
            EXPECT_EQ (e->refChips[0]->fileNote, loading ? "loading..." : "file missing");
            // Reference 2 reads as loaded only once the reload has finished.
            EXPECT_EQ (e->refChips[2]->loaded, ! loading);
            using P = ThemePalette;
            const auto refTop = e->refChips[0]->getY();
            // Even when not loaded, chip 0 draws its name over the plain control background.
            EXPECT_GT (test::countPixelsUnlike (window, { e->refChips[0]->getX() + 7, refTop + 16, 80, 13 }, P::control), 20);
            // At least 3% of a band near chip 0's top-right corner must be accent-coloured.
            EXPECT_GT (test::shareOfColour (window, { e->refChips[0]->getRight() - 60, refTop + 4, 55, 10 }, P::accent, 60), 0.03f);

            // The editor goes before the processor; the wait that follows lets any reload still
            // running end before reopened leaves scope.
            e.reset();
            test::pumpMessagesUntil ([&reopened] { return ! reopened.getSlots().isReloading(); });
            test::resetProcessUiState();
        }
    }
}
