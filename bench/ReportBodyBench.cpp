// Cost of writing a request body: a long report with non-ASCII text escaped into a full Analyze
// body with history and slots, the path every Analyze and question takes on the message thread.
#include "report/LanguageDirectives.h"
#include "report/RequestBody.h"

#include <benchmark/benchmark.h>

namespace
{
juce::String makeReport (int lines)
{
    juce::String report;

    for (int i = 0; i < lines; ++i)
        report << "  Band " << i << ": -14.2 dBFS | range -18.00 to -12.00, ideal -15.00 -> IN \"ok\"\t"
               << juce::String::fromUTF8 ("\xe2\x80\x94 \xc3\xa9\n");

    return report;
}

void escapeLongReport (benchmark::State& state)
{
    const auto report = makeReport ((int) state.range (0));

    for (auto _ : state)
        benchmark::DoNotOptimize (nuvra::escapeJsonString (report));

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) report.getNumBytesAsUTF8());
}

void analyzeBody (benchmark::State& state)
{
    const auto report = makeReport (200);
    nuvra::ChatMessages messages;

    for (int i = 0; i < 20; ++i)
        messages.push_back ({ makeReport (12), i % 2 == 0 });

    for (auto _ : state)
    {
        const auto slots = nuvra::makeSlot (nuvra::SlotKey::stemName, "Lead Vocal")
                         + nuvra::makeSlot (nuvra::SlotKey::langDirective, nuvra::buildLanguageDirective ("Deutsch"))
                         + nuvra::makeSlot (nuvra::SlotKey::langBlock, nuvra::buildOutputLanguageLine ("Deutsch"));
        benchmark::DoNotOptimize (nuvra::buildRequestBody (nuvra::buildHistoryBlock (messages), report,
                                                          nuvra::RequestKind::analyze, slots));
    }
}
} // namespace

BENCHMARK (escapeLongReport)->Arg (50)->Arg (500);
BENCHMARK (analyzeBody);
