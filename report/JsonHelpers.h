#pragma once

#include <juce_core/juce_core.h>

namespace nuvra
{
/** What a request asks of the relay; travels as the "kind" of the product object and as the
    kind header. A closed set: the relay knows exactly these. */
enum class RequestKind
{
    analyze,
    followup,
    refcompare,
    masterFallback,
    stems
};

/** The names of the product object's slots. Slot names are part of the relay protocol, so they
    are never built from data. */
enum class SlotKey
{
    stemName,
    stemType,
    hasDelta,
    dismissed,
    advice,
    baseline,
    clipping,
    channels,
    channelTypes,
    active,
    prev,
    delta,
    crosstab,
    readerCount,
    targetedQuestion,
    langDirective,
    langBlock
};

/** The wire text of a request kind, e.g. "master_fallback". */
const char* requestKindName (RequestKind kind) noexcept;

/** The wire text of a slot key, e.g. "lang_directive". */
const char* slotKeyName (SlotKey key) noexcept;

/** The text escaped for use between JSON quotes. Carriage returns are dropped, control characters
    and DEL become \u00XX, everything else (including "/" and non-ASCII) is kept. Malformed UTF-8
    sequences become U+FFFD, so the result is always valid JSON text. */
juce::String escapeJsonString (const juce::String& text);

/** UTF-8 bytes from outside (a network reply) as text, decoded strictly: malformed sequences
    become U+FFFD and nothing is read beyond `numBytes`. */
juce::String stringFromUtf8Bytes (const void* data, size_t numBytes);

/** One string slot member: ,"key":"escaped value"; the empty text when the value is empty. */
juce::String makeSlot (SlotKey key, const juce::String& value);

/** A boolean slot member; only written when true (false is expressed by absence). */
juce::String makeFlagSlot (SlotKey key, bool value);

/** A whole-number slot member, e.g. ,"reader_count":3. */
juce::String makeNumberSlot (SlotKey key, int value);

/** An array-of-texts slot member, each item escaped; always written, "[]" when empty. */
juce::String makeArraySlot (SlotKey key, const juce::StringArray& items);

/** The product object around a concatenation of slot members: one leading comma of `slots` is
    dropped, the rest is used as it is. */
juce::String wrapSlots (RequestKind kind, const juce::String& slots);

/** A share 0..1 as percent text without the sign: one decimal below 10, else a whole number. */
juce::String formatPercent (float share);
} // namespace nuvra
