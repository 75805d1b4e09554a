// The main plug-in's processor as the host sees it: identity, transport, passthrough, capture ring.
#include "helpers/AllocationCounter.h"
#include "helpers/SlotsTestKit.h"
#include "helpers/ProcessorTestKit.h"
#include "helpers/TestEnvironment.h"

#include "editor/NuvraPluginEditor.h"

#include <gtest/gtest.h>

#include <limits>

using namespace nuvra;

namespace
{
struct ProcessorShell : ::testing::Test
{
    test::UniqueBlockName block;
    NuvraAudioProcessor processor { block.name };
    test::ScriptedPlayHead head;
    juce::MidiBuffer midi;

    void prepare (double rate = 48000.0, int blockSize = 512)
    {
        processor.prepareToPlay (rate, blockSize);
    }

    void run (juce::AudioBuffer<float> audio)
    {
        processor.processBlock (audio, midi);
    }
};
} // namespace

TEST_F (ProcessorShell, Identity)
{
    EXPECT_EQ (processor.getName(), "NUVRA");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    for (int i = -1; i < 3; ++i)
        EXPECT_TRUE (processor.getProgramName (i).isEmpty());

    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE (processor.getParameters().isEmpty());
    EXPECT_EQ (processor.getSelectedGenre(), "Unknown");
    EXPECT_EQ (processor.getSkillLevel(), "Beginner");
}

TEST_F (ProcessorShell, SlotsAreNamedAndNumbered)
{
    const auto& slots = processor.getSlots();

    for (int i = 0; i < 32; ++i)
    {
        const auto stem = slots.copyStem (i);
        EXPECT_EQ (stem.name, "Stem " + juce::String (i + 1));
        EXPECT_EQ (stem.sampleRate, 44100.0);
        EXPECT_FALSE (stem.loaded);
        EXPECT_FALSE (stem.analysed);
    }

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (slots.copyReference (i).number, i + 1);

    // The basic formats decode: WAV and FLAC among them.
    test::ScopedTempFolder files;
    const auto sine = test::makeSine (2, 4410, 440.0, 44100.0, 0.5f);
    EXPECT_TRUE (processor.getSlots().loadStemFile (0, test::writeAudioFile (files["stem.wav"], sine)));
    EXPECT_TRUE (processor.getSlots().loadReferenceFile (0, test::writeAudioFile (files["ref.flac"], sine)));
}

// Each case builds its own processor and play head, so the reset count starts at zero and the
// transport starts out stopped in every case.
TEST_F (ProcessorShell, TransportStartResetsMetersOnlyNearTheStart)
{
    struct Case
    {
        const char* what;
        bool hasTime;
        double startSeconds;
        int expectedResets;
    };

    // A start resets the meters only when its time lies under 2 s at 48 kHz, that is under 96000
    // samples: 1.9 s is 91200 and resets, exactly 2 s is 96000 and does not, and 2 s minus one
    // sample rounds to 95999 and resets. A start that reports no time also resets.
    const Case cases[] {
        { "start at 1.9 s", true, 1.9, 1 },
        { "start at 2.5 s", true, 2.5, 0 },
        { "start just before 2 s", true, 2.0 - 1.0 / 48000.0, 1 },
        { "start at exactly 2 s", true, 2.0, 0 },
        { "start without a time", false, 0.0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NuvraAudioProcessor p (block.name);
        p.prepareToPlay (48000.0, 512);
        test::ScriptedPlayHead h;
        p.setPlayHead (&h);
        juce::MidiBuffer m;

        // A stopped block at amplitude 0.5 (about -6 dB) leaves peak and true-peak readings that a
        // reset would clear, so a skipped reset is visible afterwards.
        auto loud = test::makeSine (2, 512, 1000.0, 48000.0, 0.5f);
        h.playing = false;
        p.processBlock (loud, m);
        ASSERT_GT (p.getMasterPeakDb(), -10.0f);

        h.playing = true;
        h.hasTime = c.hasTime;
        // llround keeps the boundary cases exact: 1.9 * 48000 is 91200, and (2 - 1/48000) * 48000
        // comes to 95999.
        h.timeInSamples = (juce::int64) std::llround (c.startSeconds * 48000.0);

        // The reset runs before the block is measured: a silent first block then reads -70.
        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        p.processBlock (silence, m);
        EXPECT_EQ (p.getMeterResetCount(), c.expectedResets);
        EXPECT_TRUE (p.isTransportPlaying());

        // After a reset the hold reads the silent block only, so it is 0. Without a reset it still
        // holds the earlier sine near 0.5, so it stays above 0.4.
        if (c.expectedResets == 1)
            EXPECT_EQ (p.getTruePeakHold(), 0.0f);
        else
            EXPECT_GT (p.getTruePeakHold(), 0.4f);

        // Playing on: no further reset, even near the start.
        h.timeInSamples = 0;
        // The reset follows the start of the transport, not its position, so moving to 0 while
        // still playing adds nothing.
        p.processBlock (silence, m);
        EXPECT_EQ (p.getMeterResetCount(), c.expectedResets);

        // Stop and start again: one more reset when the start qualifies.
        h.playing = false;
        p.processBlock (silence, m);
        EXPECT_FALSE (p.isTransportPlaying());
        h.playing = true;
        h.timeInSamples = (juce::int64) std::llround (c.startSeconds * 48000.0);
        p.processBlock (silence, m);
        // A stop and a second qualifying start double the count, for example 1 becomes 2. Cases
        // that never reset stay at 0.
        EXPECT_EQ (p.getMeterResetCount(), 2 * c.expectedResets);
        // h is destroyed before p at the end of each iteration, so the play head is detached first
        // and p never keeps a pointer to a dead object.
        p.setPlayHead (nullptr);
    }
}

TEST_F (ProcessorShell, PlayHeadPositionIsPublished)
{
    prepare();
    processor.setPlayHead (&head);
    // With a time present, the play head's sample count is published unchanged.
    head.timeInSamples = 123456;
    run (test::makeSine (2, 512, 100.0, 48000.0, 0.1f));
    EXPECT_EQ (processor.getPlayheadSamples(), 123456);

    head.hasTime = false;
    run (test::makeSine (2, 512, 100.0, 48000.0, 0.1f));
    // Once the play head reports no time, the published position falls back to 0 rather than
    // keeping 123456.
    EXPECT_EQ (processor.getPlayheadSamples(), 0);
    processor.setPlayHead (nullptr);
}

TEST_F (ProcessorShell, NoPlayHeadOrNoPositionReadsAsNotPlaying)
{
    prepare();
    processor.setPlayHead (&head);
    head.timeInSamples = 777;
    run (test::makeSine (2, 512, 100.0, 48000.0, 0.1f));

    // With no play head, the last published position (777) is kept, the transport reads as
    // stopped, and no reset happens.
    processor.setPlayHead (nullptr);

    for (int i = 0; i < 3; ++i)
        run (test::makeSine (2, 512, 100.0, 48000.0, 0.1f));

    EXPECT_FALSE (processor.isTransportPlaying());
    EXPECT_EQ (processor.getPlayheadSamples(), 777);
    EXPECT_EQ (processor.getMeterResetCount(), 0);

    // A play head that gives no position counts as not playing, even though its playing flag is
    // set.
    head.hasPosition = false;
    head.playing = true;
    processor.setPlayHead (&head);
    run (test::makeSine (2, 512, 100.0, 48000.0, 0.1f));
    EXPECT_FALSE (processor.isTransportPlaying());
    EXPECT_EQ (processor.getMeterResetCount(), 0);
    processor.setPlayHead (nullptr);
}

TEST_F (ProcessorShell, StandaloneCountsRunningAudioAsPlaying)
{
    // The stand-alone wrapper's play head gives a sample count but never "playing".
    prepare();
    // In this mode the first running block counts as a transport start and resets, even though the
    // sample count reads 10 s, well past the 2 s limit of a host start. The second block adds
    // nothing.
    processor.setRunningAudioCountsAsPlaying (true);
    processor.setPlayHead (&head);
    head.playing = false;
    head.timeInSamples = 10 * 48000;

    run (test::makeSine (2, 512, 100.0, 48000.0, 0.1f));
    EXPECT_TRUE (processor.isTransportPlaying());
    EXPECT_EQ (processor.getMeterResetCount(), 1);

    run (test::makeSine (2, 512, 100.0, 48000.0, 0.1f));
    EXPECT_EQ (processor.getMeterResetCount(), 1);

    // The device stops: the framework releases the processor.
    processor.releaseResources();
    // releaseResources alone clears the playing state; no further block is needed.
    EXPECT_FALSE (processor.isTransportPlaying());
    processor.setPlayHead (nullptr);
}

TEST_F (ProcessorShell, PassthroughIsBitIdentical)
{
    struct Case
    {
        const char* what;
        int channels;
        int blockSize;
    };

    // The cases cover mono through the stereo layout, odd block sizes, single-sample blocks, and
    // sizes above 4096. The last partial block varies too, for example 20000 % 333 leaves 20.
    const Case cases[] { { "stereo 512", 2, 512 }, { "mono into stereo 512", 1, 512 }, { "stereo odd 333", 2, 333 },
                         { "stereo 1", 2, 1 }, { "mono odd 4097", 1, 4097 }, { "stereo 4096", 2, 4096 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NuvraAudioProcessor p (block.name);
        p.prepareToPlay (44100.0, c.blockSize);

        auto audio = test::makeNoise (c.channels, 20000, 0.9f, c.blockSize);
        // Sample 5 lies above full scale and sample 6 is a denormal. Both must come out bit for
        // bit, so no clipping or flushing may touch the signal path.
        audio.setSample (0, 5, 1.5f); // over full scale passes too
        audio.setSample (0, 6, 1.0e-39f); // denormal input is not flushed in the output
        // The copy is taken before processing, because processInBlocks changes audio in place.
        juce::AudioBuffer<float> original (audio);

        test::processInBlocks (p, audio, c.blockSize);

        // memcmp compares raw bits, so it also catches a sign flip on zero or a flushed denormal
        // that a float comparison could miss.
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (std::memcmp (audio.getReadPointer (ch), original.getReadPointer (ch), sizeof (float) * 20000), 0);
    }
}

TEST_F (ProcessorShell, CaptureRingHoldsTheLastThirtySeconds)
{
    // The ring holds 30 s of samples: 30 * 1000 Hz gives 30000.
    prepare (1000.0); // a small ring: 30000 samples
    const auto& ring = processor.getCaptureRing();
    EXPECT_EQ (ring.getLength(), 30000);
    EXPECT_EQ (ring.getFilled(), 0);

    // Mono input fills both ring channels.
    juce::AudioBuffer<float> mono (1, 700);

    // Each sample holds its own index over 1000, so every ring position can be traced back to its
    // source.
    for (int i = 0; i < 700; ++i)
        mono.setSample (0, i, (float) i / 1000.0f);

    run (mono);
    EXPECT_EQ (ring.getFilled(), 700);
    EXPECT_EQ (ring.getWritePosition(), 700);

    // Both ring channels must carry the single mono channel.
    for (int i : { 0, 1, 699 })
    {
        EXPECT_EQ (ring.getSample (0, i), (float) i / 1000.0f);
        EXPECT_EQ (ring.getSample (1, i), (float) i / 1000.0f);
    }

    // Wrap-around: the fill saturates and the copy comes out oldest first.
    for (int b = 0; b < 50; ++b)
    {
        juce::AudioBuffer<float> stereo (2, 700);

        for (int i = 0; i < 700; ++i)
        {
            // Each stereo block continues one running count, channel 0 positive and channel 1
            // negative. The oldest and newest kept samples can therefore be worked out from their
            // indices.
            stereo.setSample (0, i, (float) (b * 700 + i));
            stereo.setSample (1, i, -(float) (b * 700 + i));
        }

        run (stereo);
    }

    EXPECT_EQ (ring.getFilled(), 30000);
    // 700 mono samples plus 50 * 700 stereo samples make 35700 writes, and 35700 % 30000 gives
    // write position 5700.
    EXPECT_EQ (ring.getWritePosition(), (700 + 50 * 700) % 30000);

    juce::AudioBuffer<float> copy;
    ring.copyRecent (copy);
    ASSERT_EQ (copy.getNumSamples(), 30000);
    // The stereo count ran from 0 to 34999. The last 30000 of those samples fill the ring, so the
    // oldest one is 35000 - 30000 = 5000.
    EXPECT_EQ (copy.getSample (0, 0), (float) (50 * 700 - 30000));
    EXPECT_EQ (copy.getSample (0, 29999), (float) (50 * 700 - 1));
    EXPECT_EQ (copy.getSample (1, 29999), -(float) (50 * 700 - 1));

    // A block without channels advances position and fill only.
    juce::AudioBuffer<float> none (0, 10);
    const int before = ring.getWritePosition();
    run (none);
    // The zero-channel block writes no samples but still advances by its 10 samples, wrapping
    // modulo the length.
    EXPECT_EQ (ring.getWritePosition(), (before + 10) % 30000);
}

TEST_F (ProcessorShell, CaptureRingIsReusedAtTheSameRateAndReallocatedOnAChange)
{
    prepare (48000.0);
    const auto& ring = processor.getCaptureRing();
    // The first prepare allocates 48000 * 30 = 1,440,000 samples.
    EXPECT_TRUE (ring.wasReallocated());
    EXPECT_EQ (ring.getLength(), 48000 * 30);

    run (test::makeSine (2, 512, 440.0, 48000.0, 0.5f));
    EXPECT_EQ (ring.getFilled(), 512);

    // Preparing again at the same rate keeps the buffer but empties it: fill, position and
    // contents all go back to zero.
    prepare (48000.0);
    EXPECT_FALSE (ring.wasReallocated());
    EXPECT_EQ (ring.getFilled(), 0);
    EXPECT_EQ (ring.getWritePosition(), 0);
    EXPECT_EQ (ring.getSample (0, 100), 0.0f); // cleared

    // A new rate reallocates the buffer at 44100 * 30 = 1,323,000 samples.
    prepare (44100.0);
    EXPECT_TRUE (ring.wasReallocated());
    EXPECT_EQ (ring.getLength(), 44100 * 30);
}

TEST_F (ProcessorShell, ResetMetersRestoresTheDefaults)
{
    prepare();
    processor.setPlayHead (&head);
    head.timeInSamples = 10 * 48000;

    // 200 blocks of 512 samples give about 2.1 s of loud noise, enough for integrated loudness and
    // both histories to fill.
    for (int i = 0; i < 200; ++i)
        run (test::makeNoise (2, 512, 0.8f, i));

    ASSERT_GT (processor.getMasterIntegratedLufs(), -30.0f);
    ASSERT_GT (processor.getMasterMeters().getLoudnessHistoryCount(), 0);
    ASSERT_TRUE (processor.readChannelSlot (0).active);
    // A loudness range is set by hand so that the reset's return to -1 can be seen.
    processor.masterLoudnessRange = 5.0f;
    // The spectrum is copied before the reset, to show afterwards that the reset leaves the
    // display curve alone.
    float spectrumBefore[1024];
    processor.copyMasterSpectrum (spectrumBefore);

    // A start at 0 s resets before this silent block is measured.
    head.playing = true;
    head.timeInSamples = 0;
    juce::AudioBuffer<float> silence (2, 16);
    silence.clear();
    run (silence);
    ASSERT_EQ (processor.getMeterResetCount(), 1);

    EXPECT_EQ (processor.getMasterMomentaryLufs(), -70.0f);
    EXPECT_EQ (processor.getMasterIntegratedLufs(), -70.0f);
    EXPECT_EQ (processor.getMasterPeakDb(), -70.0f);
    EXPECT_EQ (processor.getTruePeakHold(), 0.0f);
    EXPECT_EQ (processor.masterLoudnessRange.load(), -1.0f);
    EXPECT_EQ (processor.fullMixLoudnessRange.load(), -1.0f);
    EXPECT_EQ (processor.loudnessSpread.load(), -1.0f);
    EXPECT_EQ (processor.getMasterMeters().getLoudnessHistoryCount(), 0);
    EXPECT_EQ (processor.getMasterMeters().getLevelHistoryCount(), 0);
    // The reset empties the ring before the block is written, so only the 16 silent samples are
    // counted.
    EXPECT_EQ (processor.getCaptureRing().getFilled(), 16);
    EXPECT_FALSE (processor.getBandAnalyser().areSmoothedBandsReady());
    EXPECT_FALSE (processor.readChannelSlot (0).active); // the Master Bus reading is back to default

    // The silent block's snapshot: every meter at its floor.
    const auto s = processor.getMasterSnapshot();
    EXPECT_EQ (s.rmsDb, -70.0f);
    EXPECT_EQ (s.truePeakDb, -70.0f);
    EXPECT_EQ (s.lufsShortTermMax, -70.0f);
    EXPECT_EQ (s.lufsShortTermMin, -70.0f);
    EXPECT_EQ (s.bandShare[3], 0.0f);

    // The display spectrum keeps showing its last curve.
    float spectrumAfter[1024];
    processor.copyMasterSpectrum (spectrumAfter);
    EXPECT_EQ (std::memcmp (spectrumBefore, spectrumAfter, sizeof (spectrumAfter)), 0);
    processor.setPlayHead (nullptr);
}

TEST_F (ProcessorShell, ResetAfterAFullRingShowsAnEmptyRing)
{
    // At 1000 Hz the ring holds 30000 samples, and 31000 samples in blocks of 500 overfill it. The
    // head sits at 100 s, so none of these blocks counts as a start near the beginning.
    prepare (1000.0);
    processor.setPlayHead (&head);
    head.timeInSamples = 100000;

    auto loud = test::makeNoise (2, 31000, 0.5f);
    test::processInBlocks (processor, loud, 500);
    ASSERT_EQ (processor.getCaptureRing().getFilled(), 30000);

    head.playing = true;
    head.timeInSamples = 0;
    juce::AudioBuffer<float> tail (2, 5);

    for (int i = 0; i < 5; ++i)
        tail.setSample (0, i, 0.25f), tail.setSample (1, i, -0.25f);

    run (tail);

    // Only what came after the reset is visible; the old samples are gone from every view.
    juce::AudioBuffer<float> copy;
    processor.getCaptureRing().copyRecent (copy);
    // The copy holds only the 5 samples written after the reset, not 30000 with old noise in front
    // of them.
    ASSERT_EQ (copy.getNumSamples(), 5);

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (copy.getSample (0, i), 0.25f);

    processor.setPlayHead (nullptr);
}

TEST_F (ProcessorShell, SnapshotRightAfterConstructionIsTheDefault)
{
    const auto s = processor.getMasterSnapshot();
    EXPECT_EQ (s.lufsIntegrated, -70.0f);
    EXPECT_EQ (s.peakDb, -70.0f);
    // Before any block is processed, correlation reads 1 and the noise floor reads -96, not the
    // -70 floor of the loudness values.
    EXPECT_EQ (s.correlation, 1.0f);
    EXPECT_EQ (s.noiseFloorDb, -96.0f);
    EXPECT_EQ (s.genre, "Unknown");
    EXPECT_EQ (s.skillLevel, "Beginner");

    processor.setSelectedGenre ("Techno");
    processor.setSkillLevel ("Expert");
    EXPECT_EQ (processor.getMasterSnapshot().genre, "Techno");
    EXPECT_EQ (processor.getMasterSnapshot().skillLevel, "Expert");
}

TEST_F (ProcessorShell, ProcessBlockNeverAllocates)
{
    // The counter cannot run in these builds, so the test is skipped rather than passed on a count
    // of zero.
    if (! test::allocationCountingAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    prepare (48000.0, 512);
    processor.setPlayHead (&head);
    // A capture is under way: its own peak, sums and band spectra are gathered inside the count too.
    processor.beginMasterCapture();
    auto audio = test::makeNoise (2, 48000, 0.5f);
    juce::AudioBuffer<float> block (2, 512);
    // The mono block of 480 samples differs from the prepared size of 512, so changes of channel
    // count and block size are counted too.
    juce::AudioBuffer<float> monoBlock (1, 480);

    size_t allocations = 0;
    {
        test::ScopedAllocationCounter counter;

        for (int b = 0; b < 90; ++b)
        {
            // Transport starts and stops on the way, so resetMeters runs inside the count too.
            head.playing = (b / 10) % 2 == 1;
            head.timeInSamples = b * 512;

            // The last stereo read ends at 89 * 512 + 512 = 46080 samples, inside the 48000-sample
            // source.
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, audio, c, b * 512, 512);

            // Samples that are no audio are measured from a copy: one made without allocating.
            if (b % 11 == 5)
                block.setSample (b % 2, 100, std::numeric_limits<float>::quiet_NaN());

            processor.processBlock (block, midi);

            // Every seventh block, b = 0, 7, ..., 84, also sends a mono block. The last one reads
            // up to 84 * 480 + 480 = 40800 samples.
            if (b % 7 == 0)
            {
                monoBlock.copyFrom (0, 0, audio, 0, b * 480, 480);
                processor.processBlock (monoBlock, midi);
            }
        }

        // The count is read while the counter is still in scope.
        allocations = counter.getCount();
    }

    EXPECT_GE (processor.getMeterResetCount(), 4);
    EXPECT_GT (processor.readCaptureTotals().frames, 10);
    EXPECT_EQ (allocations, 0u);
    processor.setPlayHead (nullptr);
}

TEST_F (ProcessorShell, EditorWritesItsGenreBackOnlyWhenTheProjectHasNone)
{
    struct Case
    {
        const char* projectGenre;
        const char* expectedAfter;
    };

    // An empty project genre and "Unknown" both take the editor's genre, "Tech House". A real
    // genre stays and is pushed into the editor.
    const Case cases[] { { "", "Tech House" }, { "Unknown", "Tech House" }, { "Drum & Bass", "Drum & Bass" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.projectGenre);
        processor.setSelectedGenre (c.projectGenre);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        // The type is checked here so that the static_cast further down is sound.
        ASSERT_NE (dynamic_cast<NuvraPluginEditor*> (editor.get()), nullptr);
        EXPECT_EQ (processor.getSelectedGenre(), c.expectedAfter);
        EXPECT_EQ (static_cast<NuvraPluginEditor&> (*editor).selectedGenre, c.expectedAfter);
        // The editor is destroyed before the next case creates a new one from the same processor.
        editor.reset();
    }
}
