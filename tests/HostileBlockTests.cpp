// A buggy or hostile peer writing garbage into the shared block: names that are not UTF-8, numbers
// that are not numbers, counters that never settle. Every reading, report and question built from
// such a block stays whole: no crash, every body parses, no "nan", "inf" or absurd magnitude.
#include "report/FullMixRequest.h"
#include "report/Masking.h"
#include "report/MasteringReport.h"
#include "report/StemReport.h"

#include "helpers/FollowUpTestKit.h"
#include "helpers/ReportTextChecks.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace nuvra;

namespace
{
// These are garbage values that a peer could write where a measurement belongs.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// slot(i) gives write access straight into the shared block, so a test can publish a proper slot
// and then corrupt single fields of it.
struct HostileBlock : test::FollowUpFixture
{
    ReaderSlot& slot (int i) { return writer.getView()->readerSlots[i]; }

    /** A live slot whose current name buffer holds exactly these bytes. */
    void publishWithNameBytes (int i, const ReaderMeasures& m, const char* bytes, size_t length)
    {
        // The placeholder publish makes the slot live. The name buffer chosen by the low bit of
        // nameSelector is then replaced.
        publish (i, "x", m);
        auto& s = slot (i);
        auto& name = s.names[s.nameSelector & 1];
        // The buffer is zeroed first, and at most sizeof(name) - 1 bytes are copied, so the last
        // byte always stays 0 and no earlier name is left trailing.
        std::fill (std::begin (name), std::end (name), 0);
        std::memcpy (name, bytes, std::min (length, sizeof (name) - 1));
    }

    /** Every report and question the builders make from the block, each body checked. */
    void runEveryBuilder (const char* context)
    {
        SCOPED_TRACE (context);
        const auto question = juce::String ("how is my mix?");
        // An empty body means that builder refused and sent nothing. Every other body must parse,
        // be valid UTF-8 and carry user content free of garbage.
        const auto checkBody = [this] (const juce::String& body)
        {
            if (body.isEmpty())
                return;

            const auto parsed = test::parseBody (body);
            EXPECT_TRUE (test::isValidUtf8 (body));
            const auto garbage = test::findGarbageInText (userContent (parsed));
            EXPECT_TRUE (garbage.isEmpty()) << garbage;
        };

        // Each of the five channels is captured for 35 ticks before the questions and analyses
        // read the averages.
        for (int channel : { 0, 1, 2, 3, 31 })
            capture (channel, 35);

        for (int channel : { 0, 1, 2, 3, 31 })
        {
            checkBody (questions.buildChannelQuestion (channel, question));
            // analyzeStem sends through the sender, so its bodies are checked together with the
            // others at the end of the round.
            analyzeStem (builder, channel, "Techno");
        }

        checkBody (questions.buildFullMixQuestion (question));
        checkBody (questions.buildMasteringQuestion (question));
        checkBody (questions.buildSpectrumQuestion (question));
        checkBody (questions.buildStemsOverviewQuestion (question));
        checkBody (questions.buildReferenceQuestion ("compare to my reference"));

        for (const char* typed : { "what about the kick?", "is the low end muddy?", "compare with reference 1" })
            if (const auto request = questions.buildQuestionRequest (typed))
                checkBody (request->body);

        const auto perStem = questions.buildPerStemReadings();
        EXPECT_TRUE (test::isValidUtf8 (perStem));
        EXPECT_TRUE (test::findGarbageInText (perStem).isEmpty()) << perStem;

        ChannelMasking masking (block.name);
        const auto maskingReport = masking.buildChannelMaskingReport();
        EXPECT_TRUE (test::isValidUtf8 (maskingReport));
        EXPECT_TRUE (test::findGarbageInText (maskingReport).isEmpty()) << maskingReport;

        // Each analysis leaves the builder busy while its answer is pending, and no answer ever
        // comes here. Clearing the flag lets the next analysis start from idle.
        analyzeFullMix (builder);
        builder.setBusy (false);
        analyzeMastering (builder, "No stems loaded.", "Techno");
        builder.setBusy (false);

        for (const auto& sent : sender.sent)
            checkBody (sent.body);

        for (const auto& message : panel.messages)
            EXPECT_TRUE (test::findGarbageInText (message.text).isEmpty()) << message.text;

        // Both lists are cleared so that the next call checks only what it produces itself.
        sender.sent.clear();
        panel.messages.clear();
    }
};
} // namespace

// In every case below, each invalid byte becomes one copy of the three-byte replacement sequence,
// so a cut sequence of three bytes gives three copies. Valid bytes around it are kept.
TEST_F (HostileBlock, InvalidUtf8NamesAreRepairedWhereverTheyAreRead)
{
    struct Case
    {
        const char* bytes;
        const char* expectedUtf8;
    };

    // A lone lead byte at the end is the name that read past the end of the string.
    const Case cases[] {
        { "Caf\xc3", "Caf\xef\xbf\xbd" },
        { "\xc3", "\xef\xbf\xbd" },
        { "ab\xe2\x82", "ab\xef\xbf\xbd\xef\xbf\xbd" },
        { "\xf0\x9f\x8e", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "\xff\xfe Keys", "\xef\xbf\xbd\xef\xbf\xbd Keys" },
        { "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd" },             // overlong "/"
        { "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" }, // a surrogate
        { "\x80 Bass", "\xef\xbf\xbd Bass" },
        { "Caf\xc3\xa9", "Caf\xc3\xa9" },                         // valid text stays as it is
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expectedUtf8);
        // The same slot is republished for each case. The repaired name must match through
        // readChannelSlot, through getChannelName and in the masking report.
        publishWithNameBytes (1, FollowUpFixture::vocal(), c.bytes, std::strlen (c.bytes));
        const auto expected = juce::String::fromUTF8 (c.expectedUtf8);

        EXPECT_EQ (processor.readChannelSlot (1).name, expected);
        EXPECT_EQ (processor.getChannelName (1), expected);

        ChannelMasking masking (block.name);
        const auto report = masking.buildChannelMaskingReport();
        EXPECT_TRUE (test::isValidUtf8 (report));
    }

    // All 63 bytes of the name used and the last one a lead byte: the bytes after it are the NUL
    // and the next field, which must never be read as part of the name.
    std::string full (62, 'a');
    // Sixty-two letters plus a lead byte fill all 63 name bytes. The repair must stop at the
    // name's end: 62 letters followed by one replacement sequence.
    full += '\xc3';
    publishWithNameBytes (2, FollowUpFixture::vocal(), full.data(), full.size());
    EXPECT_EQ (processor.getChannelName (2), juce::String (std::string (62, 'a')) + juce::String::fromUTF8 ("\xef\xbf\xbd"));
    runEveryBuilder ("lone lead bytes");
}

TEST_F (HostileBlock, GarbageReadingsReadAsNothingMeasured)
{
    struct Field
    {
        const char* name;
        std::function<float& (ReaderSlot&)> slotField;
        std::function<float (const ChannelReading&)> readingField;
        float nothingMeasured;
    };

    // Each entry pairs a slot field with the reading field it becomes and the value that means
    // nothing measured. That value is -70 for levels, 1.0 for correlation and odd/even ratio, and
    // 0 for the rest.
    const Field fields[] {
        { "momentaryLufs", [] (ReaderSlot& s) -> float& { return s.momentaryLufs; }, [] (const ChannelReading& r) { return r.loudnessLufs; }, -70.0f },
        { "peakDb", [] (ReaderSlot& s) -> float& { return s.peakDb; }, [] (const ChannelReading& r) { return r.peakDb; }, -70.0f },
        { "rmsDb", [] (ReaderSlot& s) -> float& { return s.rmsDb; }, [] (const ChannelReading& r) { return r.rmsDb; }, -70.0f },
        { "crestDb", [] (ReaderSlot& s) -> float& { return s.crestDb; }, [] (const ChannelReading& r) { return r.crestDb; }, 0.0f },
        { "bandShares", [] (ReaderSlot& s) -> float& { return s.bandShares[3]; }, [] (const ChannelReading& r) { return r.bandShare[3]; }, 0.0f },
        { "bandLevelsDb", [] (ReaderSlot& s) -> float& { return s.bandLevelsDb[6]; }, [] (const ChannelReading& r) { return r.bandDb[6]; }, -70.0f },
        { "correlation", [] (ReaderSlot& s) -> float& { return s.correlation; }, [] (const ChannelReading& r) { return r.correlation; }, 1.0f },
        { "stereoWidth", [] (ReaderSlot& s) -> float& { return s.stereoWidth; }, [] (const ChannelReading& r) { return r.width; }, 0.0f },
        { "transientIndex", [] (ReaderSlot& s) -> float& { return s.transientIndex; }, [] (const ChannelReading& r) { return r.transientIndex; }, 0.0f },
        { "attackMs", [] (ReaderSlot& s) -> float& { return s.attackMs; }, [] (const ChannelReading& r) { return r.attackMs; }, 0.0f },
        { "decayMs", [] (ReaderSlot& s) -> float& { return s.decayMs; }, [] (const ChannelReading& r) { return r.bodyDecayMs; }, 0.0f },
        { "pitchHz", [] (ReaderSlot& s) -> float& { return s.pitchHz; }, [] (const ChannelReading& r) { return r.fundamentalHz; }, 0.0f },
        { "pitchConfidence", [] (ReaderSlot& s) -> float& { return s.pitchConfidence; }, [] (const ChannelReading& r) { return r.pitchConfidence; }, 0.0f },
        { "dynVariance", [] (ReaderSlot& s) -> float& { return s.dynVariance; }, [] (const ChannelReading& r) { return r.dynVariance; }, 0.0f },
        { "oddEvenRatio", [] (ReaderSlot& s) -> float& { return s.oddEvenRatio; }, [] (const ChannelReading& r) { return r.oddEvenRatio; }, 1.0f },
        { "spectralFlatness", [] (ReaderSlot& s) -> float& { return s.spectralFlatness; }, [] (const ChannelReading& r) { return r.flatness; }, 0.0f },
        { "delayMs", [] (ReaderSlot& s) -> float& { return s.delayMs; }, [] (const ChannelReading& r) { return r.delayEchoMs; }, 0.0f },
        { "delayWet", [] (ReaderSlot& s) -> float& { return s.delayWet; }, [] (const ChannelReading& r) { return r.delayWet; }, 0.0f },
        { "loudnessRange", [] (ReaderSlot& s) -> float& { return s.loudnessRange; }, [] (const ChannelReading& r) { return r.loudnessRange; }, 0.0f },
        { "secondsAnalysed", [] (ReaderSlot& s) -> float& { return s.secondsAnalysed; }, [] (const ChannelReading& r) { return r.secondsAnalysed; }, 0.0f },
        { "resonance1Hz", [] (ReaderSlot& s) -> float& { return s.resonance1Hz; }, [] (const ChannelReading& r) { return r.resonance1Hz; }, 0.0f },
        { "resonance1Db", [] (ReaderSlot& s) -> float& { return s.resonance1Db; }, [] (const ChannelReading& r) { return r.resonance1Db; }, 0.0f },
        { "resonance2Hz", [] (ReaderSlot& s) -> float& { return s.resonance2Hz; }, [] (const ChannelReading& r) { return r.resonance2Hz; }, 0.0f },
        { "resonance2Db", [] (ReaderSlot& s) -> float& { return s.resonance2Db; }, [] (const ChannelReading& r) { return r.resonance2Db; }, 0.0f },
        { "tailFloorDb", [] (ReaderSlot& s) -> float& { return s.tailFloorDb; }, [] (const ChannelReading& r) { return r.tailFloorDb; }, 0.0f },
        { "thdPercent", [] (ReaderSlot& s) -> float& { return s.thdPercent; }, [] (const ChannelReading& r) { return r.thdPercent; }, 0.0f },
    };

    auto measures = FollowUpFixture::vocal();
    measures.tailFloorDb = -50.0f;
    measures.tailFloorValid = true;

    for (const auto& field : fields)
    {
        // A large finite positive thdPercent clamps to 100 rather than reading as nothing
        // measured, so those values are skipped. NaN, both infinities and -FLT_MAX must still read
        // as 0.
        const bool clampedField = std::strcmp (field.name, "thdPercent") == 0; // clamped to 0..100 by design

        for (const float garbage : { notANumber, infinity, -infinity, -FLT_MAX, FLT_MAX, 1.0e30f })
        {
            if (clampedField && garbage > 0.0f && std::isfinite (garbage))
                continue;

            SCOPED_TRACE (juce::String (field.name) + " = " + juce::String (garbage));
            // The slot is republished before each value, so exactly one field is garbage at a
            // time.
            publish (4, "Vox", measures);
            field.slotField (slot (4)) = garbage;

            const auto reading = processor.readChannelSlot (4);
            ASSERT_TRUE (reading.active);
            EXPECT_EQ (field.readingField (reading), field.nothingMeasured);

            // A garbage tail floor must also clear its valid flag, so no report relies on the
            // value.
            if (std::strcmp (field.name, "tailFloorDb") == 0)
                EXPECT_FALSE (reading.tailFloorValid);
        }
    }

    // Values within their field's range come through untouched.
    publish (4, "Vox", measures);
    const auto clean = processor.readChannelSlot (4);
    // These are the vocal measures read back unchanged: -14 LUFS, 440 Hz, and the -50 dB tail
    // floor set above.
    EXPECT_EQ (clean.loudnessLufs, -14.0f);
    EXPECT_EQ (clean.tailFloorDb, -50.0f);
    EXPECT_TRUE (clean.tailFloorValid);
    EXPECT_EQ (clean.fundamentalHz, 440.0f);

    // The most negative update count reads as 0.
    slot (4).updateCount = std::numeric_limits<int32_t>::min();
    EXPECT_EQ (processor.readChannelSlot (4).updateCount, 0);
}

TEST_F (HostileBlock, TimesShorterThanASampleReadAsNotMeasured)
{
    struct Field
    {
        const char* name;
        float& (*slotField) (ReaderSlot&);
        float (*readingField) (const ChannelReading&);
    };

    // The lambdas capture nothing, so they convert to the plain function pointers this struct
    // holds.
    const Field fields[] {
        { "attackMs", [] (ReaderSlot& s) -> float& { return s.attackMs; }, [] (const ChannelReading& r) { return r.attackMs; } },
        { "decayMs", [] (ReaderSlot& s) -> float& { return s.decayMs; }, [] (const ChannelReading& r) { return r.bodyDecayMs; } },
        { "delayMs", [] (ReaderSlot& s) -> float& { return s.delayMs; }, [] (const ChannelReading& r) { return r.delayEchoMs; } },
    };

    for (const auto& field : fields)
    {
        // A denormal, the smallest float and other times far below one sample at any rate.
        for (const float tiny : { 1.4e-45f, FLT_MIN, 1.0e-20f, 0.0009f })
        {
            SCOPED_TRACE (juce::String (field.name) + " = " + juce::String (tiny));
            publish (4, "Vox", FollowUpFixture::vocal());
            field.slotField (slot (4)) = tiny;
            EXPECT_EQ (field.readingField (processor.readChannelSlot (4)), 0.0f);
        }

        // One sample at 384 kHz, as short as a Reader measures, and nothing at all stay as they are.
        for (const float real : { 0.0026f, 0.0f, 12.5f })
        {
            publish (4, "Vox", FollowUpFixture::vocal());
            field.slotField (slot (4)) = real;
            EXPECT_EQ (field.readingField (processor.readChannelSlot (4)), real) << field.name;
        }
    }

    // The reports read such a decay as not measured: no "BodyDecay 1.4013e-45 ms" anywhere.
    for (const float tiny : { 1.4e-45f, FLT_MIN })
    {
        for (int channel : { 0, 1, 2, 3, 31 })
        {
            publish (channel, "Bass", FollowUpFixture::vocal());
            // The decay and delay times of all five channels get the same tiny value before every
            // builder runs.
            slot (channel).decayMs = slot (channel).delayMs = tiny;
        }

        runEveryBuilder ("tiny decay times");
    }
}

// A NaN loudness counts as silence: the stem analysis sends nothing and shows the quiet-section
// message instead.
TEST_F (HostileBlock, NotANumberLoudnessIsRefusedAsSilence)
{
    publish (3, "Lead Vox", FollowUpFixture::vocal());
    slot (3).momentaryLufs = notANumber;
    capture (3, 35);

    analyzeStem (builder, 3, "Techno");

    EXPECT_TRUE (sender.sent.empty());
    ASSERT_FALSE (panel.messages.empty());
    EXPECT_TRUE (panel.messages.back().text.startsWith ("The capture window landed on a quiet section"));
}

TEST_F (HostileBlock, SlotWhoseCounterStaysOddIsNotLive)
{
    publish (6, "Synth", FollowUpFixture::vocal());
    ASSERT_EQ (processor.getChannelStatus (6), 1);

    // A sequence counter left odd looks like a publish still in progress. The slot stops counting
    // as live and its status moves from 1 to 2, yet its name can still be read.
    __atomic_fetch_add (&slot (6).sequence, 1, __ATOMIC_SEQ_CST);

    EXPECT_FALSE (processor.readChannelSlot (6).active);
    EXPECT_FALSE (processor.isChannelLive (6));
    EXPECT_EQ (processor.countLiveChannels(), 0);
    EXPECT_EQ (processor.getChannelStatus (6), 2);
    EXPECT_EQ (processor.getChannelName (6), "Synth");

    // A second increment makes the counter even again, and the slot is live once more.
    __atomic_fetch_add (&slot (6).sequence, 1, __ATOMIC_SEQ_CST);
    EXPECT_TRUE (processor.isChannelLive (6));
    EXPECT_EQ (processor.countLiveChannels(), 1);
}

TEST_F (HostileBlock, FuzzedSlotsNeverBreakAReportOrQuestion)
{
    // Every round checks the readings and the masking report; every 50th also runs every report
    // and question builder, which takes far longer.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int rounds = 200;
#else
    // The seed below is fixed, so a failing round repeats exactly on the next run. Under
    // AddressSanitizer fewer rounds keep the run time reasonable.
    constexpr int rounds = 1000;
#endif

    std::mt19937 random (271828);
    // below(n) returns a value from 0 to n - 1.
    const auto below = [&random] (int n) { return (int) (random() % (uint32_t) n); };

    // The targeted floats are NaN of both signs, both infinities, the largest and smallest
    // magnitudes, a denormal, the two zeros, and values just outside the 32-bit int range.
    const float targetedFloats[] { notANumber, -notANumber, infinity, -infinity, FLT_MAX, -FLT_MAX, 1.0e38f, -1.0e38f, FLT_MIN, -FLT_MIN,
                                   1.0e-45f, 2147483648.0f, -2147483649.0f, 1.0e7f, -1.0e7f, 0.0f, -0.0f };
    const int32_t targetedInts[] { std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), -1, 0, 1, 2, 3 };

    // The float fields of a slot, by offset: everything from momentaryLufs to secondsAnalysed that
    // is not an int, and the resonance and tail floor fields.
    std::vector<size_t> floatOffsets;

    // This walk steps in 4-byte strides from momentaryLufs up to heartbeatMs and skips the four
    // int fields in that range. It therefore relies on those fields being contiguous 4-byte
    // values.
    for (size_t o = offsetof (ReaderSlot, momentaryLufs); o < offsetof (ReaderSlot, heartbeatMs); o += 4)
        if (o != offsetof (ReaderSlot, clipFlag) && o != offsetof (ReaderSlot, activeFlag)
            && o != offsetof (ReaderSlot, updateCount) && o != offsetof (ReaderSlot, sampleRate))
            floatOffsets.push_back (o);

    for (size_t o = offsetof (ReaderSlot, resonance1Hz); o < offsetof (ReaderSlot, tailFloorValid); o += 4)
        floatOffsets.push_back (o);

    // nameSelector is among these, so which of the two name buffers counts as current also varies
    // from round to round.
    const size_t intOffsets[] { offsetof (ReaderSlot, clipFlag), offsetof (ReaderSlot, updateCount),
                                offsetof (ReaderSlot, sampleRate), offsetof (ReaderSlot, tailFloorValid),
                                offsetof (ReaderSlot, nameSelector) };

    // The four ways of spoiling a name are random unterminated bytes, a name ending in a lone lead
    // byte, a buffer full of lead bytes, and a terminated run of quote characters that every JSON
    // body must escape.
    const auto garbleName = [&] (char (&name)[readerNameBytes])
    {
        switch (below (4))
        {
            case 0: for (auto& c : name) c = (char) below (256); break;                   // unterminated random bytes
            case 1: std::memcpy (name, "Kick\xc3", 6); break;                            // lone lead byte
            case 2: std::fill (std::begin (name), std::end (name), '\xe2'); break;       // unterminated lead bytes
            default: std::fill (std::begin (name), std::end (name), '"'); name[63] = 0; break;
        }
    };

    for (int round = 0; round < rounds; ++round)
    {
        for (int i : { 0, 1, 2, 3, 31 })
        {
            publish (i, round % 2 == 0 ? "Kick" : "Sub Bass", FollowUpFixture::vocal());
            auto& s = slot (i);
            auto* bytes = reinterpret_cast<unsigned char*> (&s);

            // One time in three, random bytes cover every field the reading side copies. Otherwise
            // each float is swapped for a targeted value half the time, each int a third of the
            // time, and both names are spoiled.
            if (below (3) == 0)
            {
                // Random bytes over every field the reading side copies.
                for (size_t o = offsetof (ReaderSlot, channelName); o < offsetof (ReaderSlot, heartbeatMs); ++o)
                    bytes[o] = (unsigned char) below (256);

                for (size_t o = offsetof (ReaderSlot, names); o < offsetof (ReaderSlot, reserved); ++o)
                    bytes[o] = (unsigned char) below (256);
            }
            else
            {
                for (const auto o : floatOffsets)
                    if (below (2) == 0)
                    {
                        const float value = targetedFloats[below ((int) std::size (targetedFloats))];
                        std::memcpy (bytes + o, &value, sizeof (value));
                    }

                for (const auto o : intOffsets)
                    if (below (3) == 0)
                    {
                        const int32_t value = targetedInts[below ((int) std::size (targetedInts))];
                        std::memcpy (bytes + o, &value, sizeof (value));
                    }

                garbleName (s.names[0]);
                garbleName (s.names[1]);
            }

            // The slot stays live so that every builder reads it: active, fresh, even counter.
            s.activeFlag = 1;
            s.heartbeatMs = heartbeat;
        }

        SCOPED_TRACE ("round " + std::to_string (round));

        // Every slot is checked, not only the five garbled ones: names must be valid UTF-8 and
        // every measurement and band value must be finite.
        for (int i = 0; i < numReaderSlots; ++i)
        {
            const auto reading = processor.readChannelSlot (i);
            EXPECT_TRUE (test::isValidUtf8 (reading.name));

            for (const float value : { reading.loudnessLufs, reading.peakDb, reading.rmsDb, reading.crestDb, reading.width,
                                       reading.correlation, reading.transientIndex, reading.attackMs, reading.bodyDecayMs,
                                       reading.fundamentalHz, reading.pitchConfidence, reading.dynVariance, reading.thdPercent,
                                       reading.oddEvenRatio, reading.flatness, reading.delayEchoMs, reading.delayWet,
                                       reading.tailFloorDb, reading.loudnessRange, reading.secondsAnalysed, reading.resonance1Hz,
                                       reading.resonance1Db, reading.resonance2Hz, reading.resonance2Db })
                EXPECT_TRUE (std::isfinite (value));

            for (int b = 0; b < numBands; ++b)
                EXPECT_TRUE (std::isfinite (reading.bandShare[b]) && std::isfinite (reading.bandDb[b]));
        }

        ChannelMasking masking (block.name);
        const auto maskingReport = masking.buildChannelMaskingReport();
        EXPECT_TRUE (test::isValidUtf8 (maskingReport));
        EXPECT_TRUE (test::findGarbageInText (maskingReport).isEmpty()) << maskingReport;

        // The full set of builders runs on rounds 0, 50, 100 and so on, which is 20 times out of
        // 1000 rounds.
        if (round % 50 == 0)
            runEveryBuilder (("round " + std::to_string (round)).c_str());
    }
}
