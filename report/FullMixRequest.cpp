#include "report/FullMixRequest.h"

#include "processor/SignalGates.h"
#include "report/AntiPatternFlags.h"
#include "report/ChannelName.h"
#include "report/FullMixReport.h"
#include "report/MasterReadings.h"
#include "report/ReportBuilder.h"
#include "report/RequestBody.h"
#include "report/SharedSections.h"

namespace nuvra
{
namespace
{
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

        appendBandDeltaLines (lines, prev.bandDb, cur.bandDb, 0.3f, {});
        return lines;
    }

    /** The active channels of one Full Mix pass: their rows, their averaged readings and the
        anti-pattern flags of each channel that was not silent, in channel order. */
    struct MixPass
    {
        MixChannelRows rows;
        std::map<int, ChannelReading> readings;
        juce::String antiPatterns;
    };

    MixPass collectMixPass (NuvraAudioProcessor& processor, ReportBuilderState& state, const ToleranceStore& store,
                            const ChosenStemTypes& chosen, const juce::String& genre)
    {
        MixPass pass;

        for (int channel = 0; channel < ReportBuilderState::numChannels; ++channel)
        {
            ChannelReading reading;

            if (auto row = makeMixChannelRow (processor, channel, &reading, &state.captureSummary[(size_t) channel]))
            {
                // The report excludes a silent channel as not measured in this capture; its dynamics
                // are the nothing-measured values, so a flag built on them would judge nothing heard.
                if (! row->silent)
                    pass.antiPatterns << buildStemAntiPatterns (store, reading, row->name, genre, chosen);

                pass.readings[channel] = reading;
                pass.rows.push_back (std::move (*row));
            }
        }

        return pass;
    }

    bool anyRowPlays (const MixChannelRows& rows)
    {
        return std::any_of (rows.begin(), rows.end(), [] (const MixChannelRow& row) { return row.loudnessLufs > noSignalLufs; });
    }

    /** Without any active channel the master bus is analysed on its own, as a request of its own kind. */
    void analyzeMasterAlone (ReportBuilder& builder)
    {
        const auto& store = builder.getStore();
        const auto snapshot = builder.getProcessor().getMasterSnapshot();
        builder.postAssistantMessage ("No active Reader channels detected. Analyzing master bus.\n\n"
                                      + buildMasterReadings (store, snapshot));
        builder.setBusy (true);
        builder.sendRequest (-1, RequestKind::masterFallback, buildMasterFallbackRequest (store, snapshot),
                             ReportBuilder::Delivery::posted);
    }

    /** The names of the rows, their stem types and the names of the clipping ones. */
    struct RowNames
    {
        juce::StringArray names, types, clipping;
    };

    RowNames nameRows (const ToleranceStore& store, const ChosenStemTypes& chosen, const MixChannelRows& rows)
    {
        RowNames named;

        for (const auto& row : rows)
        {
            named.names.add (row.name);
            named.types.add (chosen.classify (store, row.name));

            if (row.clipping)
                named.clipping.add (row.name);
        }

        return named;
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

void analyzeFullMix (ReportBuilder& builder)
{
    auto& processor = builder.getProcessor();
    auto& state = builder.state;
    const auto& store = builder.getStore();
    const auto genre = state.genre;

    builder.markFirstAnalyze();

    // One reading of the choices for the whole pass: the flags, the detail and the request slots
    // judge every channel with the same stem type.
    const auto chosen = processor.getChosenStemTypes();
    const auto pass = collectMixPass (processor, state, store, chosen, genre);
    const auto& rows = pass.rows;

    if (rows.empty())
        return analyzeMasterAlone (builder);

    if (! anyRowPlays (rows))
    {
        builder.postAssistantMessage ("No audio signal detected on any channel.\n\nPlay your mix during the countdown, "
                                      "then click Analyze again.");
        builder.setBusy (false);
        return;
    }

    state.mixLooksClean = rowsLookClean (rows);

    const auto report = buildFullMixReport (store, rows, genre, processor.getMasterSnapshot(), chosen);
    const bool passedBefore = ! state.fullMixSnapshots.empty();

    const auto advice = buildAdviceGivenSection (builder.buildAdviceDigest());
    const auto baseline = buildBaselineSection ("Full-Mix Analyze ever", processor.projectMemory.getFullMixBaseline(), passedBefore);
    const auto previousAnswer = buildPreviousAnswerSection ("PREVIOUS FULL MIX ANALYSIS (what NUVRA told the engineer last "
                                                            "time -- this is a NEW pass after they made changes)",
                                                            state.lastFullMixAnswer, passedBefore);
    const auto delta = passedBefore ? "\n\n" + buildFullMixChanges (state.fullMixSnapshots, pass.readings) : juce::String();

    const auto named = nameRows (store, chosen, rows);
    const auto content = pass.antiPatterns.isNotEmpty() ? pass.antiPatterns + "\n" + report : report;

    const auto slots = makeArraySlot (SlotKey::channels, named.names)
                     + makeArraySlot (SlotKey::channelTypes, named.types)
                     + makeSlot (SlotKey::active, named.names.joinIntoString (", "))
                     + makeSlot (SlotKey::advice, advice)
                     + makeSlot (SlotKey::baseline, baseline)
                     + makeSlot (SlotKey::prev, previousAnswer)
                     + makeSlot (SlotKey::delta, delta)
                     + makeSlot (SlotKey::clipping, named.clipping.joinIntoString (", "))
                     + builder.buildLanguageSlots();

    const auto body = buildRequestBody (buildHistoryBlock (builder.getMessages()), content, RequestKind::analyze, slots);

    builder.setBusy (true);
    state.fullMixRowNames = named.names;

    // Kept only when the answer arrives: a failed request must not make the next pass a comparison.
    auto remember = [&builder, &processor, readings = pass.readings, report, master = processor.getMasterSnapshot()]
    {
        builder.state.fullMixSnapshots = readings;

        processor.projectMemory.keepFirstFullMixBaseline (report);
        processor.fullMixAnalysis.store (master);
    };

    auto filing = builder.makeFiling();
    filing.fullMixPass = true;
    builder.sendAnalysisRequest (-1, RequestKind::analyze, body, std::move (remember), filing);
}
} // namespace nuvra
