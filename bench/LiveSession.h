#pragma once

// 32 live Readers on a shared block of the benchmark's own and a processor reading them, for the
// message-thread benchmarks.
#include "platform/Clock.h"
#include "platform/SharedMemory.h"
#include "processor/NuvraAudioProcessor.h"
#include "reader/ReaderLink.h"

#include <cmath>
#include <string>
#include <unistd.h>

namespace nuvra::bench
{
/** 32 live Readers with band levels a few dB apart (many masking pairs) and a playing master. */
struct LiveSession
{
    explicit LiveSession (const char* prefix = "analysis") : name ("NUVRA_bench_" + std::string (prefix) + "_" + std::to_string (getpid())), writer (name)
    {
        nuvra::platform::SharedMemory::removeForTesting (name);
        writer.create();

        for (int slot = 0; slot < nuvra::numReaderSlots; ++slot)
            writer.tryClaim (slot);

        publishAll();
        clock.set ((double) beat + 10.0); // keeps every Reader live however long the run takes

        processor.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> audio (2, 48000);
        juce::Random random (1);

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float v = 0.3f * std::sin ((float) i * 0.01f) + 0.05f * (2.0f * random.nextFloat() - 1.0f);
            audio.setSample (0, i, v);
            audio.setSample (1, i, 0.8f * v);
        }

        juce::MidiBuffer midi;

        for (int start = 0; start + 512 <= audio.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, 512);
            processor.processBlock (block, midi);
        }

        const juce::ScopedLock sl (processor.slotsLock);

        for (int r = 0; r < 2; ++r)
        {
            auto& slot = processor.referenceSlots[r];
            slot.loaded = slot.analysed = slot.spectrumValid = true;
            slot.analysis.lufsIntegrated = -10.0f;

            for (int b = 0; b < 1024; ++b)
                slot.spectrum[b] = 0.05f / (1.0f + (float) b * 0.05f);
        }
    }

    ~LiveSession() { nuvra::platform::SharedMemory::removeForTesting (name); }

    /** Every Reader publishes a new frame (a new update count), as between two real ticks. */
    void publishAll()
    {
        ++updateCount;

        for (int slot = 0; slot < nuvra::numReaderSlots; ++slot)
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
            const auto label = "Channel " + std::to_string (slot + 1);
            writer.publish (slot, label.c_str(), (int) label.size(), m, updateCount, 48000, beat);
        }
    }

    static constexpr uint64_t beat = 5'000'000;
    std::string name;
    nuvra::ReaderLink writer;
    nuvra::platform::ScopedFakeClock clock { 0.0 };
    nuvra::NuvraAudioProcessor processor { name };
    int updateCount = 0;
};
} // namespace nuvra::bench
