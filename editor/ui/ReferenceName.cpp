#include "editor/ui/ReferenceName.h"

#include "processor/FilePathText.h"

namespace nuvra
{
juce::String referenceDisplayName (const juce::String& pathText)
{
    const auto path = FilePathText::readable (pathText);
    const int separator = juce::jmax (path.lastIndexOfChar ('\\'), path.lastIndexOfChar ('/'));
    const int dot = path.lastIndexOfChar ('.');

    if (separator + 1 < dot)
        return path.substring (separator + 1, dot);

    return path.substring (separator + 1);
}
} // namespace nuvra
