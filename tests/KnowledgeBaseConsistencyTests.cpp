#include "helpers/BuiltInKnowledgeBase.h"
#include "processor/GenreList.h"
#include "report/AntiPatternFlags.h"
#include "report/FullMixReport.h"
#include "report/MasterReadings.h"
#include "report/StemReport.h"
#include "report/TargetJudging.h"

#include <gtest/gtest.h>

#include <cmath>

// The built-in knowledge base must not contradict itself: a master and every stem type sitting on
// the ideal of every range of a genre are judged in range by every judging routine, raise no
// anti-pattern flag and get no level-hierarchy complaint.
namespace nuvra
{
namespace
{
    using test::builtInToleranceStore;

    /** A channel name producers give each type, and the stem's typical peak-to-RMS ratio while it
        plays (drums and pianos spiky, dense sub-basses and pads flat). */
    struct TypicalStem
    {
        const char* type;
        const char* name;
        float crestDb;
    };

    const TypicalStem typicalStems[] {
        { "kick", "Kick", 14.0f },          { "snare", "Snare", 14.0f },         { "hihat", "Hi-Hat", 12.0f },
        { "overheads", "Overheads", 14.0f }, { "percussion", "Percussion", 14.0f }, { "mallets", "Marimba", 14.0f },
        { "sub_bass", "808", 9.0f },        { "bass", "Bass", 10.0f },           { "lead_vocal", "Lead Vocal", 12.0f },
        { "backing_vocal", "Backing Vocals", 12.0f }, { "choir", "Choir", 12.0f }, { "piano", "Piano", 14.0f },
        { "keys", "Rhodes", 12.0f },        { "pad", "Pad", 10.0f },             { "lead_synth", "Lead Synth", 10.0f },
        { "guitar", "Guitar", 12.0f },      { "strings", "Strings", 12.0f },     { "brass", "Brass", 12.0f },
        { "woodwinds", "Flute", 12.0f },    { "fx", "Riser", 12.0f },
    };

    float ideal (const ToleranceStore& store, const juce::String& genre, const juce::String& context, const char* key)
    {
        const auto range = store.lookupRange (genre, context, key);
        EXPECT_TRUE (range.found) << genre << " / " << context << " / " << key;
        return range.ideal;
    }

    /** The master of a genre on the ideal of every master range. Its RMS is taken equal to its
        integrated loudness and its sample peak equal to its true-peak ideal: the densest reading a
        master at that loudness and ceiling can give (a stereo master's RMS normally sits 2-3 dB
        under its loudness), so the over-limiting, mud and phase rules see their worst case. */
    AnalysisSnapshot idealMaster (const ToleranceStore& store, const juce::String& genre)
    {
        AnalysisSnapshot s;
        s.genre = genre;
        s.lufsIntegrated = s.lufsShortTerm = ideal (store, genre, "master", "lufs_integrated");
        s.truePeakDb = s.peakDb = ideal (store, genre, "master", "true_peak");
        s.rmsDb = s.lufsIntegrated;
        s.dynamicRange = s.crestDb = s.peakDb - s.rmsDb;
        s.loudnessRange = ideal (store, genre, "master", "lra");
        s.width = ideal (store, genre, "master", "stereo_width");
        s.correlation = ideal (store, genre, "master", "stereo_correlation");
        s.correlationSub = ideal (store, genre, "master", "correlation_sub");
        s.correlationBass = ideal (store, genre, "master", "correlation_low_mid");
        s.correlationMid = ideal (store, genre, "master", "correlation_mid");
        s.correlationHigh = ideal (store, genre, "master", "correlation_high");

        const auto bands = store.lookupMasterBandRanges (genre);

        for (int b = 0; b < numBands; ++b)
        {
            s.bandShare[b] = std::pow (10.0f, bands[(size_t) b].ideal / 10.0f);
            s.bandDb[b] = bandShareToDb (s.bandShare[b], s);
        }

        return s;
    }

    /** A channel of the given type on the ideal of every range of its type in the genre. */
    ChannelReading idealStem (const ToleranceStore& store, const juce::String& genre, const TypicalStem& stem)
    {
        ChannelReading r;
        r.name = stem.name;
        r.active = true;
        r.loudnessLufs = ideal (store, genre, stem.type, "lufs_short");
        r.rmsDb = r.loudnessLufs;
        r.crestDb = stem.crestDb;
        r.peakDb = r.rmsDb + stem.crestDb;

        for (int b = 0; b < numBands; ++b)
        {
            const auto key = juce::String (ToleranceStore::bandKeys[(size_t) b]) + "_pct";
            r.bandShare[b] = ideal (store, genre, stem.type, key.toRawUTF8()) / 100.0f;
            r.bandDb[b] = r.bandShare[b] > 1.0e-6f ? 10.0f * std::log10 (r.bandShare[b]) + r.rmsDb : -70.0f;
        }

        r.transientIndex = ideal (store, genre, stem.type, "transient_index");
        r.bodyDecayMs = ideal (store, genre, stem.type, "decay_ms");
        r.correlation = ideal (store, genre, stem.type, "stereo_correlation");
        r.width = ideal (store, genre, stem.type, "stereo_width");
        r.thdPercent = ideal (store, genre, stem.type, "thd_pct");
        r.pitchConfidence = 0.6f;
        r.dynVariance = 3.0f;
        r.flatness = 0.2f;
        r.secondsAnalysed = 15.0f;
        r.updateCount = 500;
        return r;
    }

    int countOf (const juce::String& text, const char* part)
    {
        int count = 0;

        for (int i = text.indexOf (part); i >= 0; i = text.indexOf (i + 1, part))
            ++count;

        return count;
    }

    /** Every range key a genre section holds (band ranges sit one level deeper and are judged by the
        band verdicts). */
    juce::StringArray rangeKeysOf (const juce::var& section)
    {
        juce::StringArray keys;

        if (auto* object = section.getDynamicObject())
            for (const auto& property : object->getProperties())
                if (property.value.isArray())
                    keys.add (property.name.toString());

        return keys;
    }
} // namespace

TEST (KnowledgeBaseConsistency, EveryTypicalNameHasItsType)
{
    const auto store = builtInToleranceStore();
    const auto types = store.listStemTypes();
    EXPECT_EQ (types.size(), (int) std::size (typicalStems));

    for (const auto& stem : typicalStems)
    {
        EXPECT_TRUE (types.contains (stem.type)) << stem.type;
        EXPECT_EQ (store.classifyStemName (stem.name), juce::String (stem.type)) << stem.name;
    }
}

TEST (KnowledgeBaseConsistency, IdealMasterIsInRangeAndRaisesNoFlag)
{
    const auto store = builtInToleranceStore();

    for (const auto& genre : GenreList)
    {
        const auto master = idealMaster (store, genre);
        const auto keys = rangeKeysOf (store.findGenre (genre, "master"));
        EXPECT_GE (keys.size(), 9) << genre;

        for (const auto& key : keys)
        {
            const auto value = ideal (store, genre, "master", key.toRawUTF8());
            EXPECT_TRUE (formatRangeVerdict (store, genre, "master", key, value).endsWith ("-> IN"))
                << genre << " / " << key;
        }

        const auto readings = buildMasterReadings (store, master);
        EXPECT_FALSE (readings.contains ("-> OUT")) << genre << "\n" << readings;
        EXPECT_TRUE (readings.contains ("-> IN")) << genre;

        const auto verdicts = buildMasterBandVerdicts (store, genre, master);
        EXPECT_EQ (countOf (verdicts, " : Healthy   [range"), numBands) << genre << "\n" << verdicts;
        EXPECT_EQ (buildMasterAntiPatterns (store, master, genre), juce::String()) << genre;
    }
}

TEST (KnowledgeBaseConsistency, IdealStemsAreInRangeAndRaiseNoFlag)
{
    const auto store = builtInToleranceStore();
    const auto measured = store.listMeasuredKeys();

    for (const auto& genre : GenreList)
    {
        for (const auto& stem : typicalStems)
        {
            const auto where = genre + " / " + stem.type;
            const auto reading = idealStem (store, genre, stem);

            for (const auto& key : rangeKeysOf (store.findGenre (genre, stem.type)))
            {
                const auto value = ideal (store, genre, stem.type, key.toRawUTF8());
                EXPECT_TRUE (formatRangeVerdict (store, genre, stem.type, key, value).endsWith ("-> IN"))
                    << where << " / " << key;
            }

            const StemReportSubject subject { reading, stem.name, stem.type, genre };
            const auto report = buildStemReport (store, subject, nullptr);

            EXPECT_EQ (countOf (report, "-> IN"), measured.size()) << where << "\n" << report;
            EXPECT_FALSE (report.contains ("-> OUT")) << where << "\n" << report;
            EXPECT_FALSE (report.contains ("ALERT]")) << where << "\n" << report;
            EXPECT_FALSE (report.contains ("[MISSING-TRANSIENT NOTE]")) << where;
            EXPECT_FALSE (report.contains ("[CLEAN-SIGNAL NOTE]")) << where;
            EXPECT_EQ (buildStemAntiPatterns (store, reading, stem.name, genre), juce::String()) << where;
        }
    }
}

TEST (KnowledgeBaseConsistency, IdealFullMixKeepsEveryStemOnItsSlot)
{
    const auto store = builtInToleranceStore();

    for (const auto& genre : GenreList)
    {
        MixChannelRows rows;

        for (const auto& stem : typicalStems)
        {
            const auto reading = idealStem (store, genre, stem);
            rows.push_back (makeMixChannelRow (reading, stem.name, reading.bandShare, 500));
        }

        const auto report = buildFullMixReport (store, rows, genre, idealMaster (store, genre));

        EXPECT_EQ (countOf (report, "STATUS: in range"), (int) std::size (typicalStems)) << genre << "\n" << report;
        EXPECT_FALSE (report.contains ("below range")) << genre;
        EXPECT_FALSE (report.contains ("above range")) << genre;
        EXPECT_FALSE (report.contains ("UNRESOLVED")) << genre;
        EXPECT_FALSE (report.contains ("MONO COMPATIBILITY")) << genre;
        EXPECT_FALSE (report.contains ("Excluded:")) << genre;
        EXPECT_EQ (countOf (report, " : Healthy"), numBands) << genre;
    }
}
} // namespace nuvra

namespace nuvra
{
// The thresholds that keep ideal values quiet must still catch the faults they are there for.
TEST (KnowledgeBaseConsistency, ThresholdsStillCatchRealFaults)
{
    const auto store = test::builtInToleranceStore();

    // Squashed beyond the loudest genre: -4 LUFS with 3.5 dB between peak and RMS.
    auto master = idealMaster (store, "Dubstep");
    master.lufsIntegrated = master.lufsShortTerm = master.rmsDb = -4.0f;
    master.peakDb = -0.5f;
    master.dynamicRange = master.peakDb - master.rmsDb;
    EXPECT_TRUE (buildMasterAntiPatterns (store, master, "Dubstep").contains ("Over-limited master"));

    // A hot kick whose sub band was filtered away: a kick at -16 dBFS RMS peaking at -3 dBFS with
    // 2 % of its energy below 80 Hz.
    auto kick = idealStem (store, "Techno", typicalStems[0]);
    kick.rmsDb = -16.0f;
    kick.peakDb = -3.0f;
    kick.bandShare[0] = 0.02f;
    kick.bandDb[0] = 10.0f * std::log10 (kick.bandShare[0]) + kick.rmsDb;
    EXPECT_TRUE (buildStemAntiPatterns (store, kick, "Kick", "Techno").contains ("Kick HPF too aggressive"));
}
} // namespace nuvra
