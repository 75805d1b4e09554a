#include "report/FullMixRequest.h"

#include "processor/SignalGates.h"
#include "report/AntiPatternFlags.h"
#include "report/ChannelName.h"
#include "report/FullMixReport.h"
#include "report/MasterReadings.h"
#include "report/ReportBuilder.h"
#include "report/RequestBody.h"

namespace nuvra
{
namespace
{
    constexpr int longestPreviousAnswer = 900;
    constexpr float noSignalLufs = signalGates::noSignalLufs;


    /** The clean rule: no clipping, no phase trouble, no noise-like channel, no band dominating. */
    bool rowsLookClean (const MixChannelRows& rows)
    {
        for (const auto& row : rows)
        {
            if (row.clipping || row.correlation < 0.2f || row.flatness > 0.5f)
                return false;

            for (const auto share : row.bandShare)
                if (share > 0.38f)
                    return false;
        }

        return true;
    }

    juce::String channelChanges (const ChannelReading& prev, const ChannelReading& cur)
    {
        juce::String lines;
        appendDeltaLine (lines, "LUFS", prev.loudnessLufs, cur.loudnessLufs, 0.3f, "LUFS");
        appendDeltaLine (lines, "Peak", prev.peakDb, cur.peakDb, 0.3f, "dBFS");
        appendDeltaLine (lines, "DynRange", prev.crestDb, cur.crestDb, 0.3f, "dB");
        appendDeltaLine (lines, "DynVariance", prev.dynVariance, cur.dynVariance, 0.2f, "dB");
        appendDeltaLine (lines, "BodyDecay", prev.bodyDecayMs, cur.bodyDecayMs, 5.0f, "ms");
        // Their threshold is finer than one decimal shows: "0.5 -> 0.5 (+0.0)" would hide the change.
        appendFineDeltaLine (lines, "Width", prev.width, cur.width, 0.03f, {});
        appendFineDeltaLine (lines, "Corr", prev.correlation, cur.correlation, 0.03f, {});

        for (int b = 0; b < numBands; ++b)
            appendDeltaLine (lines, BandTable::names[(size_t) b], prev.bandDb[b], cur.bandDb[b], 0.3f, "dBFS");

        return lines;
    }
} // namespace

juce::String buildFullMixChanges (const std::map<int, ChannelReading>& previous,
                                  const std::map<int, ChannelReading>& current)
{
    juce::String block;

    for (const auto& [channel, prev] : previous)
    {
        const auto now = current.find (channel);

        if (now == current.end())
            continue;

        const auto lines = channelChanges (prev, now->second);

        if (lines.isEmpty())
            continue;

        if (block.isEmpty())
            block << "CHANGES SINCE LAST ANALYZE:\n";

        const auto& name = now->second.name;
        block << channelDisplayName (name, channel) << ":\n" << lines;
    }

    if (block.isEmpty())
        return "CHANGES SINCE LAST ANALYZE: No significant measurement changes detected on any channel.\n";

    return block;
}

CompletionCallback makeMasterFallbackCallback (ReportBuilder& builder)
{
    return builder.makePostedAnswerCallback();
}

void analyzeFullMix (ReportBuilder& builder)
{
    auto& processor = builder.getProcessor();
    auto& state = builder.state;
    const auto& store = builder.getStore();
    const auto genre = state.genre;

    builder.markFirstAnalyze();

    MixChannelRows rows;
    std::map<int, ChannelReading> readings;
    juce::String antiPatterns;

    for (int channel = 0; channel < ReportBuilderState::numChannels; ++channel)
    {
        ChannelReading reading;

        if (auto row = makeMixChannelRow (processor, channel, &reading, &state.captureSummary[(size_t) channel]))
        {
            antiPatterns << buildStemAntiPatterns (store, reading, row->name, genre);
            readings[channel] = reading;
            rows.push_back (std::move (*row));
        }
    }

    if (rows.empty())
    {
        const auto snapshot = processor.getMasterSnapshot();
        builder.postAssistantMessage ("No active Reader channels detected. Analyzing master bus.\n\n"
                                      + buildMasterReadings (store, snapshot));
        builder.setBusy (true);
        builder.sendRequest (-1, RequestKind::masterFallback, buildMasterFallbackRequest (store, snapshot),
                             makeMasterFallbackCallback (builder));
        return;
    }

    const bool anySignal = std::any_of (rows.begin(), rows.end(),
                                        [] (const MixChannelRow& row) { return row.loudnessLufs > noSignalLufs; });

    if (! anySignal)
    {
        builder.postAssistantMessage ("No audio signal detected on any channel.\n\nPlay your mix during the countdown, "
                                      "then click Analyze again.");
        builder.setBusy (false);
        return;
    }

    state.mixLooksClean = rowsLookClean (rows);

    const auto report = buildFullMixReport (store, rows, genre, processor.getMasterSnapshot());
    const bool passedBefore = ! state.fullMixSnapshots.empty();

    juce::String advice;

    if (const auto digest = builder.buildAdviceDigest(); digest.isNotEmpty())
        advice = "\n\nADVICE ALREADY GIVEN SINCE LAST ANALYZE:\n" + digest;

    const auto savedBaseline = processor.projectMemory.getFullMixBaseline();

    juce::String baseline;

    if (savedBaseline.isNotEmpty() && ! passedBefore)
        baseline = "\n\nBASELINE (the engineer's FIRST Full-Mix Analyze ever, restored from saved project state -- they "
                   "are reopening after a previous session):\n" + savedBaseline;

    juce::String previousAnswer;

    if (state.lastFullMixAnswer.isNotEmpty() && passedBefore)
    {
        previousAnswer = "\n\nPREVIOUS FULL MIX ANALYSIS (what NUVRA told the engineer last time -- this is a NEW pass "
                         "after they made changes):\n" + state.lastFullMixAnswer.substring (0, longestPreviousAnswer);

        if (state.lastFullMixAnswer.length() > longestPreviousAnswer)
            previousAnswer << " [...]";
    }

    const auto delta = passedBefore ? "\n\n" + buildFullMixChanges (state.fullMixSnapshots, readings) : juce::String();

    juce::StringArray names, types, clipping;

    for (const auto& row : rows)
    {
        names.add (row.name);
        types.add (store.classifyStemName (row.name));

        if (row.clipping)
            clipping.add (row.name);
    }

    const auto content = antiPatterns.isNotEmpty() ? antiPatterns + "\n" + report : report;

    const auto slots = makeArraySlot (SlotKey::channels, names)
                     + makeArraySlot (SlotKey::channelTypes, types)
                     + makeSlot (SlotKey::active, names.joinIntoString (", "))
                     + makeSlot (SlotKey::advice, advice)
                     + makeSlot (SlotKey::baseline, baseline)
                     + makeSlot (SlotKey::prev, previousAnswer)
                     + makeSlot (SlotKey::delta, delta)
                     + makeSlot (SlotKey::clipping, clipping.joinIntoString (", "))
                     + makeSlot (SlotKey::langDirective, builder.buildLanguageDirective())
                     + makeSlot (SlotKey::langBlock, builder.buildOutputLanguageLine());

    const auto body = buildRequestBody (buildHistoryBlock (builder.getMessages()), content, RequestKind::analyze, slots);

    builder.setBusy (true);
    state.fullMixPending = true;
    state.fullMixRowNames = names;

    // Kept only when the answer arrives: a failed request must not make the next pass a comparison.
    auto remember = [&builder, &processor, readings, report, master = processor.getMasterSnapshot()]
    {
        builder.state.fullMixSnapshots = readings;

        processor.projectMemory.keepFirstFullMixBaseline (report);
        processor.fullMixAnalysis.store (master);
    };

    builder.sendAnalysisRequest (-1, RequestKind::analyze, body, std::move (remember));
}
} // namespace nuvra
