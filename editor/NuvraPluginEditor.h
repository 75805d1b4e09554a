#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace nuvra
{
class NuvraAudioProcessor;

/** The main plug-in's editor window. For now a plain window that keeps the processor's genre
    in step with its own and shows the master meters. */
class NuvraPluginEditor : public juce::AudioProcessorEditor,
                          private juce::Timer
{
public:
    /** Takes over the processor's genre, or gives the processor its own when the processor has
        none yet (empty or "Unknown"). */
    explicit NuvraPluginEditor (NuvraAudioProcessor& processor);
    ~NuvraPluginEditor() override;

    /** The genre the editor currently shows. */
    const juce::String& getCurrentGenre() const noexcept { return currentGenre; }

    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    NuvraAudioProcessor& nuvraProcessor;
    juce::String currentGenre { "Unknown" };
    float shownPeakDb = -70.0f, shownLufs = -70.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NuvraPluginEditor)
};
} // namespace nuvra
