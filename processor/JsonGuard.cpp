#include "processor/JsonGuard.h"

namespace nuvra
{
bool JsonGuard::isSafeToParse (const juce::String& text, int maxDepth)
{
    int depth = 0;
    juce::juce_wchar quote = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (quote != 0)
        {
            // The parser takes the character after a backslash whatever it is, a quote included.
            if (c == '\\')
            {
                if (p.isEmpty())
                    return false;

                ++p;
            }
            else if (c == quote)
            {
                quote = 0;
            }

            continue;
        }

        if (c == '-')
        {
            // The parser skips white space after a minus and takes the next character as the
            // number's first digit, whatever it is (a quote too); with none it reads past the end.
            p.incrementToEndOfWhitespace();

            if (p.isEmpty())
                return false;

            ++p;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
    }

    return true;
}

juce::var JsonGuard::parse (const juce::String& text, int maxDepth)
{
    if (! isSafeToParse (text, maxDepth))
        return {};

    juce::var parsed;

    if (juce::JSON::parse (text, parsed).failed())
        return {};

    return parsed;
}
} // namespace nuvra
