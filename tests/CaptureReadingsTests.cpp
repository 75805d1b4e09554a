// What a live capture says about the channels it heard: a song of these tests' own (drums with
// gaps between hits, a bass line, a sustained pad, a kick that sits quietly in the mix, a lead with
// one clipping intro stab that enters for good halfway through) plays with every stem through its
// own Reader; the user listens, stops, lets the transport stand for seconds while the Readers go on
// processing silence, then presses Analyze and Play. The real editor and chat panel are ticked by
// hand, the requests go over real HTTP to a loopback relay, and the readings in the report and
// request texts are compared with the same stems' audio over the span the capture heard.
#include "chat/CaptureFlow.h"
#include "chat/Conversations.h"
#include "report/AntiPatternFlags.h"
#include "report/SharedSections.h"

#include "helpers/ChatPanelTestKit.h"
#include "helpers/SongInEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <iostream>
#include <map>
#include <stdexcept>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
constexpr double songRate = 48000.0;
constexpr const char* leadName = "Lead Synth";
const juce::StringArray stemNames { "Kick", "Snare", "Hats", "Bass", "Pad", leadName };

juce::AudioBuffer<float>& stemAudio (song::Song& s, const juce::String& name)
{
    for (auto& stem : s.stems)
        if (stem.name == name)
            return stem.audio;

    throw std::runtime_error ("no such stem");
}

/** Sixteen bars at 120 bpm (32 s). The kick sits 16 dB down in the mix, or, with `filteredKick`,
    peaks at -6 dBFS behind a steep high-pass at 150 Hz that takes its sub away. The lead plays one
    note driven into its ceiling on the first beat, rests, and enters for good at bar 8 (16 s). */
song::Song makeSong (bool filteredKick)
{
    song::Options options;
    options.sampleRate = songRate;
    options.bars = 16;
    auto s = song::make (options);

    auto& kick = stemAudio (s, "Kick");

    if (filteredKick)
    {
        for (int pass = 0; pass < 2; ++pass)
            for (int c = 0; c < kick.getNumChannels(); ++c)
            {
                juce::IIRFilter highPass;
                highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (songRate, 150.0));
                highPass.processSamples (kick.getWritePointer (c), kick.getNumSamples());
            }

        // Brought back up to a healthy peak, as a producer would after filtering.
        kick.applyGain (0.5f / kick.getMagnitude (0, kick.getNumSamples()));
    }
    else
    {
        // Quiet in the mix, with a beater click a quarter of a millisecond long on every hit.
        kick.applyGain (0.15f);
        const int beat = (int) (songRate * 60.0 / options.bpm);

        for (int hit = 0; hit + 12 < kick.getNumSamples() && hit < (int) (options.bars * 4 * beat); hit += beat)
            for (int c = 0; c < kick.getNumChannels(); ++c)
                for (int i = 0; i < 12; ++i)
                    kick.addSample (c, hit + i, 0.45f * std::exp (-i / 3.0f));
    }

    auto& lead = stemAudio (s, leadName);
    const int stabEnd = (int) (0.45 * songRate);
    const int entry = (int) (16.0 * songRate);

    for (int c = 0; c < lead.getNumChannels(); ++c)
    {
        auto* x = lead.getWritePointer (c);

        for (int i = 0; i < stabEnd; ++i)
            x[i] = juce::jlimit (-1.0f, 1.0f, x[i] * 1.3f / 0.6f);

        std::fill (x + stabEnd, x + entry, 0.0f);
    }

    song::remix (s);
    return s;
}

//==================================================================================================
// The reference: the stems' own audio over the captured span

/** Power of each band over [start, end) of `audio`: Hann frames of 2048 samples of the channels'
    mean with a hop of 1024, a plain radix-2 transform of the test's own, each band summing its bins
    as the product's bands are defined (the bins of the edge frequencies, both edges included, Air
    up to bin 1023). */
std::array<double, numBands> fftBandPowers (const juce::AudioBuffer<float>& audio, int start, int end)
{
    constexpr int n = 2048;
    std::array<double, numBands> power {};
    std::vector<std::complex<double>> x ((size_t) n);

    std::array<int, numBands + 1> edges {};

    for (size_t b = 0; b < (size_t) numBands; ++b)
        edges[b] = std::clamp ((int) (BandTable::lowerEdgesHz[b] / (songRate / n)), 0, n / 2 - 1);

    edges[(size_t) numBands] = n / 2 - 1;

    for (int frame = start; frame + n <= end; frame += n / 2)
    {
        for (int i = 0; i < n; ++i)
        {
            double v = 0.0;

            for (int c = 0; c < audio.getNumChannels(); ++c)
                v += audio.getSample (c, frame + i);

            const double window = 0.5 * (1.0 - std::cos (juce::MathConstants<double>::twoPi * i / (n - 1)));
            x[(size_t) i] = v / audio.getNumChannels() * window;
        }

        // Bit-reversed order, then butterflies.
        for (int i = 1, j = 0; i < n; ++i)
        {
            int bit = n >> 1;

            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;

            j ^= bit;

            if (i < j)
                std::swap (x[(size_t) i], x[(size_t) j]);
        }

        for (int length = 2; length <= n; length <<= 1)
        {
            const auto step = std::polar (1.0, -juce::MathConstants<double>::twoPi / length);

            for (int i = 0; i < n; i += length)
            {
                std::complex<double> w (1.0);

                for (int k = 0; k < length / 2; ++k, w *= step)
                {
                    const auto a = x[(size_t) (i + k)];
                    const auto b = x[(size_t) (i + k + length / 2)] * w;
                    x[(size_t) (i + k)] = a + b;
                    x[(size_t) (i + k + length / 2)] = a - b;
                }
            }
        }

        for (size_t b = 0; b < (size_t) numBands; ++b)
            for (int k = edges[b]; k <= edges[b + 1]; ++k)
                power[b] += std::norm (x[(size_t) k]);
    }

    return power;
}

std::array<double, numBands> sharesOf (const std::array<double, numBands>& powers)
{
    double total = 0.0;

    for (auto p : powers)
        total += p;

    auto shares = powers;

    for (auto& s : shares)
        s = total > 0.0 ? s / total : 0.0;

    return shares;
}

/** RMS of [start, end) of `audio` over all its channels, in dBFS. */
double rmsDbOf (const juce::AudioBuffer<float>& audio, int start, int end)
{
    double sum = 0.0;

    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = start; i < end; ++i)
            sum += juce::square ((double) audio.getSample (c, i));

    return 10.0 * std::log10 (sum / ((double) (end - start) * audio.getNumChannels()) + 1e-20);
}

/** The highest sample of [start, end) of every stem, in dBFS. */
double highestPeakDbOf (const song::Song& s, int start, int end)
{
    float peak = 0.0f;

    for (const auto& stem : s.stems)
        for (int c = 0; c < stem.audio.getNumChannels(); ++c)
            peak = std::max (peak, stem.audio.getMagnitude (c, start, end - start));

    return juce::Decibels::gainToDecibels ((double) peak, -100.0);
}

//==================================================================================================
// Reading the texts

/** A channel's band shares (percent), band levels and RMS as a report prints them. */
struct PrintedReadings
{
    bool found = false;
    std::array<float, numBands> sharePercent {};
    std::array<float, numBands> levelDb {};
    float rmsDb = 0.0f;

    float shareSum() const
    {
        float sum = 0.0f;

        for (auto s : sharePercent)
            sum += s;

        return sum;
    }

    /** The share of each band that the printed band levels give. */
    std::array<double, numBands> sharesFromLevels() const
    {
        std::array<double, numBands> powers {};

        for (size_t b = 0; b < powers.size(); ++b)
            powers[b] = std::pow (10.0, levelDb[b] / 10.0);

        return sharesOf (powers);
    }
};

/** The detail block of `name` in a Full Mix report: "  Freq:    Sub 43% (-34.8 dBFS) | Mud ..."
    and "  Level:   ... | RMS -25.0 dBFS | ...". */
PrintedReadings fullMixReadings (const juce::String& report, const juce::String& name)
{
    PrintedReadings printed;
    const auto lines = juce::StringArray::fromLines (report);

    for (int i = 0; i + 2 < lines.size(); ++i)
    {
        if (! lines[i].startsWith (name + ":") || ! lines[i + 1].startsWith ("  Freq:"))
            continue;

        const auto pieces = juce::StringArray::fromTokens (lines[i + 1].fromFirstOccurrenceOf ("Freq:", false, false), "|", {});

        if (pieces.size() != numBands)
            return printed;

        for (int b = 0; b < numBands; ++b)
        {
            const auto piece = pieces[b].trim();
            printed.sharePercent[(size_t) b] = piece.fromFirstOccurrenceOf (" ", false, false).getFloatValue();
            printed.levelDb[(size_t) b] = piece.fromFirstOccurrenceOf ("(", false, false).getFloatValue();
        }

        printed.rmsDb = lines[i + 2].fromFirstOccurrenceOf ("| RMS ", false, false).getFloatValue();
        printed.found = true;
        return printed;
    }

    return printed;
}

/** The band lines of a Stem report: "  Sub (20-80 Hz):          43%  (-34.8 dBFS) | range ...". */
PrintedReadings stemReadings (const juce::String& report)
{
    PrintedReadings printed;
    const char* labels[] { "  Sub (20-80 Hz):", "  Mud (80-300 Hz):", "  Box (300-600 Hz):", "  Mid (600 Hz-2 kHz):",
                           "  Presence (2-5 kHz):", "  Harsh (5-8 kHz):", "  Air (above 8 kHz):" };

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        const auto line = report.fromFirstOccurrenceOf (labels[b], false, false).upToFirstOccurrenceOf ("\n", false, false);

        if (line.isEmpty())
            return printed;

        printed.sharePercent[b] = line.trim().getFloatValue();
        printed.levelDb[b] = line.fromFirstOccurrenceOf ("(", false, false).getFloatValue();
    }

    printed.found = true;
    return printed;
}

/** The anti-pattern lines of a text that name `name` (or, for the kick rule, any kick). */
juce::StringArray antiPatternLinesAbout (const juce::String& text, const juce::String& name)
{
    juce::StringArray found;

    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.contains ("[ANTI-PATTERN]") && line.contains (name))
            found.add (line);

    return found;
}

const juce::String modelAnswer = "SPECTRAL BALANCE\n"
                                 "- Pull the limiter input down 1 dB -> LUFS back inside the range\n"
                                 "- Keep the true peak under -1 dBTP on the master.\n";

//==================================================================================================
struct CaptureReadings : SongInEditor
{
    explicit CaptureReadings (bool filteredKick = false) : SongInEditor (makeSong (filteredKick))
    {
        relay.on ("/ai", RelayResponse::answer (modelAnswer, "rec-35"));
    }

    /** One tick of the product (SongInEditor::tick), noting where in the song the capture started
        and ended. */
    void tick()
    {
        const bool wasCapturing = chat->getSession().getAnalyzeRun().isCapturing();
        SongInEditor::tick();

        if (! wasCapturing && chat->getSession().getAnalyzeRun().isCapturing())
            captureStart = host.positionSamples();

        if (wasCapturing && ! chat->getSession().getAnalyzeRun().isCapturing())
            captureEnd = host.positionSamples();
    }

    void run (double seconds)
    {
        for (int i = 0; i < (int) std::lround (seconds * 1000.0 / SongHost::tickMs); ++i)
            tick();
    }

    /** The user plays the song from the top for `listenSeconds` and stops; the transport stands
        for `pauseSeconds` (the Readers go on processing silence); then, in `mode` with `channel`,
        Analyze, a moment, Play, and the capture to its end. Returns the model request it sent. */
    juce::var analyzeAfterAPause (AnalysisMode mode, int channel, double listenSeconds, double pauseSeconds)
    {
        if (listenSeconds > 0.0)
        {
            host.play();
            run (listenSeconds);
            host.stop();
        }

        run (pauseSeconds);
        chat->setAnalysisMode (mode, channel);
        chat->getControls().analyze.onClick();
        run (1.0);
        EXPECT_TRUE (chat->getSession().getAnalyzeRun().isArmed()) << "the capture waits for playback";
        host.play();

        for (int guard = 0; guard < 5000 && (chat->getSession().getAnalyzeRun().isArmed() || chat->getSession().getAnalyzeRun().isCapturing()); ++guard)
            tick();

        EXPECT_GT (captureEnd, captureStart);
        return waitForRequest (++requestsSent);
    }

    /** The model requests the relay received (the panel also fetches the service status). */
    std::vector<RecordedRequest> modelRequests() const
    {
        auto all = relay.requests();
        all.erase (std::remove_if (all.begin(), all.end(), [] (const RecordedRequest& r) { return r.path != "/ai"; }), all.end());
        return all;
    }

    /** Waits for the `count`th model request and for its answer to be handled; its body. */
    juce::var waitForRequest (int count)
    {
        EXPECT_TRUE (pumpUntil ([this, count] { return (int) modelRequests().size() >= count; }));
        EXPECT_TRUE (pumpUntil ([this] { return ! chat->getSession().isBusy(); }));
        const auto all = modelRequests();
        return all.size() >= (size_t) count ? parsed (all[(size_t) count - 1]) : juce::var();
    }

    const juce::AudioBuffer<float>& audioOf (const juce::String& name) const { return song.find (name)->audio; }

    /** The Full Mix report after a pause before Play (the song heard from the top for 16 s, 10 s
        standing), each stem's readings as it prints them. */
    std::map<juce::String, PrintedReadings> fullMixReadingsAfterAPause()
    {
        const auto report = userContent (analyzeAfterAPause (AnalysisMode::fullMix, -1, 16.0, 10.0));
        std::map<juce::String, PrintedReadings> readings;

        for (const auto& name : stemNames)
        {
            readings[name] = fullMixReadings (report, name);
            EXPECT_TRUE (readings[name].found) << name << "\n" << report;
        }

        return readings;
    }

    /** The assistant message that begins with `opening`, empty when none. */
    juce::String shownMessageStarting (const juce::String& opening) const
    {
        for (const auto& text : shownTexts (*chat))
            if (text.startsWith (opening))
                return text;

        return {};
    }

    int requestsSent = 0;
    int captureStart = 0, captureEnd = 0;
};

struct CaptureReadingsFilteredKick : CaptureReadings
{
    CaptureReadingsFilteredKick() : CaptureReadings (true) {}
};

/** Prints one channel's figures beside the reference, for the record of a run. */
void logFigures (const juce::String& what, const juce::String& name, const PrintedReadings& printed,
                 const std::array<double, numBands>& reference, double referenceRmsDb)
{
    juce::String line;
    line << what << " " << name << ": shares";

    for (size_t b = 0; b < (size_t) numBands; ++b)
        line << " " << juce::String (printed.sharePercent[b], 1) << "/" << juce::String (reference[b] * 100.0, 1);

    line << " sum " << juce::String (printed.shareSum(), 1) << " | RMS " << juce::String (printed.rmsDb, 1) << "/"
         << juce::String (referenceRmsDb, 1);
    std::cout << line << std::endl;
}
} // namespace

//==================================================================================================
TEST_F (CaptureReadings, FullMixSharesAreWholeEnergyWeightedAndAgreeWithTheirBandLevelsAfterAPause)
{
    for (const auto& [name, printed] : fullMixReadingsAfterAPause())
    {
        SCOPED_TRACE (name);
        const auto reference = sharesOf (fftBandPowers (audioOf (name), captureStart, captureEnd));
        logFigures ("full mix", name, printed, reference, rmsDbOf (audioOf (name), captureStart, captureEnd));

        // A whole, whatever the smoothed live shares did while the transport stood.
        EXPECT_NEAR (printed.shareSum(), 100.0f, 3.0f);

        const auto fromLevels = printed.sharesFromLevels();

        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            // Two views of one measurement: the share beside its band level.
            EXPECT_NEAR (printed.sharePercent[b], fromLevels[b] * 100.0, 1.5) << BandTable::names[b];
            // What was heard: the energy split of the same audio.
            EXPECT_NEAR (printed.sharePercent[b], reference[b] * 100.0, 5.0) << BandTable::names[b];
        }
    }
}

TEST_F (CaptureReadings, FullMixChannelRmsIsThePowerMeanOfWhatWasHeard)
{
    // Every stem plays through the captured span, gaps between hits and all.
    for (const auto& [name, printed] : fullMixReadingsAfterAPause())
        EXPECT_NEAR (printed.rmsDb, rmsDbOf (audioOf (name), captureStart, captureEnd), 2.0) << name;
}

TEST_F (CaptureReadings, TheGainStagingNoteQuotesTheHighestPeakOfTheCapture)
{
    analyzeAfterAPause (AnalysisMode::fullMix, -1, 16.0, 10.0);

    // The lead entered in the capture and hit its ceiling there.
    const auto peak = highestPeakDbOf (song, captureStart, captureEnd);
    ASSERT_GT (peak, -0.5);

    const auto note = shownMessageStarting ("Gain staging: this capture peaked at ~");
    ASSERT_TRUE (note.isNotEmpty()) << shownTexts (*chat).joinIntoString ("\n----\n");
    std::cout << "gain note: " << note.upToFirstOccurrenceOf (" dBFS", true, false) << std::endl;
    EXPECT_NEAR (note.fromFirstOccurrenceOf ("~", false, false).getDoubleValue(), peak, 0.5) << note;
}

TEST_F (CaptureReadings, AChannelSilentInTheCaptureRaisesNoAntiPatternFlags)
{
    // From the top: the lead's clipping intro stab, then nothing until after the capture.
    const auto report = userContent (analyzeAfterAPause (AnalysisMode::fullMix, -1, 0.0, 5.0));
    ASSERT_TRUE (report.contains (juce::String (leadName) + ":  [SILENT -- NO SIGNAL IN CAPTURE WINDOW")) << report;

    EXPECT_TRUE (antiPatternLinesAbout (report, leadName).isEmpty()) << report;
}

TEST_F (CaptureReadings, AChannelThatPlayedKeepsItsFlags)
{
    // From the middle: the lead plays and clips on the downbeats of odd bars.
    const auto report = userContent (analyzeAfterAPause (AnalysisMode::fullMix, -1, 16.0, 10.0));
    const auto lead = antiPatternLinesAbout (report, leadName);

    ASSERT_EQ (lead.size(), 1) << report;
    EXPECT_TRUE (lead[0].contains ("Brick-walled stem on Lead Synth -- peak 0.0 dBFS (CLIPPING)")) << lead[0];
}

TEST_F (CaptureReadings, AQuietKickWhoseSubIsInRangeGetsNoHpfFlag)
{
    const int kick = host.channelOf ("Kick");
    const auto body = analyzeAfterAPause (AnalysisMode::stem, kick, 16.0, 10.0);
    const auto report = userContent (body);

    const auto subLine = report.fromFirstOccurrenceOf ("  Sub (20-80 Hz):", true, false).upToFirstOccurrenceOf ("\n", false, false);
    ASSERT_TRUE (subLine.contains ("-> IN")) << report;
    std::cout << "stem kick: " << subLine << std::endl;

    // The rule that the report's own verdict contradicted.
    EXPECT_FALSE (report.contains ("Kick HPF too aggressive")) << report;

    const auto printed = stemReadings (report);
    ASSERT_TRUE (printed.found);

    // The levels the rule looks at are there: a sub level under its threshold on a kick that
    // peaks above its other one.
    const auto& store = ToleranceStore::instance();
    EXPECT_LT (printed.levelDb[0], antiPatternThreshold (store, "kick_hpf_too_aggressive_sub_db", -25.0f));
    EXPECT_GT (chat->getSession().getBuilderState().captureSummary[(size_t) kick].highestPeakDb,
               antiPatternThreshold (store, "kick_hpf_too_aggressive_peak", -20.0f));
    // Whole percents cut to integers: seven cuts lose less than 7 points together.
    EXPECT_GT (printed.shareSum(), 93.0f) << report;
    EXPECT_LE (printed.shareSum(), 100.0f) << report;

    const auto reference = sharesOf (fftBandPowers (audioOf ("Kick"), captureStart, captureEnd));
    const auto fromLevels = printed.sharesFromLevels();
    logFigures ("stem", "Kick", printed, reference, 0.0);

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        EXPECT_NEAR (printed.sharePercent[b], fromLevels[b] * 100.0, 1.5) << BandTable::names[b];
        EXPECT_NEAR (printed.sharePercent[b], reference[b] * 100.0, 5.0) << BandTable::names[b];
    }
}

TEST_F (CaptureReadingsFilteredKick, AKickFilteredAboveItsSubStillGetsTheHpfFlag)
{
    const int kick = host.channelOf ("Kick");
    const auto report = userContent (analyzeAfterAPause (AnalysisMode::stem, kick, 16.0, 10.0));

    const auto subLine = report.fromFirstOccurrenceOf ("  Sub (20-80 Hz):", true, false).upToFirstOccurrenceOf ("\n", false, false);
    std::cout << "stem filtered kick: " << subLine << std::endl;
    ASSERT_TRUE (subLine.contains ("below min")) << report;
    EXPECT_TRUE (report.contains ("[ANTI-PATTERN] Kick HPF too aggressive -- the kick reads ")) << report;
}

TEST_F (CaptureReadings, TheAdviceDigestLeavesOutTheCapturePromptsAndTheModeIntroductions)
{
    // Mastering: the view introduces itself, Analyze prompts for a playthrough, the model answers.
    chat->setAnalysisMode (AnalysisMode::mastering, -1);
    chat->getControls().analyze.onClick();
    run (1.0);
    host.play();
    run (7.0);
    host.stop();

    for (int guard = 0; guard < 1000 && chat->getSession().getAnalyzeRun().isCapturing(); ++guard)
        tick();

    waitForRequest (++requestsSent);
    ASSERT_TRUE (shownMessageStarting ("SPECTRAL BALANCE").contains ("Pull the limiter input down 1 dB"))
        << shownTexts (*chat).joinIntoString ("\n----\n");

    // Back from the Full Mix tab, the conversation has had no Analyze since: the follow-up's digest
    // covers all of it.
    chat->setAnalysisMode (AnalysisMode::fullMix, -1);
    chat->setAnalysisMode (AnalysisMode::mastering, -1);
    ASSERT_EQ (chat->getSession().getMode(), AnalysisMode::mastering);
    chat->getControls().input.setText ("Is my master loud enough for streaming?");
    chat->getControls().send.onClick();
    const auto body = waitForRequest (++requestsSent);
    ASSERT_EQ (body["nuvra"]["kind"].toString(), "followup") << juce::JSON::toString (body);

    const auto advice = body["nuvra"]["slots"]["advice"].toString();
    std::cout << "advice slot:\n" << advice << std::endl;
    EXPECT_TRUE (advice.contains ("- Pull the limiter input down 1 dB -> LUFS back inside the range")) << advice;
    EXPECT_FALSE (advice.contains ("Mastering mode: compliance and final delivery.")) << advice;
    EXPECT_FALSE (advice.contains ("Play your track from start to finish, then press Stop.")) << advice;
}

TEST (AdviceDigest, LeavesOutEveryPromptAndIntroductionOfTheChat)
{
    const juce::String advice = "Your low end is fine.\n- Cut 250 Hz on the pad by 2 dB";

    for (const auto mode : { AnalysisMode::stem, AnalysisMode::fullMix, AnalysisMode::mastering, AnalysisMode::stemsOverview })
    {
        for (const auto& flowText : { Conversations::introductionFor (mode, true), CaptureFlow::armingPrompt (mode) })
        {
            if (flowText.isEmpty())
                continue;

            SCOPED_TRACE (flowText);
            const ChatMessages messages { { flowText, false }, { "How is my mix?", true }, { advice, false } };
            EXPECT_EQ (buildAdviceDigest (messages, -1), "- Cut 250 Hz on the pad by 2 dB\n");
        }
    }
}
