#pragma once

namespace nuvra::bench
{
/** The argument that makes the benchmark executable a helper process of the memory-storm
    benchmark: `--nuvra-memory-storm=LIMIT_MB,SEED FOLDER` runs one seeded storm of drops, Clears,
    replacements, reopened projects and analyses over the WAV files in FOLDER under a limit of
    LIMIT_MB of all slots, prints what it measured on one line and exits. */
constexpr const char* memoryStormChildArgument = "--nuvra-memory-storm=";

/** Runs the helper process when `argv` asks for it; -1 otherwise. */
int runMemoryStormChildIfAsked (int argc, char** argv);
} // namespace nuvra::bench
