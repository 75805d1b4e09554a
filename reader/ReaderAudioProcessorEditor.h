#pragma once

#include "reader/ReaderAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace nuvra
{
/** What the Reader's status window shows, worked out apart from the painting. */
struct ReaderStatusText
{
    bool connected = false;
    juce::String status;
    juce::String channel;
    juce::String slot;
    bool slotIsAlert = false;
    juce::String level;
    juce::String peak;
    juce::String footer;

    static ReaderStatusText make (const ReaderAudioProcessor& reader, double nowMs);
};

/** The Reader's small status window: connection, slot, level and peak, refreshed every 125 ms. */
class ReaderAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit ReaderAudioProcessorEditor (ReaderAudioProcessor& processor);
    ~ReaderAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

    struct Colours
    {
        static constexpr juce::uint32 background = 0xff11131a;
        static constexpr juce::uint32 panel = 0xff181b24;
        static constexpr juce::uint32 text = 0xffe6e8ef;
        static constexpr juce::uint32 dimText = 0xff8b90a0;
        static constexpr juce::uint32 alert = 0xffe8384f;
        static constexpr juce::uint32 good = 0xff3ecf8e;
    };

private:
    void timerCallback() override { repaint(); }

    ReaderAudioProcessor& reader;
};
} // namespace nuvra
