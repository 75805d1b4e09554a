/*
 * Moves one Analyze run through its states: arm clears the counters and keeps the mode and
 * channel, beginCapture picks an open-ended capture only for Mastering, and dropCapture and
 * stopAsking return to idle only from their own states.
 */
#include "chat/AnalyzeRun.h"

#include "chat/CaptureFlow.h"

namespace nuvra
{
void AnalyzeRun::arm (AnalysisMode mode, int channel) noexcept
{
    state = State::armed;
    captureTicks = stopCounter = 0;
    masterFinalised = false;
    animationPhase = 0.0f;
    captureMode = mode;
    captureChannel = channel;
}

void AnalyzeRun::beginCapture() noexcept
{
    state = captureMode == AnalysisMode::mastering ? State::capturingToEnd : State::capturing;
    captureTicks = 0;
    animationPhase = 0.0f;
}

void AnalyzeRun::dropCapture() noexcept
{
    if (isCaptureUnderWay())
        state = State::idle;
}

void AnalyzeRun::startAsking() noexcept
{
    state = State::asking;
    stopCounter = 0;
    animationPhase = 0.0f;
}

void AnalyzeRun::stopAsking() noexcept
{
    if (state == State::asking)
        state = State::idle;
}

void AnalyzeRun::advanceAnimation() noexcept
{
    animationPhase += CaptureFlow::animationStep;

    // Wraps the phase back into 0..1: 0.99 + 0.018 gives 1.008, which is kept as 0.008.
    if (animationPhase > 1.0f)
        animationPhase -= 1.0f;
}
} // namespace nuvra
