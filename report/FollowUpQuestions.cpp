/*
 * Routes a typed chat question to the request-body builder for the builder's current view. The
 * stereo/phase view is turned away first. Otherwise a question comparing the loaded references
 * takes precedence over every view, and anything else goes to the mode's own builder. The
 * reference analyses are only read here: buildQuestionRequest restarts the left-out tracking,
 * builds the body, then records whether a loaded reference was left out for want of its analysis.
 */
#include "report/FollowUpQuestions.h"

#include "report/QuestionClassification.h"
#include "report/ReportBuilder.h"
#include "report/RequestBody.h"

namespace nuvra
{
FollowUpQuestions::FollowUpQuestions (ReportBuilder& b, std::string blockName)
    : builder (b), masking (std::move (blockName)), references (b.getProcessor())
{
    // The message thread's builders read the references' analyses, never make them: a question
    // that left a reference out for want of one is sent once a background job has made it.
    references.onlyReadAnalyses();
}

// Counts the reference slots marked loaded, analysed or not; this count is what the comparison
// classifier is given.
int FollowUpQuestions::countLoadedReferences() const
{
    int loaded = 0;

    for (const auto& reference : builder.getProcessor().getSlots().getSlotStates().references)
        if (reference.loaded)
            ++loaded;

    return loaded;
}

juce::String FollowUpQuestions::referencesForPrompt()
{
    return nuvra::buildReferencesForPrompt (builder.getProcessor(), references);
}

// With no entries, an explicit "none" note is sent instead of dropping the section, so the model
// is told masking was checked and found nothing. A non-empty report gets one extra newline for
// spacing.
juce::String FollowUpQuestions::maskingReportOrNone()
{
    if (const auto report = masking.buildChannelMaskingReport(); report.isNotEmpty())
        return report + "\n";

    return "CROSS-CHANNEL MASKING & BUILDUP REPORT: no masking, buildup or natural-overlap entries this pass (every "
           "candidate pair is below the audibility floor or separated beyond the masking thresholds).\n\n";
}

bool FollowUpQuestions::isReferenceComparisonQuestion (const juce::String& question) const
{
    return nuvra::isReferenceComparisonQuestion (question, countLoadedReferences());
}

// The body carries only the references and the question, with language slots and no advice digest
// or channel readings.
juce::String FollowUpQuestions::buildReferenceQuestion (const juce::String& question)
{
    const auto text = referencesForPrompt() + "\n\nQuestion: " + question;
    return buildRequestBody ({}, text, RequestKind::refcompare, builder.buildLanguageSlots());
}

std::optional<QuestionRequest> FollowUpQuestions::buildQuestionRequest (const juce::String& question)
{
    references.onlyReadAnalyses(); // what this question leaves out is counted from here
    auto request = buildModeRequest (question);

    // The flag is set only when a body was actually built; a refused question has nothing to
    // rebuild later.
    if (request.has_value())
        request->awaitsReferenceAnalyses = references.leftOutUnanalysedReference();

    return request;
}

std::optional<QuestionRequest> FollowUpQuestions::buildModeRequest (const juce::String& question)
{
    const auto& state = builder.state;

    // Checked before the reference test, so even a reference comparison gets no request in the
    // stereo/phase view.
    if (state.mode == AnalysisMode::stereoPhase)
        return std::nullopt;

    if (isReferenceComparisonQuestion (question))
        return QuestionRequest { buildReferenceQuestion (question), RequestKind::refcompare };

    switch (state.mode)
    {
        case AnalysisMode::stem:
            // Stem mode needs a selected channel in 0..numChannels-1; a selection of -1, meaning
            // no channel, yields no request.
            if (! juce::isPositiveAndBelow (state.selectedChannel, ReportBuilderState::numChannels))
                return std::nullopt;

            return QuestionRequest { buildChannelQuestion (state.selectedChannel, question) };

        case AnalysisMode::fullMix:       return QuestionRequest { buildFullMixQuestion (question) };
        case AnalysisMode::mastering:     return QuestionRequest { buildMasteringQuestion (question) };
        case AnalysisMode::spectrum:      return QuestionRequest { buildSpectrumQuestion (question) };
        case AnalysisMode::stemsOverview: return QuestionRequest { buildStemsOverviewQuestion (question) };
        case AnalysisMode::stereoPhase:   break;
    }

    return std::nullopt;
}
} // namespace nuvra
