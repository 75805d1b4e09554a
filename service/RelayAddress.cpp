/*
 * Decides which relay base address the process uses, and which addresses the relay hands out are
 * acceptable. Both public checks require plain ASCII. hasAcceptableOrigin then splits the address
 * into scheme, authority, host and port, and accepts https, or http only on a loopback host when
 * the caller allows it. relayBaseUrl reads NUVRA_RELAY_URL on every call, falls back to the
 * built-in address when the override is empty or refused, and strips trailing slashes. The
 * endpoint and loopback queries build on it; the only state is a once-only log flag.
 */
#include "service/RelayAddress.h"

#include "reader/Utf8Text.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#ifndef NUVRA_RELAY_BASE_URL
 #error "NUVRA_RELAY_BASE_URL must name the built-in relay address (CMake cache value)"
#endif

namespace nuvra
{
namespace
{
bool isLoopbackHost (const juce::String& host)
{
    if (host.equalsIgnoreCase ("localhost") || host == "[::1]")
        return true;

    auto parts = juce::StringArray::fromTokens (host, ".", {});

    if (parts.size() != 4 || parts[0] != "127")
        return false;

    for (const auto& part : parts)
        if (part.isEmpty() || part.length() > 3 || ! part.containsOnly ("0123456789") || part.getIntValue() > 255)
            return false;

    return true;
}

// A bracketed host keeps its closing bracket, so "[::1]:8080" gives "[::1]". Otherwise the host
// ends at the first colon: "relay:8443" gives "relay".
juce::String hostOfAuthority (const juce::String& authority)
{
    if (authority.startsWithChar ('['))
        return authority.upToFirstOccurrenceOf ("]", true, false);

    return authority.upToFirstOccurrenceOf (":", false, false);
}

// Whatever follows the host must be nothing, or a colon with 1 to 5 digits in 1..65535. "relay:0"
// and "relay:" both fail.
bool isValidPort (const juce::String& authority, const juce::String& host)
{
    const auto rest = authority.substring (host.length());

    if (rest.isEmpty())
        return true;

    const auto port = rest.substring (1);
    return rest.startsWithChar (':') && port.isNotEmpty() && port.length() <= 5 && port.containsOnly ("0123456789")
           && port.getIntValue() > 0 && port.getIntValue() <= 65535;
}

// Refuses space, control characters, DEL and every non-ASCII character.
bool isPlainAscii (const juce::String& address)
{
    for (auto p = address.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c <= 0x20 || c >= 0x7f)
            return false;
    }

    return true;
}

// The scheme and authority rules shared by the relay base and the addresses the relay hands out.
bool hasAcceptableOrigin (const juce::String& address, bool allowLoopbackHttp)
{
    const bool https = address.startsWithIgnoreCase ("https://");
    const bool http = address.startsWithIgnoreCase ("http://");

    if (! https && ! http)
        return false;

    const auto afterScheme = address.fromFirstOccurrenceOf ("://", false, false);
    const auto authority = afterScheme.upToFirstOccurrenceOf ("/", false, false)
                                      .upToFirstOccurrenceOf ("?", false, false)
                                      .upToFirstOccurrenceOf ("#", false, false);
    const auto host = hostOfAuthority (authority);

    // An '@' would carry user information, and "[]" is a bracketed host with nothing inside.
    if (authority.containsChar ('@') || host.isEmpty() || host == "[]" || ! isValidPort (authority, host))
        return false;

    return https || (allowLoopbackHttp && isLoopbackHost (host));
}
} // namespace

bool isAcceptableRelayBase (const juce::String& address)
{
    // A base refuses '?', '#', '@' and backslash anywhere in it, and always allows loopback http.
    return isPlainAscii (address) && ! address.containsAnyOf ("?#@\\") && hasAcceptableOrigin (address, true);
}

bool isAcceptableServiceAddress (const juce::String& address, bool allowLoopbackHttp)
{
    return isPlainAscii (address) && ! address.containsChar ('\\') && hasAcceptableOrigin (address, allowLoopbackHttp);
}

juce::String chooseRelayBase (const juce::String& overrideAddress, const juce::String& builtInAddress)
{
    const auto chosen = isAcceptableRelayBase (overrideAddress) ? overrideAddress : builtInAddress;
    auto base = chosen;

    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    return base;
}

juce::String relayBaseUrl()
{
    // Read on every call: cheap, and a process that never changes its environment sees one value.
    const auto* fromEnvironment = std::getenv ("NUVRA_RELAY_URL");
    const auto overrideAddress = fromEnvironment != nullptr ? textFromUntrustedUtf8 (fromEnvironment, std::strlen (fromEnvironment))
                                                            : juce::String();

    // Only a non-empty override that is refused is noted; an unset or empty one falls back
    // silently.
    if (overrideAddress.isNotEmpty() && ! isAcceptableRelayBase (overrideAddress))
    {
        // The atomic exchange writes the note at most once per process, even with concurrent
        // callers.
        static std::atomic<bool> noted { false };

        if (! noted.exchange (true))
            juce::Logger::writeToLog ("NUVRA_RELAY_URL ignored: only https:// addresses, or http:// on the "
                                      "loopback address, are accepted. Using the built-in relay address.");
    }

    return chooseRelayBase (overrideAddress, NUVRA_RELAY_BASE_URL);
}

juce::String relayEndpointUrl()
{
    return relayBaseUrl() + "/ai";
}

bool relayIsLoopbackHttp()
{
    return relayBaseUrl().startsWithIgnoreCase ("http://");
}
} // namespace nuvra
