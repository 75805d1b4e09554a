#include "service/RelayTransport.h"

#include "report/JsonHelpers.h"

namespace nuvra
{
namespace
{
constexpr int minChunkBytes = 4096;
constexpr int maxChunkBytes = 256 * 1024;
}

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

    if (cancelled)
        return reply;

    auto url = juce::URL (request.url);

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

    // The framework's stream only gives up on a stalled transfer; a reply that keeps trickling in
    // is bounded here, checked between reads. A read returns only when its whole chunk has arrived,
    // so chunks start small (a trickle still meets the checks) and grow while data flows fast (the
    // stream moves its whole buffer after every read, which small chunks make quadratic).
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + request.timeoutMs;
    juce::MemoryOutputStream body;
    juce::HeapBlock<char> chunk (maxChunkBytes);
    int chunkBytes = minChunkBytes;

    while (! cancelled && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        const auto readStart = juce::Time::getMillisecondCounterHiRes();
        const auto got = stream.read (chunk.get(), chunkBytes);

        if (got <= 0)
            break;

        if (body.getDataSize() + (size_t) got > request.replyLimit)
        {
            reply.tooLarge = true;
            return reply;
        }

        body.write (chunk.get(), (size_t) got);

        const bool flowing = juce::Time::getMillisecondCounterHiRes() - readStart < 20.0;
        chunkBytes = flowing ? juce::jmin (chunkBytes * 2, maxChunkBytes) : minChunkBytes;
    }

    reply.body = body.getMemoryBlock();
    return reply;
}

void RelayTransport::cancel()
{
    cancelled = true;

    const std::lock_guard<std::mutex> lock (streamLock);

    if (openStream != nullptr)
        openStream->cancel();
}
} // namespace nuvra
