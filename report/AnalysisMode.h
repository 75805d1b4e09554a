#pragma once

namespace nuvra
{
/** The view the chat panel analyses and talks about. */
enum class AnalysisMode
{
    stem = 0,          ///< Stems tab with one selected channel
    fullMix = 1,
    mastering = 2,
    spectrum = 3,      ///< the analysis window's view
    stereoPhase = 4,   ///< named in the tables only
    stemsOverview = 5  ///< Stems tab without a channel
};

/** The request-context name of a mode, e.g. "full_mix". */
inline const char* analysisModeName (AnalysisMode mode) noexcept
{
    switch (mode)
    {
        case AnalysisMode::stem:          return "stem";
        case AnalysisMode::fullMix:       return "full_mix";
        case AnalysisMode::mastering:     return "mastering";
        case AnalysisMode::spectrum:      return "spectrum";
        case AnalysisMode::stereoPhase:   return "stereo_phase";
        case AnalysisMode::stemsOverview: return "stems_overview";
    }

    return "stem";
}
} // namespace nuvra
