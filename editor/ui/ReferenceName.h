#pragma once

#include <juce_core/juce_core.h>

namespace nuvra
{
/** The name a reference chip shows for a slot's path text (see FilePathText), as the user reads
    it: the last path part without its extension ("song.final.wav" gives "song.final"); a last part
    that starts with its only full stop (".wav") and a path without a full stop are shown whole.
    Both "\" and "/" separate parts. */
juce::String referenceDisplayName (const juce::String& pathText);
} // namespace nuvra
