#include "editor/ui/ReferenceName.h"

#include "processor/FilePathText.h"

#include <cstring>

namespace nuvra
{
namespace
{
    /** A path text longer than any path (it names no file: only a damaged or crafted project
        holds one) cut to its last part, whole characters only, so that neither the editor's timer
        nor a chip's paint grows with it; any other text as it is. */
    juce::String endOfOverlongText (const juce::String& pathText)
    {
        if (! FilePathText::isLongerThanAnyPath (pathText))
            return pathText;

        constexpr size_t keptBytes = 1024;
        const auto* text = pathText.toRawUTF8();
        const auto* end = text + std::strlen (text);
        auto* start = end - keptBytes;

        while (start < end && (static_cast<unsigned char> (*start) & 0xc0) == 0x80)
            ++start;

        return juce::String::fromUTF8 (start, (int) (end - start));
    }
} // namespace

juce::String referenceDisplayName (const juce::String& pathText)
{
    const auto path = FilePathText::readable (endOfOverlongText (pathText));
    const int separator = juce::jmax (path.lastIndexOfChar ('\\'), path.lastIndexOfChar ('/'));
    const int dot = path.lastIndexOfChar ('.');

    if (separator + 1 < dot)
        return path.substring (separator + 1, dot);

    return path.substring (separator + 1);
}
} // namespace nuvra
