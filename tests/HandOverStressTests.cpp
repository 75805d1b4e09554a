// A reader thread copies what the audio thread publishes, as fast as it can: every copy must be
// whole (never half of one publish and half of another). Also run under ThreadSanitizer.
#include "helpers/ProcessorTestKit.h"
#include "helpers/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

using namespace nuvra;

namespace
{
struct Pattern
{
    uint32_t words[64];
};
} // namespace

TEST (HandOverStress, EveryCopyComesFromOnePublish)
{
    SeqLockHandOver<Pattern> handOver;
    std::atomic<bool> done { false };
    constexpr uint32_t publishes = 200000;

    std::thread writer ([&]
    {
        Pattern p;

        for (uint32_t k = 1; k <= publishes; ++k)
        {
            std::fill (std::begin (p.words), std::end (p.words), k);
            handOver.publish (p);
        }

        done = true;
    });

    uint32_t copies = 0, last = 0;

    while (! done.load())
    {
        const auto copy = handOver.read();

        for (auto w : copy.words)
            ASSERT_EQ (w, copy.words[0]);

        ASSERT_GE (copy.words[0], last); // never goes back in time
        last = copy.words[0];
        ++copies;
    }

    writer.join();
    EXPECT_EQ (handOver.read().words[63], publishes);
    EXPECT_GT (copies, 0u);
}

TEST (HandOverStress, ProcessorSnapshotReadingAndSpectrumStayWhole)
{
    test::UniqueBlockName block;
    NuvraAudioProcessor processor (block.name);
    processor.prepareToPlay (48000.0, 2048);
    processor.setSelectedGenre ("House");

    std::atomic<bool> done { false };
    constexpr int blocks = 1500;

    // Each block is a constant level, so every field of one publish tells the same level.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 2048);
        juce::MidiBuffer midi;

        for (int k = 0; k < blocks; ++k)
        {
            const float v = 0.05f + 0.9f * (float) (k % 97) / 97.0f;

            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), v, 2048);

            processor.processBlock (buffer, midi);
        }

        done = true;
    });

    // What was checked, per kind of copy: a processor that never publishes must fail here, not
    // pass by skipping every check.
    int snapshotsChecked = 0, readingsChecked = 0, spectraChecked = 0;
    bool stillRunning = true;
    float curve[1024];

    // The last round runs after the audio thread has finished, so every kind is checked at least
    // once even on a machine that schedules the reader late.
    while (stillRunning)
    {
        stillRunning = ! done.load();
        const auto s = processor.getMasterSnapshot();

        if (s.dcOffset > 0.0f)
        {
            ASSERT_NEAR (20.0f * std::log10 (s.dcOffset), s.peakDb, 1e-3f);
            ASSERT_NEAR (s.rmsDb, s.peakDb, 1e-3f);
            ++snapshotsChecked;
        }

        ASSERT_EQ (s.genre, "House");

        const auto r = processor.readChannelSlot (0);

        if (r.active)
        {
            ASSERT_EQ (r.name, "Master Bus");
            ASSERT_NEAR (r.rmsDb, r.peakDb, 1e-3f);
            ASSERT_NEAR (r.crestDb, 0.0f, 1e-3f);
            ++readingsChecked;
        }

        std::fill (std::begin (curve), std::end (curve), 0.0f);
        processor.copyMasterSpectrum (curve);

        if (curve[0] > 0.0f)
        {
            ASSERT_NEAR (curve[1] / curve[0], 0.50037f, 2e-4f); // a windowed constant: the window's own bin ratio
            ++spectraChecked;
        }
    }

    audio.join();
    EXPECT_GT (snapshotsChecked, 0);
    EXPECT_GT (readingsChecked, 0);
    EXPECT_GT (spectraChecked, 0);
}
