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
    over the ticks on which the channel was louder than -60 LUFS the band-level sums (as power) and
    maxima and the distortion and pitch-confidence sums, with their counts. */
struct ChannelCaptureSummary
{
    static constexpr float nothingSeen = -200.0f;

    float highestPeakDb = nothingSeen;
    std::array<double, numBands> bandDbSum {};
    int bandCount = 0;
    std::array<float, numBands> highestBandDb { nothingSeen, nothingSeen, nothingSeen, nothingSeen,
                                                nothingSeen, nothingSeen, nothingSeen };
    double thdSum = 0.0;
    int thdCount = 0;
    double pitchConfidenceSum = 0.0;
    int pitchConfidenceCount = 0;

    /** Takes one tick's reading; inactive channels add nothing. */
    void add (const ChannelReading& reading);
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
