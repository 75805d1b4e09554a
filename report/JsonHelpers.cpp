/*
 * Turns the request enums into their fixed wire names and builds the JSON fragments of a request's
 * product object. Each slot builder returns one member that starts with a comma, so callers can
 * join any mix of them; wrapSlots removes the first comma and puts the rest inside the kind
 * object. String values go through escapeJsonString, which decodes the UTF-8 strictly one code
 * point at a time and writes each one back escaped or re-encoded, so malformed input and escaping
 * are handled in the same pass.
 */
#include "report/JsonHelpers.h"

#include "reader/Utf8Text.h"

#include <string>

namespace nuvra
{
const char* requestKindName (RequestKind kind) noexcept
{
    switch (kind)
    {
        case RequestKind::analyze:        return "analyze";
        case RequestKind::followup:       return "followup";
        case RequestKind::refcompare:     return "refcompare";
        case RequestKind::masterFallback: return "master_fallback";
        case RequestKind::stems:          return "stems";
    }

    // Reached only for a value outside the enumerators, such as a cast integer; it falls back to
    // the plain analyze kind.
    return "analyze";
}

const char* slotKeyName (SlotKey key) noexcept
{
    switch (key)
    {
        case SlotKey::stemName:         return "stem_name";
        case SlotKey::stemType:         return "stem_type";
        case SlotKey::hasDelta:         return "has_delta";
        case SlotKey::dismissed:        return "dismissed";
        case SlotKey::advice:           return "advice";
        case SlotKey::baseline:         return "baseline";
        case SlotKey::clipping:         return "clipping";
        case SlotKey::channels:         return "channels";
        case SlotKey::channelTypes:     return "channel_types";
        case SlotKey::active:           return "active";
        case SlotKey::prev:             return "prev";
        case SlotKey::delta:            return "delta";
        case SlotKey::crosstab:         return "crosstab";
        case SlotKey::readerCount:      return "reader_count";
        case SlotKey::targetedQuestion: return "targeted_question";
        case SlotKey::langDirective:    return "lang_directive";
        case SlotKey::langBlock:        return "lang_block";
    }

    // The same fallback for an out-of-range key: the member is written under the advice name.
    return "advice";
}

juce::String stringFromUtf8Bytes (const void* data, size_t numBytes)
{
    return textFromUntrustedUtf8 (static_cast<const char*> (data), numBytes);
}

juce::String escapeJsonString (const juce::String& text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    const auto* end = bytes + text.getNumBytesAsUTF8();

    std::string out;
    // Twice the character count is only a first guess; the string still grows when escapes or
    // multibyte characters need more.
    out.reserve ((size_t) text.length() * 2);

    static constexpr char hexDigits[] = "0123456789ABCDEF";

    while (bytes < end)
    {
        // The loop moves forward only through this call, so it must advance `bytes` past every
        // sequence it reads, malformed ones included.
        const auto c = (juce::uint32) decodeUtf8Strictly (bytes, end);

        switch (c)
        {
            case '\\': out += "\\\\"; break;
            case '"':  out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': break; // line ends travel as a plain \n
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20 || c == 0x7f)
                {
                    out += "\\u00";
                    out.push_back (hexDigits[(c >> 4) & 0xf]);
                    out.push_back (hexDigits[c & 0xf]);
                }
                else
                {
                    appendUtf8 (out, c);
                }
                break;
        }
    }

    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

juce::String makeSlot (SlotKey key, const juce::String& value)
{
    // An empty value leaves the key out altogether instead of sending "", unlike makeArraySlot,
    // which always writes its member.
    if (value.isEmpty())
        return {};

    return ",\"" + juce::String (slotKeyName (key)) + "\":\"" + escapeJsonString (value) + "\"";
}

juce::String makeFlagSlot (SlotKey key, bool value)
{
    return value ? ",\"" + juce::String (slotKeyName (key)) + "\":true" : juce::String();
}

juce::String makeNumberSlot (SlotKey key, int value)
{
    // The key comes from slotKeyName, so it needs no escaping, and a whole number is valid JSON as
    // it is.
    return ",\"" + juce::String (slotKeyName (key)) + "\":" + juce::String (value);
}

juce::String makeArraySlot (SlotKey key, const juce::StringArray& items)
{
    juce::String result = ",\"" + juce::String (slotKeyName (key)) + "\":[";

    for (int i = 0; i < items.size(); ++i)
    {
        if (i > 0)
            result << ",";

        result << "\"" << escapeJsonString (items[i]) << "\"";
    }

    return result + "]";
}

juce::String wrapSlots (RequestKind kind, const juce::String& slots)
{
    // Example: ",\"a\":\"x\",\"b\":\"y\"" becomes "\"a\":\"x\",\"b\":\"y\""; an empty `slots`
    // gives "slots":{}.
    const auto members = slots.startsWithChar (',') ? slots.substring (1) : slots;
    return ",\"nuvra\":{\"kind\":\"" + juce::String (requestKindName (kind)) + "\",\"slots\":{" + members + "}}";
}

juce::String formatPercent (float share)
{
    const float percent = share * 100.0f;

    // Example: 0.053 gives "5.3", while 0.127 gives "13" (12.7 rounded); exactly 0.1 gives "10".
    if (percent < 10.0f)
        return juce::String (percent, 1);

    return juce::String (juce::roundToInt (percent));
}
} // namespace nuvra
