// Cost of the per-band masking and buildup codes that the spectrum view computes on every 66 ms
// tick: 32 live Reader channels read from the shared block and classified band by band.
#include "platform/Clock.h"
#include "report/Masking.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace
{
/** 32 live Readers on a block of their own. Dense: every channel audible in every band within a
    few dB of the others (every pair is classified); spread: levels 1.5 dB apart. */
struct LiveReaders
{
    explicit LiveReaders (bool dense)
        : name ("NUVRA_bench_masking_" + std::to_string (getpid())), writer (name)
    {
        nuvra::platform::SharedMemory::removeForTesting (name);
        writer.create();
        const uint64_t beat = 5'000'000;

        for (int slot = 0; slot < nuvra::numReaderSlots; ++slot)
        {
            nuvra::ReaderMeasures m;

            for (int b = 0; b < nuvra::numBands; ++b)
                m.bandLevelsDb[b] = dense ? -20.0f - (float) ((slot * 7 + b) % 8) : -10.0f - 1.5f * (float) slot;

            m.transientIndex = (float) (slot % 12);
            const auto label = "Channel " + std::to_string (slot + 1);
            writer.tryClaim (slot);
            writer.publish (slot, label.c_str(), (int) label.size(), m, 1, 48000, beat);
        }

        clock.set ((double) beat + 10.0); // keeps every Reader live however long the run takes
    }

    ~LiveReaders() { nuvra::platform::SharedMemory::removeForTesting (name); }

    std::string name;
    nuvra::ReaderLink writer;
    nuvra::platform::ScopedFakeClock clock { 0.0 };
};

void maskingAndBuildup32Channels (benchmark::State& state)
{
    LiveReaders readers (state.range (0) == 1);
    nuvra::ChannelMasking masking (readers.name);
    nuvra::BandSeverities severity;
    nuvra::BandChannelLists lists;
    nuvra::BandBuildupCodes buildup;

    for (auto& list : lists)
        list.reserve (nuvra::numReaderSlots);

    for (auto _ : state)
    {
        masking.findBandMasking (severity, lists);
        masking.findBandBuildup (buildup);
        benchmark::DoNotOptimize (severity);
        benchmark::DoNotOptimize (buildup);
    }

    state.counters["maskedBands"] = (double) std::count_if (severity.begin(), severity.end(), [] (int c) { return c > 1; });
}

void channelMaskingReport32Channels (benchmark::State& state)
{
    LiveReaders readers (true);
    nuvra::ChannelMasking masking (readers.name);

    for (auto _ : state)
        benchmark::DoNotOptimize (masking.buildChannelMaskingReport());
}
} // namespace

// Argument 1: dense (every pair classified), 0: spread levels.
BENCHMARK (maskingAndBuildup32Channels)->Arg (1)->Arg (0)->Unit (benchmark::kMicrosecond);
BENCHMARK (channelMaskingReport32Channels)->Unit (benchmark::kMillisecond);
