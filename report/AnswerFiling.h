#pragma once

#include "report/AnalysisMode.h"

#include <juce_core/juce_core.h>

namespace nuvra
{
/** How the answer of one request is filed, decided when the request starts and handed back with
    its answer: the view it was asked in (whose conversation receives the answer, shown or not), and
    what the answer stands for besides a chat message.
    Nothing of it is shared with a later request, so an answer never takes over the role of an
    earlier request that a view change left unanswered. */
struct AnswerFiling
{
    AnalysisMode mode = AnalysisMode::stemsOverview; ///< the view the request was made in
    int channel = -1;                                ///< that view's selected channel, -1 for none

    /** A Full Mix analysis: its channel sections become the advice log and the tabs hear of it. */
    bool fullMixPass = false;

    /** A Stem analysis: the answer becomes the advice on this topic and channel (empty: none). */
    juce::String adviceTopic;
    int adviceChannel = -1;
};
} // namespace nuvra
