// Draws the two NUVRA wordmark images kept beside this file: logo_dark.png (light glyphs, for the
// dark schemes) and logo_light.png (dark glyphs, for the Light scheme). Run it again after changing
// the artwork and commit both outputs; the build embeds the committed files.
//
//   cmake --build build/release --target nuvra_logo_maker
//   xvfb-run -a build/release/nuvra_logo_maker resources
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
constexpr int imageWidth = 3412;
constexpr int imageHeight = 1637;

juce::Image drawWordmark (juce::Colour glyphs, juce::Colour accent)
{
    juce::Image image (juce::Image::ARGB, imageWidth, imageHeight, true);
    juce::Graphics g (image);

    juce::Font font (1100.0f, juce::Font::bold);
    font.setExtraKerningFactor (0.02f);

    // The letters as one outline, scaled to fill the width with an even margin.
    juce::GlyphArrangement glyphArrangement;
    glyphArrangement.addLineOfText (font, "NUVRA", 0.0f, 0.0f);
    juce::Path letters;
    glyphArrangement.createPath (letters);

    const auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) imageWidth, (float) imageHeight).reduced (60.0f, 160.0f);
    const auto letterArea = area.withTrimmedBottom (220.0f);
    letters.applyTransform (letters.getTransformToScaleToFit (letterArea, true, juce::Justification::centred));
    g.setColour (glyphs);
    g.fillPath (letters);

    // An accent bar under the letters, as wide as the "A".
    const auto bounds = letters.getBounds();
    g.setColour (accent);
    g.fillRoundedRectangle (bounds.getX(), bounds.getBottom() + 110.0f, bounds.getWidth() * 0.22f, 90.0f, 45.0f);
    return image;
}

bool write (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: nuvra_logo_maker <output folder>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    const bool ok = write (drawWordmark (juce::Colour (0xffdde0ec), juce::Colour (0xffc01e36)), folder.getChildFile ("logo_dark.png"))
                 && write (drawWordmark (juce::Colour (0xff14161f), juce::Colour (0xffbb0020)), folder.getChildFile ("logo_light.png"));

    if (! ok)
        std::cerr << "cannot write the logos into " << folder.getFullPathName() << "\n";

    return ok ? 0 : 1;
}
