#pragma once

#include <juce_core/juce_core.h>

namespace nuvra
{
/** What a question about one channel asks for, decided by fixed word lists on the lower-cased,
    trimmed text. Plain substring tests without word boundaries ("sub" also matches "subtle"); a
    question may raise several flags. */
struct ChannelQuestionIntent
{
    bool conceptual = false; ///< asks how something works or what to set, not for a diagnosis
    bool recheck = false;    ///< asks whether a change helped, or for a new diagnosis
    bool tonal = false;      ///< about EQ and the frequency balance
    bool dynamics = false;   ///< about compression, punch and transients
    bool space = false;      ///< about reverb, delay and room
};

/** The intent flags of a question typed while one channel is selected. */
ChannelQuestionIntent classifyChannelQuestion (const juce::String& question);

/** A Mastering question about one topic (limiter, loudness, stereo...) rather than the whole chain:
    it names a topic word and no overview word. The overview word "all" is a plain substring, so
    "small" counts as one. */
bool isTargetedMasteringQuestion (const juce::String& question);

/** The phrases that mark a question as being about the user's own material ("my mix", "my kick"
    ...), in their fixed order. */
const juce::StringArray& ownMaterialPhrases();

/** True when the question contains one of the own-material phrases (case ignored). */
bool mentionsOwnMaterial (const juce::String& question);

/** Whether a question compares the loaded reference tracks with each other rather than asking
    about the user's mix; with fewer than two references loaded it never does. The first rule that
    decides wins. */
bool isReferenceComparisonQuestion (const juce::String& question, int loadedReferences);
} // namespace nuvra
