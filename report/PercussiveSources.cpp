/*
 * Decides from a channel name and stem type whether a source is percussive, using substring tests
 * on the lower-cased name. There are two variants: a narrow one for single hand-percussion
 * sources, and a broader one that also accepts drum and kit words.
 */
#include "report/PercussiveSources.h"

#include "report/TextMatch.h"

namespace nuvra
{
bool isSinglePercussionName (const juce::String& channelName)
{
    const auto name = channelName.toLowerCase();

    // "tamb" and "bell" match only as the whole name or when followed by a space, so "bells" does
    // not count, while "tambourine" matches on its own.
    return containsAny (name, { "conga", "bongo", "shaker", "tambourine", "tamb " }) || name == "tamb"
        || (name.contains ("clap") && ! name.contains ("claps bus"))
        || containsAny (name, { "snap", "cowbell", "agogo", "woodblock", "triangle", "djembe", "tabla", "bell " })
        || name == "bell";
}

bool isPercussiveStemType (const juce::String& stemType)
{
    return stemType == "kick" || stemType == "snare" || stemType == "hihat" || stemType == "mallets";
}

bool isPercussiveSource (const juce::String& channelName, const juce::String& stemType)
{
    // A "percussion" stem type counts only when its name also names a single source.
    return isPercussiveStemType (stemType) || (stemType == "percussion" && isSinglePercussionName (channelName));
}

bool isPercussiveStemSource (const juce::String& displayName, const juce::String& stemType)
{
    const auto name = displayName.toLowerCase();

    // Here "tamb" matches anywhere and "bell" is not tested.
    const bool singlePercussion = containsAny (name, { "conga", "bongo", "shaker", "tambourine", "tamb", "snap", "cowbell",
                                                       "agogo", "woodblock", "triangle", "djembe", "tabla" })
                               || (name.contains ("clap") && ! name.contains ("claps bus"));

    const bool drumName = containsAny (name, { "perc", "tops", "drum", "drums", "kit", "hat", "hats", "hihat", "cymbal",
                                               "ride", "crash", "kick", "snare" });

    // A drum word counts whatever the stem type is.
    return isPercussiveStemType (stemType) || (stemType == "percussion" && singlePercussion) || drumName;
}
} // namespace nuvra
