#pragma once

#include <juce_core/juce_core.h>

namespace nuvra::bench
{
/** A 24-bit WAV file of `seconds` of the test music (8 s of it, repeated) at `rate`, with `channels`
    channels (the left one alone for mono), in a temporary folder removed with it. */
struct LongWav
{
    LongWav (int channels, double rate, double seconds);
    ~LongWav();

    juce::TemporaryFile folder { "nuvra-long-file-bench" };
    juce::File file;

    JUCE_DECLARE_NON_COPYABLE (LongWav)
};

/** The argument that makes the benchmark executable a helper process of the long-file benchmark:
    `--nuvra-long-file=reference|stem FILE` loads FILE into a fresh processor's slot, analyses it as
    the editor's job for that kind does, prints what it measured on one line and exits;
    `--nuvra-long-file=destroy-after-ms-N FILE` loads FILE as a reference, starts its analysis as
    the editor does, destroys the processor N ms later and prints how long that took. */
constexpr const char* longFileChildArgument = "--nuvra-long-file=";

/** Runs the helper process when `argv` asks for it; -1 otherwise. */
int runLongFileChildIfAsked (int argc, char** argv);

/** The number after `name` in a helper process's one line of output ("name value name value"). */
inline double valueIn (const juce::String& output, const char* name)
{
    return (" " + output).fromFirstOccurrenceOf (" " + juce::String (name) + " ", false, false)
                         .upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
}

constexpr double megabyte = 1.0e6, kibibyte = 1024.0;
} // namespace nuvra::bench
