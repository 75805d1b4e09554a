#pragma once

// 32 live Readers and a processor reading them, with a playing master and two loaded reference
// curves, for the message-thread benchmarks.
#include "bench/LiveReaders.h"

#include <string>

namespace nuvra::bench
{
/** 32 live Readers with band levels a few dB apart (many masking pairs), a playing master and two
    loaded reference curves. */
struct LiveSession
{
    explicit LiveSession (const std::string& prefix = "analysis") : readers ("NUVRA_bench_" + prefix + "_")
    {
        publishAll();
        playMaster (processor);

        // A short file loaded into both slots, then given the curve an analysis would store.
        const juce::TemporaryFile file (".wav");
        {
            juce::AudioBuffer<float> audio (2, 4800);
            audio.clear();
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.getFile().createOutputStream().release(), 48000.0, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }

        auto& slots = processor.getSlots();

        for (int r = 0; r < 2; ++r)
        {
            slots.loadReferenceFile (r, file.getFile());
            slots.analyseReferenceFile (
                r, 1, [] (const nuvra::ReferenceSlot& slot) { return slot.loaded; }, [] (const auto&) { return 0; },
                [] (nuvra::ReferenceSlot& slot, int)
                {
                    slot.analysed = slot.spectrumValid = true;
                    slot.analysis.lufsIntegrated = -10.0f;

                    for (int b = 0; b < 1024; ++b)
                        slot.spectrum[b] = 0.05f / (1.0f + (float) b * 0.05f);
                });
        }
    }

    /** Every Reader publishes a new frame, as between two real ticks. */
    void publishAll() { readers.publishAll (measures); }

    static nuvra::ReaderMeasures measures (int slot)
    {
        nuvra::ReaderMeasures m;
        m.momentaryLufs = -14.0f - (float) (slot % 6);
        m.rmsDb = m.momentaryLufs - 4.0f;

        for (int b = 0; b < nuvra::numBands; ++b)
        {
            m.bandLevelsDb[b] = -20.0f - (float) ((slot * 7 + b) % 8);
            m.bandShares[b] = 1.0f / (float) nuvra::numBands;
        }

        m.transientIndex = (float) (slot % 12);
        return m;
    }

    LiveReaders readers;
    nuvra::NuvraAudioProcessor processor { readers.name };
};
} // namespace nuvra::bench
