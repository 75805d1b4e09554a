#include "helpers/ChildProcessModes.h"

#include "reader/ReaderSlotHolder.h"

#include <thread>

namespace nuvra::test
{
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

    return 2;
}

bool startChild (juce::ChildProcess& child, const juce::StringArray& modeAndArgs)
{
    juce::StringArray command;
    command.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    command.add ("--nuvra-child=" + modeAndArgs[0]);

    for (int i = 1; i < modeAndArgs.size(); ++i)
        command.add (modeAndArgs[i]);

    return child.start (command, 0);
}
} // namespace nuvra::test
