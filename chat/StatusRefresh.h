#pragma once

#include <juce_core/juce_core.h>

namespace nuvra
{
/** The plain parts of the chat panel's periodic status refresh: when the maker's service offers
    another version, and what the chat note, the update card and its first button say. */
namespace StatusRefresh
{
    /** What the service's "update" object offers; every text empty when it offers nothing. */
    struct UpdateOffer
    {
        juce::String version, url, notes, installerUrl;
    };

    /** True when `latestVersion` is not empty and differs from this build's version: any other text
        counts as newer (an older release the maker went back to is offered as well). */
    bool isUpdateOffered (const juce::String& latestVersion);

    /** The assistant message announcing the offer: the version line, "What's new" only with notes,
        the download line and the advice to close the DAW, joined by line feeds. */
    juce::String buildUpdateNotice (const UpdateOffer& offer);

    /** The update card's title line. */
    juce::String buildUpdateTitle (const juce::String& latestVersion);

    /** The first button's caption: a direct download when there is an installer address, else the
        download page. */
    juce::String downloadCaption (const UpdateOffer& offer);
} // namespace StatusRefresh
} // namespace nuvra
