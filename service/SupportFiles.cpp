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
    const auto target = platform::UserFolders::getDataFolder().getChildFile (fileName);

    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const auto& scratch = temporary.getFile();

    // Private before the first byte goes in.
    if (! scratch.create().wasOk() || ! platform::UserFolders::restrictToOwner (scratch))
        return target;

    const auto converted = withCrLfLineEnds (text);
    bool written = false;

    {
        juce::FileOutputStream out (scratch);
        written = out.openedOk() && out.setPosition (0) && out.truncate().wasOk()
                  && out.write (converted.toRawUTF8(), converted.getNumBytesAsUTF8());
        out.flush();
        written = written && out.getStatus().wasOk();
    }

    if (written)
        temporary.overwriteTargetFileWithTemporary();

    return target;
}
} // namespace nuvra
