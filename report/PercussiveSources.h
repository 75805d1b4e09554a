#pragma once

#include <juce_core/juce_core.h>

namespace nuvra
{
/** The rules that tell a percussive source from the channel name and stem type; a percussive
    source's high harmonic distortion is natural. Plain substring tests on the lower-cased name. */

/** A channel named like one hand-percussion source (conga, shaker, clap but not a claps bus...). */
bool isSinglePercussionName (const juce::String& channelName);

/** A stem type that is one struck source: kick, snare, hihat, mallets. */
bool isPercussiveStemType (const juce::String& stemType);

/** A percussive source by stem type, or a percussion type with a single-percussion name; no
    drum-name list. The Full Mix rows and the channel question use it. */
bool isPercussiveSource (const juce::String& channelName, const juce::String& stemType);

/** The Stem report's test: also any drum or kit word in the name, and "tamb" anywhere.
    It differs on purpose: the Stem report judges one channel's THD on its own, where a drum bus
    ("Drums", "Tops") is as percussive as a single hit, while a Full Mix row keeps buses apart. */
bool isPercussiveStemSource (const juce::String& displayName, const juce::String& stemType);
} // namespace nuvra
