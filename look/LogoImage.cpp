/*
 * Returns the wordmark image, decoding through the framework's image cache either bytes handed in
 * by setLogoDataForTesting or the embedded PNG picked by the current scheme (the light variant
 * only for Light).
 */
#include "look/LogoImage.h"

#include "look/ThemePalette.h"

#include "NuvraBinaryData.h"

namespace nuvra
{
namespace
{
    const void* replacementData = nullptr;
    size_t replacementSize = 0;
} // namespace

juce::Image getLogoImage()
{
    if (replacementData != nullptr)
        return juce::ImageCache::getFromMemory (replacementData, (int) replacementSize);

    if (ThemePalette::currentScheme == NuvraColourScheme::light)
        return juce::ImageCache::getFromMemory (NuvraBinaryData::logo_light_png, NuvraBinaryData::logo_light_pngSize);

    return juce::ImageCache::getFromMemory (NuvraBinaryData::logo_dark_png, NuvraBinaryData::logo_dark_pngSize);
}

void setLogoDataForTesting (const void* data, size_t size)
{
    replacementData = data;
    // A null pointer also zeroes the size, so getLogoImage falls back to the embedded images.
    replacementSize = data != nullptr ? size : 0;
}
} // namespace nuvra
