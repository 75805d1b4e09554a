/*
 * Turns the processor's live channel and master readings into held band state on each tick, and
 * picks one band problem to describe as a note. tick() reads every channel slot and the master and
 * holds their band shares with applyPeakHold. It passes fresh readings on to the processor's
 * accumulators, then gets per-band masking severity and buildup codes from the masking helper and
 * grades the master's held bands against the shown genre's profile. It also holds the master
 * spectrum and copies the reference curves when their slots can be taken. updateNote() works from
 * the last tick: findNoteCandidate() ranks masking over buildup over hot bands, and composeNote()
 * writes text for the winner.
 */
#include "editor/spectrum/SpectrumAnalysis.h"

#include "processor/NuvraAudioProcessor.h"

#include <algorithm>
#include <cstring>

namespace nuvra
{
namespace
{
const char* const noteNames[numBands] { "SUB", "MUD", "BOX", "MID", "PRES", "HARSH", "AIR" };

// Each advice table has one entry per band, in the same order as noteNames; composeNote indexes
// them directly by band.
const char* const maskingAdvice[numBands] {
    "Sidechain or cut below 80Hz",
    "High-pass non-bass elements, notch 200-300Hz",
    "Notch 300-500Hz on competing elements",
    "Separate with EQ cuts, avoid vocal/guitar clash",
    "Cut upper-mids on non-lead elements",
    "De-ess or high-shelf the clashing sources",
    "Reduce air / high-shelf multiple channels"
};

const char* const buildupAdvice[numBands] {
    "Sub buildup: roll off sub on non-bass elements",
    "Mud buildup: high-pass everything above 100Hz that doesn't need body",
    "Box buildup: notch 300-500Hz on multiple tracks",
    "Mid buildup: thin out rhythm guitars or pads in the mids",
    "Presence buildup: reduce upper-mids on non-lead elements",
    "Harshness buildup: gentle high-shelf cut across multiple channels",
    "Air buildup: roll off high-shelf on non-lead channels"
};

const char* const hotAdvice[numBands] {
    "Pull the sub back toward the genre target",
    "Ease the low-mids down toward the genre range",
    "Trim the boxy 300-600Hz region toward the genre range",
    "Bring the mids down toward the genre range",
    "Reduce presence toward the genre range",
    "Tame the harsh 5-8kHz toward the genre range",
    "Roll the air back toward the genre range"
};

const char* maskingWord (int severity) noexcept
{
    // A code at or above severe reads as severe, exactly moderate as moderate, and any other value
    // as mild; findNoteCandidate only picks bands at mild or above.
    return severity >= BandMaskingCode::severe ? "SEVERE masking" : severity == BandMaskingCode::moderate ? "Moderate masking" : "Mild masking";
}

const char* buildupWord (int code) noexcept
{
    // Every code below critical, heavy included, reads as heavy; a buildup note only comes from a
    // band whose code is above zero.
    return code >= BandBuildupCode::critical ? "CRITICAL buildup" : "Heavy buildup";
}

const char* hotWord (int severity) noexcept
{
    // In the hot path severity is at least 2, so 2 reads "Hot", 3 "Very hot" and 4 or more
    // "CRITICAL hot".
    return severity >= 4 ? "CRITICAL hot" : severity == 3 ? "Very hot" : "Hot";
}
} // namespace

const char* bandNoteName (int band) noexcept
{
    // An out-of-range band, including -1 for no note, gives an empty name instead of reading past
    // the table.
    return juce::isPositiveAndBelow (band, numBands) ? noteNames[band] : "";
}

SpectrumAnalysis::SpectrumAnalysis (NuvraAudioProcessor& p)
    : processor (p), masking (p.getReaderBlockName())
{
    // The masking query refills these every tick: room for every channel up front, so it never allocates.
    for (auto& list : maskChannels)
        list.reserve ((size_t) numChannels);
}

void SpectrumAnalysis::tick()
{
    // The live master without the project's labels: reading it takes no lock. The genre is tried
    // only; a host saving the project keeps the last one for a tick.
    const auto master = processor.readLiveMasterSnapshot();

    // When the genre cannot be had this tick, shownGenre keeps its previous value, which starts as
    // "Unknown".
    if (auto genre = processor.tryGetSelectedGenre())
        shownGenre = std::move (*genre);

    tickChannels();
    // The master must be held before the grading below, which reads masterBandHold.
    tickMaster (master);

    // Fills severityScratch with one code per band and refills each band's list in maskChannels
    // with the channels it found; findNoteCandidate and composeNote read those lists later.
    masking.findBandMasking (severityScratch, maskChannels);

    for (int k = 0; k < numBands; ++k)
    {
        maskSeverity[k] = severityScratch[(size_t) k];
        bandMasked[k] = maskSeverity[k] >= BandMaskingCode::mild;
    }

    const auto profile = getGenreBandProfile (shownGenre);
    const float masterRms = master.rmsDb;

    for (int k = 0; k < numBands; ++k)
        bandSeverity[k] = gradeBandSeverity (masterBandHold[k], profile, k, masterRms);

    masking.findBandBuildup (buildupScratch);

    for (int k = 0; k < numBands; ++k)
        buildupCode[k] = buildupScratch[(size_t) k];

    processor.copyMasterSpectrum (spectrumScratch);

    // The spectrum is copied whole first, then held bin by bin into fftHold.
    for (int b = 0; b < spectrumSize; ++b)
        applyPeakHold (fftHold[b], spectrumScratch[b]);

    tickReferences();
}

void SpectrumAnalysis::tickChannels()
{
    for (int i = 0; i < numChannels; ++i)
    {
        const auto r = processor.readChannelSlot (i);
        // The processor's own "Master Bus" reading stands in for channel 0 with an update count of
        // 0; a Reader's count starts at 1, so the stand-in never counts as a fresh Reader frame,
        // not even on the tick after a Reader on slot 0 went away.
        const bool fresh = r.active && r.updateCount != lastUpdateCount[i] && r.updateCount != 0;
        // The count is stored on every tick, so a frame counts as fresh once only. If slot 3
        // reports count 5 on two ticks in a row, the second tick is not fresh and clears that
        // channel's holds.
        lastUpdateCount[i] = r.updateCount;

        channelActive[i] = r.active;

        if (channelNames[i] != r.name)
            channelNames[i] = r.name;

        // A stale frame or an RMS at or below -65 dB clears the channel's holds and feeds nothing
        // to the accumulators.
        if (! fresh || r.rmsDb <= -65.0f)
        {
            std::fill (std::begin (channelBandHold[i]), std::end (channelBandHold[i]), 0.0f);
            continue;
        }

        for (int k = 0; k < numBands; ++k)
            applyPeakHold (channelBandHold[i][k], r.bandShare[k]);

        // Band shares are fed for every fresh frame above -65 dB RMS, but the full reading only
        // from -55 LUFS up. At -40 dB RMS and -58 LUFS the shares count and the reading does not.
        processor.addChannelBandShares (i, r.bandShare);

        if (r.loudnessLufs >= -55.0f)
            processor.addChannelReading (i, r);
    }
}

void SpectrumAnalysis::tickMaster (const AnalysisSnapshot& s)
{
    // The gate uses the processor's master peak, not the snapshot's RMS; at -65 dB or below the
    // holds clear and nothing is fed.
    if (processor.getMasterPeakDb() <= -65.0f)
    {
        std::fill (std::begin (masterBandHold), std::end (masterBandHold), 0.0f);
        return;
    }

    for (int k = 0; k < numBands; ++k)
        applyPeakHold (masterBandHold[k], s.bandShare[k]);

    processor.addMasterBandShares (s.bandShare);
    processor.addMasterSnapshot (s); // ignores a peak at or below -60 dBFS
}

void SpectrumAnalysis::tickReferences()
{
    // A worker copying or storing a file may hold the slots: keep the last values rather than wait
    // on the message thread.
    const auto curves = processor.getSlots().tryCopyReferenceCurves();

    // When the slots are busy, the curves and reference views keep the values from the last
    // successful tick.
    if (! curves.has_value())
        return;

    for (int r = 0; r < numReferences; ++r)
    {
        const auto& slot = (*curves)[(size_t) r];

        // A new file invalidates the slot's curve: release the old one so the new file's curve is
        // taken once its analysis has stored it.
        if (! slot.loaded || ! slot.spectrumValid)
            referenceCurveTaken[r] = false;
        else if (! referenceCurveTaken[r])
        {
            // The curve is copied once per loaded file; later ticks leave it alone until the slot
            // turns unloaded or invalid.
            std::memcpy (referenceCurves[r], slot.spectrum, sizeof (referenceCurves[r]));
            referenceCurveTaken[r] = true;
        }

        auto& view = references[(size_t) r];
        // The band view is refreshed on every successful tick, whether or not the curve was taken.
        view.analysed = slot.analysed;
        std::copy (std::begin (slot.bandShare), std::end (slot.bandShare), view.bandShare);
        view.integratedLufs = slot.integratedLufs;
    }
}

std::pair<int, int> SpectrumAnalysis::findNoteCandidate() const
{
    int maskBand = -1;
    float maskEnergy = 0.0f;

    for (int k = 0; k < numBands; ++k)
    {
        // Unmasked bands and masked bands with an empty channel list are skipped.
        if (! bandMasked[k] || maskChannels[(size_t) k].empty())
            continue;

        float energy = 0.0f;

        // The energy is the sum of the listed channels' held shares in this band; indices outside
        // the channel range add nothing.
        for (int ch : maskChannels[(size_t) k])
            if (juce::isPositiveAndBelow (ch, numChannels))
                energy += channelBandHold[ch][k];

        // Higher severity wins, and a tie goes to the higher energy. Band 1 at severity 2 with
        // energy 0.3 loses to band 4 at severity 2 with energy 0.5; when energies are equal, the
        // earlier band stays.
        if (maskBand < 0 || maskSeverity[k] > maskSeverity[maskBand]
            || (maskSeverity[k] == maskSeverity[maskBand] && energy > maskEnergy))
        {
            maskBand = k;
            maskEnergy = energy;
        }
    }

    if (maskBand >= 0)
        return { maskBand, maskingNote };

    int buildupBand = -1;

    for (int k = 0; k < numBands; ++k)
        if (! bandMasked[k] && buildupCode[k] > 0 && (buildupBand < 0 || buildupCode[k] > buildupCode[buildupBand]))
            buildupBand = k;

    if (buildupBand >= 0)
        return { buildupBand, buildupNote };

    int hotBand = -1;

    for (int k = 0; k < numBands; ++k)
        if (! bandMasked[k] && buildupCode[k] < BandBuildupCode::heavy && bandSeverity[k] >= 2 && masterBandHold[k] > 0.0f
            && (hotBand < 0 || masterBandHold[k] > masterBandHold[hotBand]))
            hotBand = k;

    if (hotBand >= 0)
        return { hotBand, hotNote };

    return { -1, noNote };
}

juce::String SpectrumAnalysis::composeNote (int band, int kind)
{
    const juce::String noteName (bandNoteName (band));

    if (kind == maskingNote)
    {
        juce::StringArray names;

        // At most four names are taken, read live from the processor rather than from
        // channelNames. Inactive channels are skipped, and an unnamed channel shows as "Ch" plus
        // its 1-based number.
        for (int ch : maskChannels[(size_t) band])
        {
            if (names.size() >= 4)
                break;

            const auto r = processor.readChannelSlot (ch);

            if (r.active)
                names.add (r.name.isNotEmpty() ? r.name : "Ch" + juce::String (ch + 1));
        }

        const juce::String word (maskingWord (maskSeverity[band]));

        if (! names.isEmpty())
            return word + " in " + noteName + ": " + names.joinIntoString (" + ") + " competing. " + maskingAdvice[band] + ".";

        // When no listed channel is active, the note names the band without naming channels.
        return word + " detected in the " + noteName + " band. " + maskingAdvice[band] + ".";
    }

    if (kind == buildupNote)
        return juce::String (buildupWord (buildupCode[band])) + " in the " + noteName
               + " band (multiple stems stacking). " + buildupAdvice[band] + ".";

    // Any kind other than masking or buildup gets the hot wording; updateNote calls it here only
    // with hotNote.
    return juce::String (hotWord (bandSeverity[band])) + " in the " + noteName
           + " band -- above the genre range in the overall spectrum. " + hotAdvice[band] + ".";
}

std::optional<SpectrumAnalysis::NoteChange> SpectrumAnalysis::updateNote()
{
    const auto [band, kind] = findNoteCandidate();

    // Only band and kind are compared, so changed channel names or a change of severity within the
    // same band and kind send no new text.
    if (band == lastNoteBand && kind == lastNoteKind)
        return std::nullopt;

    lastNoteBand = band;
    lastNoteKind = kind;
    // Only masking notes are pair notes.
    lastNotePair = kind == maskingNote;

    NoteChange change;

    if (kind == noNote)
        change.cleared = true;
    else
    {
        change.text = composeNote (band, kind);
        change.pairNote = lastNotePair;
    }

    return change;
}
} // namespace nuvra
