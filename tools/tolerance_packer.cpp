// Build-time tool: turns the readable knowledge base (JSON) into the stored form that the plug-in
// embeds as "genre_tolerances.dat". Usage: tolerance_packer <input.json> <output.dat>
#include "processor/ToleranceCodec.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: tolerance_packer <input.json> <output.dat>\n";
        return 2;
    }

    const juce::File input (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    const auto text = input.loadFileAsString();

    juce::var parsed;
    const auto result = juce::JSON::parse (text, parsed);

    if (result.failed() || parsed.getDynamicObject() == nullptr)
    {
        std::cerr << input.getFullPathName() << ": not a JSON object: " << result.getErrorMessage() << "\n";
        return 1;
    }

    const auto stored = nuvra::ToleranceCodec::encode (text);

    // Never ship a file the plug-in could not read back.
    const auto decoded = nuvra::decodeToleranceData (stored.getData(), (int64_t) stored.getSize());

    if (decoded.getDynamicObject() == nullptr || juce::JSON::toString (decoded, true) != juce::JSON::toString (parsed, true))
    {
        std::cerr << "packed knowledge base does not decode to its source\n";
        return 1;
    }

    output.getParentDirectory().createDirectory();

    if (! output.replaceWithData (stored.getData(), stored.getSize()))
    {
        std::cerr << "cannot write " << output.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
