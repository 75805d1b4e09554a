#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace nuvra::test
{
/** A song of eight stereo stems at 120 BPM in A minor (Am Am | F F | C | G | Am Am), made up in
    code the way a producer would hand over stems: drums with gaps between hits, a bass guitar on
    the roots, a piano comping, a pad, a lead line and a choir that only enters at 0:32 (before
    that its stem holds nothing but the faint hum and hiss of a quiet recording). Every stem lasts
    the whole song. */
namespace choirSong
{
    struct Options
    {
        double sampleRate = 48000.0;
        int bars = 24;                        ///< two seconds each
        double choirEntrySeconds = 32.0;
    };

    struct Stem
    {
        juce::String name;
        juce::AudioBuffer<float> audio;
    };

    struct Song
    {
        Options options;
        std::vector<Stem> stems;
        juce::AudioBuffer<float> mix;

        const Stem& stem (const juce::String& name) const
        {
            for (const auto& s : stems)
                if (s.name == name)
                    return s;

            jassertfalse;
            return stems.front();
        }
    };

    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
    constexpr double bpm = 120.0;
    constexpr double beatSeconds = 60.0 / bpm;
    constexpr double barSeconds = 4.0 * beatSeconds;

    inline double hz (double midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69.0) / 12.0); }

    /** The chord of a bar (0 Am, 1 F, 2 C, 3 G) in an eight-bar phrase that starts and ends at home. */
    inline int chordOf (double t)
    {
        constexpr int phrase[8] { 0, 0, 1, 1, 2, 3, 0, 0 };
        return phrase[(int) (t / barSeconds) % 8];
    }

    namespace parts
    {
        /** A kick drum: a sine falling from about 160 Hz to 50 Hz with a short click on top. */
        inline double kick (double sinceHit, double click)
        {
            if (sinceHit >= 0.45)
                return 0.0;

            const double phase = twoPi * (50.0 * sinceHit + (110.0 / 35.0) * (1.0 - std::exp (-35.0 * sinceHit)));
            const double body = std::exp (-6.0 * sinceHit) * std::sin (phase);
            return 0.7 * body + (sinceHit < 0.002 ? 0.25 * click * (1.0 - sinceHit / 0.002) : 0.0);
        }

        /** A plucked bass guitar note: harmonics falling off with their number, the upper ones
            dying faster, and a slow decay over the note. */
        inline double bassNote (double f, double sinceOnset, double length)
        {
            if (sinceOnset < 0.0 || sinceOnset >= length + 0.04)
                return 0.0;

            static const auto level = []
            {
                std::array<double, 11> l {};

                for (int h = 1; h <= 10; ++h)
                    l[(size_t) h] = 1.0 / std::pow ((double) h, 1.3);

                return l;
            }();

            const double attack = std::min (1.0, sinceOnset / 0.004);
            const double release = sinceOnset < length ? 1.0 : 1.0 - (sinceOnset - length) / 0.04;
            const double decayPerHarmonic = std::exp (-1.2 * sinceOnset);
            double decay = std::exp (-1.5 * sinceOnset), v = 0.0;

            for (int h = 1; h <= 10 && f * h <= 5000.0; ++h)
            {
                decay *= decayPerHarmonic;
                v += decay * std::sin (twoPi * f * h * sinceOnset) * level[(size_t) h];
            }

            return attack * release * v;
        }

        /** A piano string: slightly stretched partials, each decaying at its own rate. */
        inline double pianoNote (double f, double sinceOnset)
        {
            if (sinceOnset < 0.0 || sinceOnset > 1.6)
                return 0.0;

            static const auto partials = []
            {
                std::array<std::pair<double, double>, 8> p {};   // stretch and level of partial h

                for (int h = 1; h <= 7; ++h)
                    p[(size_t) h] = { h * std::sqrt (1.0 + 0.0004 * h * h), 1.0 / std::pow ((double) h, 1.5) };

                return p;
            }();

            const double decayPerPartial = std::exp (-0.8 * sinceOnset);
            double decay = std::exp (-2.0 * sinceOnset), v = 0.0;

            for (int h = 1; h <= 7; ++h)
            {
                decay *= decayPerPartial;
                v += decay * std::sin (twoPi * f * partials[(size_t) h].first * sinceOnset) * partials[(size_t) h].second;
            }

            return std::min (1.0, sinceOnset / 0.003) * v;
        }

        /** The strength of harmonic frequency `f` through the formants of a sung "ah". */
        inline double ahFormants (double f)
        {
            const auto peak = [f] (double centre, double width, double gain)
            {
                const double x = (f - centre) / width;
                return gain / (1.0 + x * x);
            };
            return 0.05 + peak (700.0, 130.0, 1.0) + peak (1150.0, 150.0, 0.6) + peak (2600.0, 250.0, 0.25);
        }
    } // namespace parts

    /** Renders the song. */
    inline Song make (const Options& options = {})
    {
        const double rate = options.sampleRate;
        const int total = (int) std::lround (options.bars * barSeconds * rate);

        // Bass roots A1, F1, C2, G1; triads around middle C; a lead melody of eighth notes.
        const double roots[4] { 33, 29, 36, 31 };
        const double triads[4][3] { { 57, 60, 64 }, { 53, 57, 60 }, { 60, 64, 67 }, { 55, 59, 62 } };
        const double melody[4][8] { { 69, 72, 76, 74, 72, 71, 69, 64 }, { 65, 69, 72, 69, 65, 64, 65, 69 },
                                    { 67, 72, 76, 72, 67, 64, 67, 72 }, { 71, 74, 67, 71, 74, 72, 71, 67 } };

        Song song;
        song.options = options;

        const auto stem = [&] (const char* name)
        {
            Stem s { name, juce::AudioBuffer<float> (2, total) };
            s.audio.clear();
            return s;
        };

        auto kick = stem ("Kick"), snare = stem ("Snare"), hats = stem ("Hats"), bass = stem ("Bass"), piano = stem ("Piano"),
             pad = stem ("Pad"), lead = stem ("Lead"), choir = stem ("Choir");

        std::mt19937 random (23);
        std::uniform_real_distribution<double> white (-1.0, 1.0);
        double snareState = 0.0, previousLeft = 0.0, previousRight = 0.0;

        // The choir's voices: three per chord tone, slightly detuned, each with its own vibrato.
        double choirPhase[3][3][10] {};

        for (int i = 0; i < total; ++i)
        {
            const double t = i / rate;
            const int chord = chordOf (t);
            const double inBar = std::fmod (t, barSeconds);
            const double inBeat = std::fmod (t, beatSeconds);
            const int beat = (int) (inBar / beatSeconds);
            const double noise = white (random);

            const auto put = [i] (juce::AudioBuffer<float>& b, double left, double right)
            {
                b.setSample (0, i, (float) left);
                b.setSample (1, i, (float) right);
            };

            const double k = parts::kick (inBeat, noise);
            put (kick.audio, k, k);

            // Snare on 2 and 4: a tone and a burst of brightened noise.
            snareState += 0.35 * (noise - snareState);

            if ((beat == 1 || beat == 3) && inBeat < 0.25)
            {
                const double v = std::exp (-20.0 * inBeat) * (0.22 * (noise - snareState) + 0.16 * std::sin (twoPi * 185.0 * inBeat));
                put (snare.audio, v, 0.95 * v);
            }

            // Closed hats on the off-beats, recorded with a spaced pair: each side its own noise.
            const double sinceOff = inBeat - 0.5 * beatSeconds;
            const double hatLeft = white (random), hatRight = white (random);

            if (sinceOff >= 0.0 && sinceOff < 0.05)
            {
                const double env = 0.1 * std::exp (-80.0 * sinceOff);
                put (hats.audio, env * (hatLeft - previousLeft), env * (hatRight - previousRight));
            }

            previousLeft = hatLeft;
            previousRight = hatRight;

            // Bass in eighth notes on the root, an octave jump on the last one of the bar.
            {
                const double eighth = 0.5 * beatSeconds;
                const int step = (int) (inBar / eighth);
                const double note = roots[chord] + (step == 7 ? 12.0 : 0.0);
                const double v = 0.32 * parts::bassNote (hz (note), std::fmod (inBar, eighth), 0.8 * eighth);
                put (bass.audio, v, v);
            }

            // Piano: the triad on beat 1 and on the "and" of 2.
            {
                const double sinceChord = inBar < 1.5 * beatSeconds ? inBar : inBar - 1.5 * beatSeconds;
                double v = 0.0;

                for (double n : triads[chord])
                    v += parts::pianoNote (hz (n), sinceChord);

                put (piano.audio, 0.12 * v, 0.1 * v);
            }

            // Pad: the triad held over the bar, a slow swell, the right side a touch detuned.
            {
                const double env = std::min (1.0, inBar / 0.3) * std::min (1.0, (barSeconds - inBar) / 0.05);
                double left = 0.0, right = 0.0;

                for (double n : triads[chord])
                {
                    const double f = hz (n);

                    for (int h = 1; h <= 4; ++h)
                    {
                        left += std::sin (twoPi * f * h * t) / h;
                        right += std::sin (twoPi * f * 1.002 * h * t) / h;
                    }
                }

                put (pad.audio, 0.035 * env * left, 0.035 * env * right);
            }

            // Lead: eighth notes of a square-like voice.
            {
                const double eighth = 0.5 * beatSeconds;
                const int step = (int) (inBar / eighth);
                const double sinceNote = std::fmod (inBar, eighth);
                const double gate = std::min (1.0, sinceNote / 0.008) * (sinceNote < 0.8 * eighth ? 1.0 : std::max (0.0, 1.0 - (sinceNote - 0.8 * eighth) / 0.03));
                double v = 0.0;

                for (int h = 1; h <= 9; h += 2)
                    v += std::sin (twoPi * hz (melody[chord][step]) * h * sinceNote) / h;

                put (lead.audio, 0.16 * gate * v, 0.16 * gate * v);
            }

            // Choir from its entry, a slow swell on every chord; before it, hum and hiss.
            if (t >= options.choirEntrySeconds)
            {
                const double sinceEntry = t - options.choirEntrySeconds;
                const double env = std::min (1.0, sinceEntry / 1.5) * (0.85 + 0.15 * std::min (1.0, inBar / 0.4));
                double left = 0.0, right = 0.0;

                for (int n = 0; n < 3; ++n)
                {
                    const double note = hz (triads[chord][n]);

                    for (int voice = 0; voice < 3; ++voice)
                    {
                        const double detune = 1.0 + 0.003 * (voice - 1);
                        const double vibrato = 1.0 + 0.004 * std::sin (twoPi * (5.1 + 0.4 * voice) * t + voice);
                        const double f = note * detune * vibrato;

                        for (int h = 1; h <= 10; ++h)
                        {
                            auto& phase = choirPhase[n][voice][h - 1];
                            phase = std::fmod (phase + twoPi * f * h / rate, twoPi);
                            const double v = parts::ahFormants (f * h) * std::sin (phase) / h;
                            (voice == 2 ? right : left) += v;

                            if (voice == 1)
                                right += v;
                        }
                    }
                }

                put (choir.audio, 0.05 * env * left + 0.00004 * noise, 0.05 * env * right + 0.00004 * noise);
            }
            else
            {
                const double hum = 0.00006 * std::sin (twoPi * 50.0 * t) + 0.00002 * std::sin (twoPi * 150.0 * t);
                put (choir.audio, hum + 0.00004 * noise, hum + 0.00004 * noise);
            }
        }

        for (auto* s : { &kick, &snare, &hats, &bass, &piano, &pad, &lead, &choir })
            song.stems.push_back (std::move (*s));

        song.mix.setSize (2, total);
        song.mix.clear();

        for (const auto& s : song.stems)
            for (int c = 0; c < 2; ++c)
                song.mix.addFrom (c, 0, s.audio, c, 0, total, 0.6f);

        return song;
    }

    /** The song at 48 kHz, made once per test process (it takes a moment to render). */
    inline const Song& shared()
    {
        static const Song song = make();
        return song;
    }
} // namespace choirSong
} // namespace nuvra::test
