#pragma once

#include <juce_core/juce_core.h>

namespace nuvra
{
/** The relay base address (scheme, host, optional port and path, no trailing slash) chosen from
    an override and the built-in address.

    The user's own model key travels to the relay in a header, so an override is taken only when it
    can never carry that key in the clear to another machine: an https:// address, or an http://
    address whose host is the loopback address (127.x.x.x, ::1 or localhost). An address with user
    information, a query, a fragment, white space or control characters is refused too. An empty
    or refused override gives the built-in address.
*/
juce::String chooseRelayBase (const juce::String& overrideAddress, const juce::String& builtInAddress);

/** True when `address` is acceptable as a relay base by the rules of chooseRelayBase. */
bool isAcceptableRelayBase (const juce::String& address);

/** An address the relay hands out (an update page, an installer, a table to download) or a
    redirect target: https:// with a host, or, only when `allowLoopbackHttp`, http:// on the loopback
    address; never with white space, control or non-ASCII characters, a backslash or user
    information. Queries and fragments are allowed. */
bool isAcceptableServiceAddress (const juce::String& address, bool allowLoopbackHttp);

/** The relay base address of this process (see relayEndpointUrl), without a trailing slash. */
juce::String relayBaseUrl();

/** True while the relay base is an http:// address (which it can only be on the loopback address,
    a test relay): addresses on the loopback address are then accepted from it too. */
bool relayIsLoopbackHttp();

/** The model request address: the relay base followed by "/ai". The base is the built-in address
    of this build, or the environment variable NUVRA_RELAY_URL when that holds an acceptable
    address; a refused override is noted once in the log (without its value). */
juce::String relayEndpointUrl();
} // namespace nuvra
