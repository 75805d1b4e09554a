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

    playing-project BLOCK FIFO MILLISECONDS: a DAW playing a song: the stems of a small song (drums,
    bass, pad, lead) each through its own instance of the built NUVRA Reader.vst3 on BLOCK, named by
    the host after its stem, looped in real time at 44.1 kHz; the mix goes as raw interleaved
    stereo float samples into the named pipe FIFO whenever a program reads it (a program whose
    audio input reads the pipe hears the mix as from its sound card). Prints "playing" once every
    Reader has published, and ends after MILLISECONDS or as soon as the process that started it
    has ended.

    ui-state-at-start: prints the colour scheme, the font scale and the 18 palette slots (hex ARGB)
    as a fresh process has them, before any look-and-feel exists.

    restore-state BLOCK STATE_FILE WAIT_MS EXPECTED: the built NUVRA.vst3 on BLOCK restores the
    component state in STATE_FILE through the framework's VST3 hosting, runs the message loop until
    its saved state names EXPECTED stems and references (or none more came back for WAIT_MS) and
    prints "restored N peak_kb K": the files its saved state names, and the process's peak resident
    memory.

    hold-lock OBJECT shared|exclusive MILLISECONDS: a peer holding a lock on the shared-memory
    object OBJECT (a system object name such as a block's ".init" or ".lock" object); prints
    "locked" once it holds it.
*/
int runChildMode (const juce::String& mode, int argc, char** argv);

/** Starts this test binary in a child mode (`streamFlags` as the framework's ChildProcess takes them). */
bool startChild (juce::ChildProcess& child, const juce::StringArray& modeAndArgs, int streamFlags = 0);

/** The sample rate of the playing-project mode: the one a program picks on its own on a device that
    offers every rate (the lowest from 44.1 kHz up), so a program reading the pipe hears the mix at
    its own pitch and pace. */
constexpr double playingProjectSampleRate = 44100.0;

/** The pattern the publisher writes. */
constexpr float childPublisherLufs = -12.5f;
constexpr float childPublisherPeak = -3.25f;
} // namespace nuvra::test
