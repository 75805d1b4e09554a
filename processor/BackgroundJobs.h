#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace nuvra
{
/** Background work that must not outlive its owner: every job runs on a thread of its own that the
    owner joins, at the latest in its destructor. A job gets a stop flag and should return soon
    after it turns true; nothing is ever killed.

    start() and stopAndJoinAll() are called from one owning thread (the message thread).
*/
class BackgroundJobs
{
public:
    /** The job's view of its stop request. */
    using StopFlag = std::atomic<bool>;
    using Job = std::function<void (const StopFlag& shouldStop)>;

    BackgroundJobs() = default;
    /** Asks every job to stop and waits for all of them. */
    ~BackgroundJobs();

    /** Starts `job` on a new thread. Refused (false) once stopAndJoinAll has run. A job that throws
        ends there and the exception goes no further; a job that must always hand something over
        (a result, a busy flag to clear) catches for itself. A job that waits
        on something its stop flag cannot wake (a network transfer) gives `onStop`, which
        stopAndJoinAll calls once before it waits; onStop may run after the job has returned. */
    bool start (Job job, std::function<void()> onStop = {});

    /** Asks every job to stop, waits for all of them and refuses new ones from then on. */
    void stopAndJoinAll();

    /** Jobs that have not returned yet. */
    int countRunning() const;

private:
    struct Running
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
        std::function<void()> onStop;
    };

    void joinFinished();

    std::shared_ptr<StopFlag> stopRequested = std::make_shared<StopFlag> (false);
    std::vector<Running> jobs;
    mutable std::mutex jobsMutex;

    BackgroundJobs (const BackgroundJobs&) = delete;
    BackgroundJobs& operator= (const BackgroundJobs&) = delete;
};
} // namespace nuvra
