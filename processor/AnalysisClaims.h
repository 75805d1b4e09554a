#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace nuvra
{
/** Which files of a set are being analysed right now, so that a second reader who needs the same
    analysis waits for the one under way instead of analysing the file a second time. Whoever
    analyses holds the file's claim; whoever claims it meanwhile waits until it is given back, then
    finds the analysis stored (or, when the first gave up, does it itself).

    Any thread but the audio thread. A thread holds at most one claim at a time.
*/
class AnalysisClaims
{
public:
    /** Claims of files 0 .. `numberOfFiles` - 1, none held. */
    explicit AnalysisClaims (int numberOfFiles);

    /** One file's claim, held until this object goes (or is moved from). */
    class Claim
    {
    public:
        Claim() = default;
        Claim (Claim&& other) noexcept;
        Claim& operator= (Claim&& other) noexcept;
        ~Claim();

        /** Whether this holds a claim (false when the wait for it was stopped). */
        bool isHeld() const noexcept { return owner != nullptr; }

    private:
        friend class AnalysisClaims;
        Claim (AnalysisClaims& claims, int file) noexcept : owner (&claims), index (file) {}

        AnalysisClaims* owner = nullptr;
        int index = -1;

        Claim (const Claim&) = delete;
        Claim& operator= (const Claim&) = delete;
    };

    /** Claims file `index`, first waiting while another thread holds it; an empty claim when
        `shouldStop` (looked at every few milliseconds) turned true before it was free, or for an
        index outside the set. */
    Claim claim (int index, const std::atomic<bool>* shouldStop = nullptr);

    /** Whether some thread holds the claim of file `index` right now. */
    bool isClaimed (int index) const;

private:
    void release (int index);

    mutable std::mutex mutex;
    std::condition_variable released;
    std::vector<bool> claimed;

    AnalysisClaims (const AnalysisClaims&) = delete;
    AnalysisClaims& operator= (const AnalysisClaims&) = delete;
};
} // namespace nuvra
