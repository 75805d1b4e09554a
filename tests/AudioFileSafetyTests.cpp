// Which files the slots may open, and how much a file's header may make them allocate.
#include "helpers/AudioFileWriters.h"
#include "helpers/ProcessorTestKit.h"

#include "platform/FileKind.h"
#include "processor/AudioFileSafety.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace nuvra;

namespace
{
// Each test gets a fresh temporary folder and a format manager with the basic formats registered,
// so readers for WAV, AIFF, FLAC and Ogg can be made from files written there.
struct AudioFileSafetyTest : ::testing::Test
{
    test::ScopedTempFolder temp;
    juce::AudioFormatManager formats;

    AudioFileSafetyTest() { formats.registerBasicFormats(); }

    // createReaderFor hands back a raw reader that the caller owns, or null when no registered
    // format recognises the file. Wrapping it here frees it at the end of each case, and every
    // test asserts it is not null before using it.
    std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
    {
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
    }
};
} // namespace

TEST_F (AudioFileSafetyTest, RestoredPathsMustBeAbsoluteRegularAudioFiles)
{
    const auto wav = test::writeAudioFile (temp["take.wav"], test::makeSine (1, 100, 440.0, 44100.0));
    const auto upper = test::writeAudioFile (temp["TAKE2.WAV"], test::makeSine (1, 100, 440.0, 44100.0));
    const auto text = temp["notes.txt"];
    text.replaceWithText ("hello");
    const auto fifo = temp["pipe.wav"];
    // A named pipe with a .wav name passes on its name alone, so only a check of the file's kind
    // can reject it.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = temp["folder.wav"];
    // A directory with an audio extension must be refused by its kind, not by its name.
    folder.createDirectory();

    struct Case
    {
        juce::String path;
        bool accepted;
    };

    // Upper-case TAKE2.WAV is expected to pass, so the extension match ignores case. missing.wav
    // and /dev/null.wav pass every name rule but are not existing regular files.
    const Case cases[] {
        { wav.getFullPathName(), true },
        { upper.getFullPathName(), true },
        { {}, false },
        { "take.wav", false },                                    // relative
        { "~/take.wav", false },                                  // home-relative
        { "../" + wav.getFileName(), false },
        { text.getFullPathName(), false },                        // no audio extension
        { temp["missing.wav"].getFullPathName(), false },
        { fifo.getFullPathName(), false },                        // would block on open
        { folder.getFullPathName(), false },
        { "/dev/zero", false },                                   // a device, and no extension
        { "/dev/null.wav", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        // The format manager is passed so that the accepted extensions come from the registered
        // formats.
        EXPECT_EQ (isAcceptableRestoredPath (c.path, formats), c.accepted);
    }

    // The kind check is tested apart from the path rules, so a failure shows which of the two went
    // wrong; /dev/null is a character device.
    EXPECT_TRUE (platform::isRegularFile (wav));
    EXPECT_FALSE (platform::isRegularFile (fifo));
    EXPECT_FALSE (platform::isRegularFile (folder));
    EXPECT_FALSE (platform::isRegularFile (juce::File ("/dev/null")));
    EXPECT_FALSE (isOpenableAudioFile (fifo));
    EXPECT_TRUE (isOpenableAudioFile (wav));
}

TEST_F (AudioFileSafetyTest, DeclaredWavLengthIsCheckedAgainstTheFileSize)
{
    struct Case
    {
        juce::uint32 declaredBytes;
        int actualBytes;
        bool fits;
    };

    // Each case writes a WAV whose header declares declaredBytes of data while actualBytes follow.
    // The zero case is a header with empty data, which still fits.
    const Case cases[] {
        { 2000, 2000, true },
        { 2000, 1000, false },          // truncated file
        { 0xfffffff0u, 56, false },     // a 100-byte file declaring four gigabytes
        { 0, 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.declaredBytes) + " / " + juce::String (c.actualBytes));
        // Every case rewrites the same file name, so each reader sees only the bytes of its own
        // case.
        const auto file = test::writeWavWithDeclaredLength (temp["crafted.wav"], c.declaredBytes, c.actualBytes);
        const auto reader = open (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (declaredLengthFitsFile (*reader, file.getSize()), c.fits);
    }
}

TEST_F (AudioFileSafetyTest, AiffAndCompressedFormatsAreJudgedByTheirKind)
{
    // Two channels of 4410 samples, which is a tenth of a second at 44.1 kHz.
    const auto audio = test::makeSine (2, 4410, 440.0, 44100.0, 0.5f);

    for (const auto* name : { "a.aiff", "a.flac", "a.ogg", "a.wav" })
    {
        SCOPED_TRACE (name);
        const auto file = test::writeAudioFile (temp[name], audio);
        const auto reader = open (file);
        ASSERT_NE (reader, nullptr);
        // With its real size, every format's declared length fits.
        EXPECT_TRUE (declaredLengthFitsFile (*reader, file.getSize()));

        // Claiming a smaller file only fails the uncompressed formats, whose size is their length.
        const bool uncompressed = file.hasFileExtension ("aiff;wav");
        EXPECT_EQ (declaredLengthFitsFile (*reader, 100), ! uncompressed);
    }
}

TEST_F (AudioFileSafetyTest, DecodeLengthHonoursEveryLimit)
{
    // The limits are small so each can be crossed with a short file. Going over the per-channel
    // limit cuts the length, while going over the per-file or all-slots limit refuses the file
    // with 0.
    DecodeLimits limits;
    limits.maxSamplesPerChannel = 1000;
    limits.maxSamplesPerFile = 3000;
    limits.maxSamplesInAllSlots = 5000;

    struct Case
    {
        int channels;
        int length;
        juce::int64 elsewhere;
        juce::int64 expected;
    };

    // elsewhere is what the other slots already hold. With 2 channels of 1000, 3000 elsewhere
    // makes exactly 5000 and passes; 3001 goes one over and gives 0.
    const Case cases[] {
        { 1, 500, 0, 500 },
        { 1, 1001, 0, 1000 },   // cut to the per-channel limit
        { 2, 1000, 0, 1000 },
        { 4, 1000, 0, 0 },      // 4000 samples break the per-file limit
        { 2, 1000, 3000, 1000 },
        { 2, 1000, 3001, 0 },   // no room left among the slots
        { 1, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + "x" + juce::String (c.length) + " +" + juce::String (c.elsewhere));
        const auto file = test::writeAudioFile (temp["len.wav"], test::makeSine (c.channels, c.length, 440.0, 44100.0, 0.1f));
        const auto reader = open (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (samplesToDecode (*reader, limits, c.elsewhere), c.expected);
    }

    // The defaults: a stereo file at the per-channel limit is allowed, a crafted length is cut.
    const auto file = test::writeAudioFile (temp["short.wav"], test::makeSine (2, 10, 440.0, 44100.0, 0.1f));
    auto reader = open (file);
    ASSERT_NE (reader, nullptr);
    // The header fields are overwritten on the reader, so the default limits can be tested without
    // writing huge files.
    reader->lengthInSamples = 345600001;
    // Stereo at 345600000 per channel is 691200000 samples. The default per-file limit still
    // admits this, since the per-file test below shows that limit is twice the per-channel one.
    EXPECT_EQ (samplesToDecode (*reader, DecodeLimits(), 0), 345600000);
    reader->lengthInSamples = -5;
    EXPECT_EQ (samplesToDecode (*reader, DecodeLimits(), 0), 0);
    // 64 channels at the per-channel limit far exceed the per-file limit, so the whole file is
    // refused rather than cut.
    reader->numChannels = 64;
    reader->lengthInSamples = 345600000;
    EXPECT_EQ (samplesToDecode (*reader, DecodeLimits(), 0), 0);
}

TEST (AudioFileSafety, TheLimitOfAllSlotsIsToldAsWholeMinutesOfStereoAudio)
{
    // Samples per channel in one minute at 48 kHz.
    constexpr juce::int64 minute = 60 * 48000;
    const auto limit = DecodeLimits().maxSamplesInAllSlots;
    const auto minutes = wholeMinutesOfStereoAudioWithin (limit, 48000.0);

    // The last whole minute whose load and analysis fit; 2^30 samples are 186 minutes of stereo
    // samples alone, a little less with what the analyses hold.
    EXPECT_LE (samplesHeldAtPeak (2, minutes * minute, 48000.0), limit);
    EXPECT_GT (samplesHeldAtPeak (2, (minutes + 1) * minute, 48000.0), limit);
    EXPECT_GE (minutes, 180);
    EXPECT_LE (minutes, 186);

    EXPECT_EQ (wholeMinutesOfStereoAudioWithin (0, 48000.0), 0);
    // Two minutes' worth of mono samples equals one minute of stereo samples alone. What the
    // analyses hold pushes the peak over that, so no whole minute fits.
    EXPECT_EQ (wholeMinutesOfStereoAudioWithin (2 * minute, 48000.0), 0);
    // A budget of exactly one minute's peak gives exactly one minute.
    EXPECT_EQ (wholeMinutesOfStereoAudioWithin (samplesHeldAtPeak (2, minute, 48000.0), 48000.0), 1);
}

TEST (AudioFileSafety, TheLimitOfOneFileIsToldAsWholeMinutesOfStereoAudio)
{
    // Twice the per-channel limit: two hours of stereo at 48 kHz, whatever the channel count.
    EXPECT_EQ (wholeMinutesOfStereoAudio (DecodeLimits().maxSamplesPerFile, 48000.0), 120);
    // One sample short of a minute of stereo rounds down to zero.
    EXPECT_EQ (wholeMinutesOfStereoAudio (2 * 60 * 48000 - 1, 48000.0), 0);
    EXPECT_EQ (wholeMinutesOfStereoAudio (0, 48000.0), 0);
}
