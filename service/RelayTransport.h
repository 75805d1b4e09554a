#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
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

    /** Limit for reading the whole reply: -1 takes timeoutMs, 0 sets none (a large download that
        keeps flowing; a stall still ends it after timeoutMs, and cancel() at any time). */
    int transferLimitMs = -1;

    /** Redirects followed (GET only), each only to an address `redirectAllowed` accepts; a refused
        or surplus redirect ends the exchange with its own status and `redirectRefused`. */
    int maxRedirects = 0;
    std::function<bool (const juce::String& address)> redirectAllowed;

    /** When set, the body is written here as it arrives instead of being kept in the reply. */
    juce::OutputStream* sink = nullptr;

    /** Called on the sending thread after every piece: bytes so far and the announced total (-1
        while unknown). */
    std::function<void (juce::int64 received, juce::int64 total)> progress;
};

/** What came back. `opened` is false when no connection or no reply header arrived (the only case
    worth a retry); `status` is 0 then. */
struct RelayReply
{
    bool opened = false;
    int status = 0;
    juce::MemoryBlock body;
    bool tooLarge = false;
    /** A redirect was not followed (see RelayRequest::maxRedirects). */
    bool redirectRefused = false;
    /** The sink refused a write. */
    bool writeFailed = false;
    /** The body arrived to its end (not cut by a cancel, a limit or a stall). */
    bool complete = false;
    /** The length the reply announced, -1 when it announced none. */
    juce::int64 totalLength = -1;

    /** The body as UTF-8 text. */
    juce::String text() const;
};

/** The only code that speaks HTTP. Redirects are not followed (a redirect would re-send every
    custom header, the user's key included, to the new address) unless a request allows them for
    addresses it checks itself, and certificates are verified.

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

    /** Reads the body of the open stream into the reply or the request's sink. */
    void readBody (juce::WebInputStream& stream, const RelayRequest& request, RelayReply& reply);

    std::mutex streamLock;
    juce::WebInputStream* openStream = nullptr; // guarded by streamLock
    std::atomic<bool> cancelled { false };

    JUCE_DECLARE_NON_COPYABLE (RelayTransport)
};
} // namespace nuvra
