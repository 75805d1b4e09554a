#pragma once

#include "report/AnalysisMode.h"

namespace nuvra
{
/** One Analyze of the chat session, from the click to the answer: where it stands, how long it has
    listened, and what the status animation and the gain notes need of it. A plain value: the chat
    session drives it and the panel draws it.

    Message thread only.
*/
struct AnalyzeRun
{
    enum class State
    {
        idle,           ///< nothing under way
        armed,          ///< waiting for the transport to play
        capturing,      ///< listening for a fixed number of ticks
        capturingToEnd, ///< listening to a Mastering playthrough until it stops or falls silent
        asking          ///< the capture is over and the analysis is being asked for
    };

    State state = State::idle;
    AnalysisMode captureMode = AnalysisMode::stemsOverview; ///< the view the capture was armed in
    int captureChannel = -1;                                 ///< and its channel
    int captureTicks = 0;                                    ///< ticks since the capture began
    int stopCounter = 0;                                     ///< the Mastering end watch's count
    bool masterFinalised = false;                            ///< the master analysis was finished during the capture
    float capturePeakDb = -70.0f;                            ///< the loudest channel peak of the capture, for the gain notes
    float animationPhase = 0.0f;                             ///< 0..1, the status animation
    bool dispatched = false;                                 ///< the last analysis went out (the status dot)

    bool isArmed() const noexcept { return state == State::armed; }
    bool isCapturing() const noexcept { return state == State::capturing || state == State::capturingToEnd; }
    bool isAsking() const noexcept { return state == State::asking; }

    /** Waiting for playback or listening. */
    bool isCaptureUnderWay() const noexcept { return isArmed() || isCapturing(); }

    /** Armed for a capture of `mode` and `channel`. */
    void arm (AnalysisMode mode, int channel) noexcept;

    /** The transport plays: the capture begins (to the end of the playthrough in Mastering). */
    void beginCapture() noexcept;

    /** A capture under way is dropped without an analysis. */
    void dropCapture() noexcept;

    /** The capture ended; the analysis is being asked for. */
    void startAsking() noexcept;

    /** The asking is over (answer, refusal or a change of view); a capture under way stays. */
    void stopAsking() noexcept;

    /** One animation step. */
    void advanceAnimation() noexcept;
};
} // namespace nuvra
