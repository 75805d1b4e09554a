#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace nuvra
{
/** XML text from outside (a saved state, the settings file) read the way the framework's XML parser reads it, in one
    pass that neither recurses without bound nor grows a value piece by piece.

    The framework's parser recurses once per level of nesting and appends every piece of an
    attribute value (each entity and the text between) to a string that is copied whole each time,
    so nesting can take the host's stack and a value full of escapes takes time in proportion to
    its length squared. Its reading is more than tags: it skips comments, processing instructions
    and CDATA sections, reads quoted values with entities in them (an entity may run on to the next
    ';' wherever that is), parses elements out of an unknown entity whose name begins with '<', and
    skips comments and processing instructions between the attributes of a tag. The scan here takes
    each of these steps as the parser does, so nothing hidden in one of them escapes it.

    Texts the parser cannot read safely at all are refused whatever their nesting: a document type
    declaration (its entities can expand to nesting, or to themselves, without bound), a
    hexadecimal character reference cut by the end of the text (the parser steps past the end) and
    a processing instruction before text inside an element (the parser loops on it for ever).
*/
namespace SafeXml
{
    struct Verdict
    {
        /** The deepest element, 1 for a document element without children; when the scan stopped
            early (too deep, too many nodes), the depth at which it stopped. */
        int depth = 0;
        /** Elements, attributes and CDATA sections the parser would make, counted up to the
            scan's stop. */
        int nodes = 0;
        /** False when the text nests deeper or holds more nodes than allowed, or cannot be read
            safely at all. */
        bool safe = true;
    };

    /** Scans `text` until it nests deeper than `depthLimit` or holds more than `nodeLimit` nodes. */
    Verdict judge (const juce::String& text, int depthLimit, int nodeLimit);

    /** The document element of `text` with its attributes, exactly as the framework's parser would
        give it (the same acceptance, tag, attribute names and values; of attributes named alike
        the first), but without its children; null when the parser would give none, or when the
        text is not safe by judge(). Takes time in proportion to the length of the text.

        One difference: the parser writes a character reference as the UTF-8 form of its number
        whatever the number, and keeps the bytes of one that names no character (a surrogate, a
        number past U+10FFFF or one that wrapped around). Here those bytes are repaired as
        textFromUntrustedUtf8 repairs them, one U+FFFD for each, so a value is always sound
        UTF-8 (the value soundText makes of the parser's), and reads as the same bytes written
        into the text itself would. A reference to the character 0 appends nothing, as there. */
    std::unique_ptr<juce::XmlElement> readDocumentElement (const juce::String& text, int depthLimit, int nodeLimit);

    /** Why a text gave no element. */
    enum class Refusal
    {
        none,         // an element was read
        notXml,       // the bytes are not in the binary XML form, or the text holds no element
        tooLarge,     // the text is longer than the limit
        tooDeep,      // it nests deeper than the limit
        tooManyNodes, // it holds more elements and attributes than the limit
        unsafe        // something the framework's parser cannot read safely (see above)
    };

    /** readDocumentElement of the text in bytes a host hands back to a plug-in (the framework's
        binary XML form: a magic number, the text's length, the UTF-8 text); null when the bytes are
        not in that form or the text is longer than `maxBytes` (checked before anything is read).
        Malformed UTF-8 in the text is repaired first, and what character references make after. `whyRefused`, when given, says why there is
        no element. */
    std::unique_ptr<juce::XmlElement> readBinaryDocumentElement (const void* data, int sizeInBytes, size_t maxBytes,
                                                                 int depthLimit, int nodeLimit, Refusal* whyRefused = nullptr);

    /** How many bytes the framework's XML writer makes of `text` as an attribute value: it writes
        letters, digits and a few punctuation marks as they are and everything else as an escape
        ("&amp;", "&quot;", "&lt;", "&gt;" or a decimal character reference such as "&#12354;"),
        so a character outside plain ASCII costs 5 to 10 bytes, a line break 5. */
    size_t writtenValueBytes (const juce::String& text);

    /** The length of the text the framework's binary XML form holds for `element` (what
        `copyXmlToBinary` writes between its header and the terminating zero): the XML declaration,
        the tag and every attribute on one line. Only for an element without children. */
    size_t writtenElementBytes (const juce::XmlElement& element);
} // namespace SafeXml
} // namespace nuvra
