#include "processor/AudioFileSafety.h"

#include "platform/FileKind.h"
#include "processor/FilePathText.h"
#include "processor/KeyTempoDetection.h"
#include "processor/OfflineAnalysis.h"

#include <cmath>

namespace nuvra
{
bool isOpenableAudioFile (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.existsAsFile() && platform::isRegularFile (file);
}

bool hasRegisteredAudioExtension (const juce::File& file, const juce::AudioFormatManager& formats)
{
    // Matched from the end of the path, as the formats themselves match it: the framework's own
    // extension of a name that is not UTF-8 is cut wherever a broken sequence lies before the dot.
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        for (const auto& extension : formats.getKnownFormat (i)->getFileExtensions())
            if (extension.length() >= 2 && file.hasFileExtension (extension))
                return true;

    return false;
}

bool isAcceptableRestoredPath (const juce::String& path, const juce::AudioFormatManager& formats)
{
    // Only an absolute path of the bytes the text names (see FilePathText::fileOf): "~" and
    // relative paths, which the framework would resolve against a home or working folder nobody
    // chose, name no file.
    const auto file = FilePathText::fileOf (path);
    return file != juce::File() && hasRegisteredAudioExtension (file, formats) && isOpenableAudioFile (file);
}

bool hasFileSampleRate (const juce::AudioFormatReader& reader) noexcept
{
    return reader.sampleRate >= fileSampleRates::lowest && reader.sampleRate <= fileSampleRates::highest;
}

bool hasCheckableLength (const juce::AudioFormatReader& reader)
{
    const auto format = reader.getFormatName();
    return format == "WAV file" || format == "AIFF file";
}

bool declaredLengthFitsFile (const juce::AudioFormatReader& reader, juce::int64 fileSizeBytes)
{
    if (! hasCheckableLength (reader))
        return true;

    if (reader.lengthInSamples <= 0 || reader.numChannels == 0)
        return true;

    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) std::max (1u, reader.bitsPerSample / 8u);

    // Division instead of a product: a crafted 64-bit length must not overflow the comparison.
    return reader.lengthInSamples <= fileSizeBytes / bytesPerFrame;
}

juce::int64 samplesToDecodeAtMost (const juce::AudioFormatReader& reader, const DecodeLimits& limits)
{
    return reader.numChannels == 0 ? 0 : juce::jlimit ((juce::int64) 0, limits.maxSamplesPerChannel, reader.lengthInSamples);
}

juce::int64 samplesHeldAtPeak (int channels, juce::int64 frames, double sampleRate) noexcept
{
    if (channels <= 0 || frames <= 0)
        return 0;

    return (juce::int64) channels * frames + OfflineAnalysis::workingSamples (frames, sampleRate)
         + KeyTempoDetection::workingSamples (frames, sampleRate);
}

juce::int64 wholeMinutesOfStereoAudioWithin (juce::int64 maxSamplesHeld, double sampleRate) noexcept
{
    const auto framesPerMinute = (juce::int64) std::llround (60.0 * sampleRate);

    if (framesPerMinute <= 0 || maxSamplesHeld <= 0)
        return 0;

    // What a file holds grows with its length: the last length that fits, between one that does
    // (none) and one whose samples alone do not.
    juce::int64 fits = 0, over = maxSamplesHeld / (2 * framesPerMinute) + 1;

    while (over - fits > 1)
    {
        const auto minutes = fits + (over - fits) / 2;
        (samplesHeldAtPeak (2, minutes * framesPerMinute, sampleRate) <= maxSamplesHeld ? fits : over) = minutes;
    }

    return fits;
}

juce::int64 wholeMinutesOfStereoAudio (juce::int64 samples, double sampleRate) noexcept
{
    const auto framesPerMinute = (juce::int64) std::llround (60.0 * sampleRate);
    return framesPerMinute > 0 && samples > 0 ? samples / (2 * framesPerMinute) : 0;
}

bool holdsMoreThanOneFileMay (const juce::AudioFormatReader& reader, const DecodeLimits& limits)
{
    const auto channels = (juce::int64) reader.numChannels;
    const auto length = juce::jlimit ((juce::int64) 0, limits.maxSamplesPerChannel, reader.lengthInSamples);
    return channels > 0 && length > 0 && channels > limits.maxSamplesPerFile / length;
}

juce::int64 samplesToDecode (const juce::AudioFormatReader& reader, const DecodeLimits& limits,
                             juce::int64 samplesHeldElsewhere)
{
    const auto channels = (juce::int64) reader.numChannels;
    const auto length = juce::jlimit ((juce::int64) 0, limits.maxSamplesPerChannel, reader.lengthInSamples);

    if (length == 0 || channels == 0 || channels > limits.maxSamplesPerFile / length)
        return 0;

    if (channels * length > limits.maxSamplesInAllSlots - std::max ((juce::int64) 0, samplesHeldElsewhere))
        return 0;

    return length;
}
} // namespace nuvra
