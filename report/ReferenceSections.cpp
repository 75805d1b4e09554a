#include "report/ReferenceSections.h"

#include "platform/Fft.h"
#include "processor/NuvraAudioProcessor.h"
#include "report/Masking.h"
#include "report/TrackAnalysisText.h"

#include <juce_dsp/juce_dsp.h>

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

    /** What tells a slot's file apart from a file loaded after it: loading replaces the path and
        the decoded buffer. */
    struct FileIdentity
    {
        juce::String path;
        const float* data = nullptr;
        int channels = 0, samples = 0;

        template <typename Slot>
        static FileIdentity of (const Slot& slot)
        {
            const auto& a = slot.audio;
            return { slot.path, a.getNumChannels() > 0 ? a.getReadPointer (0) : nullptr, a.getNumChannels(), a.getNumSamples() };
        }

        template <typename Slot>
        bool stillHeldBy (const Slot& slot) const
        {
            const auto now = of (slot);
            return slot.loaded && now.path == path && now.data == data && now.channels == channels && now.samples == samples;
        }
    };

    juce::String referenceDisplayName (int index, const juce::String& note)
    {
        auto name = "Ref " + juce::String (index + 1);
        return note.isEmpty() ? name : name + " (" + note + ")";
    }

    void shiftToAnchor (AnalysisSnapshot& s, float anchor)
    {
        if (anchor == 0.0f || ! (s.lufsIntegrated > -69.0f))
            return;

        const float d = anchor - s.lufsIntegrated;
        s.lufsShortTerm += d;
        s.lufsIntegrated += d;
        s.peakDb += d;
        s.truePeakDb += d;
        s.rmsDb += d;

        for (auto& level : s.bandDb)
            if (level > -69.0f)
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

    struct FileAnalysis
    {
        AnalysisSnapshot analysis;
        float bpm = 0.0f;
        juce::String key;
    };

    FileAnalysis analyseFile (NuvraAudioProcessor& processor, const juce::AudioBuffer<float>& audio, double sampleRate,
                              juce::int64 playheadSamples)
    {
        FileAnalysis result;
        result.bpm = NuvraAudioProcessor::detectBpm (audio, sampleRate);
        result.key = NuvraAudioProcessor::detectKey (audio, sampleRate);
        result.analysis = processor.analyzeBuffer (audio, sampleRate, playheadSamples);
        return result;
    }
} // namespace

//==================================================================================================
float bandEnergyBetween (float lowHz, float highHz, float binWidthHz, int binCount, const float* magnitudes)
{
    const int first = std::max (1, (int) (lowHz / binWidthHz));
    const int last = std::min (binCount - 1, (int) (highHz / binWidthHz));
    float energy = 0.0f;

    for (int bin = first; bin <= last; ++bin)
        energy += magnitudes[bin] * magnitudes[bin];

    return energy;
}

bool computeReferenceSpectrum (const juce::AudioBuffer<float>& audio, float (&curve)[1024])
{
    const int channels = audio.getNumChannels();
    const int length = audio.getNumSamples();

    if (channels <= 0 || length < spectrumFrameSize)
        return false;

    std::vector<float> mono ((size_t) length, 0.0f);

    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::add (mono.data(), audio.getReadPointer (c), length);

    if (channels > 1)
        juce::FloatVectorOperations::multiply (mono.data(), 1.0f / (float) channels, length);

    float window[spectrumFrameSize];

    for (int j = 0; j < spectrumFrameSize; ++j)
        window[j] = 0.5f * (1.0f - std::cos (2.0f * juce::MathConstants<float>::pi * (float) j / (float) (spectrumFrameSize - 1)));

    platform::Fft fft (11);
    std::vector<float> frame ((size_t) 2 * spectrumFrameSize);
    std::vector<double> sum ((size_t) spectrumBins, 0.0);
    int frames = 0;

    for (int start = 0; start + spectrumFrameSize <= length; start += spectrumHop)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        juce::FloatVectorOperations::multiply (frame.data(), mono.data() + start, window, spectrumFrameSize);
        fft.performFrequencyOnlyForwardTransform (frame.data(), true);

        for (int bin = 0; bin < spectrumBins; ++bin)
            sum[(size_t) bin] += frame[(size_t) bin] * (1.0f / (float) spectrumFrameSize);

        ++frames;
    }

    for (int bin = 0; bin < spectrumBins; ++bin)
        curve[bin] = (float) (sum[(size_t) bin] / frames);

    return true;
}

//==================================================================================================
ReferenceSections::ReferenceSections (NuvraAudioProcessor& p) : ReferenceSections (p, SlotAccess::of (p)) {}

ReferenceSections::ReferenceSections (NuvraAudioProcessor& p, SlotAccess s) : processor (p), slots (s) {}

bool ReferenceSections::getReferenceAnalysis (int index, AnalysisSnapshot& analysis, float& bpm, juce::String& key,
                                              juce::String& note)
{
    auto& slot = slots.references[index];

    for (int attempt = 0; attempt < maxAttempts; ++attempt)
    {
        juce::AudioBuffer<float> audio;
        double sampleRate = 0.0;
        FileIdentity identity;

        {
            const juce::ScopedLock sl (*slots.lock);

            if (! slot.loaded)
                return false;

            note = slot.note;

            if (slot.analysed)
            {
                analysis = slot.analysis;
                bpm = slot.bpm;
                key = slot.key;
                return true;
            }

            audio.makeCopyOf (slot.audio);
            sampleRate = slot.sampleRate;
            identity = FileIdentity::of (slot);
        }

        auto result = analyseFile (processor, audio, sampleRate, -1);

        if (onBeforeStore)
            onBeforeStore ('r', index);

        const juce::ScopedLock sl (*slots.lock);

        if (! identity.stillHeldBy (slot))
            continue;

        slot.analysis = result.analysis;
        slot.analysed = true;
        slot.bpm = result.bpm;
        slot.key = result.key;
        // Whatever curve the slot still has was made from an earlier file.
        slot.spectrumValid = false;

        analysis = result.analysis;
        bpm = result.bpm;
        key = result.key;
        return true;
    }

    return false;
}

void ReferenceSections::ensureReferenceSpectrum (int index)
{
    auto& slot = slots.references[index];
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    FileIdentity identity;

    {
        const juce::ScopedLock sl (*slots.lock);

        if (! slot.loaded || slot.spectrumValid)
            return;

        audio.makeCopyOf (slot.audio);
        sampleRate = slot.sampleRate;
        identity = FileIdentity::of (slot);
    }

    float curve[spectrumBins];

    if (! computeReferenceSpectrum (audio, curve))
        return;

    const float binWidth = sampleRate > 0.0 ? (float) (sampleRate / spectrumFrameSize) : 21.5f;
    const float nyquist = sampleRate > 0.0 ? (float) (sampleRate * 0.5) : 22050.0f;
    const float edges[numBands + 1] { 20.0f, 80.0f, 300.0f, 600.0f, 2000.0f, 5000.0f, 8000.0f, nyquist };
    float energy[numBands];
    float total = 0.0f;

    for (int b = 0; b < numBands; ++b)
    {
        energy[b] = bandEnergyBetween (edges[b], edges[b + 1], binWidth, spectrumBins, curve);
        total += energy[b];
    }

    if (onBeforeStore)
        onBeforeStore ('r', index);

    const juce::ScopedLock sl (*slots.lock);

    // The curve belongs to the file it was made from, and that file's analysis must be there for
    // the shares to go with it.
    if (! identity.stillHeldBy (slot) || ! slot.analysed)
        return;

    std::copy (std::begin (curve), std::end (curve), slot.spectrum);
    slot.spectrumValid = true;

    for (int b = 0; b < numBands; ++b)
        slot.analysis.bandShare[b] = energy[b] / (total + 1e-9f);
}

juce::String ReferenceSections::buildReferenceBlock (int index)
{
    if (! juce::isPositiveAndBelow (index, SlotAccess::numReferences))
        return {};

    AnalysisSnapshot analysis;
    float bpm = 0.0f;
    juce::String key, note;

    if (! getReferenceAnalysis (index, analysis, bpm, key, note))
        return {};

    ensureReferenceSpectrum (index);

    {
        const juce::ScopedLock sl (*slots.lock);
        const auto& slot = slots.references[index];

        // With a newer file in the slot, the values found above belong to the old one.
        if (! slot.loaded || ! slot.analysed)
            return {};

        analysis = slot.analysis;
        bpm = slot.bpm;
        key = slot.key;
        note = slot.note;
    }

    return buildTrackAnalysisText (analysis, referenceDisplayName (index, note), bpm, key);
}

juce::String ReferenceSections::buildReferencesSection (float anchorLufs)
{
    juce::String collected;

    for (int i = 0; i < SlotAccess::numReferences; ++i)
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

    for (int i = 0; i < SlotAccess::numStems; ++i)
    {
        auto& slot = slots.stems[i];

        for (int attempt = 0; attempt < maxAttempts; ++attempt)
        {
            juce::AudioBuffer<float> audio;
            double sampleRate = 0.0;
            juce::String name;
            FileIdentity identity;

            {
                const juce::ScopedLock sl (*slots.lock);

                if (! slot.loaded)
                    break;

                // One stem copied at a time: the lock is free while it is analysed.
                audio.makeCopyOf (slot.audio);
                sampleRate = slot.sampleRate;
                name = slot.name;
                identity = FileIdentity::of (slot);
            }

            const auto result = analyseFile (processor, audio, sampleRate, playhead);

            if (onBeforeStore)
                onBeforeStore ('s', i);

            {
                const juce::ScopedLock sl (*slots.lock);

                if (! identity.stillHeldBy (slot))
                    continue;

                slot.analysis = result.analysis;
                slot.analysed = true;
            }

            section << buildTrackAnalysisText (result.analysis, name, result.bpm, result.key) << "\n\n";
            break;
        }
    }

    return section + buildStemMaskingReport();
}

ReferenceSections::StemMix ReferenceSections::sumLoadedStems (juce::int64 playheadSamples) const
{
    StemMix mix;
    const juce::ScopedLock sl (*slots.lock);
    juce::int64 length = 0;
    double rate = 44100.0;

    for (int i = 0; i < SlotAccess::numStems; ++i)
    {
        const auto& stem = slots.stems[i];

        if (stem.loaded)
        {
            length = std::max (length, (juce::int64) stem.audio.getNumSamples());
            rate = std::max (rate, stem.sampleRate);
        }
    }

    mix.sampleRate = rate;

    if (length == 0)
        return mix;

    const juce::int64 kept = std::min (length, std::max<juce::int64> (1, maxMixSamplesPerChannel));

    if (kept < length)
    {
        // Keep the stretch that holds the analysis window at the play head, as far as it fits.
        const auto windowEnd = std::max<juce::int64> (0, playheadSamples) + (juce::int64) std::ceil (rate * 30.0);
        mix.startSample = juce::jlimit<juce::int64> (0, length - kept, windowEnd - kept);
    }

    mix.audio.setSize (2, (int) kept);
    mix.audio.clear();

    for (int i = 0; i < SlotAccess::numStems; ++i)
    {
        const auto& stem = slots.stems[i];

        if (! stem.loaded)
            continue;

        const auto available = (juce::int64) stem.audio.getNumSamples() - mix.startSample;
        const int n = (int) std::min (kept, available);

        if (n <= 0)
            continue;

        for (int c = 0; c < std::min (stem.audio.getNumChannels(), 2); ++c)
            mix.audio.addFrom (c, 0, stem.audio, c, (int) mix.startSample, n);
    }

    return mix;
}

juce::String ReferenceSections::buildFullMixSection()
{
    const auto playhead = processor.getPlayheadSamples();
    const auto mix = sumLoadedStems (playhead);

    if (mix.audio.getNumSamples() == 0)
        return "No stems loaded.";

    // The mix is this call's own buffer: the slots' lock is free while it is analysed.
    const auto result = analyseFile (processor, mix.audio, mix.sampleRate, playhead - mix.startSample);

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

    // Both analyses are written on the message thread, where this runs.
    if (anchor <= -69.0f && processor.masterAnalysisReady)
        anchor = processor.masterAnalysis.lufsIntegrated;

    if (anchor <= -69.0f && processor.fullMixAnalysed)
        anchor = processor.fullMixAnalysis.lufsIntegrated;

    if (anchor <= -69.0f)
        anchor = -14.0f;

    return anchor;
}

juce::String buildReferencesForPrompt (NuvraAudioProcessor& processor, ReferenceSections& sections)
{
    return sections.buildReferencesSection (chooseReferenceAnchor (processor));
}
} // namespace nuvra
