#include "processor/BackgroundJobs.h"

namespace nuvra
{
BackgroundJobs::~BackgroundJobs()
{
    stopAndJoinAll();
}

bool BackgroundJobs::start (Job job, std::function<void()> onStop)
{
    if (job == nullptr)
        return false;

    joinFinished();

    // Checked and registered under one lock: a job started while the owner is being destroyed
    // (say, by another job) is refused rather than left running unjoined.
    const std::lock_guard<std::mutex> lock (jobsMutex);

    if (stopRequested->load())
        return false;

    auto finished = std::make_shared<std::atomic<bool>> (false);
    std::thread thread ([job = std::move (job), stop = stopRequested, finished]
    {
        // An exception that leaves a thread ends the whole host: a job that throws (memory running
        // out in the middle of an analysis, say) just ends, as a job that gave up.
        try
        {
            job (*stop);
        }
        catch (...)
        {
        }

        finished->store (true);
    });

    jobs.push_back ({ std::move (thread), std::move (finished), std::move (onStop) });
    return true;
}

void BackgroundJobs::stopAndJoinAll()
{
    std::vector<Running> toJoin;

    {
        const std::lock_guard<std::mutex> lock (jobsMutex);
        stopRequested->store (true);
        toJoin.swap (jobs);
    }

    for (auto& running : toJoin)
        if (running.onStop != nullptr)
            running.onStop();

    for (auto& running : toJoin)
        if (running.thread.joinable())
            running.thread.join();
}

void BackgroundJobs::joinFinished()
{
    std::vector<Running> done;

    {
        const std::lock_guard<std::mutex> lock (jobsMutex);

        for (auto it = jobs.begin(); it != jobs.end();)
        {
            if (it->finished->load())
            {
                done.push_back (std::move (*it));
                it = jobs.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    for (auto& running : done)
        running.thread.join();
}

int BackgroundJobs::countRunning() const
{
    const std::lock_guard<std::mutex> lock (jobsMutex);
    int count = 0;

    for (const auto& running : jobs)
        if (! running.finished->load())
            ++count;

    return count;
}
} // namespace nuvra
