#pragma once

#include "editor/ui/InstrumentCatalogue.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace nuvra
{
/** The 16 channel colours; channel i uses entry i mod 16. */
extern const std::array<juce::uint32, 16> channelColours;

/** The first path of a drop as a file; an empty file when the first path is empty. The chips hand
    on whatever was dropped, folders and special files included: the owner refuses those and tells
    the user why. */
juce::File firstDroppedFile (const juce::StringArray& files);

/** Hands the first dropped file to `onFileDropped` with the chip's index, when there is one. */
void handOnDrop (const juce::StringArray& files, int index, const std::function<void (int, const juce::File&)>& onFileDropped);

/** One mixer channel in the editor's channel strip: status dot, number, stem type, level and name.
    It holds no project data of its own: the editor writes the fields on its timer and repaints the
    chip when one changed. */
class ChannelChip : public juce::Component,
                    public juce::FileDragAndDropTarget
{
public:
    explicit ChannelChip (int channelIndex);

    std::function<void (int)> onClick;
    std::function<void (int, const juce::File&)> onFileDropped;
    const int index;
    juce::String name { "Stem" };
    bool hasContent = false;
    bool analysed = false;
    bool selected = false;
    bool live = false;
    bool stale = false;
    /** The project names a file for this channel that is missing, or still loading. */
    bool fileMissing = false;
    bool fileLoading = false;
    float loudnessLufs = -70.0f;
    juce::String typeOverride;
    juce::String detectedType;
    std::function<void (int, const juce::String&)> onTypeChosen;
    juce::StringArray typeList;
    std::vector<InstrumentGroup> instrumentGroups;
    /** The catalogue ids of the last type menu, in the order they were numbered. */
    juce::StringArray extraTypeIds;
    /** The clickable type line, written by every paint; empty until the first. */
    juce::Rectangle<int> typeLineArea;

    /** The status line under the type line, e.g. "-14.2 LUFS  -  Kick". */
    juce::String statusText() const;
    /** The colour of the status line for the chip's current state. */
    juce::Colour statusColour() const;
    /** The type line: the chosen type, "Auto: " and the detected one, or "Set instrument". */
    juce::String typeLineText() const;
    juce::Colour typeLineColour() const;

    /** The stem-type menu as it would open now: "Auto" (1), the knowledge base's types (2...) and
        the catalogue's submenus numbered after them. Renumbers extraTypeIds. */
    juce::PopupMenu buildTypeMenu();
    /** The type a result of the last built menu stands for (empty for "Auto"); false for a result
        that stands for none (0, or beyond the catalogue ids). */
    bool typeForMenuResult (int result, juce::String& type) const;
    /** Opens the type menu under the strip's header (or at the chip outside a viewport). */
    void showTypeMenu();
    /** The menu's result: reports the chosen type through onTypeChosen. */
    void typeMenuFinished (int result);

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelChip)
};

/** One of the three reference-track slots. */
class RefChip : public juce::Component,
                public juce::FileDragAndDropTarget
{
public:
    explicit RefChip (int referenceIndex);

    std::function<void (int)> onClick;
    std::function<void (int, const juce::File&)> onFileDropped;
    const int index;
    juce::String name;
    bool loaded = false;
    /** What the chip says of a file the project names but that is not loaded ("file missing",
        "loading..."); empty otherwise. */
    juce::String fileNote;

    /** Stores all three; repaints only when one changed. A chip that is not loaded shows its name
        only with a file note. */
    void setReference (bool isLoaded, const juce::String& newName, const juce::String& newFileNote = {});

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RefChip)
};

/** The strip that stacks the visible channel chips under a "STEMS" header (vertical), or hides them
    all below itself (collapsed). It is the parent of the editor's chips but does not own them. */
class ContextStripComponent : public juce::Component
{
public:
    using ChipArray = std::array<std::unique_ptr<ChannelChip>, 32>;

    explicit ContextStripComponent (ChipArray& chips) : channelChips (chips) {}

    bool vertical = false;
    bool collapsed = false;
    ChipArray& channelChips;

    static constexpr int headerHeight = 32;
    static constexpr int chipHeight = 48;

    /** Visible chips × 48 + 32. */
    int getPreferredHeight() const;
    int countVisibleChips() const;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContextStripComponent)
};
} // namespace nuvra
