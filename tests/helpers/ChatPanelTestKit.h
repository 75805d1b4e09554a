#pragma once

#include "chat/ui/ChatComponent.h"
#include "report/MasteringReport.h"
#include "report/ReferenceSections.h"
#include "report/ReportBuilder.h"

#include "helpers/ProcessorTestKit.h"
#include "helpers/ReportTestDoubles.h"

#include <gtest/gtest.h>

#include <memory>

namespace nuvra::test
{
/** A chat panel on `processor` (520 wide) whose requests are recorded into `sender` instead of
    being sent; the panel owns the sender. */
inline std::unique_ptr<ChatComponent> makeRecordingPanel (NuvraAudioProcessor& processor, RecordingRequestSender*& sender,
                                                          int height = 600)
{
    auto recording = std::make_unique<RecordingRequestSender>();
    sender = recording.get();
    auto panel = std::make_unique<ChatComponent> (processor, std::move (recording));
    panel->setSize (520, height);
    return panel;
}

/** The texts of the messages the panel shows, oldest first. */
inline juce::StringArray shownTexts (const ChatComponent& panel)
{
    juce::StringArray result;

    for (const auto& m : panel.getSession().getMessages())
        result.add (m.text);

    return result;
}

/** The Mastering request the report builder makes of `panel`'s current state, with the Full Mix
    section built here on the calling thread: what the panel sends had it done all of it at once.
    With `fromAnotherView`, the panel shows another view and the request is the one the builder
    makes of the Mastering conversation it keeps, as if that were shown (as on a return to it). */
inline RecordingRequestSender::Sent expectedMasteringRequest (NuvraAudioProcessor& processor, ChatComponent& panel,
                                                              bool fromAnotherView = false)
{
    const auto& session = panel.getSession();
    HeadlessChatPanel headless;
    headless.messages = fromAnotherView ? session.getConversations().at ({ AnalysisMode::mastering, -1 }).storedMessages
                                        : session.getMessages();
    RecordingRequestSender recorder;
    ReportBuilder builder (processor, headless, recorder);
    builder.state = session.getBuilderState();

    if (fromAnotherView)
    {
        builder.state.mode = AnalysisMode::mastering;
        builder.state.selectedChannel = -1;
        builder.state.firstAnalyzeMessageIndex = -1;
    }

    builder.state.onFullMixAnalyzed = nullptr;
    builder.state.onFullMixVerdict = nullptr;
    builder.state.onMasteringVerdict = nullptr;
    builder.pendingContext = panel.getSession().getReportBuilder().pendingContext;

    analyzeMastering (builder, ReferenceSections (processor).buildFullMixSection(), builder.state.genre);
    EXPECT_EQ (recorder.sent.size(), 1u);
    return recorder.sent.empty() ? RecordingRequestSender::Sent {} : recorder.sent[0];
}

/** A Mastering playthrough of the master tone through `host`, with the spectrum view's master feed,
    analysed by `chat`. */
struct MasteringPlaythrough
{
    NuvraAudioProcessor& processor;
    BlockHost& host;
    ChatComponent& chat;

    /** One block of the host, then one tick of the chat's timer. */
    void tick()
    {
        host.processBlock();
        chat.getSession().tick();
    }

    /** Analyze in Mastering and 200 ticks of the playing song. */
    void play()
    {
        chat.setAnalysisMode (AnalysisMode::mastering, -1);
        chat.getControls().analyze.onClick();
        host.masterTone = true;
        host.setPlaying (true);

        for (int i = 0; i < 200; ++i)
        {
            tick();

            // What the spectrum view's timer feeds the master averages with.
            if (i % 2 == 0)
            {
                const auto master = processor.getMasterSnapshot();
                processor.addMasterBandShares (master.bandShare);
                processor.addMasterSnapshot (master);
            }
        }
    }

    /** The transport stops; ticks until the capture has ended. */
    void stop()
    {
        host.masterTone = false;
        host.setPlaying (false);

        for (int i = 0; i < 20 && chat.getSession().getAnalyzeRun().isCapturing(); ++i)
            tick();

        EXPECT_FALSE (chat.getSession().getAnalyzeRun().isCapturing());
    }
};
} // namespace nuvra::test
