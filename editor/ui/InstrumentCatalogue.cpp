/*
 * Holds a fixed, grouped list of instrument ids, a filter that drops the ids a caller already
 * lists (and any group left empty), and a converter from an id to its display label.
 */
#include "editor/ui/InstrumentCatalogue.h"

#include <cwctype>

namespace nuvra
{
std::vector<InstrumentGroup> buildInstrumentCatalogue()
{
    // Built afresh on every call, so each caller gets its own copy to filter; the order of groups
    // and ids here is the menu order.
    return {
        { "Percussion", { "conga", "bongo", "shaker", "tambourine", "cowbell", "timbale", "cabasa", "guiro", "woodblock",
                          "triangle", "djembe", "tabla", "clap", "snap", "rimshot", "tom" } },
        { "Cymbals", { "ride", "crash", "china", "splash" } },
        { "Brass & Winds", { "saxophone", "trumpet", "trombone", "french_horn", "flute", "clarinet", "harmonica", "whistle" } },
        { "Strings", { "violin", "viola", "cello", "double_bass", "banjo", "mandolin", "ukulele", "sitar" } },
        { "Keys", { "electric_piano", "rhodes", "clavinet", "accordion" } },
        { "Mallets & Bells", { "marimba", "xylophone", "vibraphone", "glockenspiel", "kalimba", "steel_drum", "bell", "chimes", "gong" } },
        { "Vocals", { "vocal_chop", "adlib" } },
        { "FX & Transitions", { "noise", "riser", "downlifter", "impact", "foley" } },
    };
}

std::vector<InstrumentGroup> catalogueWithout (const juce::StringArray& typeList)
{
    std::vector<InstrumentGroup> groups;

    for (auto& group : buildInstrumentCatalogue())
    {
        // Keeps the group's name; ids are re-added one at a time, so their order survives the
        // filter.
        InstrumentGroup kept { group.name, {} };

        for (const auto& id : group.ids)
            if (! typeList.contains (id))
                kept.ids.add (id);

        // For example, a typeList holding ride, crash, china and splash empties Cymbals, so that
        // group is dropped.
        if (! kept.ids.isEmpty())
            groups.push_back (std::move (kept));
    }

    return groups;
}

juce::String instrumentLabel (const juce::String& id)
{
    juce::String label;
    bool capitaliseNext = true;

    // Walks one character at a time; each underscore gives its own space, so "a__b" gives "A  B".
    for (auto p = id.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c == '_')
        {
            label << ' ';
            capitaliseNext = true;
            continue;
        }

        // Only the first character and those after an underscore go through towupper; the rest are
        // kept as given, so "electric_PIANO" gives "Electric PIANO".
        label << juce::String::charToString (capitaliseNext ? (juce::juce_wchar) std::towupper ((wint_t) c) : c);
        capitaliseNext = false;
    }

    return label;
}
} // namespace nuvra
