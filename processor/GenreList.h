#pragma once

#include <juce_core/juce_core.h>

namespace nuvra
{
/** The 18 genre names, in the genre picker's order (its item ids are index + 1). They are also the
    genre names of the knowledge base. Built once at program start and never changed. */
extern const juce::StringArray GenreList;
} // namespace nuvra
