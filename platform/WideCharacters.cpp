#include "platform/WideCharacters.h"

#include <clocale>
#include <initializer_list>
#include <cwctype>
#include <locale.h>

namespace nuvra::platform
{
namespace
{
/** A UTF-8 character-class locale of our own, made once and kept for the process (never freed:
    classification may run during static destruction). Null when the system has none. */
locale_t utf8Classes() noexcept
{
    static const locale_t classes = []
    {
        for (const char* name : { "C.UTF-8", "C.utf8", "en_US.UTF-8" })
            if (auto l = newlocale (LC_CTYPE_MASK, name, (locale_t) nullptr))
                return l;

        return (locale_t) nullptr;
    }();

    return classes;
}
} // namespace

bool WideCharacters::isLetter (uint32_t c) noexcept
{
    if (auto l = utf8Classes())
        return iswalpha_l ((wint_t) c, l) != 0;

    return std::iswalpha ((wint_t) c) != 0;
}

bool WideCharacters::isLowerCase (uint32_t c) noexcept
{
    if (auto l = utf8Classes())
        return iswlower_l ((wint_t) c, l) != 0;

    return std::iswlower ((wint_t) c) != 0;
}
} // namespace nuvra::platform
