#pragma once

#include "helpers/AudioFileWriters.h"
#include "helpers/ProcessorTestKit.h"

#include "processor/StemReferenceSlots.h"

namespace nuvra::test
{
/** A format that opens any ".failread" file as 100 mono samples and then fails every read. */
struct FailingReadFormat : juce::AudioFormat
{
    struct Reader : juce::AudioFormatReader
    {
        explicit Reader (juce::InputStream* stream) : juce::AudioFormatReader (stream, "Failing")
        {
            sampleRate = 22050.0;
            bitsPerSample = 16;
            lengthInSamples = 100;
            numChannels = 1;
        }

        bool readSamples (int* const*, int, int, juce::int64, int) override { return false; }
    };

    FailingReadFormat() : juce::AudioFormat ("Failing", ".failread") {}
    juce::Array<int> getPossibleSampleRates() override { return { 22050 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 16 }; }
    bool canDoStereo() override { return false; }
    bool canDoMono() override { return true; }
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool) override { return new Reader (stream); }
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};

/** Changes stem slot `index` with `change (StemSlot&)` under the slots' lock, the way an analysis
    stores its result (through the slots' own copy, analyse and store operation). False, nothing
    changed, when the slot holds no loaded file. */
template <typename Change>
bool changeStem (StemReferenceSlots& slots, int index, Change&& change)
{
    return slots.analyseStemFile (
        index, 1, [] (const StemSlot& slot) { return slot.loaded; }, [] (const StemReferenceSlots::FileCopy&) { return 0; },
        [&change] (StemSlot& slot, int) { change (slot); });
}

/** The same for reference slot `index`. */
template <typename Change>
bool changeReference (StemReferenceSlots& slots, int index, Change&& change)
{
    return slots.analyseReferenceFile (
        index, 1, [] (const ReferenceSlot& slot) { return slot.loaded; }, [] (const StemReferenceSlots::FileCopy&) { return 0; },
        [&change] (ReferenceSlot& slot, int) { change (slot); });
}

/** Short audio files (stereo sines, 0.1 s at 44.1 kHz unless asked otherwise) in a folder of
    their own, one file per call, for loading into slots that a test then arranges. */
struct ShortAudioFiles
{
    ScopedTempFolder temp;
    int made = 0;

    juce::File next (int samples = 4410, double sampleRate = 44100.0)
    {
        const auto name = "short" + juce::String (++made) + ".wav";
        return writeAudioFile (temp[name], makeSine (2, samples, 330.0, sampleRate, 0.25f), sampleRate);
    }

    /** Loads a new short file into stem slot `index` and lets `change` arrange it. */
    template <typename Change>
    void loadStem (StemReferenceSlots& slots, int index, Change&& change)
    {
        ASSERT_TRUE (slots.loadStemFile (index, next()));
        ASSERT_TRUE (changeStem (slots, index, change));
    }

    /** Loads a new short file into reference slot `index` and lets `change` arrange it. */
    template <typename Change>
    void loadReference (StemReferenceSlots& slots, int index, Change&& change)
    {
        ASSERT_TRUE (slots.loadReferenceFile (index, next()));
        ASSERT_TRUE (changeReference (slots, index, change));
    }
};
} // namespace nuvra::test
