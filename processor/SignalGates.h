#pragma once

namespace nuvra
{
/** The silence gates the measurements, averages and reports share. Readings sit at the -70 floor
    when nothing was measured; these levels decide what counts as signal. */
namespace signalGates
{
    /** At or below this loudness (LUFS) a channel or the master carries no signal; above it, it plays. */
    constexpr float noSignalLufs = -60.0f;

    /** At or below this peak (dBFS) a master block carries no signal: the master average skips it. */
    constexpr float noSignalPeakDb = -60.0f;

    /** Below this loudness (LUFS) a reading is near-silence: the channel averages skip it and an
        Analyze refuses it. */
    constexpr float nearSilenceLufs = -55.0f;

    /** Below this level (dB) a band is silent: the band verdicts and the spectrum-quality warnings. */
    constexpr float silentBandDb = -68.0f;

    /** At or below this level (dB or LUFS) nothing was measured: the value is the -70 floor. */
    constexpr float nothingMeasuredDb = -69.0f;
} // namespace signalGates
} // namespace nuvra
