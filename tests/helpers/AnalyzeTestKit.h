#pragma once

#include "processor/NuvraAudioProcessor.h"
#include "reader/ReaderLink.h"
#include "report/ReportBuilder.h"

#include "helpers/ReportTestDoubles.h"
#include "helpers/TestEnvironment.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstring>

namespace nuvra::test
{
/** A small knowledge base with Techno ranges for kick, bass and the master, stem hierarchy targets
    for kick and bass, and aliases for kick, bass, vocal, pad, percussion and fx. */
inline const char* const analyzeKnowledgeBase = R"json({
    "default_genre": "Techno",
    "_measured_keys": { "keys": [ "sub_pct", "mud_pct", "box_pct", "mid_pct", "presence_pct", "harsh_pct", "air_pct",
                                  "transient_index", "decay_ms", "stereo_correlation", "stereo_width", "thd_pct" ] },
    "stem_type_aliases": { "kick": [ "kick" ], "bass": [ "bass" ], "vocal": [ "vocal", "vox" ], "pad": [ "pad" ],
                           "percussion": [ "perc", "clap" ], "fx": [ "riser" ] },
    "genres": {
        "Techno": {
            "kick": { "sub_pct": [20, 45, 30], "mud_pct": [10, 30, 20], "transient_index": [10, 22, 15],
                      "decay_ms": [50, 250, 120], "stereo_correlation": [0.9, 1.0, 1.0], "stereo_width": [0, 0.2, 0.05],
                      "thd_pct": [5, 60, 20] },
            "bass": { "sub_pct": [30, 60, 45] },
            "master": { "stereo_correlation": [0.2, 0.9, 0.6], "stereo_width": [0.3, 1.2, 0.8],
                        "correlation_sub": [0.9, 1.0, 1.0],
                        "band_db_below_rms": {
                            "sub": [-8, -4, -6], "mud": [-12, -8, -10], "box": [-14, -10, -12], "mid": [-14, -10, -12],
                            "presence": [-18, -14, -16], "harsh": [-22, -18, -20], "air": [-26, -22, -24] } },
            "mixing_rules": { "stem_hierarchy_db": { "kick": [0, 4, 2], "bass": [-3, 1, -1] } }
        }
    }
})json";

/** Live Reader slots on a test block as a Reader writes them, the real processor reading them, and a
    report builder whose panel and request sender only record. */
struct AnalyzeFixture : ::testing::Test
{
    static constexpr uint64_t heartbeat = 9'000'000;

    AnalyzeFixture()
    {
        store.setDocument (juce::JSON::parse (analyzeKnowledgeBase));
        writer.create();
        builder.state.genre = "Techno";
    }

    /** Publishes `measures` into `slot` under `name`, claiming the slot on first use. */
    void publish (int slot, const char* name, const ReaderMeasures& measures)
    {
        writer.tryClaim (slot);
        writer.publish (slot, name, (int) std::strlen (name), measures, ++updateCount, 48000, heartbeat);
    }

    /** What the capture flow does while a channel plays for `frames` ticks: feeds the averages and
        the capture summary with the channel's live reading. */
    void capture (int channel, int frames)
    {
        const auto reading = processor.readChannelSlot (channel);

        for (int i = 0; i < frames; ++i)
        {
            processor.addChannelReading (channel, reading);
            processor.addChannelBandShares (channel, reading.bandShare);
            builder.state.captureSummary[(size_t) channel].add (reading);
        }
    }

    /** The content of the final user message of a recorded body. */
    static juce::String userContent (const juce::var& body)
    {
        const auto* messages = body["messages"].getArray();
        return messages != nullptr && ! messages->isEmpty() ? messages->getLast()["content"].toString() : juce::String();
    }

    UniqueBlockName block;
    ReaderLink writer { block.name };
    platform::ScopedFakeClock clock { (double) heartbeat + 100.0 };
    NuvraAudioProcessor processor { block.name };
    ToleranceStore store;
    HeadlessChatPanel panel;
    RecordingRequestSender sender;
    ReportBuilder builder { processor, panel, sender, store };
    int32_t updateCount = 0;
};
} // namespace nuvra::test
