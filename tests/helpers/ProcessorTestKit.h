#pragma once

#include "helpers/TestEnvironment.h"
#include "processor/NuvraAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nuvra::test
{
/** A buffer of `channels` copies of a sine (amplitude and phase in radians per channel equal). */
inline juce::AudioBuffer<float> makeSine (int channels, int samples, double frequency, double sampleRate,
                                          float amplitude = 1.0f, double phase = 0.0)
{
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate + phase));

    return buffer;
}

/** Reproducible white noise in -amplitude..amplitude. */
inline juce::AudioBuffer<float> makeNoise (int channels, int samples, float amplitude = 0.5f, int64_t seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

/** Stores a finished Mastering analysis of a loud master in `processor`, as a Mastering Analyze
    leaves it: a Mastering question is answered from it (and the references). */
inline void storeFinishedMasteringAnalysis (NuvraAudioProcessor& processor)
{
    AnalysisSnapshot finished;
    finished.lufsIntegrated = -9.0f;
    finished.truePeakDb = -1.2f;
    finished.genre = "Techno";
    processor.masterAnalysis.store (finished);
}

/** A play head whose answer the test sets; `hasPosition` false makes getPosition return nothing. */
struct ScriptedPlayHead : juce::AudioPlayHead
{
    bool hasPosition = true;
    bool playing = false;
    bool hasTime = true;
    juce::int64 timeInSamples = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying (playing);

        if (hasTime)
            info.setTimeInSamples (timeInSamples);

        return info;
    }
};

/** A host that runs a processor one block of 480 samples at 48 kHz at a time under a scripted play
    head: silence, or a steady 440 Hz tone on both channels while `masterTone` is set. The play
    head's position moves on while it plays. */
struct BlockHost
{
    explicit BlockHost (NuvraAudioProcessor& p) : processor (p)
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (48000.0, blockSize);
    }

    ~BlockHost() { processor.setPlayHead (nullptr); }

    /** One block, playing or standing as the play head says. */
    void processBlock()
    {
        juce::AudioBuffer<float> block (2, blockSize);
        block.clear();

        if (masterTone)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (c, i, 0.3f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) (tonePhase + i) / 48000.0f));

        tonePhase += blockSize;
        juce::MidiBuffer midi;
        playHead.timeInSamples += playHead.playing ? blockSize : 0;
        processor.processBlock (block, midi);
    }

    /** Starts or stops the transport, and runs one block. */
    void setPlaying (bool playing)
    {
        playHead.playing = playing;
        processBlock();
    }

    static constexpr int blockSize = 480;
    NuvraAudioProcessor& processor;
    ScriptedPlayHead playHead;
    bool masterTone = false;
    juce::int64 tonePhase = 0;
};

/** Runs `audio` through the processor in blocks of `blockSize` samples, in place. */
inline void processInBlocks (NuvraAudioProcessor& processor, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        processor.processBlock (block, midi);
    }
}

/** A processor on its own shared block, with a helper that feeds it audio in blocks. */
struct ProcessorFixture : ::testing::Test
{
    UniqueBlockName block;
    NuvraAudioProcessor processor { block.name };
    juce::MidiBuffer midi;

    void feed (juce::AudioBuffer<float> audio, int blockSize = 512)
    {
        processInBlocks (processor, audio, blockSize);
    }
};
/** Changes the processor's project memory the way a restored project replaces it (an open chat
    panel takes the new lines over). */
template <typename Change>
void editProjectMemory (NuvraAudioProcessor& processor, Change&& change)
{
    auto memory = processor.projectMemory.copy();
    change (memory);
    processor.projectMemory.restore (memory);
}

} // namespace nuvra::test
