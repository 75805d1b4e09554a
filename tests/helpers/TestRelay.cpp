#include "helpers/TestRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace nuvra::test
{
namespace
{
// The check runs before each read, so up to one 16384-byte read past this limit can be buffered
// before the request is dropped.
constexpr size_t maxHeaderBytes = 64 * 1024;

// Unlisted codes get the generic phrase "Status", so the status line stays well formed for any
// number.
juce::String reasonPhrase (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 307: return "Temporary Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default:  return "Status";
    }
}

// send may write only part of the buffer, hence the loop. MSG_NOSIGNAL turns a peer that has gone
// into a failed send rather than SIGPIPE. Returns false on an error or a zero-byte send, and
// callers then stop writing.
bool sendAll (int socket, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto sent = ::send (socket, bytes, size, MSG_NOSIGNAL);

        if (sent <= 0)
            return false;

        bytes += sent;
        size -= (size_t) sent;
    }

    return true;
}
} // namespace

// Linear, first match wins. An absent header and an empty value both give an empty string;
// hasHeader tells them apart.
juce::String RecordedRequest::header (const juce::String& name) const
{
    for (const auto& [key, value] : headers)
        if (key.equalsIgnoreCase (name))
            return value;

    return {};
}

bool RecordedRequest::hasHeader (const juce::String& name) const
{
    for (const auto& entry : headers)
        if (entry.first.equalsIgnoreCase (name))
            return true;

    return false;
}

juce::String RecordedRequest::bodyText() const
{
    return juce::String::fromUTF8 (static_cast<const char*> (body.getData()), (int) body.getSize());
}

// getNumBytesAsUTF8 excludes the terminating null, so the body is exactly the encoded text.
RelayResponse RelayResponse::json (int status, const juce::String& body)
{
    return bytes (status, juce::MemoryBlock (body.toRawUTF8(), body.getNumBytesAsUTF8()), "application/json");
}

RelayResponse RelayResponse::bytes (int status, const juce::MemoryBlock& body, const juce::String& contentType)
{
    RelayResponse response;
    response.status = status;
    response.body.append (body.getData(), body.getSize()); // (assigning an empty block trips UBSan)
    response.contentType = contentType;
    return response;
}

// Builds {"choices":[{"index":0,"message":{"role":"assistant","content":...}}]} plus
// "nuvra_record" at top level. Each DynamicObject is released into a var, which holds it from then
// on.
RelayResponse RelayResponse::answer (const juce::String& content, const juce::String& recordId)
{
    auto message = std::make_unique<juce::DynamicObject>();
    message->setProperty ("role", "assistant");
    message->setProperty ("content", content);

    auto choice = std::make_unique<juce::DynamicObject>();
    choice->setProperty ("index", 0);
    choice->setProperty ("message", juce::var (message.release()));

    auto reply = std::make_unique<juce::DynamicObject>();
    reply->setProperty ("choices", juce::Array<juce::var> { juce::var (choice.release()) });

    if (recordId.isNotEmpty())
        reply->setProperty ("nuvra_record", recordId);

    return json (200, juce::JSON::toString (juce::var (reply.release()), true));
}

// Other fields keep their defaults; respond honours delayMs and then returns without writing
// anything.
RelayResponse RelayResponse::closeWithoutReply()
{
    RelayResponse response;
    response.kind = Kind::closeWithoutReply;
    return response;
}

// The empty JSON body gives Content-Length: 0, and respond appends Location after the standard
// headers.
RelayResponse RelayResponse::redirectTo (const juce::String& location, int status)
{
    auto response = json (status, {});
    response.extraHeaders.push_back ({ "Location", location });
    return response;
}

RelayResponse RelayResponse::rawBytes (const juce::MemoryBlock& bytesToSend, int piece, int pause)
{
    RelayResponse response;
    response.kind = Kind::raw;
    response.raw.append (bytesToSend.getData(), bytesToSend.getSize());
    response.pieceBytes = piece;
    response.pauseMs = pause;
    return response;
}

// Works on a copy so a shared base response stays unchanged, as in answer ("x").after (500).
RelayResponse RelayResponse::after (int milliseconds) const
{
    auto copy = *this;
    copy.delayMs = milliseconds;
    return copy;
}

TestRelay::TestRelay()
{
    // SO_REUSEADDR lets a new relay bind while sockets from an earlier one linger in TIME_WAIT.
    listenSocket = ::socket (AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt (listenSocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname below reads the chosen port back.
    address.sin_port = 0;

    if (::bind (listenSocket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listenSocket, 512) != 0)
    {
        std::perror ("test relay: cannot listen on 127.0.0.1");
        // No test can run without the relay, so failure ends the whole process rather than leaving
        // a half-built object.
        std::abort();
    }

    socklen_t length = sizeof (address);
    ::getsockname (listenSocket, reinterpret_cast<sockaddr*> (&address), &length);
    listenPort = ntohs (address.sin_port);

    // Registered before the acceptor thread starts, so the first connection already sees them.
    on ("/ai", RelayResponse::answer ("OK", "rec-1"));
    on ("/rate", RelayResponse::json (200, "{\"stored\":true}"));
    on ("/status", RelayResponse::json (200, "{}"));

    acceptor = std::thread ([this] { acceptLoop(); });
}

TestRelay::~TestRelay()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Set under `lock` so a pause that has just checked its predicate cannot miss the change
        // and sleep through the notify below.
        stopping = true;
    }

    changed.notify_all();
    // The acceptor is joined first so no connection is added after the final reap. Connection
    // threads end within about 50 ms once stopping is set, because readRequest polls in 50 ms
    // steps and pause wakes on it.
    acceptor.join();
    reapFinishedConnections (true);
    ::close (listenSocket);
}

juce::String TestRelay::baseUrl() const
{
    return "http://127.0.0.1:" + juce::String (listenPort);
}

// Replaces any existing route for the path. serve copies the handler out under the lock, so a
// request already being served keeps the old one.
void TestRelay::on (const juce::String& path, Handler handler)
{
    const std::lock_guard<std::mutex> guard (lock);
    routes[path] = std::move (handler);
}

void TestRelay::on (const juce::String& path, const RelayResponse& response)
{
    on (path, [response] (const RecordedRequest&, int) { return response; });
}

// attempt counts every request to the path since the relay started, not since this route was
// installed. For example, the first request closes (attempt 0) and the second gets `then` (attempt
// 1).
TestRelay::Handler TestRelay::closeFirstAttempt (const RelayResponse& then)
{
    return [then] (const RecordedRequest&, int attempt)
    {
        return attempt == 0 ? RelayResponse::closeWithoutReply() : then;
    };
}

void TestRelay::serveFile (const juce::String& path, const juce::MemoryBlock& content)
{
    on (path, RelayResponse::bytes (200, content, "application/octet-stream"));
}

// A copy taken under the lock, so later arrivals do not change it.
std::vector<RecordedRequest> TestRelay::requests() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return received;
}

// Matches the path with the query string removed; entries are moved out of the temporary copy.
std::vector<RecordedRequest> TestRelay::requestsTo (const juce::String& path) const
{
    std::vector<RecordedRequest> found;

    for (auto& request : requests())
        if (request.path == path)
            found.push_back (std::move (request));

    return found;
}

// Counts requests to all paths since construction. The predicate is checked before waiting, so it
// returns true at once if enough have arrived; false means the timeout passed.
bool TestRelay::waitForRequests (int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard (lock);
    return changed.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                             [&] { return (int) received.size() >= count; });
}

void TestRelay::acceptLoop()
{
    while (! stopping)
    {
        // Joined as they end, not only once the relay falls idle: under a steady stream of
        // requests every connection's thread would otherwise stay unjoined until the relay closes.
        reapFinishedConnections (false);

        pollfd waiting { listenSocket, POLLIN, 0 };

        // The 20 ms poll limit means stopping is seen soon after the destructor sets it, even with
        // no traffic.
        if (::poll (&waiting, 1, 20) <= 0)
            continue;

        const int socket = ::accept (listenSocket, nullptr, nullptr);

        if (socket < 0)
            continue;

        // Counts accepted connections, including any that close before sending a full request.
        ++connections;
        // Shared between the thread and its list entry, so the reaper can read it whether or not
        // the thread has ended.
        auto finished = std::make_shared<std::atomic<bool>> (false);

        const std::lock_guard<std::mutex> guard (connectionLock);
        running.push_back ({ std::thread ([this, socket, finished]
                                          {
                                              serve (socket);
                                              *finished = true;
                                          }),
                             finished });
    }
}

// Matching entries are spliced out under the lock, which moves the non-copyable threads, and
// joined outside it, so a slow join never blocks acceptLoop from adding connections. With all set,
// every thread is joined, waiting for each to end.
void TestRelay::reapFinishedConnections (bool all)
{
    std::list<Connection> done;

    {
        const std::lock_guard<std::mutex> guard (connectionLock);

        for (auto it = running.begin(); it != running.end();)
        {
            if (all || *it->finished)
                done.splice (done.end(), running, it++);
            else
                ++it;
        }
    }

    for (auto& connection : done)
        connection.thread.join();
}

// Returns true when the full time passed and false when the relay started stopping, telling the
// caller to abandon the send.
bool TestRelay::pause (int milliseconds)
{
    std::unique_lock<std::mutex> guard (lock);
    return ! changed.wait_for (guard, std::chrono::milliseconds (milliseconds), [this] { return stopping.load(); });
}

void TestRelay::serve (int socket)
{
    RecordedRequest request;

    if (readRequest (socket, request))
    {
        Handler handler;
        int attempt = 0;

        {
            const std::lock_guard<std::mutex> guard (lock);
            // Post-increment gives 0 for the first request to a path.
            attempt = attempts[request.path]++;
            // Recorded before the handler runs, so waitForRequests sees a request even while its
            // reply is delayed.
            received.push_back (request);

            if (auto route = routes.find (request.path); route != routes.end())
                handler = route->second;
        }

        changed.notify_all();

        // Called outside the lock, which is a non-recursive mutex, so a handler may call
        // requests() or on() without deadlocking.
        const auto response = handler ? handler (request, attempt)
                                      : RelayResponse::json (404, "{\"error\":\"not_found\"}");
        respond (socket, response);
    }

    ::shutdown (socket, SHUT_RDWR);
    ::close (socket);
}

bool TestRelay::readRequest (int socket, RecordedRequest& request)
{
    std::string data;
    size_t headerEnd = std::string::npos;
    char buffer[16384];

    // Returns false on peer close, recv error or stopping; a zero poll result only loops to
    // recheck stopping.
    const auto readMore = [&]
    {
        while (! stopping)
        {
            pollfd waiting { socket, POLLIN, 0 };

            if (::poll (&waiting, 1, 50) == 0)
                continue;

            const auto got = ::recv (socket, buffer, sizeof (buffer), 0);

            if (got <= 0)
                return false;

            data.append (buffer, (size_t) got);
            return true;
        }

        return false;
    };

    while ((headerEnd = data.find ("\r\n\r\n")) == std::string::npos)
        if (data.size() > maxHeaderBytes || ! readMore())
            return false;

    // Stamped once the blank line ending the headers has arrived, before any of the body is read.
    request.arrivedMs = juce::Time::getMillisecondCounterHiRes();

    const auto head = juce::StringArray::fromLines (juce::String::fromUTF8 (data.data(), (int) headerEnd));
    const auto requestLine = juce::StringArray::fromTokens (head[0], " ", {});
    request.method = requestLine[0];
    request.target = requestLine[1];
    request.path = request.target.upToFirstOccurrenceOf ("?", false, false);

    for (int i = 1; i < head.size(); ++i)
        request.headers.push_back ({ head[i].upToFirstOccurrenceOf (":", false, false),
                                     head[i].fromFirstOccurrenceOf (":", false, false).trimStart() });

    if (request.header ("Expect").equalsIgnoreCase ("100-continue"))
        sendAll (socket, "HTTP/1.1 100 Continue\r\n\r\n", 25);

    // A missing or non-numeric Content-Length parses as 0, meaning no body; bytes past the stated
    // length are ignored.
    const auto bodyLength = (size_t) request.header ("Content-Length").getLargeIntValue();
    const auto bodyStart = headerEnd + 4;

    // No underflow: data already holds at least headerEnd + 4 bytes.
    while (data.size() - bodyStart < bodyLength)
        if (! readMore())
            return false;

    request.body.append (data.data() + bodyStart, bodyLength);
    return true;
}

void TestRelay::respond (int socket, const RelayResponse& response)
{
    // If the relay starts stopping during the delay, nothing is sent.
    if (response.delayMs > 0 && ! pause (response.delayMs))
        return;

    switch (response.kind)
    {
        case RelayResponse::Kind::closeWithoutReply:
            return;

        case RelayResponse::Kind::reply:
        {
            juce::String head;
            head << "HTTP/1.1 " << response.status << " " << reasonPhrase (response.status) << "\r\n"
                 << "Content-Type: " << response.contentType << "\r\n"
                 << "Content-Length: " << (juce::int64) response.body.getSize() << "\r\n"
                 << "Connection: close\r\n";

            for (const auto& [name, value] : response.extraHeaders)
                head << name << ": " << value << "\r\n";

            head << "\r\n";

            if (sendAll (socket, head.toRawUTF8(), head.getNumBytesAsUTF8()))
                sendAll (socket, response.body.getData(), response.body.getSize());

            return;
        }

        case RelayResponse::Kind::raw:
        {
            const auto* bytes = static_cast<const char*> (response.raw.getData());
            const auto total = response.raw.getSize();
            // With pieceBytes 4 and pauseMs 100, 10 bytes go out as 4, pause, 4, pause, 2;
            // pieceBytes 0 sends all at once. An empty `raw` sends nothing.
            const auto piece = response.pieceBytes > 0 ? (size_t) response.pieceBytes : total;

            for (size_t offset = 0; offset < total; offset += piece)
            {
                // No pause before the first piece.
                if (offset > 0 && response.pauseMs > 0 && ! pause (response.pauseMs))
                    return;

                if (! sendAll (socket, bytes + offset, juce::jmin (piece, total - offset)))
                    return;
            }

            return;
        }
    }
}

ScopedRelayAddress::ScopedRelayAddress (const juce::String& base)
{
    setenv ("NUVRA_RELAY_URL", base.toRawUTF8(), 1);
}

ScopedRelayAddress::~ScopedRelayAddress()
{
    // Clears the variable rather than restoring any value it had before construction.
    unsetenv ("NUVRA_RELAY_URL");
}
} // namespace nuvra::test
