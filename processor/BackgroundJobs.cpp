#include "processor/BackgroundJobs.h"

namespace nuvra
{
BackgroundJobs::~BackgroundJobs()
{
    stopAndJoinAll();
}

bool BackgroundJobs::start (Job job)
{
    if (job == nullptr || stopRequested->load())
        return false;

    joinFinished();

    auto finished = std::make_shared<std::atomic<bool>> (false);
    std::thread thread ([job = std::move (job), stop = stopRequested, finished]
    {
        job (*stop);
        finished->store (true);
    });

    const std::lock_guard<std::mutex> lock (jobsMutex);
    jobs.push_back ({ std::move (thread), std::move (finished) });
    return true;
}

void BackgroundJobs::stopAndJoinAll()
{
    stopRequested->store (true);

    std::vector<Running> toJoin;

    {
        const std::lock_guard<std::mutex> lock (jobsMutex);
        toJoin.swap (jobs);
    }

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
