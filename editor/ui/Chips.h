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

/** One mixer channel in the editor's channel strip: status dot, number, stem type, level and name.
    It holds no project data of its own: the editor writes the fields on its timer and repaints the
    chip when one changed. */
class ChannelChip : public juce::Component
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
    float levelLufs = -70.0f;
    juce::String typeOverride;
    juce::String detectedType;
    std::function<void (int, const juce::String&)> onTypeChosen;
    juce::StringArray typeList;
    std::vector<InstrumentGroup> instrumentGroups;
    juce::Rectangle<int> typeLineArea;

    /** The status line under the type line, e.g. "-14.2 LUFS  -  Kick". */
    juce::String statusText() const;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelChip)
};

/** One of the three reference-track slots. */
class RefChip : public juce::Component
{
public:
    explicit RefChip (int referenceIndex);

    std::function<void (int)> onClick;
    std::function<void (int, const juce::File&)> onFileDropped;
    const int index;
    juce::String name;
    bool loaded = false;

    /** Stores both; repaints only when one changed. */
    void setReference (bool isLoaded, const juce::String& newName);

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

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
