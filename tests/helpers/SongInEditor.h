#pragma once

#include "helpers/GuiTestKit.h"
#include "helpers/SongCapture.h"
#include "helpers/TestRelay.h"

#include "editor/NuvraPluginEditor.h"
#include "processor/GenreList.h"

#include <gtest/gtest.h>

namespace nuvra::test
{
/** A song played into the real editor and its chat panel as a producer runs the product: every
    stem through its own Reader on the test's shared block, the mix through the processor, the
    editor open with the genre Techno, model requests to a relay on loopback. The transport stands
    until the test plays. */
struct SongInEditor : GuiFixture
{
    explicit SongInEditor (song::Song songToPlay) : song (std::move (songToPlay)), host (song, block.name, processor)
    {
        host.stop();
        editor.reset (dynamic_cast<NuvraPluginEditor*> (processor.createEditor()));
        chat = &editor->chat;
        editor->onGenreChosen (GenreList.indexOf ("Techno") + 1);
    }

    ~SongInEditor() override
    {
        editor.reset();
        runPostedMessages();
    }

    /** One 30 ms tick: the host plays a tick (the transport stops at the song's end, the host goes
        on processing silence), the spectrum view's 66 ms timer runs every other tick, then the
        chat session's timer. */
    void tick()
    {
        if (host.isPlaying() && host.songEnded())
            host.stop();

        host.playTick();

        if (++ticks % 2 == 0)
            editor->spectrumPopdown.timerCallback();

        chat->getSession().tick();
    }

    /** A recorded request's body as JSON. */
    static juce::var parsed (const RecordedRequest& request)
    {
        juce::var body;
        EXPECT_TRUE (juce::JSON::parse (request.bodyText(), body).wasOk()) << request.bodyText();
        return body;
    }

    /** The final user message of a request body: the report or question. */
    static juce::String userContent (const juce::var& body)
    {
        const auto* messages = body["messages"].getArray();
        return messages != nullptr && ! messages->isEmpty() ? messages->getLast()["content"].toString() : juce::String();
    }

    TestRelay relay;
    ScopedRelayAddress address { relay.baseUrl() };
    UniqueBlockName block;
    NuvraAudioProcessor processor { block.name };
    song::Song song;
    SongHost host;
    std::unique_ptr<NuvraPluginEditor> editor;
    ChatComponent* chat = nullptr;
    int ticks = 0;
};
} // namespace nuvra::test
