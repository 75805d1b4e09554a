/*
 * Builds the update notice, card title and download caption from an offer, set against the running
 * product version text.
 */
#include "chat/StatusRefresh.h"

#include "processor/ProductVersion.h"

namespace nuvra::StatusRefresh
{
bool isUpdateOffered (const juce::String& latestVersion)
{
    // This is a plain text inequality, so any differing version is offered, not only a higher one.
    return latestVersion.isNotEmpty() && latestVersion != productVersionText;
}

juce::String buildUpdateNotice (const UpdateOffer& offer)
{
    juce::StringArray lines;
    lines.add ("A new NUVRA version is available: " + offer.version + " (you have " + productVersionText + ").");

    if (offer.notes.isNotEmpty())
        lines.add ("What's new: " + offer.notes);

    lines.add ("Download: " + offer.url);
    lines.add ("Close your DAW before running the installer.");
    return lines.joinIntoString ("\n");
}

juce::String buildUpdateTitle (const juce::String& latestVersion)
{
    return "NUVRA " + latestVersion + " is ready. You have " + productVersionText + ".";
}

juce::String downloadCaption (const UpdateOffer& offer)
{
    // The caption depends only on whether the offer has a direct installer link.
    return offer.installerUrl.isNotEmpty() ? "DOWNLOAD NOW" : "OPEN DOWNLOAD PAGE";
}

} // namespace nuvra::StatusRefresh
