// Cost of saving and restoring a full project state (all 35 slots analysed, a long conversation),
// of reading the largest state a heavily used project makes and a hostile 100 MB one, and of
// decoding one stem file into its slot.
#include "helpers/LargeStates.h"
#include "processor/PluginState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

namespace
{
/** A state with every slot loaded and analysed and 400 conversation lines. */
struct FullProject
{
    juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("nuvra-bench", ".wav");
    nuvra::StemReferenceSlots slots;
    nuvra::ProjectMemory memory;

    explicit FullProject (int seconds)
    {
        // The buffer holds 48000 frames per second in each of two channels, so a 10 s project
        // writes 480000 frames per channel.
        juce::AudioBuffer<float> audio (2, 48000 * seconds);
        // A fixed seed gives the same noise, and so the same file size and analysis, on every run.
        juce::Random random (3);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (c, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), 48000.0, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        // Resetting the writer finishes the WAV file on disk before any slot opens it below.
        writer.reset();

        memory.sessionId = nuvra::PluginState::makeSessionId();

        // Lines alternate "U" and "A" by index parity, and each carries "advice " repeated 40
        // times (280 characters), so the state's size is the same on every run.
        for (int i = 0; i < 400; ++i)
            memory.chatHistoryLines.add ("MSG|" + juce::String (i % 2 == 0 ? "U" : "A") + "|" + juce::String::repeatedString ("advice ", 40));

        // Every slot holds the file with an analysis, as after an Analyze pass.
        const auto analysed = [] (auto& slot, int) { slot.analysed = true; };
        const auto loaded = [] (const auto& slot) { return slot.loaded; };
        const auto nothing = [] (const nuvra::StemReferenceSlots::FileCopy&) { return 0; };

        for (int l = 0; l < nuvra::StemReferenceSlots::numStemSlots; ++l)
        {
            slots.loadStemFile (l, file);
            // Each stem gets its own rmsDb: stem 0 gets -18.123456 and stem 31 gets 12.876544. The
            // restore benchmark reads stem 31's value back.
            slots.analyseStemFile (l, 1, loaded, nothing, [l] (nuvra::StemSlot& slot, int)
            {
                slot.analysed = true;
                slot.analysis.rmsDb = -18.123456f + (float) l;
            });
        }

        // References are marked analysed too, so the saved state carries every slot of both kinds.
        for (int k = 0; k < nuvra::StemReferenceSlots::numReferenceSlots; ++k)
        {
            slots.loadReferenceFile (k, file);
            slots.analyseReferenceFile (k, 1, loaded, nothing, analysed);
        }
    }

    ~FullProject() { file.deleteFile(); }
};

void saveFullProjectState (benchmark::State& state)
{
    FullProject project (1);

    for (auto _ : state)
    {
        juce::MemoryBlock block;
        // The block is rebuilt each iteration, so the timing covers building the XML element and
        // packing it to binary. The "bytes" counter records the packed size.
        juce::AudioProcessor::copyXmlToBinary (*nuvra::PluginState::createElement (project.memory, project.slots), block);
        benchmark::DoNotOptimize (block.getData());
        state.counters["bytes"] = (double) block.getSize();
    }
}
BENCHMARK (saveFullProjectState)->Unit (benchmark::kMillisecond);

void restoreFullProjectState (benchmark::State& state)
{
    FullProject project (1);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*nuvra::PluginState::createElement (project.memory, project.slots), block);
    // The block is made once outside the loop, so only reading and restoring are timed. Each
    // iteration restores into the same target, over what the previous iteration left there.
    nuvra::StemReferenceSlots target;

    for (auto _ : state)
    {
        const auto restored = nuvra::PluginState::readBinary (block.getData(), (int) block.getSize());
        target.restoreSavedSlots (restored->references, restored->stems);
        // Reading a value from the restored slots keeps the restore from being optimised away.
        benchmark::DoNotOptimize (target.copyStem (31).analysis.rmsDb);
    }
}
BENCHMARK (restoreFullProjectState)->Unit (benchmark::kMillisecond);

void restoreLargestRealisticState (benchmark::State& state)
{
    // The state is built once outside the loop, so the timing covers only readBinary.
    const auto block = nuvra::test::largestRealisticState();

    for (auto _ : state)
    {
        const auto restored = nuvra::PluginState::readBinary (block.getData(), (int) block.getSize());
        benchmark::DoNotOptimize (restored->memory.chatHistoryLines.size());
    }

    state.counters["MB"] = (double) block.getSize() / 1.0e6;
}
BENCHMARK (restoreLargestRealisticState)->Unit (benchmark::kMillisecond);

/** A hostile project's state: 10^6 attributes in 100 MB. Refused before parsing, it costs a glance
    at its size; parsed, it took two minutes and 788 MB in a host. */
void refuseHundredMegabyteState (benchmark::State& state)
{
    juce::MemoryOutputStream out;
    const auto text = nuvra::test::oversizedStateText (1000000, 100);
    // The block is laid out the way copyXmlToBinary lays out XML: the int, then the text's byte
    // length, the text and a zero byte. Only the text's size makes it hostile.
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);

    for (auto _ : state)
        benchmark::DoNotOptimize (nuvra::PluginState::readBinary (out.getData(), (int) out.getDataSize()).has_value());

    state.counters["MB"] = (double) out.getDataSize() / 1.0e6;
}
// One iteration is enough, and it keeps the 100 MB text to a single pass.
BENCHMARK (refuseHundredMegabyteState)->Unit (benchmark::kMillisecond)->Iterations (1);

void loadStemFile (benchmark::State& state)
{
    // The project writes a file of range(0) seconds, and its own slots go unused here. Each
    // iteration decodes the file into stem 0 of a separate slots object.
    FullProject project ((int) state.range (0));
    nuvra::StemReferenceSlots slots;

    for (auto _ : state)
        benchmark::DoNotOptimize (slots.loadStemFile (0, project.file));

    // kIsRate divides the seconds of audio decoded by the elapsed time. For example, 10 s × 50
    // iterations over 2 s reports 250.
    state.counters["audio s per s"] = benchmark::Counter ((double) state.range (0) * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (loadStemFile)->Arg (10)->Unit (benchmark::kMillisecond);
} // namespace
