#pragma once

// Projects as a heavy user saves them, in the scripts users write in: conversations in every view,
// every stem and reference slot with a real file, notes, baselines, choices and dismissed topics.
// Used by tests and benchmarks alike.
#include "processor/PluginState.h"
#include "reader/SafeXml.h"
#include "service/ChatHistoryLines.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace nuvra::test
{
/** A script users write their questions, names and notes in, with words to write prose of. */
struct Script
{
    const char* name;
    std::vector<juce::String> words;
};

/** ASCII English, accented Latin, Cyrillic, Japanese and a chat rich in emoji. No word holds "|",
    which the chat takes out of every message it keeps. */
inline std::vector<Script> everyScript()
{
    const auto words = [] (std::initializer_list<const char*> utf8)
    {
        std::vector<juce::String> list;

        for (const auto* w : utf8)
            list.push_back (juce::String::fromUTF8 (w));

        return list;
    };

    return {
        { "English", words ({ "Cut", "250 Hz", "on the \"pad\"", "by 2 dB;", "the kick & bass", "share", "the low end.\n",
                              "Try", "a gentle", "shelf", "above", "8 kHz,", "then" }) },
        { "accented", words ({ "R\xc3\xa9" "duis", "les graves", "\xc3\xa0 250 Hz", "sur la caisse claire;", "\xc3\xa9galise",
                               "la voix", "tr\xc3\xa8s", "l\xc3\xa9g\xc3\xa8rement.\n", "M\xc3\xbc" "ssen", "wir", "\xc3\xb6" "fter" }) },
        { "Cyrillic", words ({ "\xd0\xa1\xd0\xbd\xd0\xb8\xd0\xb7\xd1\x8c\xd1\x82\xd0\xb5", "\xd0\xbd\xd0\xb8\xd0\xb7\xd1\x8b",
                               "\xd0\xbd\xd0\xb0", "250 \xd0\x93\xd1\x86", "\xd0\xb1\xd0\xbe\xd1\x87\xd0\xba\xd0\xb0",
                               "\xd0\xb8", "\xd0\xb1\xd0\xb0\xd1\x81\xd0\xb0.\n", "\xd0\x93\xd0\xbe\xd0\xbb\xd0\xbe\xd1\x81",
                               "\xd1\x87\xd1\x83\xd1\x82\xd1\x8c", "\xd1\x82\xd0\xb8\xd1\x88\xd0\xb5," }) },
        { "Japanese", words ({ "\xe3\x82\xad\xe3\x83\x83\xe3\x82\xaf\xe3\x81\xae", "\xe4\xbd\x8e\xe5\x9f\x9f\xe3\x82\x92",
                               "250Hz\xe3\x81\xa7", "2dB", "\xe4\xb8\x8b\xe3\x81\x92\xe3\x81\xa6\xe3\x81\x8f\xe3\x81\xa0\xe3\x81\x95\xe3\x81\x84\xe3\x80\x82\n",
                               "\xe3\x83\x9c\xe3\x83\xbc\xe3\x82\xab\xe3\x83\xab\xe3\x81\xaf", "\xe5\xb0\x91\xe3\x81\x97",
                               "\xe6\x98\x8e\xe3\x82\x8b\xe3\x81\x8f\xe3\x80\x81" }) },
        { "emoji", words ({ "Love", "the", "\xf0\x9f\x8e\xa7", "mix", "\xf0\x9f\x94\xa5\xf0\x9f\x94\xa5", "but", "the kick",
                            "\xf0\x9f\xa5\x81", "is", "too", "loud", "\xf0\x9f\x98\x85\n", "\xf0\x9f\x8e\xb9", "pad" }) },
    };
}

/** `length` characters of prose in `script`, different for every `seed`. */
inline juce::String proseIn (const Script& script, int length, int seed)
{
    // Built as bytes: appending to a framework string measures what it appends every time.
    std::string text;
    text.reserve ((size_t) length * 4 + 16);
    int characters = 0;

    for (int i = seed; characters < length; ++i)
    {
        const auto& word = script.words[(size_t) (i * 7 + seed) % script.words.size()];
        const auto* bytes = word.toRawUTF8();
        auto p = word.getCharPointer();

        // Whole words, and of the last one only what is left.
        for (int n = 0; ! p.isEmpty() && characters < length; ++n, ++characters)
            p.getAndAdvance();

        text.append (bytes, (size_t) (p.getAddress() - bytes));

        if (characters < length)
        {
            text.push_back (' ');
            ++characters;
        }
    }

    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

/** The 38 views a project can hold a conversation for: the Stem view of each channel, and each mode
    without a channel. The last is the Stems overview, the view the chat opens on. */
inline std::vector<ConversationKey> everyView()
{
    std::vector<ConversationKey> keys;

    for (int channel = 0; channel < 32; ++channel)
        keys.push_back ({ AnalysisMode::stem, channel });

    for (int mode = 0; mode <= 5; ++mode)
        keys.push_back ({ (AnalysisMode) mode, -1 });

    return keys;
}

/** A project written in `script` by a heavy user: every view holds a conversation of questions of
    300 characters and answers of 6,000 (at least `messagesPerView` messages, and more until its
    lines take `chatBytes` as the state writes them), 100 dismissed topics, every baseline and
    stem-type choice; and every stem and reference slot holding a short file in `folder` (named
    in the script), with a name or note and an analysis. Without a folder the slots name files that
    do not exist. */
struct SavedProject
{
    ProjectMemory memory;
    SavedSlots slots;
};

/** A short stereo WAV file. */
inline juce::File writeShortWav (const juce::File& file)
{
    juce::AudioBuffer<float> audio (2, 2205);

    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / 44100.0));

    file.deleteFile();
    juce::WavAudioFormat wav;

    if (std::unique_ptr<juce::AudioFormatWriter> writer { wav.createWriterFor (file.createOutputStream().release(), 44100.0, 2, 16, {}, 0) })
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());

    return file;
}

inline SavedProject makeProject (const Script& script, const juce::File& folder, int messagesPerView, size_t chatBytes = 0)
{
    SavedProject project;
    auto& memory = project.memory;
    memory.genre = "Drum & Bass";
    memory.skillLevel = "Intermediate";
    memory.sessionId = PluginState::makeSessionId();

    ConversationMap conversations;
    const auto views = everyView();
    size_t bytes = 0;

    for (int m = 0; m < messagesPerView || bytes < chatBytes; ++m)
    {
        for (size_t v = 0; v < views.size(); ++v)
        {
            auto& conversation = conversations[views[v]];
            const bool question = m % 2 == 0;
            conversation.storedMessages.push_back ({ proseIn (script, question ? 300 : 6000, m + (int) v), question });
            conversation.messageCounter = m + 1;
            bytes += SafeXml::writtenValueBytes (conversation.storedMessages.back().text) + 11;
        }
    }

    // Topics as the chat keeps them: one line each.
    for (int t = 0; t < 100; ++t)
        memory.dismissedTopics.add (proseIn (script, 12, t).removeCharacters ("\n") + ":topic " + juce::String (t));

    // The chat's own order: every view but the shown one, then the shown one (the Stems overview,
    // the last view in order anyway), then the topics.
    const ConversationKey shown { AnalysisMode::stemsOverview, -1 };
    const auto shownConversation = conversations[shown];
    memory.chatHistoryLines = ChatHistoryLines::write (conversations, shown, shownConversation.messageCounter,
                                                       shownConversation.storedMessages, memory.dismissedTopics);

    for (int l = 0; l < 32; ++l)
        memory.stemBaselines.add ("STEM ANALYSIS of " + proseIn (script, 40, l) + "\n" + proseIn (script, 8000, l));

    memory.fullMixBaseline = "FULL MIX\n" + proseIn (script, 30000, 1);
    memory.masterBaseline = "MASTER\n" + proseIn (script, 12000, 2);

    for (auto& type : memory.stemTypeOverrides)
        type = "backing_vocal";

    const bool withFiles = folder != juce::File();
    const auto place = withFiles ? folder : juce::File ("/nonexistent/NUVRA project");

    if (withFiles)
        folder.createDirectory();

    const auto fileNamed = [&] (const juce::String& name)
    {
        const auto file = place.getChildFile (name.removeCharacters ("/\n") + ".wav");
        return withFiles ? writeShortWav (file) : file;
    };

    for (int l = 0; l < 32; ++l)
    {
        const auto file = fileNamed (proseIn (script, 12, l).trim() + " " + juce::String (l));
        auto& stem = project.slots.stems[(size_t) l];
        stem.entry = { file.getFullPathName(), proseIn (script, 24, l).trim(), true, true, 44100.0 };
        stem.hasMeasures = true;
        stem.analysis.rmsDb = -18.123456f + (float) l * 0.37f;
        stem.analysis.lufsIntegrated = -14.987654f;
        stem.analysis.bandShare[2] = 0.25f;
    }

    for (int k = 0; k < 3; ++k)
    {
        const auto file = fileNamed ("reference " + proseIn (script, 10, k).trim() + " " + juce::String (k));
        auto& reference = project.slots.references[(size_t) k];
        reference.entry = { file.getFullPathName(), proseIn (script, 500, k).trim() };
        reference.hasAnalysis = true;
        reference.bpm = 174.0f;
        reference.key = "F# minor";
        reference.analysis.lufsIntegrated = -8.123456f;
    }

    return project;
}

/** The state NUVRA writes for `project`, in the framework's binary form. */
inline juce::MemoryBlock stateOf (const SavedProject& project)
{
    juce::MemoryBlock state;
    PluginState::writeBinary (*PluginState::createElement (project.memory, project.slots), state);
    return state;
}

/** The state element in `state`, read as NUVRA reads states. */
inline std::unique_ptr<juce::XmlElement> elementOf (const juce::MemoryBlock& state)
{
    return PluginState::parseBinary (state.getData(), (int) state.getSize());
}

} // namespace nuvra::test
