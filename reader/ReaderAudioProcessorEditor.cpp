/*
 * Works out the Reader's status texts from the processor and paints them in a fixed 360 by 200
 * window that a 125 ms timer repaints. ReaderStatusText::make chooses every string. A connected
 * slot shows its level and peak. Otherwise the slot row says whether shared memory is missing,
 * some slots look abandoned, or no slot is free. paint lays the rows out from the top by cutting
 * each one from a single shrinking rectangle.
 */
#include "reader/ReaderAudioProcessorEditor.h"

#include "platform/Clock.h"

namespace nuvra
{
ReaderStatusText ReaderStatusText::make (const ReaderAudioProcessor& reader, double nowMs)
{
    const auto& holder = reader.getSlotHolder();
    ReaderStatusText t;
    t.connected = holder.isConnected();
    t.status = t.connected ? "Connected" : "Not connected";
    t.channel = reader.getChannelName();

    if (t.connected)
    {
        // The holder counts slots from 0, but the user sees them counted from 1, so slot index 0
        // reads "Sending on slot 1".
        t.slot = "Sending on slot " + juce::String (holder.getSlotIndex() + 1);
        t.level = juce::String (reader.getMeterLufs(), 1) + " LUFS";
        t.peak = juce::String (reader.getMeterPeakDb(), 1) + " dBFS";
        t.footer = "Leave this here. Your channel now appears in the Stems list of NUVRA on your master bus.";
        return t;
    }

    t.slotIsAlert = true;
    t.level = "n/a";
    t.peak = "n/a";
    t.footer = "Open NUVRA on your master bus, then reload this plugin.";

    if (! holder.hasSharedBlock())
    {
        t.slot = "Shared memory unavailable";
    }
    else
    {
        // Counts active slots whose heartbeat is zero or more than 5000 ms old. A positive count
        // switches the message to the abandoned-slot advice.
        const int abandoned = holder.getLink().countAbandonedSlots (nowMs);
        t.slot = abandoned > 0 ? juce::String (abandoned) + " slot(s) look abandoned. Save, close and reopen the project."
                               : juce::String ("No free slot. Close another Reader.");
    }

    return t;
}

ReaderAudioProcessorEditor::ReaderAudioProcessorEditor (ReaderAudioProcessor& p)
    : juce::AudioProcessorEditor (p), reader (p)
{
    setSize (360, 200);
    setResizable (false, false);
    startTimer (125);
}

ReaderAudioProcessorEditor::~ReaderAudioProcessorEditor()
{
    stopTimer();
}

void ReaderAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The texts are rebuilt on every paint, so each timer tick shows the current meter values and
    // the current link state.
    const auto t = ReaderStatusText::make (reader, platform::Clock::nowMs());

    g.fillAll (juce::Colour (Colours::background));

    g.setColour (juce::Colour (Colours::panel));
    g.fillRoundedRectangle (juce::Rectangle<float> (10.0f, 10.0f, (float) juce::jmax (0, getWidth() - 20),
                                                    (float) juce::jmax (0, getHeight() - 20)),
                            8.0f);

    auto area = juce::Rectangle<int> (26, 24, juce::jmax (0, getWidth() - 52), juce::jmax (0, getHeight() - 48));
    // Each row takes at most the height still left in the area. A window smaller than the rows
    // therefore gets empty rectangles rather than negative heights.
    auto takeRow = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };

    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.setColour (juce::Colour (Colours::alert));
    g.drawText ("NUVRA READER", takeRow (22), juce::Justification::centredLeft);
    takeRow (6);

    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.setColour (juce::Colour (t.connected ? Colours::good : Colours::alert));
    g.drawText (t.status, takeRow (18), juce::Justification::centredLeft);
    takeRow (8);

    g.setFont (juce::Font (12.0f, juce::Font::plain));

    auto labelRow = [&] (const juce::String& label, const juce::String& value, juce::uint32 valueColour)
    {
        auto row = takeRow (18);
        // The label column is 110 pixels wide when the row allows it, and the value gets the rest
        // of the row.
        auto labelArea = row.removeFromLeft (juce::jmin (110, row.getWidth()));
        g.setColour (juce::Colour (Colours::dimText));
        g.drawText (label, labelArea, juce::Justification::centredLeft);
        g.setColour (juce::Colour (valueColour));
        g.drawText (value, row, juce::Justification::centredLeft);
    };

    labelRow ("Channel", t.channel, Colours::text);
    labelRow ("Slot", t.slot, t.slotIsAlert ? Colours::alert : Colours::text);
    labelRow ("Level", t.level, Colours::text);
    labelRow ("Peak", t.peak, Colours::text);
    takeRow (10);

    g.setFont (juce::Font (11.0f, juce::Font::plain));
    g.setColour (juce::Colour (Colours::dimText));
    // The footer gets whatever height the rows above left over and wraps onto at most two lines.
    g.drawFittedText (t.footer, area, juce::Justification::topLeft, 2);
}
} // namespace nuvra
