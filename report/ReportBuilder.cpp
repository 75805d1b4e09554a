#include "report/ReportBuilder.h"

#include "processor/MeasurementAccumulator.h"
#include "processor/SignalGates.h"
#include "reader/ReaderSpectralAnalyser.h"
#include "report/LanguageDirectives.h"
#include "report/SharedSections.h"
#include "report/TargetJudging.h"

#include <algorithm>
#include <cmath>

namespace nuvra
{
namespace
{
    /** How long one of the Reader's spectral frames lasts in its channel's audio. The slot does not
        carry the Reader's rate; hosts run at 44.1 or 48 kHz almost always, and the weighting only
        needs to know roughly where the middle of a frame's window lies. */
    constexpr double readerFrameSeconds = ReaderSpectralAnalyser::frameSize / 48000.0;
}

void ChannelCaptureSummary::add (const ChannelReading& reading)
{
    if (! reading.active)
        return;

    highestPeakDb = juce::jmax (highestPeakDb, reading.peakDb);
    const auto rmsPower = MeasurementAccumulator::levelToPower (reading.rmsDb);
    noteBlock (reading, rmsPower);

    // The slot repeats a frame's band levels until the next frame: new levels are a new frame.
    if (! std::equal (std::begin (reading.bandDb), std::end (reading.bandDb), frameLevels.begin()))
    {
        std::copy (std::begin (reading.bandDb), std::end (reading.bandDb), frameLevels.begin());
        double framePower = 0.0;

        for (const auto level : frameLevels)
            framePower += MeasurementAccumulator::levelToPower (level);

        frameScale = framePower > 0.0 ? frameWeight (framePower) / framePower : 1.0;
    }

    // Quiet ticks would drag the band and distortion averages towards the floor; the band levels
    // are summed as power for the same reason, as the channel accumulators do.
    if (! (reading.loudnessLufs > signalGates::noSignalLufs))
    {
        if (heard())
        {
            quietRmsPowerSum += rmsPower;
            ++quietTicks;
        }

        return;
    }

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        bandDbSum[b] += MeasurementAccumulator::levelToPower (reading.bandDb[b]) * frameScale;
        highestBandDb[b] = juce::jmax (highestBandDb[b], reading.bandDb[b]);
    }

    ++bandCount;
    thdSum += reading.thdPercent;
    ++thdCount;
    pitchConfidenceSum += reading.pitchConfidence;
    ++pitchConfidenceCount;

    heardRmsPowerSum += quietRmsPowerSum + rmsPower;
    heardRmsTicks += quietTicks + 1;
    quietRmsPowerSum = 0.0;
    quietTicks = 0;
}

void ChannelCaptureSummary::noteBlock (const ChannelReading& reading, double power)
{
    if (reading.updateCount == lastUpdateCount)
        return; // the block the last tick saw

    const double end = reading.secondsAnalysed;

    if (currentBlock.endSeconds >= 0.0 && end > currentBlock.endSeconds)
    {
        const auto blocks = juce::jmax ((int64_t) 1, (int64_t) reading.updateCount - (int64_t) lastUpdateCount);
        blockSeconds = (end - currentBlock.endSeconds) / (double) blocks;
        previousBlock = currentBlock;
    }
    else
    {
        // The first block seen, or the Reader measures afresh: no earlier block to place it after.
        previousBlock = {};
    }

    currentBlock = { end, power };
    lastUpdateCount = reading.updateCount;
}

double ChannelCaptureSummary::frameWeight (double framePower) const
{
    // The Reader gives a frame's band levels the power of the block that completed the frame, the
    // end of its window, which the window lets in least: weighted by it, a frame that a hit has
    // only just entered counts with the hit's full power. The block powers the ticks saw around
    // the middle of the window weigh it instead, placed in the channel's audio by the seconds the
    // Reader has measured.
    if (previousBlock.endSeconds < 0.0)
        return framePower;

    // The block a tick sees completed the frame when its power is the frame's; otherwise one of
    // the blocks between the two ticks did.
    const bool completedNow = std::abs (framePower - currentBlock.power) <= 1e-3 * juce::jmax (framePower, currentBlock.power);
    const double completedAt = completedNow ? currentBlock.endSeconds : 0.5 * (previousBlock.endSeconds + currentBlock.endSeconds);
    const double middle = completedAt - 0.5 * readerFrameSeconds;

    const double before = previousBlock.endSeconds - 0.5 * blockSeconds;
    const double after = currentBlock.endSeconds - 0.5 * blockSeconds;

    if (middle <= before)
        return previousBlock.power;

    if (middle >= after)
        return currentBlock.power;

    const double along = (middle - before) / (after - before);
    return previousBlock.power + along * (currentBlock.power - previousBlock.power);
}

float ChannelCaptureSummary::bandLevelDb (int band) const noexcept
{
    return (float) MeasurementAccumulator::powerToLevel (bandDbSum[(size_t) band] / juce::jmax (1, bandCount));
}

float ChannelCaptureSummary::bandShare (int band) const noexcept
{
    double total = 0.0;

    for (const auto power : bandDbSum)
        total += power;

    return total > 0.0 ? (float) (bandDbSum[(size_t) band] / total) : 0.0f;
}

float ChannelCaptureSummary::rmsDb() const noexcept
{
    return (float) MeasurementAccumulator::powerToLevel (heardRmsPowerSum / juce::jmax (1, heardRmsTicks));
}

ReportBuilder::ReportBuilder (NuvraAudioProcessor& p, BuilderPanel& chatPanel, RequestSender& requestSender,
                              const ToleranceStore& toleranceStore)
    : processor (p), panel (chatPanel), sender (requestSender), store (toleranceStore)
{
}

void ReportBuilder::postAssistantMessage (const juce::String& text)
{
    panel.addMessage (text, false);
}

void ReportBuilder::setBusy (bool shouldBeBusy)
{
    busy = shouldBeBusy;
    panel.showBusy (shouldBeBusy);
}

void ReportBuilder::markFirstAnalyze()
{
    if (state.firstAnalyzeMessageIndex < 0)
        state.firstAnalyzeMessageIndex = (int) panel.getMessages().size();
}

void ReportBuilder::switchConversation (AnalysisMode newMode, int newSelectedChannel)
{
    if (newMode == state.mode && newSelectedChannel == state.selectedChannel)
        return;

    state.mode = newMode;
    state.selectedChannel = newSelectedChannel;
    state.firstAnalyzeMessageIndex = -1;
}

void ReportBuilder::setAnswerLanguage (const juce::String& language)
{
    if (language == state.uiLanguage)
        return;

    state.uiLanguage = language;
    state.adviceLog.clear();
    state.lastFullMixAnswer.clear();
    state.lastMasteringAnswer.clear();
}

void ReportBuilder::setSkillLevel (const juce::String& level)
{
    state.proficiency = level;
    processor.setSkillLevel (level);
}

juce::String ReportBuilder::buildLanguageDirective() const
{
    return nuvra::buildLanguageDirective (state.uiLanguage);
}

juce::String ReportBuilder::buildOutputLanguageLine() const
{
    return nuvra::buildOutputLanguageLine (state.uiLanguage);
}

juce::String ReportBuilder::buildLanguageSlots() const
{
    return makeSlot (SlotKey::langDirective, buildLanguageDirective())
         + makeSlot (SlotKey::langBlock, buildOutputLanguageLine());
}

juce::String ReportBuilder::buildCrossTabSummary() const
{
    return nuvra::buildCrossTabSummary (state.adviceLog, state.lastFullMixAnswer);
}

juce::String ReportBuilder::buildAdviceDigest() const
{
    return nuvra::buildAdviceDigest (panel.getMessages(), state.firstAnalyzeMessageIndex);
}

juce::String ReportBuilder::buildMasterBandVerdicts (const juce::String& genre) const
{
    return nuvra::buildMasterBandVerdicts (store, genre, processor.getMasterSnapshot());
}

void ReportBuilder::updateRequestContext (int channel)
{
    panel.hideRatingRow();

    auto& context = pendingContext;
    context.genre = state.genre.isNotEmpty() ? state.genre : processor.getMasterSnapshot().genre;
    context.skill = state.proficiency;
    context.language = state.uiLanguage;
    context.context = analysisModeName (state.mode);

    const auto subject = channel < 0 ? state.selectedChannel : channel;

    if (juce::isPositiveAndBelow (subject, ReportBuilderState::numChannels))
    {
        const auto type = processor.getChosenStemTypes().classify (store, processor.readChannelSlot (subject).name);
        context.stemType = type.isNotEmpty() ? type : juce::String ("unmatched");
    }
    else
    {
        context.stemType.clear();
    }
}

AnswerFiling ReportBuilder::makeFiling() const
{
    AnswerFiling filing;
    filing.mode = state.mode;
    filing.channel = state.selectedChannel;
    return filing;
}

void ReportBuilder::sendRequest (int channel, RequestKind kind, const juce::String& body, Delivery delivery)
{
    // Starting a request stops the running one, which then delivers nothing: its memory would
    // otherwise wait for an answer that never comes. The stems list stops nothing: it waits for its
    // turn, and the running Analyze keeps its memory.
    if (kind != RequestKind::stems)
        dropHeldMemory();

    startRequest (channel, kind, body, makeCallback (makeFiling(), delivery));
}

void ReportBuilder::startRequest (int channel, RequestKind kind, const juce::String& body, CompletionCallback onComplete)
{
    updateRequestContext (channel);
    pendingContext.kind = requestKindName (kind);
    sender.startRequest (body, pendingContext, std::move (onComplete));
}

void ReportBuilder::sendAnalysisRequest (int channel, RequestKind kind, const juce::String& body,
                                         std::function<void()> memory, const AnswerFiling& filing)
{
    dropHeldMemory();
    heldMemory = std::move (memory);

    auto onComplete = [weakThis = juce::WeakReference<ReportBuilder> (this),
                       deliver = makeAnswerCallback (filing),
                       ticket = heldMemoryTicket] (const RequestResult& result)
    {
        if (auto* self = weakThis.get())
            self->settleHeldMemory (ticket, result.ok);

        deliver (result);
    };

    startRequest (channel, kind, body, std::move (onComplete));
}

void ReportBuilder::commitHeldMemory()
{
    auto memory = std::move (heldMemory);
    heldMemory = nullptr;
    ++heldMemoryTicket;

    if (memory)
        memory();
}

void ReportBuilder::dropHeldMemory()
{
    heldMemory = nullptr;
    ++heldMemoryTicket;
}

void ReportBuilder::settleHeldMemory (int ticket, bool ok)
{
    // Only the answer of the request that held the memory may settle it.
    if (ticket != heldMemoryTicket)
        return;

    if (ok)
        commitHeldMemory();
    else
        dropHeldMemory();
}

CompletionCallback ReportBuilder::makeAnswerCallback (const AnswerFiling& filing)
{
    return [weakThis = juce::WeakReference<ReportBuilder> (this), filing] (const RequestResult& result)
    {
        if (auto* self = weakThis.get())
            self->panel.handleModelResponse (result, filing);
    };
}

CompletionCallback ReportBuilder::makePostedAnswerCallback (const AnswerFiling& filing)
{
    return [deliver = makeAnswerCallback (filing)] (const RequestResult& result)
    {
        juce::MessageManager::callAsync ([deliver, result] { deliver (result); });
    };
}

CompletionCallback ReportBuilder::makeCallback (const AnswerFiling& filing, Delivery delivery)
{
    return delivery == Delivery::posted ? makePostedAnswerCallback (filing) : makeAnswerCallback (filing);
}
} // namespace nuvra
