#pragma once

#include "service/RelayAddress.h"
#include "service/RelayTransport.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <optional>

namespace nuvra
{
/** What the maker's service last said about itself: a newer program version, an announcement and
    the current tolerance table. Texts are empty and numbers 0 until a status has arrived. Every
    address in it is https:// (http:// on the loopback address only while the relay itself is
    a loopback address, as in tests); any other address is left empty. */
struct ServiceStatusRecord
{
    struct Update
    {
        juce::String version, url, notes, win;
    };

    struct Notice
    {
        juce::String message, url;
    };

    struct Tolerances
    {
        juce::String version;
        int schemaVersion = 0;
        juce::String sha256, url;
        juce::int64 bytes = 0;
    };

    Update update;
    Notice notice;
    Tolerances tolerances;
};

/** The process-wide service status. It is written by the fetch thread and read on the message
    thread, and several editors (of several plug-in instances) may read it at once: every access
    copies the whole record under a lock. */
class ServiceStatus
{
public:
    static ServiceStatus& instance();

    /** A copy of the record. Any thread. */
    ServiceStatusRecord get() const;

    /** Replaces the record. Any thread. */
    void store (const ServiceStatusRecord& record);

    /** Forgets the record (back to empty texts and zeros). */
    void clear();

private:
    mutable std::mutex lock;
    ServiceStatusRecord record;
};

/** The status document's fields, or nothing when the text is not a JSON object. Addresses that are
    not acceptable (isAcceptableServiceAddress) are left empty. */
std::optional<ServiceStatusRecord> parseServiceStatus (const juce::String& text, bool allowLoopbackHttp);

/** Where the status comes from: the relay base address followed by "/status". */
juce::String serviceStatusUrl();

/** The time-out of the status fetch: a status is a nicety, never worth a long wait. */
inline constexpr int serviceStatusTimeoutMs = 5000;

/** Fetches the status from `statusUrl` (a GET with the client version, no redirects) and stores it
    in ServiceStatus (read the address and the loopback rule on the message thread, where the relay
    address is chosen). Returns false and leaves the record unchanged when no status-200 JSON object
    came back. Blocks the calling thread. */
bool fetchServiceStatus (RelayTransport& transport, const juce::String& statusUrl, bool allowLoopbackHttp);

/** The installer address of the status for the system named by `platformKey` ("win" for Windows);
    empty for a system the status has no installer for. */
juce::String installerAddressFor (const ServiceStatusRecord& status, const juce::String& platformKey);
} // namespace nuvra
