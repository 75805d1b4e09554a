#include "bench/LongFileBench.h"
#include "bench/MemoryStormBench.h"

#include <benchmark/benchmark.h>

int main (int argc, char** argv)
{
    // The executable is also the long-file benchmark's helper process: it measures a file's load
    // and analysis in a process of its own, where nothing else was ever allocated.
    if (const int helperResult = nuvra::bench::runLongFileChildIfAsked (argc, argv); helperResult >= 0)
        return helperResult;

    if (const int helperResult = nuvra::bench::runMemoryStormChildIfAsked (argc, argv); helperResult >= 0)
        return helperResult;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
