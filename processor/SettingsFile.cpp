#include "processor/SettingsFile.h"

#include "processor/SafeXml.h"
#include "reader/Utf8Text.h"

#include <algorithm>
#include <limits>

namespace nuvra::SettingsFile
{
namespace
{
constexpr const char* fileTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

/** The text as the framework reads a file: UTF-16 after its byte-order mark, else UTF-8 (a mark
    skipped), up to the first zero byte. */
juce::String decodeText (const char* bytes, size_t size)
{
    if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
                      || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return juce::String::createStringFromData (bytes, (int) size);

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        size -= 3;
    }

    return textFromUntrustedUtf8 (bytes, (size_t) (std::find (bytes, bytes + size, '\0') - bytes));
}

/** The element of an XML text that is safe to hand to the framework's parser: read the way the
    parser will read it, no deeper than `depthLimit`, no document type declaration. */
std::unique_ptr<juce::XmlElement> parseBounded (const juce::String& text, int depthLimit, const char* requiredTag)
{
    if (! SafeXml::judge (text, depthLimit, std::numeric_limits<int>::max()).safe)
        return {};

    return requiredTag != nullptr ? juce::parseXMLIfTagMatches (text, requiredTag) : juce::parseXML (text);
}
} // namespace

std::optional<juce::StringPairArray> parse (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || (juce::int64) size > maxBytes)
        return std::nullopt;

    // The framework's binary forms ("PROP", or "CPRP" and a gzip stream) are not XML and never
    // parse here, so nothing is inflated.
    const auto document = parseBounded (decodeText (static_cast<const char*> (data), size), maxNestingDepth, fileTag);

    if (document == nullptr || document->getNumChildElements() > maxValues)
        return std::nullopt;

    juce::StringPairArray values (false);

    for (auto* element : document->getChildWithTagNameIterator (valueTag))
    {
        const auto name = element->getStringAttribute (nameAttribute);

        if (name.isEmpty())
            continue;

        const auto* xmlValue = element->getFirstChildElement();
        values.set (name, xmlValue != nullptr ? xmlValue->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                              : element->getStringAttribute (valueAttribute));
    }

    return values;
}

std::optional<juce::String> write (const juce::StringPairArray& values)
{
    if (values.size() > maxValues)
        return std::nullopt;

    juce::XmlElement document (fileTag);

    for (int i = 0; i < values.size(); ++i)
    {
        auto* element = document.createNewChildElement (valueTag);
        element->setAttribute (nameAttribute, values.getAllKeys()[i]);

        // A value that is XML is kept as its element, as the framework stores it, when it nests
        // shallowly enough to be read back.
        if (auto xmlValue = parseBounded (values.getAllValues()[i], maxNestingDepth - 2, nullptr))
            element->addChildElement (xmlValue.release());
        else
            element->setAttribute (valueAttribute, values.getAllValues()[i]);
    }

    auto text = document.toString();

    if ((juce::int64) text.getNumBytesAsUTF8() > maxBytes)
        return std::nullopt;

    return text;
}
} // namespace nuvra::SettingsFile
