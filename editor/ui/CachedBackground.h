#pragma once

#include "look/ThemePalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace nuvra
{
/** The parts of a view that change only with its size, its palette or a mode of its own, drawn once
    into an image and then blitted on every paint. The image is made at the screen's pixel scale so
    that text and hairlines stay sharp. Message thread only. */
class CachedBackground
{
public:
    /** Draws the cached picture over (0, 0, width, height), first repainting it with `painter` when
        the size, the pixel scale, the palette or `mode` changed since the last time. */
    void draw (juce::Graphics& g, int width, int height, int mode, const std::function<void (juce::Graphics&)>& painter)
    {
        const float scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
        const auto key = paletteKey();

        if (image.isNull() || width != cachedWidth || height != cachedHeight || scale != cachedScale || key != cachedPalette
            || mode != cachedMode)
        {
            cachedWidth = width;
            cachedHeight = height;
            cachedScale = scale;
            cachedPalette = key;
            cachedMode = mode;
            image = {};

            if (width <= 0 || height <= 0)
                return;

            image = juce::Image (juce::Image::ARGB, juce::roundToInt ((float) width * scale), juce::roundToInt ((float) height * scale), true);
            juce::Graphics ig (image);
            ig.addTransform (juce::AffineTransform::scale (scale));
            painter (ig);
        }

        if (image.isValid())
            g.drawImage (image, juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height));
    }

    /** Forgets the picture; the next draw repaints it. */
    void invalidate() { image = {}; }

    /** A fingerprint of the 18 palette slots: a scheme change shows as a different value. */
    static juce::uint64 paletteKey() noexcept
    {
        juce::uint64 key = 1469598103934665603ull;

        for (int i = 0; i < ThemePalette::numSlots; ++i)
            key = (key ^ ThemePalette::slot (i).getARGB()) * 1099511628211ull;

        return key;
    }

private:
    juce::Image image;
    int cachedWidth = 0, cachedHeight = 0, cachedMode = -1;
    float cachedScale = 0.0f;
    juce::uint64 cachedPalette = 0;
};
} // namespace nuvra
