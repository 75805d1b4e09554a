#pragma once

#include <juce_graphics/juce_graphics.h>

namespace nuvra
{
/** The NUVRA wordmark for the current scheme: dark glyphs while the scheme is Light, light glyphs
    for every other scheme. Decoded once from the embedded PNG through the framework's image cache;
    a null image when the bytes cannot be decoded (the caller then draws its text logo). */
juce::Image getLogoImage();

/** Tests only: decodes these bytes instead of the embedded ones for both variants until called
    again with null. */
void setLogoDataForTesting (const void* data, size_t size);
} // namespace nuvra
