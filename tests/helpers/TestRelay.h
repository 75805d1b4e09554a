#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace nuvra::test
{
/** One request as the relay received it. */
struct RecordedRequest
{
    juce::String method, target, path;
    /** Every header in the order it arrived, names and values exactly as sent. */
    std::vector<std::pair<juce::String, juce::String>> headers;
    juce::MemoryBlock body;
    /** Arrival of the request line, on the framework's high-resolution millisecond counter. */
    double arrivedMs = 0;

    /** The value of the first header of this name (case-insensitive); empty when absent. */
    juce::String header (const juce::String& name) const;
    bool hasHeader (const juce::String& name) const;
    juce::String bodyText() const;
};

/** What the relay does with one request. */
struct RelayResponse
{
    enum class Kind
    {
        reply,             // a whole HTTP/1.1 reply with Content-Length
        closeWithoutReply, // reads the request, then closes the connection
        raw                // sends `raw` as it is (any bytes), then closes
    };

    Kind kind = Kind::reply;
    int status = 200;
    juce::String contentType = "application/json";
    std::vector<std::pair<juce::String, juce::String>> extraHeaders;
    juce::MemoryBlock body;
    juce::MemoryBlock raw;
    /** Pause before anything is sent (a slow model, a stalled relay). */
    int delayMs = 0;
    /** Raw bytes go out in pieces of this size with `pauseMs` between them (0: in one piece). */
    int pieceBytes = 0;
    int pauseMs = 0;

    static RelayResponse json (int status, const juce::String& body);
    static RelayResponse bytes (int status, const juce::MemoryBlock& body, const juce::String& contentType);
    /** A chat-completions answer with the relay's record id (left out when empty). */
    static RelayResponse answer (const juce::String& content, const juce::String& recordId = {});
    static RelayResponse closeWithoutReply();
    static RelayResponse redirectTo (const juce::String& location, int status = 302);
    static RelayResponse rawBytes (const juce::MemoryBlock& bytes, int pieceBytes = 0, int pauseMs = 0);

    /** The same response sent after `milliseconds`. */
    RelayResponse after (int milliseconds) const;
};

/** A real HTTP/1.1 relay on 127.0.0.1 and an ephemeral port, inside the test process, scripted per
    test. Every connection is served on its own thread and closed after one reply.

    By default it serves "/ai" (an answer "OK" with record id "rec-1"), "/rate" ({"stored":true})
    and "/status" ({}); other paths get 404. Tests replace routes with on().
*/
class TestRelay
{
public:
    /** `attempt` counts the earlier requests to the same path (0 for the first). */
    using Handler = std::function<RelayResponse (const RecordedRequest& request, int attempt)>;

    TestRelay();
    ~TestRelay();

    int port() const noexcept { return listenPort; }

    /** "http://127.0.0.1:<port>". */
    juce::String baseUrl() const;

    void on (const juce::String& path, Handler handler);
    void on (const juce::String& path, const RelayResponse& response);

    /** Closes the first connection to `path` without a reply, then answers with `then`. */
    static Handler closeFirstAttempt (const RelayResponse& then);

    /** A file download at `path`. */
    void serveFile (const juce::String& path, const juce::MemoryBlock& content);

    std::vector<RecordedRequest> requests() const;
    /** The requests to `path` ("/ai", say), in arrival order. */
    std::vector<RecordedRequest> requestsTo (const juce::String& path) const;
    int connectionCount() const noexcept { return connections.load(); }

    /** Waits until at least `count` requests have arrived. */
    bool waitForRequests (int count, int timeoutMs) const;

private:
    void acceptLoop();
    void serve (int socket);
    bool readRequest (int socket, RecordedRequest& request);
    void respond (int socket, const RelayResponse& response);
    bool pause (int milliseconds);
    void reapFinishedConnections (bool all);

    int listenSocket = -1;
    int listenPort = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> connections { 0 };

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::map<juce::String, Handler> routes;
    std::map<juce::String, int> attempts;
    std::vector<RecordedRequest> received;

    struct Connection
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    std::mutex connectionLock;
    std::list<Connection> running;
    std::thread acceptor;

    JUCE_DECLARE_NON_COPYABLE (TestRelay)
};

/** Points NUVRA_RELAY_URL at an address while alive (tests run requests from the message thread,
    which is the only thread that reads it). */
struct ScopedRelayAddress
{
    explicit ScopedRelayAddress (const juce::String& base);
    ~ScopedRelayAddress();
};
} // namespace nuvra::test
