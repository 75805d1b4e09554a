#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace nuvra::test
{
/** A fresh folder under the temporary folder, deleted with everything in it at the end. Made
    atomically with a random name: test processes run in parallel and must never share one. */
struct ScopedTempFolder
{
    ScopedTempFolder()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("nuvra-test-XXXXXX")
                           .getFullPathName().toStdString();

        if (mkdtemp (pattern.data()) == nullptr)
            ADD_FAILURE() << "cannot make a folder from " << pattern;

        folder = juce::File (pattern);
    }

    // Removed by the bytes of its names: the framework's own folder walk reads a name that is not
    // UTF-8 into a string too short for it.
    ~ScopedTempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (std::string (folder.getFullPathName().toRawUTF8()), ignored);
    }

    juce::File operator[] (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder;
};

/** Writes `audio` with one of the framework's writers; the file's extension picks the format
    (wav, aif/aiff, flac, ogg). Fails the test when the writer cannot be made. */
inline juce::File writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio,
                                  double sampleRate = 44100.0, int bitsPerSample = 16)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());

    if (format == nullptr)
    {
        ADD_FAILURE() << "no format for " << file.getFullPathName();
        return file;
    }

    file.deleteFile();
    auto stream = file.createOutputStream();
    const bool isOgg = file.hasFileExtension ("ogg");
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(),
                                                                              isOgg ? 32 : bitsPerSample, {}, isOgg ? 8 : 0));

    if (writer == nullptr)
    {
        ADD_FAILURE() << "no writer for " << file.getFullPathName();
        return file;
    }

    stream.release(); // the writer owns it now
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

/** The bytes the framework holds for a file's path, up to the real end (its own byte count stops at
    the first sequence that is not UTF-8). */
inline std::string pathBytesOf (const juce::File& file)
{
    return file.getFullPathName().toRawUTF8();
}

/** The file whose path is exactly `pathBytes`: a Linux file name is any bytes, and the framework's
    path tidying would read such bytes as characters. */
inline juce::File fileNamedByBytes (const std::string& pathBytes)
{
    return juce::File::createFileWithoutCheckingPath (juce::String (juce::CharPointer_UTF8 (pathBytes.data()),
                                                                    juce::CharPointer_UTF8 (pathBytes.data() + pathBytes.size())));
}

/** Writes `audio` as a WAV file named `nameBytes` in `folder`: written under a plain name, then
    renamed by the bytes of its own (the framework's writers pick their format by an extension they
    read as characters). */
inline juce::File writeWavNamedByBytes (const juce::File& folder, const std::string& nameBytes, const juce::AudioBuffer<float>& audio,
                                        double sampleRate = 44100.0)
{
    const auto plain = folder.getChildFile ("written.wav");
    writeAudioFile (plain, audio, sampleRate);
    const auto file = fileNamedByBytes (pathBytesOf (folder) + "/" + nameBytes);
    EXPECT_EQ (std::rename (pathBytesOf (plain).c_str(), pathBytesOf (file).c_str()), 0) << "cannot name a file " << nameBytes;
    return file;
}

/** A WAV header (mono, 16-bit, 44.1 kHz) whose data chunk declares `declaredDataBytes`, followed by
    `actualDataBytes` bytes of silence: what a crafted or truncated file looks like. */
inline juce::File writeWavWithDeclaredLength (const juce::File& file, juce::uint32 declaredDataBytes, int actualDataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (juce::uint32) std::min<juce::uint64> (36u + (juce::uint64) declaredDataBytes, 0xffffffffu));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);        // PCM
    out.writeShort (1);        // mono
    out.writeInt (44100);
    out.writeInt (44100 * 2);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) declaredDataBytes);
    out.writeRepeatedByte (0, (size_t) actualDataBytes);
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}
} // namespace nuvra::test
