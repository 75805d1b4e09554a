#pragma once

#include "processor/AnalysisClaims.h"
#include "processor/StemReferenceSlots.h"
#include "processor/StopFlags.h"

#include <atomic>
#include <functional>

namespace nuvra
{
class NuvraAudioProcessor;

/** The report sections of the loaded reference tracks and stem files: one reference's block, the
    "REFERENCE TRACKS" section, the "STEMS ANALYSIS" section and the "FULL MIX ANALYSIS" of all
    stems summed. Files that need it are analysed on the way (tempo, key, measures and, for a
    reference block, the averaged spectrum curve) and the results stored back into their slots.

    Any thread but the audio thread; several builders may run at once. Every analysis goes through
    the slots' analyseStemFile / analyseReferenceFile: the slots' lock is held only to copy and to
    store, never
    during an analysis, so loading, state saving and the spectrum view never wait seconds for it,
    and a result is stored only when its slot still holds the file it was made from (a file loaded
    meanwhile wins, and the older result is dropped). An analysis of a file its slot lets go (a
    file dropped over it, a Clear, a restore) stops at its next look, so the file that took its
    place, and every reader waiting for the reference, is analysed at once. A reference of the processor's own slots is
    analysed by one thread at a time (the processor's referenceAnalyses claims): sections that need
    it while another thread analyses it wait for that analysis and read its result.

    The message thread's builders only read: their sections are made with onlyReadAnalyses, and a
    background job (analyseReferences) gets the analyses they need first.
*/
class ReferenceSections
{
public:
    /** Sections over the processor's own slots. */
    explicit ReferenceSections (NuvraAudioProcessor& processor);
    /** Sections over `slots`, analysed with the processor's project settings (and, for slots other
        than the processor's, without waiting for anyone else's analysis of them). */
    ReferenceSections (NuvraAudioProcessor& processor, StemReferenceSlots& slots);

    /** Makes every later section give up as soon as `flag` turns true (a background job whose
        owner is closing): between files, within a file at its analysis stages and within the
        stems' sum of the Full Mix section, after each block of it. What a stopped
        section returns is incomplete and must not be used; nothing incomplete is stored in a slot.
        `flag` must outlive these sections. */
    void stopWhen (const std::atomic<bool>& flag) noexcept { shouldStop = &flag; }

    /** True once the flag given to stopWhen has turned true. */
    bool stopRequested() const noexcept { return shouldStop != nullptr && shouldStop->load(); }

    /** From now on these sections analyse nothing (the message thread's): a loaded reference
        without its analysis yet is left out of the references section. */
    void onlyReadAnalyses() noexcept
    {
        analyseOnTheWay = false;
        leftOutUnanalysed = false;
    }

    /** Whether a section built since the last onlyReadAnalyses left out a loaded reference because
        its analysis is not there yet. */
    bool leftOutUnanalysedReference() const noexcept { return leftOutUnanalysed; }

    /** Analyses every loaded reference that has no analysis yet and stores it, as the references
        section would on the way; a reference another thread is analysing is waited for instead.
        One whose analysis fails is left without one (its slot remembers the failure until it holds
        another file, see ReferenceSlot::analysisFailed), and the others are still analysed. For a
        background job, ahead of builders that only read. */
    void analyseReferences();

    /** The block of reference `index` (0..2), named "Ref n" and its note; the first call for a file
        analyses it and computes its spectrum curve (an analysis that fails throws, and the slot
        remembers it: see ReferenceSlot::analysisFailed). A reference the project keeps without its file
        (missing or still loading) gives the block of its saved analysis. Empty for a bad index, an
        empty slot or a kept one without an analysis. */
    juce::String buildReferenceBlock (int index);

    /** The "REFERENCE TRACKS" section of every loaded reference, empty when none is loaded. A
        non-zero `anchorLufs` shows the references shifted to that loudness, with the notice that
        says so; 0 shows their real delivery loudness with the mastering notice. */
    juce::String buildReferencesSection (float anchorLufs);

    /** The "STEMS ANALYSIS" section: every loaded stem analysed again at the current play-head
        position (stored in its slot) and the cross-stem masking report. */
    juce::String buildStemsSection();

    /** The "FULL MIX ANALYSIS" of the loaded stems summed into one stereo mix, with the cross-stem
        masking report; "No stems loaded." without stem audio. Stores the mix's loudness range in
        the processor. */
    juce::String buildFullMixSection();

    /** What buildFullMixSection gives without stem audio. */
    static constexpr const char* noStemsSection = "No stems loaded.";

    /** The cross-stem masking report of these slots. */
    juce::String buildStemMaskingReport() const;

    //==============================================================================================
    /** What buildFullMixSection sums: at most `maxMixSamplesPerChannel` samples per channel from
        `startSample` on, at `sampleRate`. */
    using StemMix = StemReferenceSlots::StemMix;

    /** The slots' sumLoadedStems at most `maxMixSamplesPerChannel` long, given up (empty) once the
        flag given to stopWhen turns true. */
    StemMix sumLoadedStems (juce::int64 playheadSamples) const;

    /** Longest summed mix, per channel: 2^26 samples (over 23 minutes at 48 kHz, 512 MiB of stereo
        floats); songs fit whole, a summed mix of hour-long stems cannot exhaust memory. */
    juce::int64 maxMixSamplesPerChannel = juce::int64 (1) << 26;

    /** Test hook: called on the analysing thread after a file was analysed without the lock and
        before its result is stored, with the slot kind ('r' reference, 's' stem, 'm' the summed
        mix) and index. */
    std::function<void (char kind, int index)> onBeforeStore;

private:
    /** A loaded reference's analysis, tempo, key and note; analyses and stores it first when it
        has none (unless these sections only read). False when the slot is empty or not analysed. */
    bool getReferenceAnalysis (int index, AnalysisSnapshot& analysis, float& bpm, juce::String& key, juce::String& note);

    /** Computes and stores the reference's spectrum curve when it has none yet. */
    void ensureReferenceSpectrum (int index);

    /** What an analysis of a slot's file looks at: the flag given to stopWhen, and whether the
        slot has let go of the file meanwhile (nobody wants its result then, and the file that
        took its place waits for it). */
    StopFlags stopFlagsFor (const StemReferenceSlots::FileCopy& file) const noexcept
    {
        return { shouldStop, &file.audio.letGoFlag() };
    }

    NuvraAudioProcessor& processor;
    StemReferenceSlots& slots;
    AnalysisClaims* claims = nullptr; // the processor's, over its own slots
    const std::atomic<bool>* shouldStop = nullptr;
    bool analyseOnTheWay = true, leftOutUnanalysed = false;
};

/** The sum of squared magnitudes of the bins from low to high Hz (edge bins included; the first
    bin is at least 1, the last at most `binCount` - 1); 0 when the range holds no bin. */
float bandEnergyBetween (float lowHz, float highHz, float binWidthHz, int binCount, const float* magnitudes);

/** The 1024-value averaged magnitude curve of a buffer (channels mixed to mono, 2048-point Hann
    frames every 1024 samples, magnitudes times 1/2048); false when it is shorter than one frame,
    or when `shouldStop` turned true before the last frame. */
bool computeReferenceSpectrum (const juce::AudioBuffer<float>& audio, float (&curve)[1024], StopFlags shouldStop = {});

/** The loudness the references are shown at in the chat panel's reports: the master's integrated
    loudness, else the finalised master analysis's, else the Full Mix analysis's, else -14 LUFS. */
float chooseReferenceAnchor (NuvraAudioProcessor& processor);

/** The references section at the anchor of chooseReferenceAnchor. */
juce::String buildReferencesForPrompt (NuvraAudioProcessor& processor, ReferenceSections& sections);
} // namespace nuvra
