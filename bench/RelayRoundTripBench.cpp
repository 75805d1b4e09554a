// One model request over loopback HTTP, as the chat panel meets it: a 30 KB Analyze body goes out
// through the request thread, the loopback test relay answers, the reply is parsed and the callback
// runs on the message thread.
#include "helpers/TestRelay.h"
#include "report/RequestBody.h"
#include "service/OpenAIThread.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{
// Builds a body near targetBytes: report lines are added until the report is within 1 KB of the
// target, and the rest of the size comes from the history and the body's own framing.
juce::String makeAnalyzeBody (size_t targetBytes)
{
    juce::String report;
    nuvra::ChatMessages messages;

    for (int i = 0; report.getNumBytesAsUTF8() < targetBytes - 1024; ++i)
        report << "  Ch " << i % 32 << " band " << i % 7 << ": -14.2 dBFS | range -18.00 to -12.00, ideal -15.00 -> IN "
               << juce::String::fromUTF8 ("\xe2\x80\x94 ok\n");

    // Six history messages, with the second field alternating between true and false.
    for (int i = 0; i < 6; ++i)
        messages.push_back ({ "Earlier advice about the low end and the vocal presence, line " + juce::String (i), i % 2 == 0 });

    return nuvra::buildRequestBody (nuvra::buildHistoryBlock (messages), report, nuvra::RequestKind::analyze, {});
}

void relayRoundTrip (benchmark::State& state)
{
    // Static, so the framework is set up once for the whole process and not again on each run of
    // the benchmark.
    static const juce::ScopedJuceInitialiser_GUI framework;
    const auto home = juce::File::createTempFile ("nuvra-bench-home");
    home.createDirectory();
    // Per-user settings are looked up under a fresh empty folder, which is deleted at the end.
    setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);

    nuvra::test::TestRelay relay;
    relay.on ("/ai", nuvra::test::RelayResponse::answer (juce::String::repeatedString ("Cut 250 Hz on the pad. ", 80), "rec-1"));
    // The relay address is set after the relay starts and before the request thread is built.
    setenv ("NUVRA_RELAY_URL", relay.baseUrl().toRawUTF8(), 1);

    const auto body = makeAnalyzeBody (30 * 1024);
    nuvra::OpenAIThread thread;
    const nuvra::RequestContext context { "gpt-5-mini", "Tech House", "full_mix", "", "Beginner", "English", "analyze" };

    for (auto _ : state)
    {
        bool done = false, ok = false;
        // The callback runs on the message thread, so the loop below has to pump messages until it
        // sets done; both flags live on this stack frame through the wait.
        thread.startRequest (body, context, [&] (const nuvra::RequestResult& result) { done = true; ok = result.ok; });

        while (! done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        if (! ok)
            state.SkipWithError ("the relay round trip failed");
    }

    // Only the request body's bytes are counted, not the reply's.
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) body.getNumBytesAsUTF8());
    state.counters["body_bytes"] = (double) body.getNumBytesAsUTF8();
    unsetenv ("NUVRA_RELAY_URL");
    home.deleteRecursively();
}
} // namespace

// Real time, because most of the work runs on the request thread and the relay, which this
// thread's CPU time would not include.
BENCHMARK (relayRoundTrip)->Unit (benchmark::kMillisecond)->UseRealTime();
