#pragma once

#include "chat/ui/ChatComponent.h"
#include "helpers/ReportTestDoubles.h"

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
} // namespace nuvra::test
