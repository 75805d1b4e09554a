#include "editor/NuvraPluginEditor.h"

#include "processor/NuvraAudioProcessor.h"

namespace nuvra
{
NuvraPluginEditor::NuvraPluginEditor (NuvraAudioProcessor& p) : juce::AudioProcessorEditor (p), nuvraProcessor (p)
{
    const auto projectGenre = nuvraProcessor.getSelectedGenre();

    if (projectGenre.isEmpty() || projectGenre == "Unknown")
        nuvraProcessor.setSelectedGenre (currentGenre);
    else
        currentGenre = projectGenre;

    setOpaque (true);
    setSize (720, 420);
    startTimerHz (10);
}

NuvraPluginEditor::~NuvraPluginEditor()
{
    stopTimer();
}

void NuvraPluginEditor::timerCallback()
{
    const float peak = nuvraProcessor.getMasterPeakDb();
    const float lufs = nuvraProcessor.getMasterMomentaryLufs();

    if (peak != shownPeakDb || lufs != shownLufs)
    {
        shownPeakDb = peak;
        shownLufs = lufs;
        repaint();
    }
}

void NuvraPluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff15171c));
    auto area = getLocalBounds().reduced (24);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (28.0f, juce::Font::bold));
    g.drawText ("NUVRA", area.removeFromTop (40), juce::Justification::centredLeft);

    g.setColour (juce::Colours::lightgrey);
    g.setFont (juce::Font (16.0f));
    g.drawText ("Genre: " + currentGenre, area.removeFromTop (28), juce::Justification::centredLeft);
    g.drawText ("Master peak: " + juce::String (shownPeakDb, 1) + " dBFS", area.removeFromTop (28), juce::Justification::centredLeft);
    g.drawText ("Master loudness: " + juce::String (shownLufs, 1) + " LUFS", area.removeFromTop (28), juce::Justification::centredLeft);
}
} // namespace nuvra
