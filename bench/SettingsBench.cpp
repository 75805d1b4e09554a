// Cost of the per-user settings file when it is far larger than any NUVRA writes: opening the editor
// (every settings access it makes) and one settings access with a file of many values, and the
// memory one access takes when the file is a compressed binary properties file that inflates to
// 512 MiB.
#include "editor/NuvraPluginEditor.h"
#include "processor/Settings.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** A throw-away settings folder for one benchmark (HOME and XDG_CONFIG_HOME point into it while it
    lives), so no real user file is read or written. */
struct SettingsHome
{
    SettingsHome()
    {
        for (const auto* name : { "HOME", "XDG_CONFIG_HOME" })
            saved.push_back ({ name, std::getenv (name) != nullptr ? std::getenv (name) : "", std::getenv (name) != nullptr });

        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        settingsFile().getParentDirectory().createDirectory();
    }

    ~SettingsHome()
    {
        for (const auto& variable : saved)
        {
            if (variable.wasSet)
                setenv (variable.name, variable.value.c_str(), 1);
            else
                unsetenv (variable.name);
        }

        folder.deleteRecursively();
    }

    static juce::File settingsFile() { return nuvra::makeSettingsOptions().getDefaultFile(); }

    /** A settings file of the framework's XML form holding `count` values. */
    static void writeValues (int count)
    {
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";

        for (int i = 0; i < count; ++i)
            text << "  <VALUE name=\"key_" << i << "\" val=\"value number " << i << "\"/>\n";

        text << "</PROPERTIES>\n";
        settingsFile().replaceWithData (text.getData(), text.getDataSize());
    }

    struct Variable
    {
        const char* name;
        std::string value;
        bool wasSet;
    };

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("nuvra-bench-settings", {});
    std::vector<Variable> saved;
};

void editorOpensWithSettingsValues (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI framework;
    SettingsHome home;
    SettingsHome::writeValues ((int) state.range (0));
    state.counters["file_kb"] = (double) SettingsHome::settingsFile().getSize() / 1024.0;

    nuvra::NuvraAudioProcessor processor ("NUVRA_bench_settings_" + std::to_string (getpid()));

    for (auto _ : state)
    {
        // The editor's constructor and the work it posts (the onboarding gate's reads).
        auto editor = std::make_unique<nuvra::NuvraPluginEditor> (processor);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        benchmark::DoNotOptimize (editor->getWidth());

        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (editorOpensWithSettingsValues)->Arg (20)->Arg (1000)->Arg (10000)->Arg (30000)->Arg (100000)->Iterations (3)->Unit (benchmark::kMillisecond);

void settingsReadWithValues (benchmark::State& state)
{
    SettingsHome home;
    SettingsHome::writeValues ((int) state.range (0));

    for (auto _ : state)
        benchmark::DoNotOptimize (nuvra::loadSetting ("colour_scheme", "0"));
}
BENCHMARK (settingsReadWithValues)->Arg (20)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond);

/** A binary properties file ("CPRP" and a gzip stream) of one value that inflates to `inflated`
    bytes. */
void writeCompressedBomb (const juce::File& file, size_t inflated)
{
    juce::MemoryOutputStream bytes;
    bytes.writeInt ((int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P'));

    {
        juce::GZIPCompressorOutputStream zipped (bytes, 9);
        zipped.writeInt (1);
        zipped.writeString ("key");
        const std::vector<char> block (1 << 20, 'a');

        for (size_t written = 0; written < inflated; written += block.size())
            zipped.write (block.data(), block.size());
    }

    file.replaceWithData (bytes.getData(), bytes.getDataSize());
}

/** Peak resident memory, in MiB, of a child process that does `work` (the child inherits this
    process's memory; the caller subtracts an idle child's figure). Negative when the child did not
    end normally within `limitSeconds` or beyond `limitMiB` of address space. */
template <typename Work>
double childPeakMiB (Work&& work, unsigned limitSeconds, rlim_t limitMiB)
{
    const auto child = fork();

    if (child == 0)
    {
        const rlimit space { limitMiB << 20, limitMiB << 20 };
        setrlimit (RLIMIT_AS, &space);
        alarm (limitSeconds);
        work();
        _exit (0);
    }

    int status = 0;
    rusage usage {};

    if (child < 0 || wait4 (child, &status, 0, &usage) != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return -1.0;

    return (double) usage.ru_maxrss / 1024.0;
}

void compressedSettingsBombMemory (benchmark::State& state)
{
    SettingsHome home;
    writeCompressedBomb (SettingsHome::settingsFile(), (size_t) 512 << 20);
    state.counters["file_kb"] = (double) SettingsHome::settingsFile().getSize() / 1024.0;

    for (auto _ : state)
    {
        const auto idle = childPeakMiB ([] {}, 10, 16384);
        const auto start = std::chrono::steady_clock::now();
        const auto reading = childPeakMiB ([] { benchmark::DoNotOptimize (nuvra::loadSetting ("colour_scheme", "0")); }, 300, 6144);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        // -1: the access did not end within 300 s or took more than 6 GiB of address space.
        state.counters["peak_growth_mib"] = reading < 0.0 ? -1.0 : reading - idle;
        state.counters["access_s"] = seconds;
    }
}
BENCHMARK (compressedSettingsBombMemory)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace
