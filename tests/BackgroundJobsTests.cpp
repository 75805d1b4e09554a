// Background jobs that never outlive their owner.
#include "processor/BackgroundJobs.h"

#include <gtest/gtest.h>

#include <thread>

using namespace nuvra;

namespace
{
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

    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (jobs.start ([&done] (const BackgroundJobs::StopFlag&) { done.fetch_add (1); }));

    waitFor (done, 5);
    jobs.stopAndJoinAll();
    EXPECT_EQ (done.load(), 5);
    EXPECT_EQ (jobs.countRunning(), 0);
    EXPECT_FALSE (jobs.start ([&done] (const BackgroundJobs::StopFlag&) { done.fetch_add (1); }));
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
            jobs.start ([&] (const BackgroundJobs::StopFlag& shouldStop)
            {
                started.fetch_add (1);

                while (! shouldStop.load())
                    std::this_thread::yield();

                sawStop.fetch_add (1);
            });
        }

        waitFor (started, 3);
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
    jobs.stopAndJoinAll();
    EXPECT_EQ (refused.load(), 1);
    EXPECT_EQ (jobs.countRunning(), 0);
}
