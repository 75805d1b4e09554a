// Crafted audio files and saved states as a project file or a download could bring them: a tiny
// compressed file that declares hours of audio, float samples that are not numbers, measures far
// outside their range, a state nested thousands of levels deep (also where a count of tags does
// not see it), states the framework's parser cannot read safely, and states far larger than any
// the plug-in writes.
#include "helpers/AudioFileWriters.h"
#include "helpers/CraftedFiles.h"
#include "helpers/LargeStates.h"
#include "helpers/ProcessorTestKit.h"
#include "helpers/ReportTextChecks.h"
#include "helpers/TestEnvironment.h"

#include "processor/IncrementalDecoder.h"
#include "processor/PluginState.h"
#include "processor/StemReferenceSlots.h"
#include "report/TrackAnalysisText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

using namespace nuvra;

namespace
{
constexpr juce::int64 declaredSamples = 345600000;

struct HostileFiles : test::ProcessorFixture
{
    test::ScopedTempFolder temp;
    StemReferenceSlots slots;
};

using HostileState = test::ProcessorFixture;
} // namespace

TEST_F (HostileFiles, CompressedFilesDecodeOnlyTheAudioTheyHold)
{
    // Three seconds of a 440 Hz stereo tone; the header claims 345.6 M samples.
    const auto audio = test::makeSine (2, 3 * 44100, 440.0, 44100.0, 0.5f);

    for (const char* extension : { "flac", "ogg" })
    {
        SCOPED_TRACE (extension);
        const auto file = test::writeAudioFileDeclaring (temp[juce::String ("crafted.") + extension], audio, declaredSamples);
        ASSERT_LT (file.getSize(), 64 * 1024);

        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            ASSERT_NE (reader, nullptr);
            ASSERT_GT (reader->lengthInSamples, declaredSamples - 10000); // the lie reaches the framework's reader
        }

        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE (slots.loadReferenceFile (0, file));
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (5));

        const auto slot = slots.copyAudio (StemReferenceSlots::SlotKind::reference, 0);
        EXPECT_EQ (slot.audio.getNumChannels(), 2);
        EXPECT_NEAR (slot.audio.getNumSamples(), 3 * 44100, 2048);
        EXPECT_EQ (slots.countDecodedSamples(), (juce::int64) 2 * slot.audio.getNumSamples());
        EXPECT_NEAR (slot.audio.getBuffer().getMagnitude (0, 1000, 120000), 0.5f, 0.05f);

        // The analysis sees three seconds of audio, not the claimed two hours.
        const auto analysisStart = std::chrono::steady_clock::now();
        const auto analysis = processor.analyzeBuffer (slot.audio.getBuffer(), slot.sampleRate, 0);
        EXPECT_LT (std::chrono::steady_clock::now() - analysisStart, std::chrono::seconds (10));
        EXPECT_NEAR (analysis.analysisSeconds, 3.0f, 0.1f);
    }
}

TEST_F (HostileFiles, TheRealLengthAlsoCountsAgainstTheLimits)
{
    const auto audio = test::makeSine (1, 30000, 440.0, 44100.0, 0.5f);
    const auto file = test::writeAudioFileDeclaring (temp["long.flac"], audio, declaredSamples);

    // The declared length is cut to the per-channel limit and the real data ends before it.
    DecodeLimits limits;
    limits.maxSamplesPerChannel = 20000;
    StemReferenceSlots limited (limits);
    ASSERT_TRUE (limited.loadStemFile (0, file));
    EXPECT_EQ (limited.copyAudio (StemReferenceSlots::SlotKind::stem, 0).audio.getNumSamples(), 20000);

    // Room for the real audio of all slots: a lying header no longer takes it up.
    limits.maxSamplesPerChannel = 345600000;
    limits.maxSamplesInAllSlots = 100000;
    StemReferenceSlots budget (limits);

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (budget.loadStemFile (i, file)) << i;

    EXPECT_FALSE (budget.loadStemFile (3, file));
    EXPECT_FALSE (budget.copyStem (3).loaded);
}

namespace
{
/** Frames of two channels, each sample a function of its place, up to `frames`; notes where it was
    asked to write them. */
struct CountingSource : FrameSource
{
    explicit CountingSource (juce::int64 totalFrames) : left (totalFrames) {}

    static float valueAt (int channel, juce::int64 frame) { return (float) (frame % 1000) * (channel == 0 ? 1.0e-3f : -1.0e-3f); }

    int readFrames (float* const* channels, int numChannels, int maxFrames) override
    {
        const auto n = (int) std::min<juce::int64> (maxFrames, left);

        for (int c = 0; c < numChannels && n > 0; ++c)
        {
            written.push_back ({ channels[c], n });

            for (int i = 0; i < n; ++i)
                channels[c][i] = valueAt (c, position + i);
        }

        left -= n;
        position += n;
        return n;
    }

    juce::int64 left, position = 0;
    std::vector<std::pair<const float*, int>> written;
};
} // namespace

TEST (IncrementalDecoder, PiecesAreDecodedStraightIntoTheAudioThatIsKept)
{
    // The header claims 300000 frames, the data holds 200000.
    CountingSource source (200000);
    juce::int64 reserved = 0;
    const auto result = decodeIncrementally (source, 2, 300000, 1000000, [&reserved] (juce::int64 samples)
    {
        reserved += samples;
        return true;
    });

    ASSERT_EQ (result.status, IncrementalDecodeResult::decoded);
    ASSERT_EQ (result.audio.getNumChannels(), 2);
    ASSERT_EQ (result.audio.getNumSamples(), 200000);
    EXPECT_EQ (reserved, 400000);
    ASSERT_GT (source.written.size(), 2u) << "decoded in several pieces";

    // Every piece went where the kept audio lies: nothing was decoded elsewhere and copied over.
    for (const auto& [destination, count] : source.written)
    {
        const bool inAChannel = [&, destination = destination, count = count]
        {
            for (int c = 0; c < 2; ++c)
            {
                const auto* channel = result.audio.getReadPointer (c);

                if (destination >= channel && destination + count <= channel + result.audio.getNumSamples())
                    return true;
            }

            return false;
        }();

        EXPECT_TRUE (inAChannel);
    }

    for (const juce::int64 frame : { 0, 65535, 65536, 123457, 199999 })
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (result.audio.getSample (c, (int) frame), CountingSource::valueAt (c, frame)) << c << " " << frame;
}

TEST (IncrementalDecoder, DataPastTheFirstPartIsKeptWholeAndDecodedInPlace)
{
    // Past the 2^24 samples decoded before a claimed length is believed: the first part is moved
    // once into the claim's room, and the pieces after it go straight there.
    constexpr juce::int64 firstPart = juce::int64 (1) << 24;
    const juce::int64 frames = firstPart + 150000;
    CountingSource source (frames);
    const auto result = decodeIncrementally (source, 1, frames + 5000, 2 * frames, [] (juce::int64) { return true; });

    ASSERT_EQ (result.status, IncrementalDecodeResult::decoded);
    ASSERT_EQ (result.audio.getNumSamples(), (int) frames);

    for (const juce::int64 frame : { juce::int64 (0), firstPart - 1, firstPart, firstPart + 1, frames - 1 })
        EXPECT_EQ (result.audio.getSample (0, (int) frame), CountingSource::valueAt (0, frame)) << frame;

    const auto* kept = result.audio.getReadPointer (0);
    int piecesInPlace = 0;

    for (const auto& [destination, count] : source.written)
        piecesInPlace += destination >= kept && destination + count <= kept + frames ? 1 : 0;

    EXPECT_EQ (piecesInPlace, 3) << "150000 frames after the first part, in pieces of 65536";
}

TEST (IncrementalDecoder, DataBeyondWhatMayBeHeldIsRefused)
{
    const auto decode = [] (juce::int64 dataFrames, juce::int64 maxSamples)
    {
        CountingSource source (dataFrames);
        return decodeIncrementally (source, 2, 300000, maxSamples, [] (juce::int64) { return true; });
    };

    // Exactly as much as may be held, then the data ends: kept whole.
    const auto fits = decode (200000, 400000);
    EXPECT_EQ (fits.status, IncrementalDecodeResult::decoded);
    EXPECT_EQ (fits.audio.getNumSamples(), 200000);

    // One frame more: refused as too long, nothing kept.
    const auto over = decode (200001, 400000);
    EXPECT_EQ (over.status, IncrementalDecodeResult::tooLong);
    EXPECT_EQ (over.audio.getNumSamples(), 0);

    // Room for no frame at all.
    EXPECT_EQ (decode (10, 1).status, IncrementalDecodeResult::refused);
}

TEST_F (HostileFiles, NonFiniteSamplesAreDecodedAsSilence)
{
    auto audio = test::makeSine (2, 44100, 440.0, 44100.0, 0.5f);
    audio.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    audio.setSample (1, 2000, std::numeric_limits<float>::infinity());
    audio.setSample (0, 30000, -std::numeric_limits<float>::infinity());
    const auto file = test::writeAudioFile (temp["float.wav"], audio, 44100.0, 32);

    ASSERT_TRUE (slots.loadStemFile (2, file));
    const auto decodedFile = slots.copyAudio (StemReferenceSlots::SlotKind::stem, 2).audio;
    const auto& decoded = decodedFile.getBuffer();
    EXPECT_EQ (decoded.getSample (0, 100), 0.0f);
    EXPECT_EQ (decoded.getSample (1, 2000), 0.0f);
    EXPECT_EQ (decoded.getSample (0, 30000), 0.0f);
    EXPECT_EQ (decoded.getSample (0, 101), audio.getSample (0, 101));

    const auto analysis = processor.analyzeBuffer (decoded, 44100.0, 0);
    const auto text = buildTrackAnalysisText (analysis, "Float Stem", 0.0f, {});
    EXPECT_TRUE (test::findGarbageInText (text).isEmpty()) << text;
    EXPECT_NEAR (analysis.peakDb, -6.0f, 0.5f);
}

TEST_F (HostileFiles, AFileWhoseRateNoAudioFileHasIsRefused)
{
    // Half a second of a tone under headers claiming rates from far below to far above any audio
    // file's; the old analysis threw on three times a rate from 715,827,883 Hz up.
    const auto audio = test::makeSine (2, 22050, 440.0, 44100.0, 0.5f);
    const struct
    {
        juce::uint32 rate;
        bool taken;
    } cases[] { { 1, false }, { 3999, false }, { 4000, true }, { 8000, true }, { 768000, true }, { 768001, false },
                { 715827883, false }, { 1000000000, false }, { 1431655765, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const auto file = test::writeWavClaimingRate (temp["rate " + juce::String (c.rate) + ".wav"], audio, c.rate);

        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            ASSERT_NE (reader, nullptr);
            ASSERT_EQ (reader->sampleRate, (double) c.rate); // the claim reaches the framework's reader
        }

        ASSERT_TRUE (slots.loadReferenceFile (1, test::writeWavClaimingRate (temp["ordinary.wav"], audio, 44100)));
        EXPECT_EQ (slots.loadReferenceFile (1, file), c.taken);

        // A refused file leaves the reference before it in place.
        const auto slot = slots.copyAudio (StemReferenceSlots::SlotKind::reference, 1);
        EXPECT_EQ (slot.sampleRate, c.taken ? (double) c.rate : 44100.0);
    }
}

TEST_F (HostileFiles, AnalysesOfAnyRateKeepTheirSampleCountsInRange)
{
    // The analyses themselves, given rates no file is taken at any more: seconds times the rate is
    // worked out in 64 bits or bounded, never wrapped.
    const auto audio = test::makeSine (2, 48000, 440.0, 48000.0, 0.5f);

    for (const double rate : { 1.0e-3, 1.0, 715827883.0, 1.0e9, 1431655765.0, 3.0e9, 4294967295.0, 1.0e300 })
    {
        SCOPED_TRACE (rate);

        for (const juce::int64 playhead : { (juce::int64) -1, (juce::int64) 0, (juce::int64) 47000 })
        {
            const auto analysis = processor.analyzeBuffer (audio, rate, playhead);
            EXPECT_NEAR (analysis.peakDb, -6.0f, 0.1f);
        }

        EXPECT_NO_THROW (NuvraAudioProcessor::detectKey (audio, rate));
        EXPECT_NO_THROW (NuvraAudioProcessor::detectBpm (audio, rate));
    }
}

TEST_F (HostileFiles, RestoredMeasuresOutsideTheirRangeKeepTheirDefaults)
{
    struct Case
    {
        const char* attribute;
        const char* value;
        std::function<float (const AnalysisSnapshot&)> field;
        float expected;
    };

    const Case cases[] {
        { "stemSpecSlope0", "1e38", [] (const AnalysisSnapshot& a) { return a.spectralSlope; }, 0.0f },
        { "stemSpecSlope0", "1e400", [] (const AnalysisSnapshot& a) { return a.spectralSlope; }, 0.0f },
        { "stemDcOff0", "inf", [] (const AnalysisSnapshot& a) { return a.dcOffset; }, 0.0f },
        { "stemDcOff0", "-0.5", [] (const AnalysisSnapshot& a) { return a.dcOffset; }, 0.0f },
        { "stemPeak0", "-1e38", [] (const AnalysisSnapshot& a) { return a.peakDb; }, -70.0f },
        { "stemRms0", "nan", [] (const AnalysisSnapshot& a) { return a.rmsDb; }, 0.0f }, // not a number reads as 0
        { "stemStereoCorr0", "1.5", [] (const AnalysisSnapshot& a) { return a.correlation; }, 1.0f },
        { "stemStereoW0", "-1", [] (const AnalysisSnapshot& a) { return a.width; }, 0.0f },
        { "stemLrImb0", "30", [] (const AnalysisSnapshot& a) { return a.lrImbalance; }, 0.0f },
        { "stemBSub0", "2", [] (const AnalysisSnapshot& a) { return a.bandShare[0]; }, 0.0f },
        { "stemDbAir0", "3e38", [] (const AnalysisSnapshot& a) { return a.bandDb[6]; }, -70.0f },
        { "stemNoiseFloor0", "-1e30", [] (const AnalysisSnapshot& a) { return a.noiseFloorDb; }, -96.0f },
        { "stemThd0", "1e9", [] (const AnalysisSnapshot& a) { return a.thdPercent; }, 0.0f },
        { "stemOddEven0", "1e38", [] (const AnalysisSnapshot& a) { return a.oddEvenRatio; }, 1.0f },
        { "stemPitchHz0", "1e38", [] (const AnalysisSnapshot& a) { return a.pitchHz; }, 0.0f },
        { "stemSpecFrames0", "-2147483648", [] (const AnalysisSnapshot& a) { return (float) a.spectralFrames; }, 0.0f },
        // Values inside their range are kept.
        { "stemSpecSlope0", "-4.5", [] (const AnalysisSnapshot& a) { return a.spectralSlope; }, -4.5f },
        { "stemDcOff0", "0.02", [] (const AnalysisSnapshot& a) { return a.dcOffset; }, 0.02f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.attribute) + " = " + c.value);
        juce::XmlElement element (PluginState::elementTag);
        element.setAttribute ("stemPath0", "/tmp/x.wav");
        element.setAttribute ("stemLufsST0", -20.0);
        element.setAttribute ("stemAnalyzed0", "1");
        element.setAttribute (c.attribute, c.value);

        const auto restored = PluginState::readElement (element);
        ASSERT_TRUE (restored.has_value());
        const auto& analysis = restored->stems[0].analysis;
        EXPECT_EQ (c.field (analysis), c.expected);
        const auto text = buildTrackAnalysisText (analysis, "Stem", 0.0f, {});
        EXPECT_TRUE (test::findGarbageInText (text).isEmpty()) << text;
    }

    juce::XmlElement element (PluginState::elementTag);
    element.setAttribute ("refPath0", "/tmp/x.wav");
    element.setAttribute ("refBpm0", "inf");
    EXPECT_EQ (PluginState::readElement (element)->references[0].bpm, 0.0f);
}

TEST (HostileStateText, NestingIsJudgedAsTheParserReadsIt)
{
    struct Case
    {
        const char* text;
        int depth;
    };

    const Case cases[] {
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NUVRAState genre=\"Techno\"/>", 1 },
        { "<NUVRAState a=\"&lt;b&gt;\" c='<d>' e=\"/>\"/>", 1 },
        { "<a><b/><c></c></a>", 2 },
        { "<a><b><c><d/></c></b></a>", 4 },
        { "<a><b><c><d></d></c></b></a><e/>", 4 },
        // What the parser skips, and what it reads where a count of tags would not.
        { "<!-- </a></a> --><NUVRAState genre=\"x\"/>", 1 },
        { "<?xml version=\"1.0\"?><?p </a> ?><!-- c --><NUVRAState/>", 1 },
        { "<a><![CDATA[<b><c><d>]]><b/></a>", 2 },
        { "<a <!-- x --> b=\"1\" <?p?> c='>'><b/></a>", 2 },
        { "<a x=\"&amp;&#60;&#x3c;&lt;\"><b><c/></b></a>", 3 },
        { "<a>&<b><c/></b>;</a>", 3 },     // an unknown entity beginning with '<' is read as elements
        { "<a>&#1<!--aaaaaaab<b/>--></a>", 2 },
        { "<a b=c><d><e/></d></a>", 1 },   // an unquoted value ends the element where it is
    };

    for (const auto& c : cases)
        EXPECT_EQ (PluginState::nestingDepthUpTo (c.text, std::strlen (c.text), 100), c.depth) << c.text;

    const auto deep = test::nestedStateText (100000);
    EXPECT_EQ (PluginState::nestingDepthUpTo (deep.toRawUTF8(), deep.getNumBytesAsUTF8(), 8), 9); // stops early

    // Nesting hidden behind any of those constructs is found all the same.
    for (const auto& hidden : test::hiddenNestingTexts (100000))
    {
        SCOPED_TRACE (hidden.hiddenBy);
        const auto& text = hidden.text;
        EXPECT_GT (PluginState::nestingDepthUpTo (text.toRawUTF8(), text.getNumBytesAsUTF8(), PluginState::maxNestingDepth),
                   PluginState::maxNestingDepth);

        const auto state = test::binaryState (text);
        EXPECT_FALSE (PluginState::readBinary (state.getData(), (int) state.getSize()).has_value());
    }
}

TEST_F (HostileState, ADeeplyNestedStateIsRefusedBeforeParsing)
{
    processor.setSelectedGenre ("Techno");

    // Deep enough to overflow the host's stack in a recursive parser.
    const auto state = test::binaryState (test::nestedStateText (100000));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE (PluginState::readBinary (state.getData(), (int) state.getSize()).has_value());
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
    EXPECT_EQ (processor.getSelectedGenre(), "Techno");

    // A state nested a little is still a state when its root is the state element.
    const auto shallow = test::binaryState ("<NUVRAState genre=\"House\"><a><b/></a></NUVRAState>");
    processor.setStateInformation (shallow.getData(), (int) shallow.getSize());
    EXPECT_EQ (processor.getSelectedGenre(), "House");
}

TEST_F (HostileState, StatesTheParserCannotReadSafelyAreRefused)
{
    processor.setSelectedGenre ("Techno");

    // A processing instruction before text inside an element makes the parser loop for ever; a
    // hexadecimal reference cut by the end of the text makes it read past the end; a document type
    // declaration can define entities that expand without bound.
    for (const char* text : { "<NUVRAState genre=\"House\"><?p?>text</NUVRAState>",
                              "<NUVRAState genre=\"House\"> <!-- c --> <?p?> text</NUVRAState>",
                              "<NUVRAState genre=\"House\">&#x",
                              "<NUVRAState genre=\"House\" a=\"&#x12",
                              "<NUVRAState genre=\"House\">&<a>&#x;</NUVRAState>",
                              "<!DOCTYPE NUVRAState><NUVRAState genre=\"House\"/>" })
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (PluginState::nestingDepthUpTo (text, std::strlen (text), 100), std::numeric_limits<int>::max());
        const auto state = test::binaryState (text);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (processor.getSelectedGenre(), "Techno");
    }

    // Processing instructions elsewhere are skipped as before.
    const auto fine = test::binaryState ("<?xml version=\"1.0\"?><NUVRAState genre=\"House\"><?p?><a/> <?q?></NUVRAState>");
    processor.setStateInformation (fine.getData(), (int) fine.getSize());
    EXPECT_EQ (processor.getSelectedGenre(), "House");
}

TEST_F (HostileState, AStateFarLargerThanAnyWeWriteIsRefusedBeforeParsing)
{
    // The largest state a heavily used project makes reads back whole, well within both limits.
    const auto largest = test::largestRealisticState();
    const auto element = PluginState::parseBinary (largest.getData(), (int) largest.getSize());
    ASSERT_NE (element, nullptr);
    std::printf ("[ figures  ] largest realistic state: %.1f MB, %d attributes\n", (double) largest.getSize() / 1.0e6,
                 element->getNumAttributes());
    EXPECT_LT (largest.getSize(), PluginState::maxWrittenBytes);
    EXPECT_LT (PluginState::maxWrittenBytes * 4, PluginState::maxStateBytes);
    EXPECT_LT (element->getNumAttributes() * 4, PluginState::maxStateNodes);

    const auto restored = PluginState::readBinary (largest.getData(), (int) largest.getSize());
    ASSERT_TRUE (restored.has_value());
    EXPECT_EQ (restored->memory.chatHistoryLines.size(), 38 * 101);
    EXPECT_EQ (restored->memory.genre, "Drum & Bass");

    // Far larger ones restore nothing: 100 MB in 10^6 attributes, 20,000 attributes in 400 KB,
    // and a text one byte longer than any state is read with (its bytes are never looked at:
    // most of them are never even touched in memory).
    processor.setSelectedGenre ("Techno");
    std::vector<juce::MemoryBlock> oversized { test::binaryState (test::oversizedStateText (1000000, 100)),
                                               test::binaryState (test::oversizedStateText (20000, 20)) };
    {
        const juce::String start ("<NUVRAState genre=\"House\" a=\"");
        juce::MemoryBlock longest (8 + PluginState::maxStateBytes + 2, true);
        longest.copyFrom (test::binaryState (start).getData(), 0, 8 + start.length());
        const auto length = (juce::uint32) (PluginState::maxStateBytes + 1);
        longest.copyFrom (&length, 4, 4);
        oversized.push_back (std::move (longest));
    }

    for (const auto& state : oversized)
    {
        SCOPED_TRACE (state.getSize());
        EXPECT_FALSE (PluginState::readBinary (state.getData(), (int) state.getSize()).has_value());
        processor.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (processor.getSelectedGenre(), "Techno");
    }
}

TEST_F (HostileState, InvalidUtf8InAStateIsRepaired)
{
    const auto state = test::binaryState ("<NUVRAState genre=\"Caf\xc3\" skillLevel=\"\xff\"/>");
    processor.setStateInformation (state.getData(), (int) state.getSize());
    const auto genre = processor.getSelectedGenre();
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (genre.toRawUTF8(), (int) genre.getNumBytesAsUTF8()));
    EXPECT_EQ (genre, juce::String::fromUTF8 ("Caf\xef\xbf\xbd"));
}
