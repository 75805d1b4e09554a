#include "reader/SafeXml.h"

#include "reader/Utf8Text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace nuvra
{
namespace
{
using Pointer = juce::String::CharPointerType;

/** The characters of tag and attribute names, as the parser knows them. */
bool isNameCharacter (juce::juce_wchar c) noexcept
{
    static const juce::uint32 asciiNameCharacters[] { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

    if ((int) c < (int) std::size (asciiNameCharacters) * 32)
        return (asciiNameCharacters[c >> 5] & (juce::uint32) (1 << (c & 31))) != 0;

    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

Pointer endOfName (Pointer p) noexcept
{
    while (isNameCharacter (*p))
        ++p;

    return p;
}

/** The parser's reading steps, each moving `input` exactly as the parser's own does and leaving its
    error flag as the parser's would be (a later error that lets it carry on clears an earlier one,
    as there). Elements are counted instead of made; only the document element's attributes are
    kept. Every step ends as soon as the scan has stopped. */
class Scan
{
public:
    Scan (int depthLimitIn, int nodeLimitIn) : depthLimit (depthLimitIn), nodeLimit (nodeLimitIn) {}

    /** Reads the document (valid UTF-8 ending in a NUL); true when the parser would give a
        document element. */
    bool run (Pointer text)
    {
        input = text;

        if (input.isEmpty())
            return false;

        // The header: a leading "<?xml ... ?>" is skipped (white space, comments and processing
        // instructions before it too).
        skipWhiteSpace();

        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
        {
            const auto headerEnd = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));

            if (headerEnd.isEmpty())
                return false;

            input = headerEnd + 2;
            skipWhiteSpace();
        }

        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
        {
            refuse();
            return false;
        }

        const bool found = readElement (0);
        return found && ! stopped && ! errorOccurred;
    }

    SafeXml::Verdict verdict;
    juce::String tagName;
    std::vector<std::pair<juce::String, juce::String>> attributes;

private:
    void refuse()
    {
        verdict.safe = false;
        stopped = true;
    }

    void setError (bool carryOn) noexcept { errorOccurred = ! carryOn; }

    void countNode()
    {
        if (++verdict.nodes > nodeLimit)
            refuse();
    }

    juce::juce_wchar readNextChar() noexcept
    {
        const auto c = input.getAndAdvance();

        if (c == 0)
        {
            outOfData = true;
            --input;
        }

        return c;
    }

    /** Skips `openingLength` characters at `input` and everything up to and including `closing`;
        false (out of data, `input` after the opening) when `closing` never comes. */
    bool skipPast (int openingLength, const char* closing, int closingLength)
    {
        input += openingLength;
        const auto found = input.indexOf (juce::CharPointer_ASCII (closing));

        if (found < 0)
        {
            outOfData = true;
            return false;
        }

        input += found + closingLength;
        return true;
    }

    bool atComment() const noexcept { return *input == '<' && input[1] == '!' && input[2] == '-' && input[3] == '-'; }

    /** White space, comments and processing instructions. */
    void skipWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();

            if (input.isEmpty())
            {
                outOfData = true;
                return;
            }

            if (atComment())
            {
                if (! skipPast (4, "-->", 3))
                    return;

                continue;
            }

            if (*input == '<' && input[1] == '?')
            {
                if (! skipPast (2, "?>", 2))
                    return;

                continue;
            }

            return;
        }
    }

    /** What an entity stands for: one character (none for the character 0), or the name of an
        unknown entity, which stands for itself. */
    struct Entity
    {
        juce::juce_wchar character = 0;
        Pointer nameStart { nullptr };
        size_t nameLength = 0;

        bool isName() const noexcept { return nameStart.getAddress() != nullptr; }
    };

    /** An entity after its '&': moves as the parser does and says what the parser appends. An
        unknown entity (no document type declaration defines any) stands for its own name. */
    Entity readEntityAt()
    {
        ++input;

        // Character references, by far the most common (every character outside plain ASCII is
        // written as one), are told apart by their first character.
        if (*input != '#')
        {
            for (const auto& [name, length, character] : { std::tuple<const char*, int, char> { "amp;", 4, '&' }, { "quot;", 5, '"' },
                                                            { "apos;", 5, '\'' }, { "lt;", 3, '<' }, { "gt;", 3, '>' } })
            {
                if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
                {
                    input += length;
                    return { (juce::juce_wchar) character };
                }
            }

            const auto nameStart = input;
            const auto semicolon = input.indexOf ((juce::juce_wchar) ';');

            if (semicolon < 0)
            {
                outOfData = true;
                return { '&' };
            }

            input += semicolon + 1;
            setError (true); // an unknown entity
            return { 0, nameStart, (size_t) semicolon };
        }

        ++input;
        juce::int64 code = 0;

        if (*input == 'x' || *input == 'X')
        {
            ++input;

            for (int digits = 0; input[0] != ';'; ++input)
            {
                const auto digit = juce::CharacterFunctions::getHexDigitValue (input[0]);

                if (digit < 0 || ++digits > 8)
                {
                    setError (true);
                    break;
                }

                code = (code << 4) | digit;
            }

            // The parser steps over the character that ended the digits; at the end of the text
            // that is the terminator, and it reads on past it.
            if (input.isEmpty())
            {
                refuse();
                return {};
            }

            ++input;
        }
        else if (input[0] >= '0' && input[0] <= '9')
        {
            for (int digits = 0;; ++input)
            {
                const auto c = input[0];

                if (c == 0)
                {
                    setError (true);
                    return {};
                }

                if (c == ';')
                    break;

                if (++digits > 12)
                {
                    setError (true);
                    break;
                }

                code = code * 10 + ((int) c - '0');
            }

            ++input;
        }
        else
        {
            setError (true);
            return { '&' };
        }

        return { (juce::juce_wchar) code };
    }

    /** The text an entity stands for, as the parser appends it. */
    juce::String readEntity()
    {
        const auto entity = readEntityAt();

        if (entity.isName())
            return juce::String (entity.nameStart, entity.nameLength);

        juce::String character;
        character << entity.character;
        return character;
    }

    /** Appends what an entity stands for to `value`, as the parser appends it to a string, its
        bytes repaired when it names no character. */
    void readEntityInto (std::string* value)
    {
        const auto entity = readEntityAt();

        if (value == nullptr)
            return;

        if (entity.isName())
        {
            const auto nameEnd = entity.nameStart + (int) entity.nameLength;
            value->append (entity.nameStart.getAddress(), (size_t) (nameEnd.getAddress() - entity.nameStart.getAddress()));
            return;
        }

        // The character 0 appends nothing to a string.
        if (entity.character == 0)
            return;

        char bytes[8];
        juce::CharPointer_UTF8 out (bytes);
        out.write (entity.character);
        const auto length = (size_t) (out.getAddress() - bytes);
        const auto code = (juce::uint32) entity.character;

        if (code <= 0x10ffff && (code < 0xd800 || code > 0xdfff))
        {
            value->append (bytes, length);
            return;
        }

        // A reference to no character (a surrogate, a number past U+10FFFF or one that wrapped
        // around) makes bytes that no string code may trust: they are repaired as the same bytes
        // written into the text itself are, one U+FFFD for each.
        const auto* p = reinterpret_cast<const unsigned char*> (bytes);
        const auto* end = p + length;

        while (p < end)
            appendUtf8 (*value, (juce::uint32) decodeUtf8Strictly (p, end));
    }

    /** A quoted attribute value; its text goes to `value` when one is given (a string grows by
        doubling: a value of many megabytes costs its length, not its length squared). */
    void readQuotedValue (std::string* value)
    {
        const auto append = [value] (Pointer start, Pointer end)
        {
            if (value != nullptr)
                value->append (start.getAddress(), (size_t) (end.getAddress() - start.getAddress()));
        };

        const auto quote = readNextChar();

        // Room for the value up to the next quote (escapes only shorten it): a value of many
        // megabytes is then copied once, not at every doubling.
        if (value != nullptr)
            if (const auto* closing = std::strchr (input.getAddress(), (char) quote))
                value->reserve ((size_t) (closing - input.getAddress()));

        while (! outOfData && ! stopped)
        {
            const auto c = readNextChar();

            if (c == quote)
                return;

            --input;

            if (c == '&')
            {
                readEntityInto (value);
                continue;
            }

            // The quote, '&' and the terminator are plain ASCII, which never occurs inside a longer
            // UTF-8 sequence: the text up to the next of them is found byte by byte.
            const auto start = input;
            const auto* end = start.getAddress();

            while (*end != (char) quote && *end != '&' && *end != 0)
                ++end;

            input = Pointer (end);
            append (start, input);

            if (*end == 0)
            {
                setError (false); // unmatched quotes
                outOfData = true;
            }
            else if (*end == (char) quote)
            {
                ++input;
                return;
            }
        }
    }

    /** An element at `input` below a parent at `parentDepth`, with its attributes and children;
        false when the parser would make none there. */
    bool readElement (int parentDepth)
    {
        skipWhiteSpace();

        if (outOfData || stopped || *input != '<')
            return false;

        ++input;
        auto nameEnd = endOfName (input);

        if (nameEnd == input)
        {
            skipWhiteSpace();
            nameEnd = endOfName (input);

            if (nameEnd == input)
            {
                setError (false); // tag name missing
                return false;
            }
        }

        const int depth = parentDepth + 1;
        verdict.depth = juce::jmax (verdict.depth, depth);

        if (depth > depthLimit)
        {
            refuse();
            return false;
        }

        const bool isDocumentElement = parentDepth == 0;

        if (isDocumentElement)
            tagName = juce::String (input, nameEnd);

        countNode();
        input = nameEnd;

        while (! stopped)
        {
            skipWhiteSpace();
            const auto c = *input;

            if (c == '/' && input[1] == '>')
            {
                input += 2;
                break;
            }

            if (c == '>')
            {
                ++input;
                readChildren (depth);
                break;
            }

            if (! isNameCharacter (c))
            {
                if (! outOfData)
                    setError (false); // an illegal character in the tag

                break;
            }

            const auto attributeName = input;
            input = endOfName (input);
            const auto attributeNameEnd = input;
            skipWhiteSpace();

            if (readNextChar() != '=')
            {
                setError (false); // no '=' after the name
                return true;
            }

            skipWhiteSpace();

            if (*input != '"' && *input != '\'')
                break;

            countNode();

            if (isDocumentElement)
            {
                std::string value;
                readQuotedValue (&value);
                attributes.emplace_back (juce::String (attributeName, attributeNameEnd),
                                         juce::String::fromUTF8 (value.data(), (int) value.size()));
            }
            else
            {
                readQuotedValue (nullptr);
            }
        }

        return true;
    }

    void readChildren (int depth)
    {
        while (! stopped)
        {
            const auto beforeWhiteSpace = input;
            skipWhiteSpace();

            if (outOfData)
            {
                setError (false); // unmatched tags
                return;
            }

            if (*input == '<')
            {
                if (input[1] == '/')
                {
                    const auto closeTag = input.indexOf ((juce::juce_wchar) '>');

                    if (closeTag >= 0)
                        input += closeTag + 1;

                    return;
                }

                if (input[1] == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    // A text element of its own.
                    countNode();
                    input += 9;
                    const auto end = input.indexOf (juce::CharPointer_ASCII ("]]>"));

                    if (end < 0)
                    {
                        setError (false); // unterminated CDATA section
                        outOfData = true;
                        continue;
                    }

                    input += end + 3;
                    continue;
                }

                if (! readElement (depth))
                    return;

                continue;
            }

            // Text: read again from before the white space. A processing instruction there ends
            // the text at once, and the parser then skips it and comes back to it for good.
            input = beforeWhiteSpace;

            if (*input == '<' && input[1] == '?')
            {
                refuse();
                return;
            }

            if (! readText (depth))
                return;
        }
    }

    /** A run of text with the comments and entities in it, up to the next tag; false when the
        parser leaves the element there (out of data). */
    bool readText (int depth)
    {
        while (! stopped)
        {
            const auto c = *input;

            if (c == '<')
            {
                if (! atComment())
                    return true;

                if (! skipPast (4, "-->", 3))
                {
                    setError (false); // unterminated comment
                    return false;
                }

                continue;
            }

            if (c == 0)
            {
                setError (false); // unmatched tags
                outOfData = true;
                return false;
            }

            if (c == '&')
            {
                const auto entity = readEntity();

                // The parser reads the elements an entity beginning with '<' stands for, in place.
                if (entity.startsWithChar ('<') && entity[1] != 0)
                {
                    const auto resumeAt = input;
                    const auto wasOutOfData = outOfData;
                    input = entity.getCharPointer();
                    outOfData = false;

                    while (readElement (depth))
                    {
                    }

                    input = resumeAt;
                    outOfData = wasOutOfData;
                }

                continue;
            }

            for (;; ++input)
            {
                const auto next = *input;

                if (next == '<' || next == '&')
                    break;

                if (next == 0)
                {
                    setError (false); // unmatched tags
                    outOfData = true;
                    return false;
                }
            }
        }

        return true;
    }

    const int depthLimit, nodeLimit;
    Pointer input { nullptr };
    bool outOfData = false, stopped = false, errorOccurred = false;
};
} // namespace

SafeXml::Verdict SafeXml::judge (const juce::String& text, int depthLimit, int nodeLimit)
{
    Scan scan (depthLimit, nodeLimit);
    scan.run (text.getCharPointer());
    return scan.verdict;
}

namespace
{
std::unique_ptr<juce::XmlElement> readElementOf (Pointer text, int depthLimit, int nodeLimit, SafeXml::Refusal& why)
{
    Scan scan (depthLimit, nodeLimit);
    const bool found = scan.run (text);

    if (! scan.verdict.safe)
    {
        why = scan.verdict.depth > depthLimit  ? SafeXml::Refusal::tooDeep
            : scan.verdict.nodes > nodeLimit ? SafeXml::Refusal::tooManyNodes
                                             : SafeXml::Refusal::unsafe;
        return {};
    }

    if (! found)
    {
        why = SafeXml::Refusal::notXml;
        return {};
    }

    auto element = std::make_unique<juce::XmlElement> (scan.tagName);
    std::set<juce::String> named;

    for (const auto& [name, value] : scan.attributes)
        if (named.insert (name).second)
            element->setAttribute (name, value);

    why = SafeXml::Refusal::none;
    return element;
}
} // namespace

std::unique_ptr<juce::XmlElement> SafeXml::readDocumentElement (const juce::String& text, int depthLimit, int nodeLimit)
{
    Refusal why;
    return readElementOf (text.getCharPointer(), depthLimit, nodeLimit, why);
}

std::unique_ptr<juce::XmlElement> SafeXml::readBinaryDocumentElement (const void* data, int sizeInBytes, size_t maxBytes,
                                                                      int depthLimit, int nodeLimit, Refusal* whyRefused)
{
    constexpr juce::uint32 magicXmlNumber = 0x21324356;
    Refusal ignored;
    auto& why = whyRefused != nullptr ? *whyRefused : ignored;
    why = Refusal::notXml;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return {};

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (declaredLength <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    auto length = (size_t) std::min (sizeInBytes - 8, declaredLength);

    if (length > maxBytes)
    {
        why = Refusal::tooLarge;
        return {};
    }

    length = (size_t) (std::find (text, text + length, '\0') - text);

    // Bytes from a project file: malformed UTF-8 is repaired before any string code sees it. A
    // sound text that ends in its NUL (as the binary form writes it) is read where it lies.
    const bool terminated = length < (size_t) (sizeInBytes - 8) && text[length] == 0;

    if (terminated && lengthOfSoundUtf8 (text, length) == length)
        return readElementOf (Pointer (text), depthLimit, nodeLimit, why);

    const auto repaired = textFromUntrustedUtf8 (text, length);
    return readElementOf (repaired.getCharPointer(), depthLimit, nodeLimit, why);
}

//==================================================================================================
namespace
{
/** The characters the framework's XML writer leaves as they are, one flag per ASCII character. */
struct WrittenAsItIs
{
    bool flags[128] {};

    constexpr WrittenAsItIs()
    {
        for (int c = 0; c < 128; ++c)
            flags[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');

        for (const auto* p = " .,;:-()_+=?!$#@[]/|*%~{}'\\"; *p != 0; ++p)
            flags[(int) *p] = true;
    }
};

bool isWrittenAsItIs (juce::juce_wchar c) noexcept
{
    static constexpr WrittenAsItIs table;
    return c >= 0 && c < 128 && table.flags[c];
}

size_t decimalDigits (juce::uint32 value) noexcept
{
    size_t digits = 1;

    for (; value >= 10; value /= 10)
        ++digits;

    return digits;
}
} // namespace

size_t SafeXml::writtenValueBytes (const juce::String& text)
{
    size_t bytes = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); )
    {
        const auto c = p.getAndAdvance();

        if (isWrittenAsItIs (c))
            bytes += 1;
        else if (c == '&')
            bytes += 5; // &amp;
        else if (c == '"')
            bytes += 6; // &quot;
        else if (c == '<' || c == '>')
            bytes += 4; // &lt; &gt;
        else
            bytes += 3 + decimalDigits ((juce::uint32) c); // &#N;
    }

    return bytes;
}

size_t SafeXml::writtenElementBytes (const juce::XmlElement& element)
{
    jassert (element.getNumChildElements() == 0);

    // '<?xml version="1.0" encoding="UTF-8"?> ' '<' tag, then ' name="value"' each, then '/>'.
    size_t bytes = std::strlen ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <") + element.getTagName().getNumBytesAsUTF8() + 2;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        bytes += element.getAttributeName (i).getNumBytesAsUTF8() + 4 + writtenValueBytes (element.getAttributeValue (i));

    return bytes;
}
} // namespace nuvra
