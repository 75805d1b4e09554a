#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace nuvra
{
/** A saved state the plug-in could not read, kept to be handed back to the host unchanged.

    A project whose NUVRA data cannot be read (damaged, larger than NUVRA reads, or not NUVRA's)
    must not lose that data the moment the host saves again: until the user changes something in
    NUVRA, the host gets the very bytes it gave. The user learns of it once, through the editor.

    Any thread: hosts save from their own.
*/
class RefusedState
{
public:
    /** Keeps `size` bytes at `data` and why they were refused; `changeCount` is the count of the
        user's changes now (see copyIfUnchanged). Replaces whatever was held before. */
    void hold (const void* data, size_t size, const juce::String& reason, juce::uint32 changeCount);

    /** Forgets the held bytes (a state was read after all). */
    void release();

    /** Copies the held bytes into `destination` when the user's change count is still the one they
        were held at, and returns true; otherwise forgets them and returns false. */
    bool copyIfUnchanged (juce::MemoryBlock& destination, juce::uint32 changeCount);

    /** Why the held bytes were refused, once per hold: empty when nothing is held or it was
        given out already. */
    juce::String takeNotice();

    /** True while bytes are held. */
    bool isHolding() const;

private:
    mutable std::mutex mutex;
    juce::MemoryBlock bytes;
    juce::String reason;
    juce::uint32 heldAtChange = 0;
    bool holding = false, noticeGiven = false;
};
} // namespace nuvra
