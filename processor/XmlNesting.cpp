/*
 * Scans XML text for '<' and keeps a running depth. A closing tag lowers it, and declarations,
 * comments and processing instructions are passed over. Any other tag raises it and is then read
 * to its '>', skipping quoted values so a quoted '>' does not end it. A self-closing tag lowers
 * the depth again, and the deepest level is returned early once it passes the limit.
 */
#include "processor/XmlNesting.h"

#include <algorithm>

namespace nuvra
{
int xmlNestingDepthUpTo (const char* text, size_t length, int limit) noexcept
{
    int depth = 0, deepest = 0;
    size_t i = 0;

    while (i < length)
    {
        if (text[i++] != '<')
            continue;

        const char next = i < length ? text[i] : 0;

        if (next == '/')
        {
            --depth;
            continue;
        }

        if (next == '?' || next == '!')
            continue; // declaration, comment or processing instruction: no element

        deepest = std::max (deepest, ++depth);

        if (deepest > limit)
            return deepest;

        // To the end of this tag, past quoted values; an empty-element tag closes itself.
        char quote = 0, last = 0;

        for (; i < length; ++i)
        {
            const char c = text[i];

            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                if (last == '/')
                    --depth;

                // This steps past the '>', since break skips the loop's own increment.
                ++i;
                break;
            }

            last = c;
        }
    }

    return deepest;
}
} // namespace nuvra
