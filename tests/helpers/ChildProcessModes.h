#pragma once

#include <juce_core/juce_core.h>

namespace nuvra::test
{
/** The test binary doubles as a helper process: `--nuvra-child=MODE args...`.

    publisher BLOCK MILLISECONDS: a Reader slot holder on BLOCK publishes a fixed pattern every
    5 ms for the given time, then exits without releasing when the time is negative (a crashed
    host) or with a release otherwise.

    hosted-reader BLOCK NAME PUBLISH_MS IDLE_MS: the built NUVRA Reader.vst3, hosted through the
    framework's VST3 hosting on BLOCK with the host track name NAME, plays a -20 dBFS 1 kHz sine
    for PUBLISH_MS, prints "idle" and stays loaded without audio for IDLE_MS, then unloads.

    ui-state-at-start: prints the colour scheme, the font scale and the 18 palette slots (hex ARGB)
    as a fresh process has them, before any look-and-feel exists.
*/
int runChildMode (const juce::String& mode, int argc, char** argv);

/** Starts this test binary in a child mode. */
bool startChild (juce::ChildProcess& child, const juce::StringArray& modeAndArgs);

/** The pattern the publisher writes. */
constexpr float childPublisherLufs = -12.5f;
constexpr float childPublisherPeak = -3.25f;
} // namespace nuvra::test
