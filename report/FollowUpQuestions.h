#pragma once

#include "processor/AnalysisRecords.h"
#include "reader/ReaderLink.h"
#include "report/JsonHelpers.h"
#include "report/Masking.h"
#include "report/ReferenceSections.h"

#include <optional>

namespace nuvra
{
class ReportBuilder;

/** A question's request: the body and the kind it travels with. */
struct QuestionRequest
{
    juce::String body;
    RequestKind kind = RequestKind::followup;

    /** The body left out a loaded reference whose analysis is not there yet: build it again once a
        background job has made it (ReferenceSections::analyseReferences). */
    bool awaitsReferenceAnalyses = false;
};

/** The request bodies of questions the user types into the chat: one builder per view of the mix,
    and the comparison of the loaded reference tracks, which takes precedence in every view. Each
    builder sends only the measurements that fit the view (and, for a channel, the question's
    intent), the question itself and the reference tracks; no conversation history goes with a
    question, only the digest of the advice given.

    Message thread only. Keeps no state between calls: every call reads the channels, the master
    snapshots, the builder memory and the references' stored analyses as they are at that moment
    (a reference not analysed yet is left out; nothing is analysed here).
*/
class FollowUpQuestions
{
public:
    /** Questions about `builder`'s processor and memory, with the live channels read from the
        shared block `blockName` (the processor's). The builder outlives this object. */
    explicit FollowUpQuestions (ReportBuilder& builder, std::string blockName = ReaderLink::defaultBlockName());

    /** The body of a question about one channel 0..31 (Stems tab with a channel selected). */
    juce::String buildChannelQuestion (int channel, const juce::String& question);

    /** The body of a question in the Full Mix view; a system note asking for an Analyze when there
        is neither live master material nor a Full Mix pass. */
    juce::String buildFullMixQuestion (const juce::String& question);

    /** The body of a question in the Mastering view; a system note asking for a Mastering analysis
        when there is neither live master material nor a finalised master analysis. */
    juce::String buildMasteringQuestion (const juce::String& question);

    /** The live readings of every live Reader channel, two lines each; empty when none is live. */
    juce::String buildPerStemReadings();

    /** The body of a question in the spectrum view: frequency clashes between channels first. */
    juce::String buildSpectrumQuestion (const juce::String& question);

    /** The body of a question in the Stems tab without a channel: every active channel's balance. */
    juce::String buildStemsOverviewQuestion (const juce::String& question);

    /** Whether the question compares the loaded reference tracks with each other. */
    bool isReferenceComparisonQuestion (const juce::String& question) const;

    /** The body of a reference comparison: the references and the question only. */
    juce::String buildReferenceQuestion (const juce::String& question);

    /** The request for a typed question in the builder's current mode: a reference comparison
        ("refcompare") when it is one, else the mode's follow-up ("followup"). Nothing in the
        stereo/phase view, and nothing in the Stem view without a selected channel. The references'
        analyses are only read, never made here: see QuestionRequest::awaitsReferenceAnalyses. */
    std::optional<QuestionRequest> buildQuestionRequest (const juce::String& question);

private:
    ReportBuilder& builder;
    ChannelMasking masking;
    ReferenceSections references;

    int countLoadedReferences() const;
    std::optional<QuestionRequest> buildModeRequest (const juce::String& question);
    juce::String referencesForPrompt();
    juce::String maskingReportOrNone();
    juce::String overviewReport (const juce::String& body, const juce::String& question);
};

/** The SPACE & TIME evidence of a channel: its body decay and its measured tail floor, with how the
    model may use them. */
juce::String buildSpaceTimeEvidence (const juce::String& displayName, const ChannelReading& reading);
} // namespace nuvra
