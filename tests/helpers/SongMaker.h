#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace nuvra::test
{
/** A small multitrack song, made up in code so that measurements and reports can be tried on
    material that behaves like music: drums with gaps between hits, a bass line, sustained chords
    and a lead, each on its own stereo stem, and their mix. The song is in A minor (Am | F | Dm | E)
    and every stem ends together after `bars` bars; `tailSeconds` of silence follow, as after a
    song that stops. Options add a quiet intro, a lead in anti-phase, an offset on the pad and a
    fade-out. */
namespace song
{
    struct Options
    {
        double sampleRate = 48000.0;
        double bpm = 120.0;
        int bars = 8;
        double tailSeconds = 1.0;
        /** The lead is driven into its ceiling on the first beat of every other bar. */
        bool leadClips = true;
        /** A constant offset added to the pad (a faulty converter or plug-in). */
        float padDcOffset = 0.0f;
        /** The mix is the sum of the stems, each at its fader, times this gain. */
        float mixGain = 0.7f;
        /** Bars at the start (counted in `bars`) where only the pad plays: a quiet intro. */
        int introBars = 0;
        /** The lead's right channel is its left one inverted: a wide lead that cancels in mono. */
        bool leadAntiPhase = false;
        /** Odd harmonics of the lead's square-like voice (more make it brighter). */
        int leadHarmonics = 5;
        /** Bars at the end (counted in `bars`) over which every stem fades out to silence. */
        int fadeBars = 0;
        /** The gain of the first kick after the intro (the drop), the song's loudest moment. */
        float dropKickGain = 1.0f;
    };

    struct Stem
    {
        juce::String name;
        juce::AudioBuffer<float> audio;
        float fader = 1.0f;   ///< its gain in the mix
    };

    struct Song
    {
        Options options;
        std::vector<Stem> stems;
        juce::AudioBuffer<float> mix;
        int musicSamples = 0;   ///< samples before the closing silence

        /** The stem named `name`, or nullptr. */
        const Stem* find (const juce::String& name) const
        {
            for (const auto& s : stems)
                if (s.name == name)
                    return &s;

            return nullptr;
        }
    };

    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

    /** Frequency of a MIDI note. */
    inline double hz (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

    namespace detail
    {
        /** A band-limited saw-like voice of a few harmonics (odd ones only for a square-like voice). */
        inline double voice (double frequency, double t, int harmonics, bool oddOnly)
        {
            double v = 0.0;

            for (int h = 1, n = 0; n < harmonics; ++h)
            {
                if (oddOnly && h % 2 == 0)
                    continue;

                v += std::sin (twoPi * frequency * h * t) / h;
                ++n;
            }

            return v;
        }

        /** Attack-hold-release gate of a note of `length` seconds, at `t` seconds into it. */
        inline double gate (double t, double length, double attack, double release)
        {
            if (t < 0.0 || t >= length + release)
                return 0.0;

            const double rise = std::min (1.0, t / attack);
            return t < length ? rise : rise * (1.0 - (t - length) / release);
        }

        inline void add (juce::AudioBuffer<float>& b, int i, double left, double right)
        {
            b.addSample (0, i, (float) left);
            b.addSample (1, i, (float) right);
        }
    } // namespace detail

    /** Mixes the stems anew (after a test has changed one): each at its fader, times the mix gain. */
    inline void remix (Song& song)
    {
        const int total = song.stems.empty() ? 0 : song.stems.front().audio.getNumSamples();
        song.mix.setSize (2, total);
        song.mix.clear();

        for (const auto& s : song.stems)
            for (int c = 0; c < 2; ++c)
                song.mix.addFrom (c, 0, s.audio, c, 0, total, s.fader * song.options.mixGain);
    }

    /** Renders the song. */
    inline Song make (const Options& options = {})
    {
        using namespace detail;

        const double rate = options.sampleRate;
        const double beat = 60.0 / options.bpm;
        const double bar = 4.0 * beat;
        const int music = (int) std::lround (options.bars * bar * rate);
        const int total = music + (int) std::lround (options.tailSeconds * rate);
        const double introEnd = options.introBars * bar;
        const double fadeStart = (options.bars - options.fadeBars) * bar;
        const double fadeLength = options.fadeBars * bar;

        // Am | F | Dm | E, roots as bass notes, triads for the pad, a melody of four quarter notes.
        const int roots[4] { 45, 41, 38, 40 };                       // A2, F2, D2, E2
        const int triads[4][3] { { 57, 60, 64 }, { 53, 57, 60 }, { 50, 53, 57 }, { 52, 56, 59 } };
        const int melody[4][4] { { 69, 72, 76, 72 }, { 69, 65, 72, 69 }, { 74, 72, 69, 65 }, { 68, 71, 76, 69 } };

        Song song;
        song.options = options;
        song.musicSamples = music;

        const auto stem = [&] (const char* name, float fader)
        {
            Stem s { name, juce::AudioBuffer<float> (2, total), fader };
            s.audio.clear();
            return s;
        };

        auto kick = stem ("Kick", 1.0f), snare = stem ("Snare", 0.8f), hats = stem ("Hats", 0.7f), bass = stem ("Bass", 0.8f),
             pad = stem ("Pad", 0.9f), lead = stem ("Lead Synth", 0.3f);

        std::mt19937 random (17);
        std::uniform_real_distribution<double> white (-1.0, 1.0);
        double previousNoise = 0.0;

        for (int i = 0; i < music; ++i)
        {
            const double t = i / rate;
            const int barIndex = (int) (t / bar);
            const int chord = barIndex % 4;
            const double inBar = t - barIndex * bar;
            const int beatIndex = (int) (inBar / beat);
            const double inBeat = inBar - beatIndex * beat;
            const bool band = t >= introEnd;

            // The fade is a gain on every stem, so that the mix fades as their sum.
            const double fade = t >= fadeStart && fadeLength > 0.0 ? std::max (0.0, 1.0 - (t - fadeStart) / fadeLength) : 1.0;
            const auto addFaded = [fade] (juce::AudioBuffer<float>& b, int index, double left, double right)
            {
                add (b, index, fade * left, fade * right);
            };

            // Kick on every beat: a falling sine with a short decay.
            if (band && inBeat < 0.4)
            {
                const double phase = twoPi * (50.0 * inBeat + (100.0 / 30.0) * (1.0 - std::exp (-30.0 * inBeat)));
                const bool drop = barIndex == options.introBars && beatIndex == 0;
                const double v = (drop ? options.dropKickGain : 1.0) * 0.6 * std::exp (-7.0 * inBeat) * std::sin (phase);
                addFaded (kick.audio, i, v, v);
            }

            // Snare on beats 2 and 4: a tone and a burst of noise.
            const double noise = white (random);

            if (band && (beatIndex == 1 || beatIndex == 3) && inBeat < 0.25)
            {
                const double v = std::exp (-22.0 * inBeat) * (0.18 * noise + 0.15 * std::sin (twoPi * 190.0 * inBeat));
                addFaded (snare.audio, i, v, v * 0.95);
            }

            // Hats on the off-beats: differentiated noise, very short.
            const double halfBeat = std::fmod (inBeat, beat * 0.5);

            if (band && halfBeat < 0.06 && inBeat >= beat * 0.5)
            {
                const double v = 0.12 * std::exp (-70.0 * halfBeat) * (noise - previousNoise);
                addFaded (hats.audio, i, v * 0.8, v);
            }

            previousNoise = noise;

            // Bass in eighth notes on the chord's root, with a gap before each note.
            if (band)
            {
                const double eighth = beat * 0.5;
                const double inEighth = std::fmod (inBar, eighth);
                const double v = 0.22 * gate (inEighth, eighth * 0.7, 0.004, 0.03) * voice (hz (roots[chord]), t, 6, false);
                addFaded (bass.audio, i, v, v);
            }

            // Pad: the bar's triad held for the whole bar, slightly wider on the right.
            {
                double v = 0.0;

                for (int n : triads[chord])
                    v += voice (hz (n), t, 4, false);

                const double env = 0.045 * gate (inBar, bar - 0.05, 0.08, 0.05);
                addFaded (pad.audio, i, env * v + options.padDcOffset,
                          env * (0.9 * v + 0.1 * voice (hz (triads[chord][1]) * 1.003, t, 3, false)) + options.padDcOffset);
            }

            // Lead: a quarter-note melody, pushed into its ceiling on the downbeat of every other bar.
            if (band)
            {
                const double v = gate (inBeat, beat * 0.8, 0.01, 0.05) * voice (hz (melody[chord][beatIndex]), t, options.leadHarmonics, true);
                const bool hot = options.leadClips && beatIndex == 0 && barIndex % 2 == 1;
                const double out = hot ? juce::jlimit (-1.0, 1.0, 1.3 * v) : 0.6 * v;
                addFaded (lead.audio, i, out, options.leadAntiPhase ? -out : out);
            }
        }

        song.stems.push_back (std::move (kick));
        song.stems.push_back (std::move (snare));
        song.stems.push_back (std::move (hats));
        song.stems.push_back (std::move (bass));
        song.stems.push_back (std::move (pad));
        song.stems.push_back (std::move (lead));

        remix (song);
        return song;
    }

    /** A finished song of 36 s, longer than the capture ring: a quiet intro of the pad alone, an
        accented kick at the drop (the song's highest sample, one hit), a bright lead in anti-phase
        (the mid and high ranges cancel in mono), a pad with a DC offset (about 2.5 % on the mix),
        a fade over the last two bars and 3 s of silence. */
    inline Options finishedSong()
    {
        Options options;
        options.bars = 18;
        options.introBars = 2;
        options.fadeBars = 2;
        options.tailSeconds = 3.0;
        options.leadAntiPhase = true;
        options.leadHarmonics = 9;
        options.padDcOffset = 0.04f;
        options.dropKickGain = 1.8f;
        return options;
    }

    /** The first `samples` samples of `audio` (the song without its closing silence, say). */
    inline juce::AudioBuffer<float> head (const juce::AudioBuffer<float>& audio, int samples)
    {
        juce::AudioBuffer<float> out (audio.getNumChannels(), std::min (samples, audio.getNumSamples()));

        for (int c = 0; c < audio.getNumChannels(); ++c)
            out.copyFrom (c, 0, audio, c, 0, out.getNumSamples());

        return out;
    }
} // namespace song
} // namespace nuvra::test
