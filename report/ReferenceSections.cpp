#include "report/ReferenceSections.h"

#include "platform/Fft.h"
#include "processor/NuvraAudioProcessor.h"
#include "processor/SignalGates.h"
#include "report/Masking.h"
#include "report/TrackAnalysisText.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace nuvra
{
namespace
{
    constexpr int spectrumFrameSize = 2048;
    constexpr int spectrumBins = 1024;
    constexpr int spectrumHop = 1024;
    // A file replaced while it was being analysed sends the builder round again; a slot that keeps
    // changing faster than it can be analysed is given up on.
    constexpr int maxAttempts = 3;

    juce::String referenceDisplayName (int index, const juce::String& note)
    {
        auto name = "Ref " + juce::String (index + 1);
        return note.isEmpty() ? name : name + " (" + note + ")";
    }

    void shiftToAnchor (AnalysisSnapshot& s, float anchor)
    {
        if (anchor == 0.0f || ! (s.lufsIntegrated > signalGates::nothingMeasuredDb))
            return;

        const float d = anchor - s.lufsIntegrated;
        s.lufsShortTerm += d;
        s.lufsIntegrated += d;
        s.peakDb += d;
        s.truePeakDb += d;
        s.rmsDb += d;

        for (auto& level : s.bandDb)
            if (level > signalGates::nothingMeasuredDb)
                level += d;
    }

    juce::String normalisationNotice (float anchor)
    {
        juce::String t;
        t << "[NORMALISATION NOTICE -- the reference loudness has been LEVEL-SHIFTED]\n"
          << "The LUFS, RMS, Peak, and per-band dBFS values shown for each reference below\n"
          << "have been shifted to the engineer's current loudness anchor\n"
          << "(" << juce::String ((double) anchor, 1) << " LUFS) for apples-to-apples comparison at the same level.\n"
          << "The references' true delivery loudness was different; the shift only serves a\n"
          << "like-for-like comparison of tone, dynamics and stereo field.\n"
          << "Rules for using these references:\n"
          << "- Do NOT recommend raising or lowering the engineer's level to match a reference.\n"
          << "- Do NOT cite the reference LUFS / RMS / Peak as a loudness target.\n"
          << "- DO use the references for tonal balance (per-band proportions), dynamics\n"
          << "  (LRA, crest factor, transient ratio), stereo field (width, correlation, mono fold\n"
          << "  loss) and harmonic character (THD, odd/even, spectral slope).\n"
          << "Stem and Full Mix loudness targets are set by genre and workflow stage,\n"
          << "not by where the reference sits after normalisation.\n"
          << "\n";
        return t;
    }

    const char* const deliveryNotice =
        "[MASTERING REFERENCE NOTICE -- the reference loudness is REAL DELIVERY loudness]\n"
        "The LUFS, RMS, Peak, and per-band dBFS values for each reference below are the\n"
        "references' actual delivery loudness; they have NOT been normalised.\n"
        "This is the mastering use case: the engineer wants to push the master toward the\n"
        "reference's real LUFS, true peak and spectral slope so the finished track sits\n"
        "alongside it on a streaming platform.\n"
        "Rules for using these references:\n"
        "- DO recommend a limiter input-gain push to bring the master closer to the\n"
        "  reference's integrated LUFS when appropriate.\n"
        "- DO cite the reference LUFS / true peak / LRA as targets for the master bus.\n"
        "- DO compare every other dimension (tonal balance, stereo, harmonic, dynamics) directly, both being at delivery loudness.\n"
        "\n";

    /** Each band's share of the curve's energy; the top band runs to the Nyquist frequency. */
    void referenceBandShares (const float (&curve)[spectrumBins], double sampleRate, float (&shares)[numBands])
    {
        const float binWidth = sampleRate > 0.0 ? (float) (sampleRate / spectrumFrameSize) : 21.5f;
        const float nyquist = sampleRate > 0.0 ? (float) (sampleRate * 0.5) : 22050.0f;
        float energy[numBands];
        float total = 0.0f;

        for (int b = 0; b < numBands; ++b)
        {
            const auto low = (float) BandTable::lowerEdgesHz[(size_t) b];
            const auto high = b + 1 < numBands ? (float) BandTable::lowerEdgesHz[(size_t) b + 1] : nyquist;
            energy[b] = bandEnergyBetween (low, high, binWidth, spectrumBins, curve);
            total += energy[b];
        }

        // Energies beyond the float range measure nothing.
        for (int b = 0; b < numBands; ++b)
            shares[b] = std::isfinite (total) ? energy[b] / (total + 1e-9f) : 0.0f;
    }

    struct FileAnalysis
    {
        AnalysisSnapshot analysis;
        float bpm = 0.0f;
        juce::String key;
        bool complete = false; // false when a stop request cut it short, or it failed
        std::exception_ptr failure; // what made it fail (memory running out on a long file)
    };

    FileAnalysis analyseFile (NuvraAudioProcessor& processor, const juce::AudioBuffer<float>& audio, double sampleRate,
                              juce::int64 playheadSamples, StopFlags shouldStop)
    {
        FileAnalysis result;

        if (shouldStop.raised())
            return result;

        result.bpm = NuvraAudioProcessor::detectBpm (audio, sampleRate, shouldStop);

        if (shouldStop.raised())
            return result;

        result.key = NuvraAudioProcessor::detectKey (audio, sampleRate, shouldStop);

        if (shouldStop.raised())
            return result;

        result.analysis = processor.analyzeBuffer (audio, sampleRate, playheadSamples, shouldStop);
        result.complete = ! shouldStop.raised();
        return result;
    }
} // namespace

//==================================================================================================
float bandEnergyBetween (float lowHz, float highHz, float binWidthHz, int binCount, const float* magnitudes)
{
    // Bounded before they become bins: a bin width from a rate near 0 would make any band huge.
    const int first = (int) std::clamp (lowHz / binWidthHz, 1.0f, (float) binCount);
    const int last = (int) std::clamp (highHz / binWidthHz, 0.0f, (float) (binCount - 1));
    float energy = 0.0f;

    for (int bin = first; bin <= last; ++bin)
        energy += magnitudes[bin] * magnitudes[bin];

    return energy;
}

bool computeReferenceSpectrum (const juce::AudioBuffer<float>& audio, float (&curve)[1024], StopFlags shouldStop)
{
    const int channels = audio.getNumChannels();
    const int length = audio.getNumSamples();

    if (channels <= 0 || length < spectrumFrameSize)
        return false;

    float window[spectrumFrameSize];

    for (int j = 0; j < spectrumFrameSize; ++j)
        window[j] = 0.5f * (1.0f - std::cos (2.0f * juce::MathConstants<float>::pi * (float) j / (float) (spectrumFrameSize - 1)));

    platform::Fft fft (11);
    std::vector<float> mono ((size_t) spectrumFrameSize);
    std::vector<float> frame ((size_t) 2 * spectrumFrameSize);
    std::vector<double> sum ((size_t) spectrumBins, 0.0);
    int frames = 0;

    for (int start = 0; start + spectrumFrameSize <= length; start += spectrumHop)
    {
        if (start > 0)
            StopFlags::blockDone (audio.getReadPointer (0));

        if (shouldStop.raised())
            return false;

        // The frame's mono mix is made from the channels each time (frames overlap by half, so
        // every sample is mixed twice): a mono copy of the whole file would be as large as one of
        // its channels. The same operations in the same order as on a whole mono signal.
        std::fill (mono.begin(), mono.end(), 0.0f);

        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::add (mono.data(), audio.getReadPointer (c, start), spectrumFrameSize);

        if (channels > 1)
            juce::FloatVectorOperations::multiply (mono.data(), 1.0f / (float) channels, spectrumFrameSize);

        std::fill (frame.begin(), frame.end(), 0.0f);
        juce::FloatVectorOperations::multiply (frame.data(), mono.data(), window, spectrumFrameSize);
        fft.performFrequencyOnlyForwardTransform (frame.data(), true);

        for (int bin = 0; bin < spectrumBins; ++bin)
            sum[(size_t) bin] += frame[(size_t) bin] * (1.0f / (float) spectrumFrameSize);

        ++frames;
    }

    // Samples near the float limit overflow the transform: such a curve measures nothing, as a
    // silent file's does.
    const bool finite = std::all_of (sum.begin(), sum.end(), [frames] (double v) { return std::isfinite ((float) (v / frames)); });

    for (int bin = 0; bin < spectrumBins; ++bin)
        curve[bin] = finite ? (float) (sum[(size_t) bin] / frames) : 0.0f;

    return true;
}

//==================================================================================================
ReferenceSections::ReferenceSections (NuvraAudioProcessor& p) : ReferenceSections (p, p.getSlots()) {}

ReferenceSections::ReferenceSections (NuvraAudioProcessor& p, StemReferenceSlots& s)
    : processor (p), slots (s), claims (&s == &p.getSlots() ? &p.referenceAnalyses : nullptr)
{
}

bool ReferenceSections::getReferenceAnalysis (int index, AnalysisSnapshot& analysis, float& bpm, juce::String& key,
                                              juce::String& note)
{
    bool alreadyAnalysed = false;

    const auto look = [&] (const ReferenceSlot& slot)
    {
        if (! slot.loaded || stopRequested())
            return false;

        note = slot.note;

        if (slot.analysed)
        {
            analysis = slot.analysis;
            bpm = slot.bpm;
            key = slot.key;
            alreadyAnalysed = true;
        }

        // A file whose analysis failed is not tried again: every request would wait for it.
        return ! alreadyAnalysed && ! slot.analysisFailed;
    };

    const auto analyse = [&] (const StemReferenceSlots::FileCopy& file)
    {
        FileAnalysis result;

        try
        {
            result = analyseFile (processor, file.audio.getBuffer(), file.sampleRate, -1, stopFlagsFor (file));
        }
        catch (...)
        {
            result.failure = std::current_exception();
        }

        if (onBeforeStore)
            onBeforeStore ('r', index);

        return result;
    };

    bool complete = true;
    std::exception_ptr failure;

    const auto store = [&] (ReferenceSlot& slot, const FileAnalysis& result)
    {
        complete = result.complete;

        // The slot remembers the failure for as long as it holds this file.
        if (result.failure != nullptr)
        {
            slot.analysisFailed = true;
            failure = result.failure;
        }

        if (! complete)
            return;

        slot.analysis = result.analysis;
        slot.analysed = true;
        slot.bpm = result.bpm;
        slot.key = result.key;
        // Whatever curve the slot still has was made from an earlier file.
        slot.spectrumValid = false;

        analysis = result.analysis;
        bpm = result.bpm;
        key = result.key;
    };

    if (! analyseOnTheWay)
    {
        const auto slot = slots.copyReference (index);
        look (slot);
        leftOutUnanalysed = leftOutUnanalysed || (slot.loaded && ! slot.analysed && ! slot.analysisFailed);
        return alreadyAnalysed;
    }

    // One analysis of a file at a time: a reader that comes while another thread analyses it
    // waits, then finds that analysis stored (or, if it was given up, makes it).
    AnalysisClaims::Claim claim;

    if (claims != nullptr)
        if (claim = claims->claim (index, shouldStop); ! claim.isHeld())
            return false;

    const bool stored = slots.analyseReferenceFile (index, maxAttempts, look, analyse, store);

    if (failure != nullptr)
        std::rethrow_exception (failure);

    return (stored && complete) || alreadyAnalysed;
}

void ReferenceSections::analyseReferences()
{
    for (int i = 0; i < StemReferenceSlots::numReferenceSlots && ! stopRequested(); ++i)
    {
        AnalysisSnapshot analysis;
        float bpm = 0.0f;
        juce::String key, note;

        // One that fails is left out (its slot remembers the failure); the others still count.
        try
        {
            getReferenceAnalysis (i, analysis, bpm, key, note);
        }
        catch (...)
        {
        }
    }
}

void ReferenceSections::ensureReferenceSpectrum (int index)
{
    struct Curve
    {
        bool valid = false;
        float values[spectrumBins];
        float bandShares[numBands];
    };

    const auto look = [this] (const ReferenceSlot& slot) { return slot.loaded && ! slot.spectrumValid && ! stopRequested(); };

    const auto analyse = [&] (const StemReferenceSlots::FileCopy& file)
    {
        Curve curve;
        curve.valid = computeReferenceSpectrum (file.audio.getBuffer(), curve.values, stopFlagsFor (file));

        if (! curve.valid)
            return curve;

        referenceBandShares (curve.values, file.sampleRate, curve.bandShares);

        if (onBeforeStore)
            onBeforeStore ('r', index);

        return curve;
    };

    const auto store = [] (ReferenceSlot& slot, const Curve& curve)
    {
        // The curve belongs to the file it was made from, and that file's analysis must be there for
        // the shares to go with it.
        if (! curve.valid || ! slot.analysed)
            return;

        std::copy (std::begin (curve.values), std::end (curve.values), slot.spectrum);
        slot.spectrumValid = true;
        std::copy (std::begin (curve.bandShares), std::end (curve.bandShares), slot.analysis.bandShare);
    };

    slots.analyseReferenceFile (index, 1, look, analyse, store);
}

juce::String ReferenceSections::buildReferenceBlock (int index)
{
    if (! juce::isPositiveAndBelow (index, StemReferenceSlots::numReferenceSlots))
        return {};

    // A reference the project keeps while its file is missing or still loading has only its saved
    // analysis: that is what it shows.
    if (const auto kept = slots.copyReference (index); ! kept.loaded && kept.savedFile != SavedFile::none)
        return kept.analysed ? buildTrackAnalysisText (kept.analysis, referenceDisplayName (index, kept.note), kept.bpm, kept.key)
                             : juce::String();

    AnalysisSnapshot analysis;
    float bpm = 0.0f;
    juce::String key, note;

    if (! getReferenceAnalysis (index, analysis, bpm, key, note))
        return {};

    ensureReferenceSpectrum (index);

    // With a newer file in the slot, the values found above belong to the old one.
    const auto slot = slots.copyReference (index);

    if (! slot.loaded || ! slot.analysed || stopRequested())
        return {};

    analysis = slot.analysis;
    bpm = slot.bpm;
    key = slot.key;
    note = slot.note;

    return buildTrackAnalysisText (analysis, referenceDisplayName (index, note), bpm, key);
}

juce::String ReferenceSections::buildReferencesSection (float anchorLufs)
{
    juce::String collected;

    for (int i = 0; i < StemReferenceSlots::numReferenceSlots && ! stopRequested(); ++i)
    {
        AnalysisSnapshot analysis;
        float bpm = 0.0f;
        juce::String key, note;

        if (! getReferenceAnalysis (i, analysis, bpm, key, note))
            continue;

        // Only the shown copy moves; the slot keeps the file's real levels.
        shiftToAnchor (analysis, anchorLufs);
        collected << buildTrackAnalysisText (analysis, referenceDisplayName (i, note), bpm, key) << "\n\n";
    }

    if (collected.isEmpty())
        return {};

    juce::String section ("REFERENCE TRACKS\n================\n\n");
    section << (anchorLufs != 0.0f ? normalisationNotice (anchorLufs) : juce::String (deliveryNotice)) << collected;
    return section;
}

juce::String ReferenceSections::buildStemsSection()
{
    juce::String section ("STEMS ANALYSIS\n==============\n\n");
    const auto playhead = processor.getPlayheadSamples();

    // One stem copied at a time: the lock is free while it is analysed.
    for (int i = 0; i < StemReferenceSlots::numStemSlots; ++i)
    {
        if (stopRequested())
            return section;

        juce::String name;
        FileAnalysis result;

        const auto look = [&name] (const StemSlot& slot)
        {
            name = slot.name;
            return slot.loaded;
        };

        const auto analyse = [&] (const StemReferenceSlots::FileCopy& file)
        {
            auto analysed = analyseFile (processor, file.audio.getBuffer(), file.sampleRate, playhead, stopFlagsFor (file));

            if (onBeforeStore)
                onBeforeStore ('s', i);

            return analysed;
        };

        const auto store = [&result] (StemSlot& slot, const FileAnalysis& analysed)
        {
            result = analysed;

            if (! analysed.complete)
                return;

            slot.analysis = analysed.analysis;
            slot.analysed = true;
        };

        if (slots.analyseStemFile (i, maxAttempts, look, analyse, store) && result.complete)
            section << buildTrackAnalysisText (result.analysis, name, result.bpm, result.key) << "\n\n";
    }

    return section + buildStemMaskingReport();
}

ReferenceSections::StemMix ReferenceSections::sumLoadedStems (juce::int64 playheadSamples) const
{
    return slots.sumLoadedStems (playheadSamples, maxMixSamplesPerChannel, shouldStop);
}

juce::String ReferenceSections::buildFullMixSection()
{
    const auto playhead = processor.getPlayheadSamples();
    auto mix = sumLoadedStems (playhead);

    // However the section ends, the mix's memory is freed where nobody waits for it.
    const juce::ScopeGuard letGoOfMix { [&mix] { mix.releaseInBackground(); } };

    if (stopRequested())
        return {};

    if (mix.audio.getNumSamples() == 0)
        return noStemsSection;

    // The mix is this call's own buffer: the slots' lock is free while it is analysed.
    const auto result = analyseFile (processor, mix.audio, mix.sampleRate, playhead - mix.startSample, shouldStop);

    if (! result.complete)
        return {};

    if (onBeforeStore)
        onBeforeStore ('m', 0);

    processor.fullMixLoudnessRange.exchange (result.analysis.loudnessRange);

    juce::String section ("FULL MIX ANALYSIS\n=================\n\n");
    section << buildTrackAnalysisText (result.analysis, "Full Mix", result.bpm, result.key) << "\n" << buildStemMaskingReport();
    return section;
}

juce::String ReferenceSections::buildStemMaskingReport() const
{
    return nuvra::buildStemMaskingReport (slots);
}

//==================================================================================================
float chooseReferenceAnchor (NuvraAudioProcessor& processor)
{
    float anchor = processor.getMasterSnapshot().lufsIntegrated;

    if (anchor <= signalGates::nothingMeasuredDb)
        if (const auto finalised = processor.masterAnalysis.copyIfReady())
            anchor = finalised->lufsIntegrated;

    if (anchor <= signalGates::nothingMeasuredDb)
        if (const auto fullMix = processor.fullMixAnalysis.copyIfReady())
            anchor = fullMix->lufsIntegrated;

    if (anchor <= signalGates::nothingMeasuredDb)
        anchor = -14.0f;

    return anchor;
}

juce::String buildReferencesForPrompt (NuvraAudioProcessor& processor, ReferenceSections& sections)
{
    return sections.buildReferencesSection (chooseReferenceAnchor (processor));
}
} // namespace nuvra
