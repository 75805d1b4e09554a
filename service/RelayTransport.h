#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

namespace nuvra
{
/** One HTTP exchange with the relay or a download address. */
struct RelayRequest
{
    juce::String url;
    /** Extra header lines, each ending in CR LF; values must already be free of line breaks. */
    juce::String headers;
    juce::MemoryBlock body;
    /** POST the body (an empty body is posted as such) or GET. */
    bool post = true;
    /** Limit for making the connection and for a stalled transfer, and for reading the whole reply
        once the stream is open. */
    int timeoutMs = 90000;
    /** A longer reply is not kept: it ends as `tooLarge` with an empty body. */
    size_t replyLimit = 16 * 1024 * 1024;
};

/** What came back. `opened` is false when no connection or no reply header arrived (the only case
    worth a retry); `status` is 0 then. */
struct RelayReply
{
    bool opened = false;
    int status = 0;
    juce::MemoryBlock body;
    bool tooLarge = false;

    /** The body as UTF-8 text. */
    juce::String text() const;
};

/** The only code that speaks HTTP. Redirects are never followed (a redirect would re-send every
    custom header, the user's key included, to the new address) and certificates are verified.

    send() blocks the calling thread; cancel() may be called from any other thread and makes the
    open stream and every later send() of this transport return at once, until rearm().
*/
class RelayTransport
{
public:
    RelayTransport() = default;

    /** Performs the exchange; returns early with what it has when cancelled. */
    RelayReply send (const RelayRequest& request);

    /** Aborts the exchange in progress and refuses new ones until rearm(). Any thread. */
    void cancel();

    /** Accepts exchanges again; call only while no send() is running. */
    void rearm() noexcept { cancelled = false; }

    bool isCancelled() const noexcept { return cancelled; }

private:
    struct StreamSlot;

    std::mutex streamLock;
    juce::WebInputStream* openStream = nullptr; // guarded by streamLock
    std::atomic<bool> cancelled { false };

    JUCE_DECLARE_NON_COPYABLE (RelayTransport)
};
} // namespace nuvra
