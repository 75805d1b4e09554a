#pragma once

#include "processor/AnalysisRecords.h"
#include "report/AdviceEntry.h"
#include "report/AnalysisMode.h"

#include <array>
#include <functional>
#include <map>

namespace nuvra
{
/** What the chat panel's capture timer keeps of one channel over a capture: the highest peak, and
    over the ticks on which the channel was louder than -60 LUFS the band powers and the highest
    band levels and the distortion and pitch-confidence sums, with their counts; and the channel's
    RMS as power over the span it was heard, from its first to its last tick above -60 LUFS.

    The band powers are the capture's one spectral measurement: the band levels are their means and
    the band shares their split of the whole, so the shares are weighted by the energy heard and
    always agree with the levels. (The Reader's own smoothed shares climb back from zero after every
    stop of the transport, and their plain mean weighs the quiet frames between hits like the
    hits.) A tick adds the Reader's latest spectral frame: its band split, weighted by the channel's
    power around the middle of the frame's window (see add). */
struct ChannelCaptureSummary
{
    static constexpr float nothingSeen = -200.0f;

    float highestPeakDb = nothingSeen;
    std::array<double, numBands> bandDbSum {};   ///< band powers over the heard ticks
    int bandCount = 0;
    std::array<float, numBands> highestBandDb { nothingSeen, nothingSeen, nothingSeen, nothingSeen,
                                                nothingSeen, nothingSeen, nothingSeen };
    double thdSum = 0.0;
    int thdCount = 0;
    double pitchConfidenceSum = 0.0;
    int pitchConfidenceCount = 0;

    /** The RMS as power over the heard span (gaps between hits included), with its tick count. */
    double heardRmsPowerSum = 0.0;
    int heardRmsTicks = 0;

    /** Takes one tick's reading; inactive channels add nothing. */
    void add (const ChannelReading& reading);

    /** Whether the channel was heard (above -60 LUFS) on any tick of the capture. */
    bool heard() const noexcept { return bandCount > 0; }

    /** The mean level of band `band` over the ticks it was heard; only meaningful once heard(). */
    float bandLevelDb (int band) const noexcept;

    /** Band `band`'s share of the energy heard in all seven; only meaningful once heard(). */
    float bandShare (int band) const noexcept;

    /** The power mean of the RMS over the heard span; only meaningful once heard(). */
    float rmsDb() const noexcept;

private:
    /** A Reader block a tick saw: where it ended in the channel's audio (seconds) and its power. */
    struct BlockSeen
    {
        double endSeconds = -1.0;
        double power = 0.0;
    };

    void noteBlock (const ChannelReading& reading, double power);
    double frameWeight (double framePower) const;

    BlockSeen previousBlock, currentBlock;
    double blockSeconds = 0.0;
    int32_t lastUpdateCount = -1;
    std::array<float, numBands> frameLevels { nothingSeen, nothingSeen, nothingSeen, nothingSeen,
                                              nothingSeen, nothingSeen, nothingSeen };
    double frameScale = 1.0;   ///< the weight of the frame in the slot over its own power

    // The quiet ticks since the last one heard: they count once the channel is heard again, so
    // the gaps between hits are part of its RMS but silence after its last note is not.
    double quietRmsPowerSum = 0.0;
    int quietTicks = 0;
};

/** The chat panel's members that the report builders read and write. They live as long as the
    panel and are never saved with the project. */
struct ReportBuilderState
{
    static constexpr int numChannels = 32;

    //==============================================================================================
    // The panel's own settings the builders read
    AnalysisMode mode = AnalysisMode::stem;
    int selectedChannel = -1;                       ///< 0..31 in the Stems tab, -1 when none
    juce::String proficiency { "Beginner" };        ///< "Beginner", "Intermediate" or "Expert"
    juce::String uiLanguage { "English" };          ///< "English", "Deutsch", "Espanol", "Nederlands"
    juce::String genre;                             ///< copied from the master snapshot when a capture ends

    //==============================================================================================
    // Conversation memory
    int firstAnalyzeMessageIndex = -1;              ///< first message after this conversation's first Analyze
    AdviceLog adviceLog;
    juce::String lastFullMixAnswer, lastMasteringAnswer;

    // Stem analysis
    std::map<int, ChannelReading> stemSnapshots;
    int bandLineChannel = -1;
    std::array<float, numBands> bandLineAverages {}, bandLinePeaks {};
    std::array<ChannelCaptureSummary, numChannels> captureSummary {};

    // Full Mix analysis
    std::map<int, ChannelReading> fullMixSnapshots;
    juce::StringArray fullMixRowNames;
    bool mixLooksClean = false;

    // Mastering analysis
    AnalysisSnapshot masteringSnapshot;
    bool hasMasteringSnapshot = false;

    //==============================================================================================
    // Installed by the editor for its tab badges; each may be empty.
    std::function<void (bool)> onMasteringVerdict;
    std::function<void (bool)> onFullMixVerdict;
    std::function<void()> onFullMixAnalyzed;
};
} // namespace nuvra
