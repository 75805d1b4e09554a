#pragma once

namespace nuvra
{
/** The states of the bug-report card, shared by the session that drives it and the card that
    shows it. */
struct BugReportCard
{
    enum State
    {
        ready = 0,
        sending = 1,
        sent = 2,
        failed = 3
    };
};

/** The states of the update card, shared by the session that drives it and the card that shows it. */
struct UpdateCard
{
    enum State
    {
        offer = 0,
        downloading = 1,
        downloaded = 2,
        failed = 3
    };
};
} // namespace nuvra
