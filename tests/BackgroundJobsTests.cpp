// Background jobs that never outlive their owner.
#include "processor/AudioRelease.h"
#include "processor/BackgroundJobs.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

using namespace nuvra;

namespace
{
// This spins with no timeout, so a job that never runs hangs the test instead of failing it.
void waitFor (const std::atomic<int>& value, int atLeast)
{
    while (value.load() < atLeast)
        std::this_thread::yield();
}
} // namespace

TEST (BackgroundJobs, FinishedJobsAreJoinedAndCounted)
{
    std::atomic<int> done { 0 };
    BackgroundJobs jobs;

    // Each of these jobs ignores its stop flag and only counts, so it ends on its own.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (jobs.start ([&done] (const BackgroundJobs::StopFlag&) { done.fetch_add (1); }));

    waitFor (done, 5);
    jobs.stopAndJoinAll();
    EXPECT_EQ (done.load(), 5);
    EXPECT_EQ (jobs.countRunning(), 0);
    // Once stopped, the owner refuses new work: start returns false and the lambda never runs, as
    // the unchanged count shows.
    EXPECT_FALSE (jobs.start ([&done] (const BackgroundJobs::StopFlag&) { done.fetch_add (1); }));
    // A null job is refused as well.
    EXPECT_FALSE (jobs.start (nullptr));
    EXPECT_EQ (done.load(), 5);
}

TEST (BackgroundJobs, DestroyingTheOwnerStopsAndWaitsForRunningJobs)
{
    std::atomic<int> started { 0 }, sawStop { 0 };

    {
        BackgroundJobs jobs;

        for (int i = 0; i < 3; ++i)
        {
            // These jobs run until the flag is raised, so the scope can only end after the
            // destructor raises the flag and joins them.
            jobs.start ([&] (const BackgroundJobs::StopFlag& shouldStop)
            {
                started.fetch_add (1);

                while (! shouldStop.load())
                    std::this_thread::yield();

                sawStop.fetch_add (1);
            });
        }

        waitFor (started, 3);
        // All three still count as running, since none of them can return before the stop.
        EXPECT_EQ (jobs.countRunning(), 3);
    }

    // Every job had returned before the destructor did.
    EXPECT_EQ (sawStop.load(), 3);
}

TEST (BackgroundJobs, AJobStartedDuringTheStopIsRefused)
{
    std::atomic<int> started { 0 }, refused { 0 };
    BackgroundJobs jobs;

    jobs.start ([&] (const BackgroundJobs::StopFlag& shouldStop)
    {
        started.fetch_add (1);

        while (! shouldStop.load())
            std::this_thread::yield();

        // Tries to hand on work while the owner is stopping: must not slip through unjoined.
        if (! jobs.start ([] (const BackgroundJobs::StopFlag&) {}))
            refused.fetch_add (1);
    });

    waitFor (started, 1);
    // stopAndJoinAll raises the flag and then waits on this job, which calls start from inside the
    // stop. The refusal is counted, so the test sees start return false instead of adding a thread
    // that nobody joins.
    jobs.stopAndJoinAll();
    EXPECT_EQ (refused.load(), 1);
    EXPECT_EQ (jobs.countRunning(), 0);
}

TEST (BackgroundJobs, TheStopActionWakesAJobThatWaitsOnSomethingElse)
{
    std::atomic<int> started { 0 }, stopActions { 0 };
    // The promise is shared so that both the stop action and the job can hold it. set_value is the
    // only thing that wakes the first job, so without the stop action stopAndJoinAll would wait
    // forever.
    auto wake = std::make_shared<std::promise<void>>();
    auto woken = wake->get_future().share();

    BackgroundJobs jobs;
    ASSERT_TRUE (jobs.start ([&started, woken] (const BackgroundJobs::StopFlag&)
                             {
                                 started.fetch_add (1);
                                 woken.wait(); // blind to the stop flag, like a network transfer
                             },
                             [&stopActions, wake] { stopActions.fetch_add (1); wake->set_value(); }));
    // This job returns at once, yet its stop action is still expected to run.
    ASSERT_TRUE (jobs.start ([&started] (const BackgroundJobs::StopFlag&) { started.fetch_add (1); },
                             [&stopActions] { stopActions.fetch_add (1); }));
    waitFor (started, 2);

    jobs.stopAndJoinAll();
    EXPECT_EQ (jobs.countRunning(), 0);
    EXPECT_EQ (stopActions.load(), 2) << "called once per job, also for one that had already returned";
}

TEST (BackgroundJobs, AudioHandedOverFromSeveralThreadsIsFreedByAThreadThatThenEnds)
{
    // Counts this process's threads through /proc, which ties the test to Linux.
    const auto countThreads = [] { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); };
    // Lets any earlier releases finish, so their thread is not in the baseline count.
    waitUntilAudioReleased();
    std::thread ([] {}).join(); // a sanitizer's own helper thread starts with the first thread
    const int threadsBefore = countThreads();

    std::vector<std::thread> closers;

    // Four threads each hand over forty buffers and one empty buffer, so handovers from several
    // threads overlap.
    for (int t = 0; t < 4; ++t)
    {
        closers.emplace_back ([]
        {
            for (int round = 0; round < 20; ++round)
            {
                juce::AudioBuffer<float> stereo (2, 48000), mono (1, 1000);
                stereo.clear();
                releaseAudioInBackground (std::move (stereo));
                releaseAudioInBackground (std::move (mono));
            }

            releaseAudioInBackground (juce::AudioBuffer<float> {});
        });
    }

    for (auto& closer : closers)
        closer.join();

    waitUntilAudioReleased();

    // Polls for up to ten seconds, because the freeing thread ends some time after it frees its
    // last buffer.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;

    while (countThreads() > threadsBefore && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    EXPECT_LE (countThreads(), threadsBefore) << "the freeing thread ends when nothing is left";
}

TEST (BackgroundJobs, AJobThatThrowsEndsWithoutTakingTheProcessOrTheOtherJobsWithIt)
{
    std::atomic<int> done { 0 };
    BackgroundJobs jobs;

    // What an analysis throws when a size goes wrong or memory runs out, and anything else.
    ASSERT_TRUE (jobs.start ([] (const BackgroundJobs::StopFlag&) { std::vector<float> v; v.reserve ((size_t) -4); }));
    // The job above asks reserve for more than max_size, which throws std::length_error. This one
    // and the next throw a bad_alloc and a plain int, which covers standard and non-standard
    // exceptions.
    ASSERT_TRUE (jobs.start ([] (const BackgroundJobs::StopFlag&) { throw std::bad_alloc(); }));
    ASSERT_TRUE (jobs.start ([] (const BackgroundJobs::StopFlag&) { throw 42; }));

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (jobs.start ([&done] (const BackgroundJobs::StopFlag&) { done.fetch_add (1); }));

    waitFor (done, 3);

    // Also waits for the throwing jobs, so all six have ended and been counted out before the
    // owner is used again.
    while (jobs.countRunning() > 0)
        std::this_thread::yield();

    // The owner goes on starting jobs, and joins them all in the end.
    ASSERT_TRUE (jobs.start ([&done] (const BackgroundJobs::StopFlag&) { done.fetch_add (1); }));
    jobs.stopAndJoinAll();
    EXPECT_EQ (done.load(), 4);
}
