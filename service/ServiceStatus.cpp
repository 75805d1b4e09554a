/*
 * Keeps the last status reported by the relay in one process-wide record and fills it from the
 * relay's status address. fetchServiceStatus sends a GET through the given transport and passes
 * the text of a 200 reply to parseServiceStatus. Only a successful parse is stored in
 * ServiceStatus::instance(), and readers on any thread take copies with get(). Parsing reads JSON
 * members through small helpers that yield an empty string or 0 for a missing or mistyped field,
 * and that blank any address isAcceptableServiceAddress refuses.
 */
#include "service/ServiceStatus.h"

#include "service/RelayProtocol.h"

namespace nuvra
{
ServiceStatus& ServiceStatus::instance()
{
    // A function-local static is built once, on the first call, and C++11 makes that
    // initialisation thread-safe, so the fetch thread and the message thread may either reach it
    // first.
    static ServiceStatus status;
    return status;
}

ServiceStatusRecord ServiceStatus::get() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // The copy is made while the lock is held, so a reader never sees a record that store has only
    // half replaced.
    return record;
}

void ServiceStatus::store (const ServiceStatusRecord& newRecord)
{
    const std::lock_guard<std::mutex> guard (lock);
    record = newRecord;
}

void ServiceStatus::clear()
{
    store ({});
}

namespace
{
juce::var member (const juce::var& object, const char* name)
{
    // A void var (a missing member, an array, a string) has no dynamic object and gives an empty
    // var, so a chain such as member (member (doc, "update"), "url") ends in empty values rather
    // than failing.
    if (auto* o = object.getDynamicObject())
        return o->getProperty (name);

    return {};
}

juce::String text (const juce::var& object, const char* name)
{
    const auto value = member (object, name);
    return value.isString() ? value.toString() : juce::String();
}

juce::int64 number (const juce::var& object, const char* name)
{
    const auto value = member (object, name);

    // A boolean counts as 0 or 1.
    if (value.isInt() || value.isInt64() || value.isBool())
        return (juce::int64) value;

    if (value.isDouble())
    {
        const auto d = (double) value;

        // NaN, the infinities and magnitudes near the int64 limit would make the cast undefined,
        // so they fall through to 0: 4096.7 gives 4096, while 1.5e19 gives 0.
        if (std::isfinite (d) && std::abs (d) < 9.0e18)
            return (juce::int64) d;
    }

    return 0;
}

juce::String address (const juce::var& object, const char* name, bool allowLoopbackHttp)
{
    const auto value = text (object, name).trim();
    return isAcceptableServiceAddress (value, allowLoopbackHttp) ? value : juce::String();
}
} // namespace

std::optional<ServiceStatusRecord> parseServiceStatus (const juce::String& statusText, bool allowLoopbackHttp)
{
    const auto document = parseJsonText (statusText);

    // Only a text that is not a JSON object gives nothing; an object without any known member
    // still gives a record of empty texts and zeros.
    if (document.getDynamicObject() == nullptr)
        return std::nullopt;

    ServiceStatusRecord status;

    const auto update = member (document, "update");
    status.update.version = text (update, "version");
    status.update.url = address (update, "url", allowLoopbackHttp);
    status.update.notes = text (update, "notes");
    status.update.win = address (update, "win", allowLoopbackHttp);

    const auto notice = member (document, "update_notice");
    status.notice.message = text (notice, "message");
    status.notice.url = address (notice, "url", allowLoopbackHttp);

    const auto tolerances = member (document, "tolerances");
    status.tolerances.version = text (tolerances, "version");
    // Clamped before narrowing to int, so a schema_version of 5000000000 becomes INT_MAX rather
    // than a wrapped value.
    status.tolerances.schemaVersion = (int) juce::jlimit<juce::int64> (INT_MIN, INT_MAX, number (tolerances, "schema_version"));
    status.tolerances.sha256 = text (tolerances, "sha256");
    status.tolerances.url = address (tolerances, "url", allowLoopbackHttp);
    status.tolerances.bytes = number (tolerances, "bytes");

    return status;
}

juce::String serviceStatusUrl()
{
    return relayBaseUrl() + "/status";
}

bool fetchServiceStatus (RelayTransport& transport, const juce::String& statusUrl, bool allowLoopbackHttp)
{
    RelayRequest request;
    request.url = statusUrl;
    request.post = false;
    request.headers = juce::String ("X-NUVRA-Version: ") + relayClientVersion + "\r\n";
    request.timeoutMs = serviceStatusTimeoutMs;
    request.replyLimit = 256 * 1024;

    const auto reply = transport.send (request);

    // Cancellation is checked after send returns, so a fetch cancelled mid-request stores nothing
    // even when a reply arrived.
    if (! reply.opened || reply.status != 200 || transport.isCancelled())
        return false;

    const auto status = parseServiceStatus (reply.text(), allowLoopbackHttp);

    if (! status.has_value())
        return false;

    ServiceStatus::instance().store (*status);
    return true;
}

juce::String installerAddressFor (const ServiceStatusRecord& status, const juce::String& platformKey)
{
    return platformKey == "win" ? status.update.win : juce::String();
}
} // namespace nuvra
