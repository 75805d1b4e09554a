#include "service/RelayTransport.h"

#include "report/JsonHelpers.h"

namespace nuvra
{
namespace
{
constexpr int minChunkBytes = 4096;
constexpr int maxChunkBytes = 256 * 1024;

bool isRedirectStatus (int status) noexcept
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The absolute address of a Location header: as it is when it names a scheme, else relative to
// the origin (a path from "/") of the address it came from; empty for anything else.
juce::String resolveLocation (const juce::String& from, const juce::String& location)
{
    const auto target = location.trim();

    if (target.startsWithIgnoreCase ("https://") || target.startsWithIgnoreCase ("http://"))
        return target;

    if (target.startsWithChar ('/') && ! target.startsWith ("//"))
    {
        const auto scheme = from.upToFirstOccurrenceOf ("://", true, false);
        const auto rest = from.fromFirstOccurrenceOf ("://", false, false);
        const auto authority = rest.upToFirstOccurrenceOf ("/", false, false)
                                   .upToFirstOccurrenceOf ("?", false, false)
                                   .upToFirstOccurrenceOf ("#", false, false);
        return scheme + authority + target;
    }

    return {};
}
} // namespace

juce::String RelayReply::text() const
{
    return stringFromUtf8Bytes (body.getData(), body.getSize());
}

// Registers the stream so that cancel() can reach it. The framework's stream reads its handle
// without a lock in its error check, so that check runs under streamLock, which cancel() holds
// while it closes the stream; reads take the stream's own lock around every transfer step.
struct RelayTransport::StreamSlot
{
    StreamSlot (RelayTransport& t, juce::WebInputStream& s) : transport (t)
    {
        const std::lock_guard<std::mutex> lock (transport.streamLock);
        transport.openStream = &s;
    }

    ~StreamSlot()
    {
        const std::lock_guard<std::mutex> lock (transport.streamLock);
        transport.openStream = nullptr;
    }

    RelayTransport& transport;
};

RelayReply RelayTransport::send (const RelayRequest& request)
{
    RelayReply reply;
    auto address = request.url;

    for (int hop = 0;; ++hop)
    {
        if (cancelled)
            return reply;

        auto url = juce::URL (address);

        // An empty body is still posted (the stream is opened as a POST); the framework's copy of an
        // empty block would pass a null pointer to memcpy.
        if (request.post && request.body.getSize() > 0)
            url = url.withPOSTData (request.body);

        juce::WebInputStream stream (url, request.post);
        stream.withExtraHeaders (request.headers)
              .withConnectionTimeout (request.timeoutMs)
              .withNumRedirectsToFollow (0);

        const StreamSlot slot (*this, stream);

        if (cancelled) // a cancel() that came before the stream was registered
            return reply;

        const bool connected = stream.connect (nullptr);

        {
            const std::lock_guard<std::mutex> lock (streamLock);

            if (cancelled || ! connected || stream.isError())
                return reply;

            reply.opened = true;
            reply.status = juce::jmax (0, stream.getStatusCode());
        }

        if (isRedirectStatus (reply.status))
        {
            const auto target = resolveLocation (address, stream.getResponseHeaders()["Location"]);
            const bool follow = ! request.post && hop < request.maxRedirects && target.isNotEmpty()
                                && request.redirectAllowed != nullptr && request.redirectAllowed (target);

            if (! follow)
            {
                reply.redirectRefused = request.maxRedirects > 0;
                return reply;
            }

            address = target;
            reply = {};
            continue;
        }

        reply.totalLength = stream.getTotalLength();
        readBody (stream, request, reply);
        return reply;
    }
}

void RelayTransport::readBody (juce::WebInputStream& stream, const RelayRequest& request, RelayReply& reply)
{
    // The framework's stream only gives up on a stalled transfer; a reply that keeps trickling in
    // is bounded here, checked between reads. A read returns only when its whole chunk has arrived,
    // so chunks start small (a trickle still meets the checks) and grow while data flows fast (the
    // stream moves its whole buffer after every read, which small chunks make quadratic).
    const auto transferLimitMs = request.transferLimitMs < 0 ? request.timeoutMs : request.transferLimitMs;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + transferLimitMs;
    juce::MemoryOutputStream body;
    auto& destination = request.sink != nullptr ? *request.sink : static_cast<juce::OutputStream&> (body);
    juce::HeapBlock<char> chunk (maxChunkBytes);
    int chunkBytes = minChunkBytes;
    juce::int64 received = 0;

    while (! cancelled && (transferLimitMs == 0 || juce::Time::getMillisecondCounterHiRes() < deadline))
    {
        const auto readStart = juce::Time::getMillisecondCounterHiRes();
        const auto got = stream.read (chunk.get(), chunkBytes);

        if (got <= 0)
        {
            const std::lock_guard<std::mutex> lock (streamLock);
            reply.complete = ! cancelled && ! stream.isError()
                             && (reply.totalLength < 0 || received == reply.totalLength);
            break;
        }

        if ((juce::uint64) received + (juce::uint64) got > (juce::uint64) request.replyLimit)
        {
            reply.tooLarge = true;
            return;
        }

        if (! destination.write (chunk.get(), (size_t) got))
        {
            reply.writeFailed = true;
            return;
        }

        received += got;

        if (request.progress != nullptr)
            request.progress (received, reply.totalLength);

        const bool flowing = juce::Time::getMillisecondCounterHiRes() - readStart < 20.0;
        chunkBytes = flowing ? juce::jmin (chunkBytes * 2, maxChunkBytes) : minChunkBytes;
    }

    if (request.sink == nullptr)
        reply.body = body.getMemoryBlock();
}

void RelayTransport::cancel()
{
    cancelled = true;

    const std::lock_guard<std::mutex> lock (streamLock);

    if (openStream != nullptr)
        openStream->cancel();
}
} // namespace nuvra
