/*
 * Supplies the chat's per-view fixed texts and small decisions as stateless free functions. Each
 * one switches on the AnalysisMode or scans the advice log it is given, so callers may use them in
 * any order.
 */
#include "chat/Conversations.h"

#include "report/ChannelName.h"

namespace nuvra
{
juce::String Conversations::introductionFor (AnalysisMode mode, bool historyIsEmpty)
{
    // Stem and the Stems overview introduce themselves only into an empty history, Full Mix and
    // Mastering on every switch, and the two analysis-window views never. For example, Stem with a
    // non-empty history gives an empty string.
    switch (mode)
    {
        case AnalysisMode::stem:
            return historyIsEmpty ? "Sound Design mode: analyzing this stem.\n\nStart playback from your chorus or main section, "
                                    "then click Analyze. I will assess tone, texture, and character for your genre."
                                  : juce::String();
        case AnalysisMode::fullMix:
            return "Full Mix mode.\n\nClick Analyze, then start playback from your busiest section. NUVRA listens and sends "
                   "your results automatically when ready.";
        case AnalysisMode::mastering:
            return "Mastering mode: compliance and final delivery.\n\nClick Analyze, then play your track from start to "
                   "finish. Press Stop when the track ends and NUVRA analyzes immediately.";
        case AnalysisMode::stemsOverview:
            return historyIsEmpty ? "Sound Design mode: analyzing individual stems.\n\nSelect a channel, click Analyze, then "
                                    "start playback from your chorus or main section. NUVRA listens and sends your results "
                                    "automatically when ready."
                                  : juce::String();
        case AnalysisMode::spectrum:
        case AnalysisMode::stereoPhase:
            break;
    }

    // Reached only by a value outside the listed enumerators, which gets an empty string like the
    // views without an introduction.
    return {};
}

juce::String Conversations::placeholderFor (AnalysisMode mode, int channel, const juce::String& channelName)
{
    switch (mode)
    {
        case AnalysisMode::stem:          return "Ask about " + channelDisplayName (channelName, channel) + "...";
        case AnalysisMode::fullMix:       return "Ask about the full mix...";
        case AnalysisMode::mastering:     return "Ask about mastering...";
        case AnalysisMode::spectrum:      return "Ask about frequency masking...";
        case AnalysisMode::stereoPhase:   return "Ask about stereo & phase...";
        case AnalysisMode::stemsOverview: return "Ask about any of your stems...";
    }

    return {};
}

bool Conversations::captureSurvivesSwitchTo (AnalysisMode newMode, bool captureUnderWay) noexcept
{
    // Example: an Analyze under way while switching to Spectrum keeps running. Switching to Full
    // Mix, or any switch with nothing under way, gives false.
    return captureUnderWay && (newMode == AnalysisMode::spectrum || newMode == AnalysisMode::stereoPhase);
}

const AdviceEntry* Conversations::findChannelAdvice (const AdviceLog& log, int channel, const juce::String& channelName)
{
    // Scans in log order and returns the address of the first match, so the pointer must not
    // outlive the log it points into.
    for (const auto& entry : log)
        if (entry.isAbout (channel, channelName))
            return &entry;

    return nullptr;
}
} // namespace nuvra
