#pragma once

#include <juce_core/juce_core.h>

namespace nuvra
{
/** What the bug report's diagnostics take from the plug-in and the chat panel; the rows that
    describe the machine are read by buildDiagnosticsJson itself. */
struct DiagnosticsInputs
{
    juce::String hostDescription;
    double sampleRate = 0.0;
    int blockSize = 0;
    int activeReaders = 0;
    juce::String skill, language, aiModel;
    double fontScale = 1.0;
};

/** The diagnostics object of a bug report as one line of JSON, its 16 members in the relay's order:
    plugin_version, shm_schema, juce_version, os, arch, cpu, cpu_cores, ram_mb, daw, sample_rate,
    buffer_size, active_readers, skill, language, ai_model, font_scale. The framework version, the
    system, the processor and the memory are those of the running machine and build. */
juce::String buildDiagnosticsJson (const DiagnosticsInputs& inputs);
} // namespace nuvra
