#include "helpers/ChildProcessModes.h"

#include "helpers/HostedPlugin.h"
#include "helpers/ProgressWait.h"
#include "helpers/SongMaker.h"
#include "look/ThemePalette.h"
#include "processor/PluginState.h"
#include "reader/ReaderSlotHolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace nuvra::test
{
namespace
{
    // The built Reader bundle, loaded as a DAW would load it, on the shared block BLOCK: named
    // NAME by the host, it plays a -20 dBFS 1 kHz sine for PUBLISH_MS, prints "idle" and keeps
    // the plug-in alive without audio for IDLE_MS, then unloads it (releasing its slot).
    int runHostedReader (const juce::String& blockName, const juce::String& trackName, int publishMs, int idleMs)
    {
        setenv ("NUVRA_SHARED_BLOCK", blockName.toRawUTF8(), 1);
        const juce::ScopedJuceInitialiser_GUI juce;
        auto plugin = loadPlugin (NUVRA_READER_VST3_PATH, 48000.0, 480);

        if (plugin == nullptr)
            return 3;

        plugin->updateTrackProperties ({ trackName, {} });
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        juce::AudioBuffer<float> block (2, 480);
        juce::MidiBuffer midi;
        double phase = 0.0;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) publishMs;

        while (juce::Time::getMillisecondCounter() < end)
        {
            for (int i = 0; i < 480; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / 48000.0)
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i, 0.1f * (float) std::sin (phase));

            plugin->processBlock (block, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        std::printf ("idle\n");
        std::fflush (stdout);
        std::this_thread::sleep_for (std::chrono::milliseconds (idleMs));
        plugin.reset();
        return 0;
    }
    // A DAW playing a song in real time: one hosted Reader bundle per stem on BLOCK, named after its
    // stem, and the mix into the named pipe FIFO for whichever program reads it. The pipe is
    // opened without waiting and written without blocking: while nobody reads it, or while the
    // reader lags a whole pipe behind, the mix is dropped as a sound card drops what nobody takes.
    int runPlayingProject (const juce::String& blockName, const juce::String& fifoPath, int milliseconds)
    {
        setenv ("NUVRA_SHARED_BLOCK", blockName.toRawUTF8(), 1);
        const juce::ScopedJuceInitialiser_GUI juce;

        song::Options options;
        options.sampleRate = playingProjectSampleRate;
        const auto tune = song::make (options);
        constexpr int blockSize = 441; // 10 ms; one block of the mix fits in one atomic pipe write
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> readers;

        for (const auto& stem : tune.stems)
        {
            auto reader = loadPlugin (NUVRA_READER_VST3_PATH, options.sampleRate, blockSize);

            if (reader == nullptr)
                return 3;

            reader->updateTrackProperties ({ stem.name, {} });
            readers.push_back (std::move (reader));
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> interleaved (2 * blockSize);
        int pipe = -1;
        int position = 0;
        juce::int64 played = 0;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto startedBy = getppid(); // a test that ends, however it ends, ends its DAW

        while (juce::Time::getMillisecondCounterHiRes() - start < milliseconds && getppid() == startedBy)
        {
            for (size_t s = 0; s < readers.size(); ++s)
            {
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, tune.stems[s].audio, c, position, blockSize);

                readers[s]->processBlock (block, midi);
            }

            for (int i = 0; i < blockSize; ++i)
                for (int c = 0; c < 2; ++c)
                    interleaved[(size_t) (2 * i + c)] = tune.mix.getSample (c, position + i);

            if (pipe < 0)
                pipe = ::open (fifoPath.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); // fails while nobody reads

            if (pipe >= 0 && ::write (pipe, interleaved.data(), interleaved.size() * sizeof (float)) < 0 && errno != EAGAIN)
            {
                ::close (pipe); // the reader went away
                pipe = -1;
            }

            if (played == 0)
            {
                std::printf ("playing\n");
                std::fflush (stdout);
            }

            played += blockSize;
            position += blockSize;

            if (position + blockSize > tune.musicSamples)
                position = 0; // the song loops

            const auto due = start + 1000.0 * (double) played / options.sampleRate;
            const auto now = juce::Time::getMillisecondCounterHiRes();

            if (due > now)
                std::this_thread::sleep_for (std::chrono::microseconds ((juce::int64) (1000.0 * (due - now))));
        }

        if (pipe >= 0)
            ::close (pipe);

        readers.clear();
        return 0;
    }

    /** The state a hosted main plug-in saves now. */
    /** The hosted main plug-in's own saved bytes. */
    juce::MemoryBlock savedComponentState (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock saved;
        plugin.getStateInformation (saved);
        return componentStateOf (saved);
    }

    /** The element of a hosted main plug-in's saved state, read as the plug-in reads states (a
        state it could not read itself comes back as it was given, and may be anything). */
    std::unique_ptr<juce::XmlElement> savedState (juce::AudioPluginInstance& plugin)
    {
        const auto own = savedComponentState (plugin);
        return PluginState::parseBinary (own.getData(), (int) own.getSize());
    }

    /** The references a hosted main plug-in's saved state names and the stems it names as loaded.
        The project's references are decoded before its stems, so once every stem it names is
        loaded, so are they. */
    int countSavedFiles (const juce::XmlElement* xml)
    {
        int files = 0;

        if (xml != nullptr)
            for (int i = 0; i < xml->getNumAttributes(); ++i)
                if ((xml->getAttributeName (i).startsWith ("stemLoaded") && xml->getAttributeValue (i) == "1")
                    || xml->getAttributeName (i).startsWith ("refPath"))
                    ++files;

        return files;
    }

    // The built NUVRA.vst3, hosted on BLOCK, restores the component state in STATE_FILE, runs the
    // message loop (the saved files reload there) until its saved state names EXPECTED files (see
    // countSavedFiles) or none more came back for WAIT_MS, and prints how many it names, the peak
    // resident memory of this process, how long the restore call took, whether it saves the very
    // bytes it was given (a state it refused) and the genre it saves afterwards ("-" for none it
    // can read).
    int runRestoreState (const juce::String& blockName, const juce::String& stateFile, int waitMs, int expectedFiles)
    {
#ifdef NUVRA_MAIN_VST3_PATH
        setenv ("NUVRA_SHARED_BLOCK", blockName.toRawUTF8(), 1);
        const juce::ScopedJuceInitialiser_GUI juce;
        auto plugin = loadPlugin (NUVRA_MAIN_VST3_PATH, 48000.0, 512);
        juce::MemoryBlock state;

        if (plugin == nullptr || ! juce::File (stateFile).loadFileAsData (state))
            return 3;

        const auto hostState = hostStateWithComponentState (state);
        const auto restoreStart = juce::Time::getMillisecondCounterHiRes();
        plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());
        const auto restoreMs = juce::Time::getMillisecondCounterHiRes() - restoreStart;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

        // Saving a large state costs the host seconds: only a restore that reloads files is watched,
        // for as long as its files keep coming back (how fast depends on the machine).
        if (expectedFiles > 0)
        {
            int filesBack = 0;
            pumpWhileProgressing ([&] { return (filesBack = countSavedFiles (savedState (*plugin).get())) >= expectedFiles; },
                                  [&] { return (double) filesBack; }, waitMs);
        }

        struct rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        const auto own = savedComponentState (*plugin);
        const auto xml = PluginState::parseBinary (own.getData(), (int) own.getSize());
        const auto files = countSavedFiles (xml.get());
        std::printf ("restored %d peak_kb %ld restore_ms %.0f kept %d genre %s\n", files, (long) usage.ru_maxrss, restoreMs,
                     pluginStateOf (own) == state ? 1 : 0, xml != nullptr ? xml->getStringAttribute ("genre").toRawUTF8() : "-");
        std::fflush (stdout);
        plugin.reset();
        return 0;
#else
        juce::ignoreUnused (blockName, stateFile, waitMs, expectedFiles);
        return 3;
#endif
    }

    // A peer that holds one of the block's lock objects: opens (or creates) the shared-memory
    // object OBJECT, locks it shared or exclusively, prints "locked" and keeps it for MILLISECONDS.
    int holdLock (const std::string& objectName, bool exclusive, int milliseconds)
    {
        const int fd = shm_open (objectName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

        if (fd < 0 || flock (fd, exclusive ? LOCK_EX : LOCK_SH) != 0)
            return 4;

        std::printf ("locked\n");
        std::fflush (stdout);
        std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
        ::close (fd);
        return 0;
    }
} // namespace

int runChildMode (const juce::String& mode, int argc, char** argv)
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        if (! juce::String (argv[i]).startsWith ("--nuvra-child="))
            args.add (argv[i]);

    if (mode == "publisher" && args.size() >= 2)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        const int milliseconds = args[1].getIntValue();
        auto holder = std::make_unique<ReaderSlotHolder> (args[0].toStdString());

        if (args.size() >= 3)
            holder->setNameFromHost (args[2]);

        ReaderMeasures m;
        m.momentaryLufs = childPublisherLufs;
        m.peakDb = childPublisherPeak;
        m.rmsDb = -20.0f;
        m.bandShares[3] = 1.0f;
        holder->resetPublishCount();

        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) std::abs (milliseconds);

        while (juce::Time::getMillisecondCounter() < end)
        {
            holder->publish (m, 48000.0);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        if (milliseconds < 0)
            std::_Exit (0); // leave the slot behind, as a crashed host would

        holder.reset();
        return 0;
    }

    if (mode == "restore-state" && args.size() >= 4)
        return runRestoreState (args[0], args[1], args[2].getIntValue(), args[3].getIntValue());

    if (mode == "hold-lock" && args.size() >= 3)
        return holdLock (args[0].toStdString(), args[1] == "exclusive", args[2].getIntValue());

    if (mode == "hosted-reader" && args.size() >= 4)
        return runHostedReader (args[0], args[1], args[2].getIntValue(), args[3].getIntValue());

    if (mode == "playing-project" && args.size() >= 3)
        return runPlayingProject (args[0], args[1], args[2].getIntValue());

    if (mode == "ui-state-at-start")
    {
        // Nothing has touched the palette in this fresh process.
        std::printf ("%d %g", (int) ThemePalette::currentScheme, (double) globalFontScale);

        for (int i = 0; i < ThemePalette::numSlots; ++i)
            std::printf (" %08x", (unsigned) ThemePalette::slot (i).getARGB());

        std::printf ("\n");
        std::fflush (stdout);
        return 0;
    }

    return 2;
}

bool startChild (juce::ChildProcess& child, const juce::StringArray& modeAndArgs, int streamFlags)
{
    juce::StringArray command;
    command.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    command.add ("--nuvra-child=" + modeAndArgs[0]);

    for (int i = 1; i < modeAndArgs.size(); ++i)
        command.add (modeAndArgs[i]);

    return child.start (command, streamFlags);
}
} // namespace nuvra::test
