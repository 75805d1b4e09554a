/*
 * Classifies typed questions by substring tests on the lower-cased text, with no word boundaries.
 * Channel questions get independent intent flags. Mastering questions are tested for one topic
 * without an overview word. Reference-comparison questions pass through ordered rules that first
 * need two or more loaded references and no own-material phrase.
 */
#include "report/QuestionClassification.h"

#include "report/TextMatch.h"

#include <initializer_list>

namespace nuvra
{
namespace
{
    using Words = std::initializer_list<const char*>;

    // A plain prefix test, so "how" also matches "however".
    bool startsWithAny (const juce::String& text, Words words)
    {
        for (const auto* word : words)
            if (text.startsWith (word))
                return true;

        return false;
    }
} // namespace

ChannelQuestionIntent classifyChannelQuestion (const juce::String& question)
{
    // Trimmed so that leading spaces do not defeat the opening-word test.
    const auto q = question.toLowerCase().trim();
    ChannelQuestionIntent intent;

    // Set by an opening word or by any settings or tool word. The flags are independent, so
    // "threshold" sets both conceptual and dynamics.
    intent.conceptual = startsWithAny (q, { "how", "what", "which", "why", "when", "where", "should", "can", "would",
                                            "could", "do i", "does", "is it", "is there", "explain", "tell me", "give me",
                                            "define" })
                     || containsAny (q, { "settings", "plugin", "ableton", "pro tools", "logic", "fl studio", "normal",
                                          "typical", "recommend", "difference between", "explain", "dry/wet", "wet/dry",
                                          "dry wet", "ratio", "threshold", "attack", "release", "knee", "ceiling", "drive",
                                          "gain", "frequency", "hz", "khz", "db", "decibel" });

    intent.recheck = containsAny (q, { "is it better", "is that better", "any better", "better now", "did that help",
                                       "did that fix", "did that do it", "is it fixed", "did it work",
                                       "how does it sound now", "is the mud gone", "did the level", "check it",
                                       "re-analyze", "analyze again", "need eq", "needs eq", "need compression",
                                       "need a compressor", "need limiting", "need saturation", "need reverb",
                                       "need delay", "need widening", "need treatment", "need fixing", "need work" });

    // Substring matches reach inside other words: "sub" matches "subtle", and "air" matches
    // "repair".
    intent.tonal = containsAny (q, { "eq", "equaliz", "frequenc", "spectral", "tonal", "mud", "sub", "bass", "harsh",
                                     "bright", "dark", "air", "presence", "boxy", "boomy", "thin", "warm", "dull",
                                     "low end", "high end", "midrange", "mid range", "top end", "bottom" });

    intent.dynamics = containsAny (q, { "compress", "compressor", "dynamic", "dynamics", "dyn range", "dynrange",
                                        "dynvariance", "punch", "punchy", "transient", "squash", "crushed", "even out",
                                        "levelling", "leveling", "glue", "ratio", "threshold", "attack", "release",
                                        "makeup" });

    intent.space = containsAny (q, { "reverb", "verb", "delay", "echo", "tail", "wet", "dry", "room", "hall", "plate",
                                     "space", "ambien", "wash" });

    return intent;
}

bool isTargetedMasteringQuestion (const juce::String& question)
{
    const auto q = question.toLowerCase();

    // "how do i set the limiter?" has a topic and no overview word, so it is targeted. "check it
    // all for loudness" is not, because of "check it" and "all".
    const bool topic = containsAny (q, { "limiter", "ceiling", "saturati", "stereo", "width", "oversampl", "true peak",
                                         "lufs", "lra", "loudness", "bus comp", "glue", "tonal", "how do i", "how to",
                                         "what is", "what does", "explain" });

    const bool overview = containsAny (q, { "all", "everything", "overview", "full check", "check it", "analyze",
                                            "analyse", "re-check", "full chain", "overall" });

    return topic && ! overview;
}

const juce::StringArray& ownMaterialPhrases()
{
    // The list is built once, on the first call.
    static const juce::StringArray phrases {
        "my track", "my mix", "my song", "my master", "my kick", "my snare", "my hat", "my hh", "my cymbal",
        "my clap", "my bass", "my sub", "my 808", "my vocal", "my vox", "my voice", "my lead", "my synth",
        "my pad", "my keys", "my piano", "my organ", "my rhodes", "my guitar", "my gtr", "my drum", "my perc",
        "my fx", "my low", "my mid", "my high", "my air", "my presence", "my mud", "my harsh", "my box",
        "my sub-low", "my stem", "my chip", "my channel", "my reverb", "my delay", "my balance", "my hierarchy",
        "my width", "my stereo", "my pressure", "my pianobus", "my drumbus", "my synthbus", "my vocalbus"
    };

    return phrases;
}

bool mentionsOwnMaterial (const juce::String& question)
{
    const auto q = question.toLowerCase();

    for (const auto& phrase : ownMaterialPhrases())
        if (q.contains (phrase))
            return true;

    return false;
}

bool isReferenceComparisonQuestion (const juce::String& question, int loadedReferences)
{
    // Rules are tried in order and the first one that decides wins. "does my mix match ref 1 and
    // ref 2" is already refused by the own-material rule below.
    if (loadedReferences < 2)
        return false;

    if (mentionsOwnMaterial (question))
        return false;

    const auto q = question.toLowerCase();

    // Counts distinct reference numbers named, so "ref 1 vs ref 1" counts one and "ref 1 and ref
    // 2" counts two, which is enough for true.
    const int named = (containsAny (q, { "ref 1", "ref1", "reference 1" }) ? 1 : 0)
                    + (containsAny (q, { "ref 2", "ref2", "reference 2" }) ? 1 : 0)
                    + (containsAny (q, { "ref 3", "ref3", "reference 3" }) ? 1 : 0);

    if (named >= 2)
        return true;

    if (q.contains ("ref")
        && containsAny (q, { "1 and 2", "1 and 3", "2 and 3", "1 & 2", "1 & 3", "2 & 3", "1 vs 2", "1 vs 3", "2 vs 3",
                             "1 or 2", "1 or 3", "2 or 3", "which one", "which of", "which is" }))
        return true;

    if (containsAny (q, { "both ref", "either ref", "the refs", " refs ", "the references", "between the ref",
                          "between ref", "which ref", "which reference" }))
        return true;

    if (q.contains ("difference between") && q.contains ("ref"))
        return true;

    if (q.contains ("compare") && q.contains ("references"))
        return true;

    // Matches anywhere in the question, with no reference word needed.
    if (q.contains ("how do they"))
        return true;

    if (containsAny (q, { "compare them", "differ from each other" }))
        return true;

    // The pronouns need a trailing space, so one that ends the question does not pass. "are they
    // similar?" passes and then matches "similar".
    if (! containsAny (q, { "they ", "them ", "those " }))
        return false;

    return containsAny (q, { "compare", "differ", "similar", "stack", "louder", "brighter", "warmer" });
}
} // namespace nuvra
