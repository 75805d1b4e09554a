/*
 * Builds the Spectrum and Stems-overview follow-up bodies from the active channel readings.
 * readActiveRows collects the named rows once. The Spectrum question adds per-band clash lines and
 * a breakdown of share plus dBFS for each row, and the stems overview adds whole-percent shares
 * and LUFS per stem. Both begin with the master band verdicts for the live master's genre. Both
 * end in overviewReport, which appends the masking report, the question, the references and the
 * advice and language slots.
 */
#include "report/FollowUpQuestions.h"

#include "report/ChannelName.h"
#include "report/NumberText.h"
#include "report/ReportBuilder.h"
#include "report/RequestBody.h"

#include <vector>

namespace nuvra
{
namespace
{
    // A band share strictly above 0.3 of a channel's energy counts toward a clash.
    constexpr float clashShare = 0.3f;

    constexpr auto shortBandLabels = BandTable::shortNames;

    constexpr const char* overviewClashBandLabels[numBands] {
        "Sub (20-80Hz)", "Bass / Mud (80-300Hz)", "Low Mids / Box (300-600Hz)", "Mids (600Hz-2kHz)",
        "Upper Mids / Presence (2k-5kHz)", "Highs / Harsh (5k-8kHz)", "Air (8k-20kHz)"
    };

    struct ChannelRow
    {
        juce::String name;
        ChannelReading reading;
    };

    /** Every active channel in channel order; channel 0 may be the processor's own "Master Bus". */
    std::vector<ChannelRow> readActiveRows (NuvraAudioProcessor& processor)
    {
        std::vector<ChannelRow> rows;

        for (int i = 0; i < ReportBuilderState::numChannels; ++i)
        {
            auto reading = processor.readChannelSlot (i);

            // Every active slot is included, so channel 0's own master reading can appear here.
            // buildPerStemReadings takes only live channels.
            if (reading.active)
            {
                auto name = channelDisplayName (reading.name, i);
                rows.push_back ({ std::move (name), std::move (reading) });
            }
        }

        return rows;
    }

    // Per band, every row above clashShare is listed, and two or more make a clash line. Kick at
    // 0.45 and Bass at 0.38 in Sub give "Sub (20-80Hz): Kick (...) + Bass (...) -- CLASH". One
    // channel alone, or no rows at all, writes nothing.
    juce::String clashLines (const std::vector<ChannelRow>& rows)
    {
        juce::String lines;

        for (int b = 0; b < numBands; ++b)
        {
            juce::StringArray entries;

            for (const auto& row : rows)
                if (row.reading.bandShare[b] > clashShare)
                    entries.add (row.name + " (" + formatPercent (row.reading.bandShare[b]) + "%, "
                                 + dec1 (row.reading.bandDb[b]) + " dBFS)");

            if (entries.size() >= 2)
                lines << "  " << overviewClashBandLabels[b] << ": " << entries.joinIntoString (" + ") << " -- CLASH\n";
        }

        return lines;
    }
} // namespace

juce::String FollowUpQuestions::overviewReport (const juce::String& body, const juce::String& question)
{
    // The references come after the question here, separated by a blank line.
    auto text = body + maskingReportOrNone() + "Question: " + question;

    if (const auto refs = referencesForPrompt(); refs.isNotEmpty())
        text << "\n\n" << refs;

    const auto slots = makeSlot (SlotKey::advice, builder.buildAdviceDigest()) + builder.buildLanguageSlots();
    return buildRequestBody ({}, text, RequestKind::followup, slots);
}

juce::String FollowUpQuestions::buildSpectrumQuestion (const juce::String& question)
{
    auto& processor = builder.getProcessor();
    const auto rows = readActiveRows (processor);
    const auto clashes = clashLines (rows);

    // The genre is read from the live master snapshot even while the transport is stopped.
    auto text = builder.buildMasterBandVerdicts (processor.getMasterSnapshot().genre);

    if (clashes.isNotEmpty())
        text << "FREQUENCY CLASHES (channels competing in the same band):\n" << clashes << "\n";
    else
        text << "No major frequency clashes detected across channels.\n\n";

    if (! rows.empty())
    {
        text << "Active channel frequency breakdown (proportion + absolute dBFS):\n";

        for (const auto& row : rows)
        {
            text << row.name << ": ";

            for (int b = 0; b < numBands; ++b)
                text << shortBandLabels[(size_t) b] << " " << formatPercent (row.reading.bandShare[b]) << "% ("
                     << dec1 (row.reading.bandDb[b]) << " dBFS)  ";

            text << "\n";
        }

        text << "\n";
    }

    return overviewReport (text, question);
}

juce::String FollowUpQuestions::buildStemsOverviewQuestion (const juce::String& question)
{
    auto& processor = builder.getProcessor();
    const auto rows = readActiveRows (processor);

    auto text = builder.buildMasterBandVerdicts (processor.getMasterSnapshot().genre);

    if (! rows.empty())
    {
        text << "Active stems:\n";

        for (const auto& row : rows)
        {
            text << row.name << ":  ";

            for (int b = 0; b < numBands; ++b)
                text << shortBandLabels[(size_t) b] << " " << (int) (row.reading.bandShare[b] * 100.0f) << "%  ";

            text << " LUFS " << dec1 (row.reading.loudnessLufs);

            if (row.reading.clipping)
                text << "  [CLIP]";

            text << "\n";
        }

        text << "\n";
    }

    return overviewReport (text, question);
}
} // namespace nuvra
