#include "processor/JsonGuard.h"

#include "reader/Utf8Text.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace nuvra
{
namespace
{
    constexpr juce::juce_wchar byteOrderMark = 0xfeff;
    constexpr juce::juce_wchar replacementCharacter = 0xfffd;
    constexpr long long largestExponent = 999999999;

    constexpr bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

    const char* skipDigits (const char* p) noexcept
    {
        while (isDigit ((juce::juce_wchar) *p))
            ++p;

        return p;
    }

    const char* skipZeros (const char* p, const char* end) noexcept
    {
        while (p < end && *p == '0')
            ++p;

        return p;
    }

    /** A number as the parser's number reading takes it from its first digit (or point): integer
        digits, a fraction after a '.', an exponent after an 'e' or 'E' with its sign. The text ends
        in a NUL, so reading on to the first character that is none of these is safe. */
    struct NumberToken
    {
        explicit NumberToken (const char* start) noexcept
        {
            integerEnd = skipDigits (start);
            significantStart = skipZeros (start, integerEnd);
            end = integerEnd;

            if (*end == '.')
            {
                fractionStart = end + 1;
                fractionEnd = end = skipDigits (fractionStart);
            }

            if (*end == 'e' || *end == 'E')
            {
                auto* digits = end + 1;
                negativeExponent = *digits == '-';

                if (*digits == '-' || *digits == '+')
                    ++digits;

                // Without digits the 'e' is not part of the number.
                if (const auto* digitsEnd = skipDigits (digits); digitsEnd != digits)
                {
                    exponentStart = skipZeros (digits, digitsEnd);
                    exponentEnd = end = digitsEnd;
                }
            }
        }

        size_t integerDigits() const noexcept { return (size_t) (integerEnd - significantStart); }

        /** The parser adds up the integer digits in a signed 64-bit integer. */
        bool integerBeyond64Bits() const noexcept
        {
            constexpr std::string_view largest ("9223372036854775807");
            return integerDigits() > largest.size()
                   || (integerDigits() == largest.size() && std::string_view (significantStart, largest.size()) > largest);
        }

        /** The parser adds up the exponent digits in a 32-bit integer. */
        bool exponentBeyondNineDigits() const noexcept
        {
            return exponentStart != nullptr && exponentEnd - exponentStart > 9;
        }

        /** The same number as the parser's floating-point reading takes it without overflowing:
            one integer digit, the others after the point, the exponent clamped to
            +-largestExponent (still far beyond every double, so the same infinity or zero). That
            reading keeps the first 18 significant digits and skips the rest, so a few more than
            those are kept and the rest dropped: the number stays the same, and a text of a million
            digits is not walked once more. */
        std::string floatingForm() const
        {
            constexpr std::ptrdiff_t keptDigits = 20;
            std::string digits (significantStart, (size_t) std::min (integerEnd - significantStart, keptDigits));

            if (fractionStart != nullptr)
                digits.append (fractionStart, (size_t) std::min (fractionEnd - fractionStart, keptDigits - (std::ptrdiff_t) digits.size()));

            long long exponent = exponentBeyondNineDigits() ? largestExponent : 0;

            if (! exponentBeyondNineDigits())
                for (auto* digit = exponentStart; digit < exponentEnd; ++digit)
                    exponent = exponent * 10 + (*digit - '0');

            if (negativeExponent)
                exponent = -exponent;

            std::string form;

            if (integerDigits() > 0)
            {
                form = digits.substr (0, 1) + "." + digits.substr (1);
                exponent += (long long) integerDigits() - 1;
            }
            else
            {
                form = "0." + digits;
            }

            form += 'e';
            form += std::to_string (juce::jlimit (-largestExponent, largestExponent, exponent));
            return form;
        }

        const char* significantStart;
        const char* integerEnd;
        const char* fractionStart = nullptr;
        const char* fractionEnd = nullptr;
        bool negativeExponent = false;
        const char* exponentStart = nullptr;
        const char* exponentEnd = nullptr;
        const char* end;
    };

    /** The text with some of its pieces replaced; a copy is made only once a first piece is. */
    class Rewrite
    {
    public:
        explicit Rewrite (const juce::String& text)
            : original (text), copiedUpTo (text.toRawUTF8())
        {
        }

        /** Replaces the bytes [from, to) of the text, which lie after every piece replaced so far. */
        void replace (const char* from, const char* to, std::string_view with)
        {
            out.append (copiedUpTo, (size_t) (from - copiedUpTo));
            out.append (with);
            copiedUpTo = to;
            changed = true;
        }

        juce::String finish()
        {
            if (! changed)
                return original;

            out.append (copiedUpTo);
            return juce::String::fromUTF8 (out.data(), (int) out.size());
        }

    private:
        juce::String original;
        const char* copiedUpTo;
        std::string out;
        bool changed = false;
    };

    /** The value of the four hexadecimal digits at `p`, which then points past them; -1 (and `p`
        unchanged) when there are not four, as the parser reads a \u escape. */
    int readFourHexDigits (juce::CharPointer_UTF8& p) noexcept
    {
        auto q = p;
        int value = 0;

        for (int i = 0; i < 4; ++i)
        {
            if (q.isEmpty())
                return -1;

            const auto digit = juce::CharacterFunctions::getHexDigitValue (q.getAndAdvance());

            if (digit < 0)
                return -1;

            value = (value << 4) | digit;
        }

        p = q;
        return value;
    }

    /** Reads the rest of a \u escape whose 'u' `p` points at. Returns false when it is not one the
        parser would misread; otherwise replaces it and leaves `p` after it: a surrogate pair with
        its character, a surrogate alone with U+FFFD, a NUL with nothing. */
    bool rewriteUnicodeEscape (const char* backslash, juce::CharPointer_UTF8& p, Rewrite& rewrite, bool& textLeft)
    {
        auto q = p + 1;
        const auto unit = readFourHexDigits (q);

        if (unit < 0 || (unit > 0 && (unit < 0xd800 || unit > 0xdfff)))
            return false;

        std::string replacement;

        if (unit != 0)
        {
            auto character = replacementCharacter;

            if (unit <= 0xdbff && *q == '\\' && q[1] == 'u')
            {
                auto low = q + 2;
                const auto lowUnit = readFourHexDigits (low);

                if (lowUnit >= 0xdc00 && lowUnit <= 0xdfff)
                {
                    character = 0x10000 + ((juce::juce_wchar) (unit - 0xd800) << 10) + (juce::juce_wchar) (lowUnit - 0xdc00);
                    q = low;
                }
            }

            appendUtf8 (replacement, (juce::uint32) character);
            textLeft = true;
        }

        rewrite.replace (backslash, q.getAddress(), replacement);
        p = q;
        return true;
    }

    /** What a character outside strings that follows `previous` (the last one that was not white
        space, 0 at the start) means for the count: true when it starts a value. */
    bool startsValue (juce::juce_wchar previous, juce::juce_wchar c) noexcept
    {
        return (previous == 0 || previous == '[' || previous == ',' || previous == ':')
               && c != ',' && c != ':' && c != ']' && c != '}';
    }
} // namespace

std::optional<juce::String> JsonGuard::prepare (const juce::String& text, int maxDepth,
                                                const juce::StringArray& membersKeptAsWritten)
{
    Rewrite rewrite (text);
    std::string_view topLevelKey; // the key of the top-level member being read
    std::vector<juce::juce_wchar> open; // the kinds of the arrays and objects open around the scan
    open.reserve ((size_t) juce::jlimit (0, 1024, maxDepth));
    std::unordered_set<std::string_view> keyNames;
    int values = 0;
    juce::juce_wchar previous = 0;

    auto p = text.getCharPointer();

    if (*p == byteOrderMark)
    {
        const auto* mark = p.getAddress();
        ++p;
        rewrite.replace (mark, p.getAddress(), {});
    }

    while (! p.isEmpty())
    {
        const auto* at = p.getAddress();
        const auto c = p.getAndAdvance();

        if (juce::CharacterFunctions::isWhitespace (c))
            continue;

        // The parser takes a double-quoted string right after an object's '{' or ',' as a key.
        const bool isKey = c == '"' && ! open.empty() && open.back() == '{' && (previous == '{' || previous == ',');

        if (! isKey && startsValue (previous, c) && ++values > maxValues)
            return std::nullopt;

        const auto before = previous;
        previous = c;

        if (c == '"' || c == '\'')
        {
            const auto* contentStart = p.getAddress();
            bool textLeft = false;

            for (;;)
            {
                if (p.isEmpty())
                    return rewrite.finish(); // the parser stops at the end: the text does not parse

                const auto* characterAt = p.getAddress();
                const auto s = p.getAndAdvance();

                if (s == c)
                {
                    if (isKey)
                    {
                        if (! textLeft)
                            rewrite.replace (characterAt, characterAt, emptyKeyName);

                        keyNames.emplace (contentStart, (size_t) (characterAt - contentStart));

                        if ((int) keyNames.size() > maxKeyNames)
                            return std::nullopt;

                        if (open.size() == 1)
                            topLevelKey = { contentStart, (size_t) (characterAt - contentStart) };
                    }

                    break;
                }

                // The parser takes the character after a backslash whatever it is, a quote included.
                if (s == '\\')
                {
                    if (p.isEmpty())
                        return std::nullopt;

                    if (*p == 'u' && rewriteUnicodeEscape (characterAt, p, rewrite, textLeft))
                        continue;

                    ++p;
                }

                textLeft = true;
            }
        }
        else if (c == '-' || isDigit (c))
        {
            const auto* numberStart = at;
            const bool negative = c == '-';
            const bool keptAsWritten = before == ':' && open.size() == 1
                                    && membersKeptAsWritten.contains (juce::String::fromUTF8 (topLevelKey.data(), (int) topLevelKey.size()));

            // After a minus the parser skips white space and takes the next character as the
            // number's first digit, whatever it is (a quote too); with none it reads past the end.
            if (c == '-')
            {
                p.incrementToEndOfWhitespace();

                if (p.isEmpty())
                    return std::nullopt;

                if (! p.isDigit())
                {
                    // ... and it adds the digits after it onto that character's code, or reads a
                    // number from that character on (a sign, a point and digits) when a point
                    // follows.
                    if (const auto next = *++p; isDigit (next) || next == '.')
                        return std::nullopt;

                    continue;
                }

                at = p.getAddress();
            }

            const NumberToken number (at);

            if (keptAsWritten)
            {
                // An identifier that happens to be written as a number: its digits are what the
                // other side knows it by, so it is read as the text of them.
                rewrite.replace (numberStart, number.end, "\"" + std::string (negative ? "-" : "") + std::string (at, number.end) + "\"");
            }
            else if (number.integerBeyond64Bits() || number.exponentBeyondNineDigits())
            {
                rewrite.replace (at, number.end, number.floatingForm());
            }

            p = juce::CharPointer_UTF8 (number.end);
        }
        else if (c == '[' || c == '{')
        {
            if ((int) open.size() >= maxDepth)
                return std::nullopt;

            open.push_back (c);
        }
        else if ((c == ']' || c == '}') && ! open.empty())
        {
            open.pop_back();
        }
    }

    return rewrite.finish();
}

bool JsonGuard::isSafeToParse (const juce::String& text, int maxDepth)
{
    return prepare (text, maxDepth).has_value();
}

juce::var JsonGuard::parse (const juce::String& text, int maxDepth, const juce::StringArray& membersKeptAsWritten)
{
    const auto prepared = prepare (text, maxDepth, membersKeptAsWritten);

    if (! prepared.has_value())
        return {};

    juce::var parsed;

    if (juce::JSON::parse (*prepared, parsed).failed())
        return {};

    return parsed;
}

std::optional<double> JsonGuard::numberInText (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();

    if (*p == '-' || *p == '+')
        ++p;

    if (p.isDigit() || *p == '.')
    {
        const NumberToken number (p.getAddress());

        if (number.integerDigits() > 19 || number.exponentBeyondNineDigits())
            return std::nullopt;
    }

    return text.getDoubleValue();
}
} // namespace nuvra
