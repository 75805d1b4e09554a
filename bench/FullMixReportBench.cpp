// Cost of writing the Full Mix report of a pass with every one of the 32 channels active, and the
// stem report of one channel, both against a knowledge base with ranges for their stem types.
#include "report/FullMixReport.h"
#include "report/StemReport.h"

#include <benchmark/benchmark.h>

namespace
{
// A Techno knowledge base whose ranges are three-number arrays: kick measures, the master's band
// levels below RMS, and a stem hierarchy for kick and bass; aliases exist only for kick, bass and
// pad.
const char* const knowledgeBase = R"json({
    "default_genre": "Techno",
    "_measured_keys": { "keys": [ "sub_pct", "mud_pct", "transient_index", "decay_ms", "stereo_correlation", "stereo_width", "thd_pct" ] },
    "stem_type_aliases": { "kick": [ "kick" ], "bass": [ "bass" ], "pad": [ "pad" ] },
    "genres": { "Techno": {
        "kick": { "sub_pct": [20, 45, 30], "transient_index": [10, 22, 15], "decay_ms": [50, 250, 120],
                  "stereo_correlation": [0.9, 1.0, 1.0], "stereo_width": [0, 0.2, 0.05], "thd_pct": [5, 60, 20] },
        "master": { "band_db_below_rms": { "sub": [-8, -4, -6], "mud": [-12, -8, -10], "box": [-14, -10, -12],
                    "mid": [-14, -10, -12], "presence": [-18, -14, -16], "harsh": [-22, -18, -20], "air": [-26, -22, -24] } },
        "mixing_rules": { "stem_hierarchy_db": { "kick": [0, 4, 2], "bass": [-3, 1, -1] } } } }
})json";

const char* const names[] { "Kick", "Bass", "Pad", "Lead Vox" };

// Each reading is derived from its channel: channel 3 gives "Lead Vox 4", loudness -13 LUFS, peak
// -3 dB, RMS -15 dB and band levels -23 - b dB; loudness wraps every 20 channels.
nuvra::ChannelReading benchReading (int channel)
{
    nuvra::ChannelReading r;
    r.active = true;
    r.name = juce::String (names[channel % 4]) + " " + juce::String (channel + 1);
    r.loudnessLufs = -10.0f - (float) (channel % 20);
    r.peakDb = r.loudnessLufs + 10.0f;
    r.rmsDb = r.loudnessLufs - 2.0f;
    r.crestDb = 12.0f;

    for (int b = 0; b < nuvra::numBands; ++b)
    {
        r.bandShare[b] = 1.0f / (float) nuvra::numBands;
        r.bandDb[b] = r.rmsDb - 8.0f - (float) b;
    }

    r.transientIndex = (float) (channel % 25);
    // Decay grows 20 ms a channel: the kick on channel 4 has 120 ms, the one on channel 12 has 280
    // ms, past the kick's 50 to 250 range.
    r.bodyDecayMs = 40.0f + 20.0f * (float) channel;
    r.pitchConfidence = 0.6f;
    r.thdPercent = 20.0f;
    // Only even channels carry a valid tail floor.
    r.tailFloorValid = channel % 2 == 0;
    r.tailFloorDb = -20.0f - (float) channel;
    // Correlation runs from 0.2 on channel 0 to 0.975 on channel 31.
    r.correlation = 0.2f + 0.025f * (float) channel;
    r.width = 0.5f;
    return r;
}
} // namespace

static void FullMixReport32Channels (benchmark::State& state)
{
    nuvra::ToleranceStore store;
    store.setDocument (juce::JSON::parse (knowledgeBase));
    nuvra::MixChannelRows rows;

    // The 32 rows are built once, outside the timed loop, so only the report's writing is
    // measured.
    for (int channel = 0; channel < 32; ++channel)
    {
        const auto reading = benchReading (channel);
        rows.push_back (nuvra::makeMixChannelRow (reading, reading.name, reading.bandShare, 200));
    }

    nuvra::AnalysisSnapshot master;
    master.genre = "Techno";
    master.rmsDb = -12.0f;
    std::fill (std::begin (master.bandShare), std::end (master.bandShare), 1.0f / (float) nuvra::numBands);

    for (auto _ : state)
        benchmark::DoNotOptimize (nuvra::buildFullMixReport (store, rows, "Techno", master));
}
BENCHMARK (FullMixReport32Channels)->Unit (benchmark::kMicrosecond);

static void StemReportWithChanges (benchmark::State& state)
{
    nuvra::ToleranceStore store;
    store.setDocument (juce::JSON::parse (knowledgeBase));
    const nuvra::StemReportSubject subject { benchReading (0), "Kick 1", "kick", "Techno" };
    // The previous reading is 2 dB quieter overall and 4 dB lower in the first band, so the report
    // has changes to write.
    auto previous = subject.reading;
    previous.loudnessLufs -= 2.0f;
    previous.bandDb[0] -= 4.0f;

    for (auto _ : state)
        benchmark::DoNotOptimize (nuvra::buildStemReport (store, subject, &previous));
}
BENCHMARK (StemReportWithChanges)->Unit (benchmark::kMicrosecond);
