#pragma once

// Saved states at the edges of size: the largest a heavily used project makes, and the oversized
// state of a hostile project file.
#include "processor/PluginState.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace nuvra::test
{
/** Text of `length` characters as chat and reports hold it: words, line breaks, quotes and
    ampersands (each of which the XML form writes as an escape of several characters). */
inline juce::String proseOfLength (int length, int seed)
{
    static const char* const words[] { "Cut", "250 Hz", "on the \"pad\"", "by 2 dB;", "the kick & bass", "share",
                                       "the low end.\n", "Try", "a <b>gentle</b>", "shelf", "above", "8 kHz,", "then" };
    juce::String text;
    text.preallocateBytes ((size_t) length + 16);

    for (int i = seed; text.length() < length; ++i)
        text << words[i % (int) std::size (words)] << ' ';

    return text.substring (0, length);
}

/** The largest state a heavily used project makes: all 32 stems and three references loaded and
    analysed, with long paths, names and notes; every baseline report; 100 dismissed topics and
    every stem-type choice; and in each of the 38 views (32 channels, the Stems tab without a
    channel and the five other modes) 100 messages: 50 questions of 300 characters and 50 answers
    of 6,000. The code keeps no conversation shorter, so this is a generous heavy project. */
inline juce::MemoryBlock largestRealisticState()
{
    ProjectMemory memory;
    memory.genre = "Drum & Bass";
    memory.skillLevel = "Intermediate";
    memory.sessionId = PluginState::makeSessionId();

    const auto addConversation = [&memory] (int mode, int channel)
    {
        memory.chatHistoryLines.add ("CTX|" + juce::String (mode) + "|" + juce::String (channel) + "|100");

        for (int m = 0; m < 50; ++m)
        {
            memory.chatHistoryLines.add ("MSG|U|" + proseOfLength (300, m));
            memory.chatHistoryLines.add ("MSG|A|" + proseOfLength (6000, m + 1));
        }
    };

    for (int channel = 0; channel < 32; ++channel)
        addConversation (0, channel);

    for (int mode = 0; mode <= 5; ++mode)
        addConversation (mode, -1);

    for (int t = 0; t < 100; ++t)
        memory.dismissedTopics.add ("Channel " + juce::String (t % 32 + 1) + ":topic " + juce::String (t));

    for (int l = 0; l < 32; ++l)
        memory.stemBaselines.add (proseOfLength (16000, l));

    memory.fullMixBaseline = proseOfLength (64000, 1);
    memory.masterBaseline = proseOfLength (32000, 2);

    for (auto& type : memory.stemTypeOverrides)
        type = "backing_vocal";

    SavedSlots slots;
    const auto longPath = [] (const char* kind, int index)
    {
        return "/home/producer/Music/Projects/" + juce::String::repeatedString ("Long Project Folder Name/", 16) + kind
               + juce::String (index) + " final mix (bounced 24-bit).wav";
    };

    for (int l = 0; l < 32; ++l)
    {
        auto& slot = slots.stems[(size_t) l];
        slot.entry = { longPath ("stem ", l), proseOfLength (64, l), true, true, 44100.0 };
        slot.hasMeasures = true;
        slot.analysis.rmsDb = -18.123456f + (float) l * 0.37f;
        slot.analysis.lufsIntegrated = -14.987654f;
    }

    for (int k = 0; k < 3; ++k)
    {
        auto& slot = slots.references[(size_t) k];
        slot.entry = { longPath ("reference ", k), proseOfLength (500, k) };
        slot.hasAnalysis = true;
        slot.bpm = 174.0f;
        slot.key = "F# minor";
        slot.analysis.lufsIntegrated = -8.123456f;
    }

    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*PluginState::createElement (memory, slots), state);
    return state;
}

/** A "NUVRAState" element with `attributes` attributes of about `bytesEach` bytes, the first of
    them "genre" = "House" (10^6 of 100 bytes are the 100 MB state of a hostile project). */
inline juce::String oversizedStateText (int attributes, int bytesEach)
{
    juce::MemoryOutputStream text ((size_t) attributes * (size_t) bytesEach + 64);
    text << "<NUVRAState genre=\"House\"";
    const auto value = juce::String::repeatedString ("x", juce::jmax (1, bytesEach - 14));

    for (int i = 1; i < attributes; ++i)
        text << " a" << i << "=\"" << value << "\"";

    text << "/>";
    return text.toUTF8();
}
} // namespace nuvra::test
