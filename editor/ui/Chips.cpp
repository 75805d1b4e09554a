/*
 * Draws and drives the editor's channel chips, reference chips and the strip that stacks the
 * channel chips. The editor writes each ChannelChip's public fields, and paint derives the dot,
 * type line and status line from them. buildTypeMenu numbers its items so that typeForMenuResult
 * can map the asynchronous result back to a type, which is reported through onTypeChosen. Both
 * chip kinds pass the first dropped path, checked by firstDroppedFile, to onFileDropped together
 * with their index. ContextStripComponent stacks the visible chips when vertical and parks them
 * out of view when collapsed.
 */
#include "editor/ui/Chips.h"

#include "look/ThemePalette.h"

namespace nuvra
{
// Indexed by channel mod 16, so channels 0 and 16 share a colour.
const std::array<juce::uint32, 16> channelColours { 0xff4a8fe7, 0xff3fb058, 0xffe87c3a, 0xff9b5fe0, 0xff3ab8c5, 0xffe05fa0,
                                                    0xffd4c44f, 0xffc04040, 0xff5bc8af, 0xffb07040, 0xff7090d0, 0xffd0609a,
                                                    0xff88b840, 0xff50a8e0, 0xffe0a040, 0xff9060c0 };

juce::File firstDroppedFile (const juce::StringArray& files)
{
    // A relative path would be taken against the working folder, so it is no path at all here (nor
    // is one from the home folder: no file manager drops one).
    if (files.isEmpty() || ! juce::File::isAbsolutePath (files[0]) || files[0].startsWithChar ('~'))
        return {};

    // Taken byte for byte, as the file manager named it: the framework's path tidying reads the
    // bytes of a name that is not UTF-8 as characters, and an overlong sequence reads as '/'.
    return juce::File::createFileWithoutCheckingPath (files[0]);
}

void handOnDrop (const juce::StringArray& files, int index, const std::function<void (int, const juce::File&)>& onFileDropped)
{
    const auto file = firstDroppedFile (files);

    // Nothing is handed on for a refused path or when no callback is set.
    if (file != juce::File() && onFileDropped)
        onFileDropped (index, file);
}

//==================================================================================================
ChannelChip::ChannelChip (int channelIndex) : index (channelIndex)
{
}

juce::String ChannelChip::statusText() const
{
    juce::String status;

    // Live wins over every other state. At or below -69 LUFS, the -70 default included, a live
    // chip reads "no signal"; -14.23 shows as "-14.2 LUFS".
    if (live)
        status = loudnessLufs <= -69.0f ? juce::String ("no signal") : juce::String (loudnessLufs, 1) + " LUFS";
    else if (stale)
        status = "reader lost -- re-add or reopen project";
    else if (fileMissing)
        status = "file missing";
    else if (fileLoading)
        status = "loading file...";
    else if (analysed)
        status = "analyzed";
    else if (hasContent)
        status = "loaded";
    else
        status = "empty";

    // The name is appended after a spaced dash in every state, "empty" included.
    if (name.isNotEmpty())
        status << "  -  " << name;

    return status;
}

void ChannelChip::paint (juce::Graphics& g)
{
    using P = ThemePalette;
    const int w = getWidth(), h = getHeight();
    const auto colour = juce::Colour (channelColours[(size_t) (index % 16)]);
    // y0 centres the 8-pixel dot vertically: a height of 48 gives 20. The 12-pixel halo starts 2
    // pixels earlier so the two stay concentric.
    const float y0 = (float) h / 2.0f - 4.0f;

    if (selected)
        g.fillAll (P::accent.withAlpha (0.09f));

    g.setColour (selected ? P::accent : P::inset);
    g.fillRect (0, 0, 2, h);

    if (live)
    {
        g.setColour (colour.withAlpha (0.22f));
        g.fillEllipse (11.0f, y0 - 2.0f, 12.0f, 12.0f);
        g.setColour (colour);
        g.fillEllipse (13.0f, y0, 8.0f, 8.0f);
    }
    else if (stale)
    {
        g.setColour (colour.withAlpha (0.55f));
        g.drawEllipse (13.0f, y0, 8.0f, 8.0f, 1.4f);
    }
    else if (hasContent || analysed)
    {
        g.setColour (colour.withAlpha (0.7f));
        g.fillEllipse (13.0f, y0, 7.0f, 7.0f);
    }
    else
    {
        g.setColour (P::border.brighter (0.5f));
        g.drawEllipse (13.0f, y0, 7.0f, 7.0f, 1.0f);
    }

    const juce::Font font (12.0f, juce::Font::plain);
    g.setFont (font);
    g.setColour (P::grid);
    g.drawText (juce::String (index + 1), 28, 6, 16, 16, juce::Justification::centredLeft, false);

    const auto typeText = typeLineText();
    g.setColour (typeLineColour());
    g.drawText (typeText, 44, 6, w - 58, 16, juce::Justification::centredLeft, true);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, typeText, 0.0f, 0.0f);
    // The type text is measured so the arrow sits just after it, capped at the same w - 58 as the
    // text box.
    const float textWidth = juce::jmin (glyphs.getBoundingBox (0, -1, true).getWidth(), (float) (w - 58));

    juce::Path arrow;
    arrow.addTriangle (textWidth + 49.0f, 12.5f, textWidth + 54.0f, 12.5f, textWidth + 51.5f, 15.5f);
    g.setColour (P::grid);
    g.fillPath (arrow);
    // The hit area is written on every paint, so mouseUp tests what was last drawn. It starts at x
    // 42 and spans the text plus 14 pixels, taking in the arrow: a text width of 60 covers 42 to
    // 116, and the arrow lies at 109 to 114.
    typeLineArea = { 42, 3, (int) (textWidth + 14.0f), 20 };

    g.setFont (juce::Font (10.0f, juce::Font::plain));
    g.setColour (statusColour());
    g.drawText (statusText(), 28, 22, w - 32, 12, juce::Justification::centredLeft, true);

    g.setColour (P::border.withAlpha ((juce::uint8) 0x73));
    g.drawHorizontalLine (h - 1, 0.0f, (float) w);
}

juce::Colour ChannelChip::statusColour() const
{
    using P = ThemePalette;

    if (live && loudnessLufs <= -69.0f)
        return P::accent.withAlpha (0.8f);

    // Above -9 LUFS is red, above -23 positive, and quieter dim: -8 is red, -14 positive, -30 dim.
    if (live)
        return loudnessLufs > -9.0f ? juce::Colour (0xffff5555) : (loudnessLufs > -23.0f ? P::positive : P::dimText);

    if (stale || fileMissing)
        return P::accent.withAlpha (0.85f);

    // A chip that is analysed but reloading falls through to the dim colours.
    if (analysed && ! fileLoading)
        return P::positive.withAlpha (0.65f);

    return hasContent ? P::dimText : P::dimText.darker (0.3f);
}

juce::String ChannelChip::typeLineText() const
{
    if (typeOverride.isNotEmpty())
        return instrumentLabel (typeOverride);

    if (detectedType.isNotEmpty())
        return "Auto: " + instrumentLabel (detectedType);

    return "Set instrument";
}

juce::Colour ChannelChip::typeLineColour() const
{
    using P = ThemePalette;

    if (typeOverride.isNotEmpty())
        return P::text;

    if (detectedType.isNotEmpty())
        return (hasContent || live) ? P::text : P::dimText.darker (0.2f);

    return P::accent.withAlpha (0.9f);
}

juce::PopupMenu ChannelChip::buildTypeMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());

    // Auto carries a tick when no override is set, and shows the detected type in brackets when
    // there is one.
    menu.addItem (1, detectedType.isEmpty() ? juce::String ("Auto") : "Auto (" + instrumentLabel (detectedType) + ")",
                  true, typeOverride.isEmpty());
    menu.addSeparator();

    for (int i = 0; i < typeList.size(); ++i)
        menu.addItem (i + 2, instrumentLabel (typeList[i]), true, typeList[i] == typeOverride);

    // Cleared on every build, so only the latest menu's numbering is kept; with no groups it stays
    // empty.
    extraTypeIds.clear();

    if (instrumentGroups.empty())
        return menu;

    menu.addSeparator();
    menu.addSectionHeader ("More instruments");
    // Catalogue ids continue after the knowledge-base types: with 5 types they start at 7.
    int itemId = typeList.size() + 2;

    for (const auto& group : instrumentGroups)
    {
        juce::PopupMenu submenu;
        bool holdsChoice = false;

        for (const auto& id : group.ids)
        {
            submenu.addItem (itemId++, instrumentLabel (id), true, id == typeOverride);
            extraTypeIds.add (id);
            holdsChoice = holdsChoice || id == typeOverride;
        }

        // A submenu is ticked when it holds the current override.
        menu.addSubMenu (group.name, submenu, true, nullptr, holdsChoice);
    }

    return menu;
}

bool ChannelChip::typeForMenuResult (int result, juce::String& type) const
{
    if (result == 1)
    {
        type = {};
        return true;
    }

    if (result >= 2 && result < typeList.size() + 2)
    {
        type = typeList[result - 2];
        return true;
    }

    // k is the position in extraTypeIds: with 5 types, result 9 gives k = 2.
    const int k = result - typeList.size() - 2;

    // Zero, a dismissed menu, or a negative result matches nothing.
    if (result <= 0 || ! juce::isPositiveAndBelow (k, extraTypeIds.size()))
        return false;

    type = extraTypeIds[k];
    return true;
}

void ChannelChip::showTypeMenu()
{
    auto options = juce::PopupMenu::Options();

    // Every chip's menu opens at the same place, just under the strip's header.
    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
        options = options.withTargetScreenArea ({ viewport->getScreenX(), viewport->getScreenY() + 32, 1, 1 });
    else
        options = options.withTargetScreenArea (getScreenBounds());

    // The menu is asynchronous and the chip may be deleted before it closes, so a SafePointer
    // guards the callback.
    buildTypeMenu().showMenuAsync (options, [safeThis = juce::Component::SafePointer<ChannelChip> (this)] (int result)
    {
        if (safeThis != nullptr)
            safeThis->typeMenuFinished (result);
    });
}

void ChannelChip::typeMenuFinished (int result)
{
    juce::String type;

    if (result != 0 && onTypeChosen && typeForMenuResult (result, type))
        onTypeChosen (index, type);
}

void ChannelChip::mouseUp (const juce::MouseEvent& event)
{
    // The type line opens the menu only when there are types to show; any other click goes to
    // onClick.
    if (! typeList.isEmpty() && typeLineArea.contains (event.getPosition()))
    {
        showTypeMenu();
        return;
    }

    if (onClick)
        onClick (index);
}

bool ChannelChip::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Any non-empty drag is accepted here; the path is checked only when it is dropped.
    return ! files.isEmpty();
}

void ChannelChip::filesDropped (const juce::StringArray& files, int, int)
{
    handOnDrop (files, index, onFileDropped);
}

//==================================================================================================
RefChip::RefChip (int referenceIndex) : index (referenceIndex)
{
}

void RefChip::setReference (bool isLoaded, const juce::String& newName, const juce::String& newFileNote)
{
    // All three values are compared, so an unchanged reference costs no repaint.
    if (isLoaded == loaded && newName == name && newFileNote == fileNote)
        return;

    loaded = isLoaded;
    name = newName;
    fileNote = newFileNote;
    repaint();
}

void RefChip::paint (juce::Graphics& g)
{
    using P = ThemePalette;
    const int w = getWidth(), h = getHeight();

    g.fillAll (loaded ? P::control.brighter (0.07f) : P::control);

    if (w > 0)
    {
        g.setColour (P::border.withAlpha ((juce::uint8) 0x99));
        g.fillRect (0, 0, w, 1);
    }

    g.setColour (loaded ? P::accent : P::border.brighter (0.3f));
    g.fillRect (0, 0, 2, h);

    g.setFont (juce::Font (9.0f, juce::Font::plain));
    g.setColour (loaded ? P::accentBright : P::grid.brighter (0.4f));
    g.drawText ("REF " + juce::String (index + 1), 7, 4, 36, 10, juce::Justification::centredLeft, false);

    g.setFont (juce::Font (11.0f, juce::Font::plain));

    if (loaded)
    {
        g.setColour (P::text);
        g.drawText (name, 7, 16, w - 14, 13, juce::Justification::centredLeft, true);
    }
    else if (fileNote.isNotEmpty())
    {
        // A reference the project keeps without its file: its name, and why it is not loaded.
        g.setFont (juce::Font (9.0f, juce::Font::plain));
        g.setColour (P::accent);
        // Right-aligned in the header row after the "REF n" label; its width is clamped at zero on
        // narrow chips.
        g.drawText (fileNote, 44, 4, juce::jmax (0, w - 51), 10, juce::Justification::centredRight, true);

        g.setFont (juce::Font (11.0f, juce::Font::plain));
        g.setColour (P::dimText);
        g.drawText (name, 7, 16, w - 14, 13, juce::Justification::centredLeft, true);
    }
    else
    {
        g.setColour (P::grid.brighter (0.3f));
        g.drawText ("Drop or click", 7, 16, w - 14, 13, juce::Justification::centredLeft, false);
    }

    if (h > 0)
    {
        g.setColour (P::border.withAlpha ((juce::uint8) 0x66));
        g.fillRect (w - 1, 0, 1, h);
    }
}

void RefChip::mouseUp (const juce::MouseEvent&)
{
    if (onClick)
        onClick (index);
}

bool RefChip::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ! files.isEmpty();
}

void RefChip::filesDropped (const juce::StringArray& files, int, int)
{
    handOnDrop (files, index, onFileDropped);
}

//==================================================================================================
int ContextStripComponent::countVisibleChips() const
{
    int count = 0;

    for (const auto& chip : channelChips)
        count += (chip != nullptr && chip->isVisible()) ? 1 : 0;

    return count;
}

int ContextStripComponent::getPreferredHeight() const
{
    // Hidden chips take no height: 3 visible chips give 3 × 48 + 32 = 176.
    return countVisibleChips() * chipHeight + headerHeight;
}

void ContextStripComponent::resized()
{
    if (vertical)
    {
        int y = headerHeight;

        for (auto& chip : channelChips)
        {
            if (chip == nullptr || ! chip->isVisible())
                continue;

            // Chips end one pixel short of the right edge, leaving room for the border line drawn
            // by paint.
            chip->setBounds (0, y, getWidth() - 1, chipHeight);
            y += chipHeight;
        }
    }
    else if (collapsed)
    {
        for (auto& chip : channelChips)
            if (chip != nullptr)
                chip->setBounds (0, getHeight() + 4, 0, 0);
    }
}

void ContextStripComponent::paint (juce::Graphics& g)
{
    // The strip paints nothing unless it is vertical.
    if (! vertical)
        return;

    using P = ThemePalette;
    const int w = getWidth(), h = getHeight();

    g.fillAll (P::inset);
    g.setColour (P::control);
    g.fillRect (0, 0, w, headerHeight);

    if (w > 0)
    {
        g.setColour (P::border);
        g.fillRect (0, headerHeight - 1, w, 1);
    }

    g.setColour (P::dimText);
    g.setFont (juce::Font (10.0f, juce::Font::plain));
    g.drawText ("STEMS", 12, 0, 60, headerHeight, juce::Justification::centredLeft, true);

    // The count badge only appears when at least one chip is visible.
    if (const int count = countVisibleChips(); count > 0)
    {
        const juce::Rectangle<float> badge ((float) (w - 26), 8.0f, 20.0f, 16.0f);
        g.setColour (P::accentDark);
        g.fillRoundedRectangle (badge, 8.0f);
        g.setColour (P::accentBright);
        g.setFont (juce::Font (9.0f, juce::Font::plain));
        g.drawText (juce::String (count), badge, juce::Justification::centred, false);
    }

    if (h > 0)
    {
        g.setColour (P::border);
        g.fillRect (w - 1, 0, 1, h);
    }
}
} // namespace nuvra
