#pragma once

// The benchmarks' 32 live, named Readers: a shared block of the benchmark's own with every slot
// claimed, frames published on demand, and the clock held just after their heartbeat so that every
// Reader stays live however long a run takes.
#include "platform/Clock.h"
#include "platform/SharedMemory.h"
#include "processor/NuvraAudioProcessor.h"
#include "reader/ReaderLink.h"

#include <cmath>
#include <functional>
#include <string>
#include <unistd.h>

namespace nuvra::bench
{
struct LiveReaders
{
    static constexpr uint64_t beat = 5'000'000;

    /** A block named `prefix` and the process id, removed when the readers go. */
    explicit LiveReaders (const std::string& prefix) : name (prefix + std::to_string (getpid())), writer (name)
    {
        platform::SharedMemory::removeForTesting (name);
        writer.create();

        for (int slot = 0; slot < numReaderSlots; ++slot)
            writer.tryClaim (slot);

        clock.set ((double) beat + 10.0);
    }

    ~LiveReaders() { platform::SharedMemory::removeForTesting (name); }

    /** "Channel 1" to "Channel 32". */
    static std::string channelLabel (int slot) { return "Channel " + std::to_string (slot + 1); }

    /** Every Reader publishes a new frame (a new update count), as between two real ticks. */
    void publishAll (const std::function<ReaderMeasures (int)>& measuresOf,
                     const std::function<std::string (int)>& labelOf = channelLabel)
    {
        ++updateCount;

        for (int slot = 0; slot < numReaderSlots; ++slot)
        {
            const auto measures = measuresOf (slot);
            const auto label = labelOf (slot);
            writer.publish (slot, label.c_str(), (int) label.size(), measures, updateCount, 48000, beat);
        }
    }

    std::string name;
    ReaderLink writer;
    platform::ScopedFakeClock clock { 0.0 };
    int updateCount = 0;
};

/** One second of a playing master (a slow sine with a little noise) through the processor, so that
    its meters and spectrum frames hold a live master. */
inline void playMaster (NuvraAudioProcessor& processor)
{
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
}
} // namespace nuvra::bench
