#pragma once

#include <cstddef>

namespace nuvra
{
/** How deeply the elements of an XML text nest, judged from its tags alone without parsing;
    counting stops as soon as it passes `limit`.

    The framework's XML parser recurses once per level, so every text from outside (a saved state,
    the settings file) is measured with this before it is parsed. */
int xmlNestingDepthUpTo (const char* text, size_t length, int limit) noexcept;
} // namespace nuvra
