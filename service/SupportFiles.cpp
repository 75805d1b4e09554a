#include "service/SupportFiles.h"

#include "platform/UserFolders.h"

namespace nuvra
{
juce::String withCrLfLineEnds (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes ((size_t) text.getNumBytesAsUTF8() + 64);
    juce::juce_wchar previous = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c == '\n' && previous != '\r')
            result << '\r';

        result << c;
        previous = c;
    }

    return result;
}

juce::File writeSupportFile (const juce::String& fileName, const juce::String& text)
{
    platform::UserFolders::createDataFolder();
    const auto target = platform::UserFolders::getDataFile (fileName);
    const auto converted = withCrLfLineEnds (text);

    // Private from its first byte, through a hidden sibling renamed over the target, at the exact
    // bytes of the folder's path.
    platform::UserFolders::replaceWithPrivateFile (target, converted.toRawUTF8(), converted.getNumBytesAsUTF8());
    return target;
}
} // namespace nuvra
