#pragma once

#include <cstdint>

namespace nuvra::platform
{
/** Unicode letter classes of single code points, as the C library's wide-character functions give
    them under a UTF-8 character set, whatever locale the host process has chosen (a process left in
    the "C" locale would otherwise know only ASCII letters). Thread-safe. */
struct WideCharacters
{
    /** True for a letter of any script. */
    static bool isLetter (uint32_t codePoint) noexcept;

    /** True for a lower-case letter. */
    static bool isLowerCase (uint32_t codePoint) noexcept;
};
} // namespace nuvra::platform
