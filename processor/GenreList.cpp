/*
 * Defines the genre names in picker order; reordering them changes which name each picker item id
 * stands for.
 */
#include "processor/GenreList.h"

namespace nuvra
{
const juce::StringArray GenreList {
    "Tech House", "Afro House", "EDM",     "Drum & Bass", "Dubstep", "Trap",
    "Hip-Hop",    "Pop",        "Jazz",    "Lo-Fi",       "Minimal", "Techno",
    "Melodic",    "Club",       "Rock",    "R&B",         "Classical", "Ambient"
};
} // namespace nuvra
