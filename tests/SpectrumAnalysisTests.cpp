// The spectrum view's live band state: genre display limits, band grading, masking, buildup and hot
// notes from live Reader channels, and the feed of the processor's averaging accumulators.
#include "helpers/LockHolder.h"
#include "helpers/ProcessorTestKit.h"

#include "editor/spectrum/SpectrumAnalysis.h"
#include "platform/Clock.h"
#include "processor/GenreList.h"
#include "processor/MeasurementAccumulator.h"
#include "processor/NuvraAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace nuvra;

namespace
{
using Limits = std::array<float, 4>;
// The four grade limits a band keeps when its genre changes nothing for it, in rising order; the
// first test starts every band's expectation from these and replaces only the bands a case lists.
const Limits defaults { 0.35f, 0.50f, 0.65f, 0.80f };

/** A profile's four limits of one band. */
Limits limitsOf (const BandDisplayProfile& p, int band)
{
    // Gathers one band's limit1..limit4 in that order so a band's limits compare as one array
    // against a Limits value.
    return { p.limit1[band], p.limit2[band], p.limit3[band], p.limit4[band] };
}

/** One band's limits where a genre differs from the defaults. */
struct BandLimits
{
    int band;
    Limits limits;
};

/** What a Reader channel publishes in these tests. */
struct ChannelSignal
{
    // Shares start at zero, so a channel holds nothing in a band unless the test sets it.
    float shares[numBands] {};
    // Every band starts at -80 dB, below the -50 dB under which a channel is shown not to count
    // for masking, so only the bands a test raises take part.
    float levelsDb[numBands] { -80.0f, -80.0f, -80.0f, -80.0f, -80.0f, -80.0f, -80.0f };
    // The default RMS and loudness sit above both accumulator floors shown later (-65 dB RMS, -55
    // LUFS), so a default channel feeds both the band and the reading accumulators.
    float rmsDb = -20.0f;
    float lufs = -14.0f;
    // Zero here; the masking test sets it to 8 to show that competing transients make masking one
    // grade worse.
    float transientIndex = 0.0f;
};

// Builds a channel active in one band only: for example inBand (3, -20.0f) gives band 3 a level of
// -20 dB and a share of 0.6, and leaves every other band at -80 dB and share 0.
ChannelSignal inBand (int band, float levelDb, float share = 0.6f)
{
    ChannelSignal s;
    s.levelsDb[band] = levelDb;
    s.shares[band] = share;
    return s;
}

// The heartbeat every Reader publishes; the fixture's fake clock starts 100 after it so the
// Readers count as live, and silenceReaders moves it 5000 after, past the live limit.
constexpr uint64_t heartbeat = 9'000'000;

/** A Reader on `slot` of `writer`'s block publishes `s` as its frame number `updateCount`. */
void publishTo (ReaderLink& writer, int slot, const char* name, const ChannelSignal& s, int updateCount)
{
    // Copies the test signal into the measures a Reader publishes; the peak is always set 10 dB
    // above the RMS, and transients pass through unchanged.
    ReaderMeasures m;
    std::copy (std::begin (s.shares), std::end (s.shares), m.bandShares);
    std::copy (std::begin (s.levelsDb), std::end (s.levelsDb), m.bandLevelsDb);
    m.rmsDb = s.rmsDb;
    m.momentaryLufs = s.lufs;
    m.peakDb = s.rmsDb + 10.0f;
    m.transientIndex = s.transientIndex;
    // create and tryClaim run before each publish, so a single call is enough on a block no one
    // has opened yet.
    writer.create();
    writer.tryClaim (slot);
    // The name length comes from strlen, so an empty name publishes length 0; such a channel
    // appears in notes as Ch followed by its slot plus one (slot 4 gives Ch5, slot 5 gives Ch6).
    writer.publish (slot, name, (int) std::strlen (name), m, updateCount, 48000, heartbeat);
}

// Members start in declaration order: the unique block name comes first so the writer and the
// processor open the same block, and no test sees another test's Readers.
struct SpectrumAnalysisTest : ::testing::Test
{

    test::UniqueBlockName block;
    ReaderLink writer { block.name };
    // The clock is faked before the processor and the analysis exist, and its start is 100 past
    // the published heartbeat, so every Reader is live from the first tick.
    platform::ScopedFakeClock clock { (double) heartbeat + 100.0 };
    NuvraAudioProcessor processor { block.name };
    // The analysis under test reads the processor, and through it the Readers of the fixture's
    // block, on each tick.
    SpectrumAnalysis analysis { processor };
    // A frame counter for each of the 32 slots; publish increments it first, so each publish of a
    // slot carries a new number (1, 2, ...) and the next tick sees the channel as fresh.
    int updates[32] {};

    void publish (int slot, const char* name, const ChannelSignal& s) { publishTo (writer, slot, name, s, ++updates[slot]); }

    /** Every Reader's heartbeat ages past the live limit. */
    void silenceReaders() { clock.set ((double) heartbeat + 5000.0); }

    /** Plays `seconds` of a stereo sine through the processor's master. */
    void playMaster (double frequency, float amplitude, double seconds = 1.0)
    {
        // Prepared at 48 kHz with 512-sample blocks on every call, before the stereo sine is fed
        // through in blocks of the same size.
        processor.prepareToPlay (48000.0, 512);
        auto audio = test::makeSine (2, (int) (48000 * seconds), frequency, 48000.0, amplitude);
        test::processInBlocks (processor, audio, 512);
    }

    // Ticks the analysis `ticks` times and keeps only the ticks whose updateNote reports a change,
    // with a cleared note recorded as "<cleared>"; ticks without a change add nothing.
    std::vector<juce::String> notesOfTicks (int ticks)
    {
        std::vector<juce::String> notes;

        for (int i = 0; i < ticks; ++i)
        {
            analysis.tick();

            if (auto change = analysis.updateNote())
                notes.push_back (change->cleared ? juce::String ("<cleared>") : change->text);
        }

        return notes;
    }
};
} // namespace

//==================================================================================================
TEST (BandDisplayProfile, GenresGetTheirOwnLimitsByExactName)
{
    struct Case
    {
        const char* genre;
        std::vector<BandLimits> changed; // every other band keeps the defaults
    };

    // Limit sets shared by several genres: Minimal, Techno and Club repeat Tech House, Afro House
    // repeats Melodic, and R&B repeats Hip-Hop.
    const std::vector<BandLimits> hipHop { { 0, { 0.55f, 0.65f, 0.80f, 0.92f } }, { 1, { 0.42f, 0.56f, 0.72f, 0.87f } } };
    const std::vector<BandLimits> techHouse { { 0, { 0.52f, 0.63f, 0.78f, 0.90f } }, { 1, { 0.40f, 0.53f, 0.68f, 0.83f } } };
    const std::vector<BandLimits> melodic { { 0, { 0.48f, 0.60f, 0.76f, 0.88f } }, { 1, { 0.38f, 0.51f, 0.66f, 0.82f } } };

    const Case cases[] {
        { "Tech House", techHouse },
        { "Afro House", melodic },
        { "EDM", {} },
        { "Drum & Bass", {} },
        { "Dubstep", {} },
        { "Trap", {} },
        { "Hip-Hop", hipHop },
        { "Pop", { { 0, { 0.42f, 0.56f, 0.70f, 0.85f } }, { 4, { 0.40f, 0.53f, 0.67f, 0.82f } } } },
        { "Jazz", { { 0, { 0.25f, 0.37f, 0.50f, 0.65f } }, { 2, { 0.38f, 0.50f, 0.65f, 0.80f } }, { 5, { 0.26f, 0.38f, 0.52f, 0.67f } } } },
        { "Lo-Fi", {} },
        { "Minimal", techHouse },
        { "Techno", techHouse },
        { "Melodic", melodic },
        { "Club", techHouse },
        { "Rock", { { 0, { 0.28f, 0.40f, 0.55f, 0.70f } }, { 1, { 0.42f, 0.55f, 0.70f, 0.85f } },
                    { 2, { 0.40f, 0.53f, 0.68f, 0.83f } }, { 5, { 0.40f, 0.53f, 0.68f, 0.83f } } } },
        { "R&B", hipHop },
        { "Classical", { { 0, { 0.22f, 0.33f, 0.47f, 0.60f } }, { 1, { 0.26f, 0.38f, 0.52f, 0.68f } },
                         { 2, { 0.26f, 0.38f, 0.52f, 0.68f } }, { 5, { 0.24f, 0.36f, 0.50f, 0.65f } } } },
        { "Ambient", { { 0, { 0.52f, 0.65f, 0.80f, 0.92f } }, { 3, { 0.32f, 0.50f, 0.65f, 0.80f } },
                       { 4, { 0.32f, 0.50f, 0.65f, 0.80f } }, { 6, { 0.50f, 0.63f, 0.78f, 0.90f } } } },
        // Not genres of the menu, or not written exactly: defaults everywhere.
        { "Unknown", {} },
        { "", {} },
        { "techno", {} },
        { "TECH HOUSE", {} },
        { "Hip-hop", {} },
        { " Pop", {} },
        { "Rock ", {} },
        { "R&B Soul", {} },
    };

    // Counts the cases whose name is in the genre menu; the 18 exact names above must all be found
    // there, and none of the altered spellings may be.
    int menuGenresCovered = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.genre);
        // The lookup matches names exactly: a change of case, an added space or an added word
        // gives the default limits in every band.
        const auto profile = getGenreBandProfile (c.genre);
        menuGenresCovered += GenreList.contains (c.genre) ? 1 : 0;

        for (int band = 0; band < numBands; ++band)
        {
            auto expected = defaults;

            // A band takes the limits of the case's entry for it, and the defaults otherwise.
            for (const auto& changed : c.changed)
                if (changed.band == band)
                    expected = changed.limits;

            EXPECT_EQ (limitsOf (profile, band), expected) << "band " << band;
        }
    }

    EXPECT_EQ (menuGenresCovered, 18);
}

TEST (BandDisplayProfile, SeverityAtAndAroundEveryLimitOfEveryGenre)
{
    // Every menu genre plus one unknown name, so the default profile is graded as well.
    auto genres = GenreList;
    genres.add ("Unknown");

    for (const auto& genre : genres)
    {
        const auto p = getGenreBandProfile (genre);

        for (int band = 0; band < numBands; ++band)
        {
            SCOPED_TRACE (genre + " band " + juce::String (band));
            // Grading counts the limits a share passes: strictly above limit1, then at or above
            // limit2, limit3 and limit4; with the defaults, a share of 0.35 grades 0, 0.351 grades
            // 1 and 0.50 grades 2.
            const auto l = limitsOf (p, band);
            // Master RMS at the -70 floor: the level rule stays out of it.
            const std::pair<float, int> cases[] {
                { 0.0f, 0 },
                { l[0] - 0.001f, 0 },
                { l[0], 0 }, // at limit1: not above it
                { l[0] + 0.001f, 1 },
                { l[1] - 0.001f, 1 },
                { l[1], 2 },
                { l[2] - 0.001f, 2 },
                { l[2], 3 },
                { l[3] - 0.001f, 3 },
                { l[3], 4 },
                { 1.0f, 4 },
            };

            for (auto [share, grade] : cases)
                EXPECT_EQ (gradeBandSeverity (share, p, band, -70.0f), grade) << "share " << share;
        }
    }
}

TEST (BandDisplayProfile, TheBandLevelMovesTheGradeOneStep)
{
    // EDM keeps the defaults for band 0 (0.35 / 0.50 / 0.65 / 0.80), so a share of 0.70 starts at
    // grade 3.
    const auto p = getGenreBandProfile ("EDM");
    struct Case
    {
        float share, rmsDb;
        int grade;
    };

    // The band level is the RMS plus 10·log10(share); a share of 0.70 adds -1.55 dB, so -8 dB RMS
    // gives -9.5 dB. Above -6 dB the grade goes up one, to at most 4; below -25 dB it goes down
    // one, to no less than 1. At the -70 dB floor, or at a share at or below limit1, the level
    // rule is skipped.
    const Case cases[] {
        { 0.70f, -8.0f, 3 },   // level -9.5 dB: between -25 and -6
        { 0.70f, -3.0f, 4 },   // -4.5 dB: above -6, one up
        { 0.70f, -20.0f, 3 },  // -21.5 dB
        { 0.70f, -4.55f, 3 },  // -6.1 dB: not above -6
        { 0.70f, -4.35f, 4 },  // -5.9 dB
        { 0.70f, -23.35f, 3 }, // -24.9 dB: not below -25
        { 0.70f, -23.55f, 2 }, // -25.1 dB: one down
        { 0.90f, 0.0f, 4 },    // already 4: stays 4
        { 0.36f, -40.0f, 1 },  // 1 never falls to 0
        { 0.55f, -40.0f, 1 },  // 2 falls to 1
        { 0.55f, -70.0f, 2 },  // RMS at the floor: no level rule
        { 0.36f, 5.0f, 2 },    // 1 rises to 2
        { 0.30f, 10.0f, 0 },   // at or below limit1 the level rule is skipped
    };

    for (const auto& c : cases)
        EXPECT_EQ (gradeBandSeverity (c.share, p, 0, c.rmsDb), c.grade) << c.share << " at " << c.rmsDb << " dB RMS";
}

TEST (BandDisplayProfile, PeakHoldJumpsUpAndDecaysBySevenPercent)
{
    // Peak hold jumps to a new value at or above the held one, and otherwise keeps 93% of it: 0.50
    // becomes 0.465, then 0.49 is taken as it is, and after that 0.0 leaves 0.49 × 0.93 = 0.4557.
    float held = 0.50f;
    applyPeakHold (held, 0.49f);
    EXPECT_NEAR (held, 0.465f, 1e-6f);
    applyPeakHold (held, 0.49f);
    EXPECT_FLOAT_EQ (held, 0.49f);
    applyPeakHold (held, 0.49f); // equal counts as "at or above"
    EXPECT_FLOAT_EQ (held, 0.49f);
    applyPeakHold (held, 0.0f);
    EXPECT_NEAR (held, 0.4557f, 1e-6f);
}

//==================================================================================================
TEST_F (SpectrumAnalysisTest, MaskingAndBuildupCodesPerTickFromLiveChannels)
{
    // One case lists the live channels by slot and the expected results after a single tick: the
    // masking grade of each band, band 3's channel list, the buildup grade of each band, and the
    // note text.
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, ChannelSignal>> channels; // slot, signal
        std::array<int, numBands> severity;
        std::vector<int> midList;   // band 3's list
        std::array<int, numBands> buildup;
        const char* note;           // nullptr: no note
    };

    auto withTransients = [] (ChannelSignal s) { s.transientIndex = 8.0f; return s; };

    // Masking grades come from the level gap between two channels in one band: a 3 dB gap grades 4
    // (SEVERE), 4.5 dB grades 3, 7 dB grades 2, and 6.5 dB with transients on both channels grades
    // 3. The kick and bass pair, a 10 dB gap and a channel at -50 dB give no note; three channels
    // stacked in band 5 or band 6 give a buildup grade and a note instead.
    const Case cases[] {
        { "two vocals 3 dB apart in the mids", { { 2, inBand (3, -20.0f) }, { 5, inBand (3, -23.0f) } },
          { 0, 0, 0, 4, 0, 0, 0 }, { 2, 5 }, { 0, 0, 0, 0, 0, 0, 0 },
          "SEVERE masking in MID: Ch3 + Ch6 competing. Separate with EQ cuts, avoid vocal/guitar clash." },
        { "4.5 dB apart: moderate", { { 2, inBand (3, -20.0f) }, { 5, inBand (3, -24.5f) } },
          { 0, 0, 0, 3, 0, 0, 0 }, { 2, 5 }, { 0, 0, 0, 0, 0, 0, 0 },
          "Moderate masking in MID: Ch3 + Ch6 competing. Separate with EQ cuts, avoid vocal/guitar clash." },
        { "7 dB apart: mild", { { 2, inBand (3, -20.0f) }, { 5, inBand (3, -27.0f) } },
          { 0, 0, 0, 2, 0, 0, 0 }, { 2, 5 }, { 0, 0, 0, 0, 0, 0, 0 },
          "Mild masking in MID: Ch3 + Ch6 competing. Separate with EQ cuts, avoid vocal/guitar clash." },
        { "competing transients make 6.5 dB apart one step worse", { { 2, withTransients (inBand (3, -20.0f)) }, { 5, withTransients (inBand (3, -26.5f)) } },
          { 0, 0, 0, 3, 0, 0, 0 }, { 2, 5 }, { 0, 0, 0, 0, 0, 0, 0 },
          "Moderate masking in MID: Ch3 + Ch6 competing. Separate with EQ cuts, avoid vocal/guitar clash." },
        { "kick and bass 6.5 dB apart: natural overlap, no note", { { 0, inBand (0, -20.0f) }, { 1, inBand (0, -26.5f) } },
          { 1, 0, 0, 0, 0, 0, 0 }, {}, { 0, 0, 0, 0, 0, 0, 0 }, nullptr },
        { "10 dB apart in the box: dominance only", { { 0, inBand (2, -20.0f) }, { 1, inBand (2, -30.0f) } },
          { 0, 0, 1, 0, 0, 0, 0 }, {}, { 0, 0, 0, 0, 0, 0, 0 }, nullptr },
        { "one channel under -50 dB does not count", { { 0, inBand (3, -20.0f) }, { 1, inBand (3, -50.0f) } },
          { 0, 0, 0, 0, 0, 0, 0 }, {}, { 0, 0, 0, 0, 0, 0, 0 }, nullptr },
        { "three loud, far-apart channels stack up in the highs", { { 0, inBand (5, -2.0f) }, { 1, inBand (5, -15.0f) }, { 2, inBand (5, -28.0f) } },
          { 0, 0, 0, 0, 0, 0, 0 }, {}, { 0, 0, 0, 0, 0, 4, 0 },
          "CRITICAL buildup in the HARSH band (multiple stems stacking). Harshness buildup: gentle high-shelf cut across multiple channels." },
        { "three channels summing to -4.5 dB: heavy", { { 0, inBand (6, -6.0f) }, { 1, inBand (6, -19.0f) }, { 2, inBand (6, -32.0f) } },
          { 0, 0, 0, 0, 0, 0, 0 }, {}, { 0, 0, 0, 0, 0, 0, 3 },
          "Heavy buildup in the AIR band (multiple stems stacking). Air buildup: roll off high-shelf on non-lead channels." },
        { "a single channel: nothing", { { 7, inBand (3, -3.0f) } },
          { 0, 0, 0, 0, 0, 0, 0 }, {}, { 0, 0, 0, 0, 0, 0, 0 }, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets its own block, writer, processor and analysis, so the Readers of one case
        // are not live in the next.
        test::UniqueBlockName caseBlock;
        ReaderLink caseWriter { caseBlock.name };
        NuvraAudioProcessor caseProcessor { caseBlock.name };
        SpectrumAnalysis caseAnalysis { caseProcessor };

        for (const auto& [slot, signal] : c.channels)
            publishTo (caseWriter, slot, "", signal, 3);

        caseAnalysis.tick();

        for (int k = 0; k < numBands; ++k)
        {
            EXPECT_EQ (caseAnalysis.maskSeverity[k], c.severity[(size_t) k]) << "band " << k;
            // A band counts as masked only from grade 2; a grade of 1, as for the kick and bass
            // pair, never marks the band.
            EXPECT_EQ (caseAnalysis.bandMasked[k], c.severity[(size_t) k] >= 2) << "band " << k;
            EXPECT_EQ (caseAnalysis.buildupCode[k], c.buildup[(size_t) k]) << "band " << k;
        }

        EXPECT_EQ (caseAnalysis.maskChannels[3], c.midList);
        const auto change = caseAnalysis.updateNote();

        if (c.note == nullptr)
        {
            EXPECT_FALSE (change.has_value());
            continue;
        }

        ASSERT_TRUE (change.has_value());
        EXPECT_FALSE (change->cleared);
        EXPECT_EQ (change->text, c.note);
        // pairNote is set only for masking notes of grade 2 or more; buildup notes leave it false.
        EXPECT_EQ (change->pairNote, c.severity[3] >= 2);
    }
}

TEST_F (SpectrumAnalysisTest, MaskingNoteNamesAtMostFourChannelsInChannelOrder)
{
    // Five channels in band 4, each 1 dB quieter than the one before. The note names four of them
    // in slot order (0, 1, 3, 4), so the loudest one, Pad on slot 9, is left out, while the band's
    // channel list keeps all five.
    publish (9, "Pad", inBand (4, -20.0f));
    publish (1, "Lead", inBand (4, -21.0f));
    publish (4, "", inBand (4, -22.0f));
    publish (3, "Vox", inBand (4, -23.0f));
    publish (0, "Gtr", inBand (4, -24.0f));

    const auto notes = notesOfTicks (1);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0], "SEVERE masking in PRES: Gtr + Lead + Vox + Ch5 competing. Cut upper-mids on non-lead elements.");
    EXPECT_EQ (analysis.maskChannels[4], (std::vector<int> { 0, 1, 3, 4, 9 }));
}

TEST_F (SpectrumAnalysisTest, EqualMaskingGoesToTheBandWhoseChannelsHoldMore)
{
    // Severe masking in Mud between 0 and 1, and in Presence between 2 and 3.
    auto two = [] (int a, float shareA, int b, float shareB)
    {
        // Puts a channel at -20 dB in band a with share shareA, and at -22 dB in band b with share
        // shareB.
        auto s = inBand (a, -20.0f, shareA);
        s.levelsDb[b] = -22.0f;
        s.shares[b] = shareB;
        return s;
    };

    // The Mud pair holds a share of 0.3 each and the Presence pair 0.4 each; with equal grades,
    // the band whose channels hold more wins the note.
    publish (0, "Bass", two (1, 0.3f, 6, 0.0f));
    publish (1, "Keys", two (1, 0.3f, 6, 0.0f));
    publish (2, "Vox", two (4, 0.4f, 6, 0.0f));
    publish (3, "Gtr", two (4, 0.4f, 6, 0.0f));
    auto notes = notesOfTicks (1);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_TRUE (notes[0].startsWith ("SEVERE masking in PRES: Vox + Gtr competing.")) << notes[0];

    // Equal energy in both bands: the lower band.
    test::UniqueBlockName otherBlock;
    ReaderLink otherWriter { otherBlock.name };
    NuvraAudioProcessor otherProcessor { otherBlock.name };
    SpectrumAnalysis other { otherProcessor };
    // Both pairs now hold 0.4, so the tie goes to the lower band: findNoteCandidate returns band 1
    // and the masking kind.
    const std::pair<int, ChannelSignal> equal[] { { 0, two (1, 0.4f, 6, 0.0f) }, { 1, two (1, 0.4f, 6, 0.0f) },
                                                  { 2, two (4, 0.4f, 6, 0.0f) }, { 3, two (4, 0.4f, 6, 0.0f) } };

    for (const auto& [slot, s] : equal)
        publishTo (otherWriter, slot, "X", s, 1);

    other.tick();
    EXPECT_EQ (other.findNoteCandidate(), (std::pair<int, int> { 1, SpectrumAnalysis::maskingNote }));
}

TEST_F (SpectrumAnalysisTest, NoteStateChangesOnlyWithBandOrKind)
{
    std::vector<juce::String> notes;

    publish (2, "Vox", inBand (3, -20.0f));
    publish (5, "Gtr", inBand (3, -23.0f));
    auto step = notesOfTicks (1);
    notes.insert (notes.end(), step.begin(), step.end());
    EXPECT_EQ (analysis.lastNoteBand, 3);
    EXPECT_EQ (analysis.lastNoteKind, SpectrumAnalysis::maskingNote);
    EXPECT_TRUE (analysis.lastNotePair);

    // Same band and kind with other channels and names: nothing new.
    publish (2, "Lead Vox", inBand (3, -20.0f));
    publish (5, "Gtr", inBand (3, -21.0f));
    step = notesOfTicks (2);
    notes.insert (notes.end(), step.begin(), step.end());

    // The masking moves from the mids to the box.
    publish (2, "Lead Vox", inBand (2, -20.0f));
    publish (5, "Gtr", inBand (2, -23.0f));
    step = notesOfTicks (1);
    notes.insert (notes.end(), step.begin(), step.end());

    // Masking gone, nothing else: cleared once.
    publish (2, "Lead Vox", inBand (2, -20.0f));
    // Slot 5 moves to band 6, so no band has two channels and no masking is left; three ticks give
    // exactly one cleared change.
    publish (5, "Gtr", inBand (6, -23.0f));
    step = notesOfTicks (3);
    notes.insert (notes.end(), step.begin(), step.end());

    EXPECT_EQ (notes, (std::vector<juce::String> {
                          "SEVERE masking in MID: Vox + Gtr competing. Separate with EQ cuts, avoid vocal/guitar clash.",
                          "SEVERE masking in BOX: Lead Vox + Gtr competing. Notch 300-500Hz on competing elements.",
                          "<cleared>" }));
    // Clearing resets the last note to no band, no kind and no pair.
    EXPECT_EQ (analysis.lastNoteBand, -1);
    EXPECT_EQ (analysis.lastNoteKind, SpectrumAnalysis::noNote);
    EXPECT_FALSE (analysis.lastNotePair);
}

TEST_F (SpectrumAnalysisTest, NoNoteClearedBeforeAFirstNote)
{
    // With no channels and no note shown yet, five ticks must report nothing, not even a cleared
    // change.
    EXPECT_TRUE (notesOfTicks (5).empty());
}

TEST_F (SpectrumAnalysisTest, MaskedChannelsGoneBeforeTheNameLookupGiveTheBandForm)
{
    publish (2, "Vox", inBand (3, -20.0f));
    publish (5, "Gtr", inBand (3, -23.0f));
    analysis.tick();
    // The Readers go stale between the tick and updateNote; the channel names are looked up only
    // when the note is built, so the note falls back to the band-only wording with no names.
    silenceReaders();
    const auto change = analysis.updateNote();
    ASSERT_TRUE (change.has_value());
    EXPECT_EQ (change->text, "SEVERE masking detected in the MID band. Separate with EQ cuts, avoid vocal/guitar clash.");
}

TEST_F (SpectrumAnalysisTest, AHotMasterBandGivesAHotNoteAndSilenceDropsIt)
{
    // Classical's Sub limits are 0.22 / 0.33 / 0.47 / 0.60, so a Sub hold above 0.7 grades 4.
    processor.setSelectedGenre ("Classical"); // Sub limits 0.22 / 0.33 / 0.47 / 0.60
    playMaster (50.0, 0.5f); // most of the energy in Sub, RMS about -9 dB
    analysis.tick();
    EXPECT_GT (analysis.masterBandHold[0], 0.7f);
    EXPECT_EQ (analysis.bandSeverity[0], 4);

    auto change = analysis.updateNote();
    ASSERT_TRUE (change.has_value());
    EXPECT_EQ (change->text, "CRITICAL hot in the SUB band -- above the genre range in the overall spectrum. "
                             "Pull the sub back toward the genre target.");
    // Hot-band notes come from the master spectrum and never set pairNote.
    EXPECT_FALSE (change->pairNote);

    // Silence: the holds drop at once, every band grades 0, the note clears.
    auto quiet = test::makeSine (2, 48000, 50.0, 48000.0, 0.0f);
    test::processInBlocks (processor, quiet, 512);
    analysis.tick();
    // On silence the hold is 0 after one tick; it does not decay by the 7% step applyPeakHold
    // uses.
    EXPECT_EQ (analysis.masterBandHold[0], 0.0f);
    EXPECT_EQ (analysis.bandSeverity[0], 0);
    change = analysis.updateNote();
    ASSERT_TRUE (change.has_value());
    EXPECT_TRUE (change->cleared);
}

//==================================================================================================
TEST_F (SpectrumAnalysisTest, AfterNTicksTheAveragesAreWhatTheLiveChannelsGave)
{
    constexpr int ticks = 40;
    double loudnessSum = 0.0, rmsSum = 0.0, widthSum = 0.0, levelSums[numBands] {}, shareSums[numBands] {};

    for (int t = 0; t < ticks; ++t)
    {
        // A bass and a vocal whose mix moves from tick to tick, as a playing song does.
        ChannelSignal s;
        // The wobble steps through 0, 0.02, ..., 0.08, moving share from band 0 to band 3 while
        // the shares still add up to 1.
        const float wobble = (float) (t % 5) * 0.02f;
        const float shares[numBands] { 0.40f - wobble, 0.30f, 0.10f, 0.10f + wobble, 0.05f, 0.03f, 0.02f };

        for (int k = 0; k < numBands; ++k)
        {
            s.shares[k] = shares[k];
            // Each band's level follows its share: for example a share of 0.40 gives -20 +
            // 10·log10(0.40) = -23.98 dB.
            s.levelsDb[k] = -20.0f + 10.0f * std::log10 (shares[k]);
            shareSums[k] += shares[k];
            // The expected band level is the power mean converted back to dB, while shares, RMS
            // and loudness are expected as plain means of their values.
            levelSums[k] += MeasurementAccumulator::levelToPower (s.levelsDb[k]); // band levels average as power
        }

        s.rmsDb = -18.0f - (float) (t % 3);
        s.lufs = -12.0f - (float) (t % 4);
        loudnessSum += s.lufs;
        rmsSum += s.rmsDb;
        publish (6, "Bass", s);
        widthSum += 0.0; // the Reader publishes width 0 here
        // One publish and one tick per step, each publish with a new frame number, so both frame
        // counts must end at exactly 40.
        analysis.tick();
    }

    EXPECT_EQ (processor.getChannelBandFrameCount (6), ticks);
    EXPECT_EQ (processor.getChannelFrameCount (6), ticks);

    float bandAverages[numBands];
    processor.getChannelBandAverages (6, bandAverages);

    for (int k = 0; k < numBands; ++k)
        EXPECT_NEAR (bandAverages[k], shareSums[k] / ticks, 1e-5) << "band share " << k;

    ChannelReading averaged;
    processor.getAveragedChannelReading (6, averaged);
    EXPECT_NEAR (averaged.loudnessLufs, loudnessSum / ticks, 1e-4);
    EXPECT_NEAR (averaged.rmsDb, rmsSum / ticks, 1e-4);
    EXPECT_NEAR (averaged.width, widthSum / ticks, 1e-6);

    for (int k = 0; k < numBands; ++k)
        EXPECT_NEAR (averaged.bandDb[k], MeasurementAccumulator::powerToLevel (levelSums[k] / ticks), 1e-4) << "band level " << k;

    // Nothing went anywhere else; channel 0 is the processor's own reading and never counts.
    for (int i = 0; i < 32; ++i)
    {
        if (i == 6)
            continue;

        EXPECT_EQ (processor.getChannelBandFrameCount (i), 0) << i;
    }
}

TEST_F (SpectrumAnalysisTest, OnlyFreshChannelsAboveTheFloorsFeedTheAccumulators)
{
    struct Case
    {
        const char* what;
        float rmsDb, lufs;
        bool republish;
        int bandFrames, readingFrames;
    };

    // Band frames need RMS above -65 dB (exactly -65 dB is not enough); readings also need
    // loudness at or above -55 LUFS; a channel that has not published since the last tick feeds
    // nothing.
    const Case cases[] {
        { "loud and fresh", -20.0f, -14.0f, true, 1, 1 },
        { "-60 dB RMS and -58 LUFS: shares only", -60.0f, -58.0f, true, 1, 0 },
        { "exactly -55 LUFS counts", -40.0f, -55.0f, true, 1, 1 },
        { "exactly -65 dB RMS is too quiet", -65.0f, -40.0f, true, 0, 0 },
        { "-66 dB RMS: nothing", -66.0f, -40.0f, true, 0, 0 },
        { "not published since the last tick", -20.0f, -14.0f, false, 0, 0 },
    };

    // Each case uses the next slot (1 to 6), so a Reader left live from an earlier case never
    // shares a slot with the current one.
    int slot = 1;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto s = inBand (3, -20.0f, 0.5f);
        s.rmsDb = c.rmsDb;
        s.lufs = c.lufs;
        publish (slot, "Ch", s);
        analysis.tick(); // first sight of the Reader

        // The first tick only sees the Reader; resetting here leaves the counts to reflect the
        // second tick alone.
        processor.resetAccumulators();

        if (c.republish)
            publish (slot, "Ch", s);

        analysis.tick();
        EXPECT_EQ (processor.getChannelBandFrameCount (slot), c.bandFrames);
        EXPECT_EQ (processor.getChannelFrameCount (slot), c.readingFrames);
        // A channel that feeds the accumulators holds its band 3 share of 0.5, since the hold
        // jumps straight to a higher share; any other case holds 0.
        EXPECT_EQ (analysis.channelBandHold[slot][3], c.bandFrames > 0 ? 0.5f : 0.0f)
            << "a stalled or quiet channel drops its hold at once";
        ++slot;
    }
}

TEST_F (SpectrumAnalysisTest, ChannelZeroWithoutAReaderIsListedButNeverHeldOrAccumulated)
{
    playMaster (1000.0, 0.5f);
    analysis.tick();
    // Without a Reader, slot 0 is listed as Master Bus, but it is never held and never
    // accumulated.
    EXPECT_TRUE (analysis.channelActive[0]);
    EXPECT_EQ (analysis.channelNames[0], "Master Bus");
    EXPECT_EQ (analysis.channelBandHold[0][3], 0.0f);
    EXPECT_EQ (processor.getChannelBandFrameCount (0), 0);

    // A Reader on slot 0 that goes away: the Master Bus reading takes its place, still never fresh.
    publish (0, "Kick", inBand (0, -20.0f));
    analysis.tick();
    // A live Reader on slot 0 is accumulated like any other channel, once for its single published
    // frame.
    EXPECT_EQ (processor.getChannelBandFrameCount (0), 1);
    silenceReaders();
    analysis.tick();
    analysis.tick();
    // After the Reader goes stale, two more ticks add nothing, the name goes back to Master Bus,
    // and the hold drops to 0.
    EXPECT_EQ (processor.getChannelBandFrameCount (0), 1);
    EXPECT_EQ (analysis.channelNames[0], "Master Bus");
    EXPECT_EQ (analysis.channelBandHold[0][0], 0.0f);
}

TEST_F (SpectrumAnalysisTest, TheMasterFeedsItsAccumulatorWhileItPlays)
{
    analysis.tick();
    // A master that has played nothing adds no frame on a tick.
    EXPECT_EQ (processor.getMasterFrameCount(), 0) << "silent master";

    playMaster (200.0, 0.4f);

    // Playback ends before these ticks, so every tick adds the same master snapshot, and the
    // average must equal the live snapshot.
    for (int i = 0; i < 31; ++i)
        analysis.tick();

    EXPECT_EQ (processor.getMasterFrameCount(), 31);

    AnalysisSnapshot averaged;
    processor.getAveragedMasterSnapshot (averaged);
    const auto live = processor.getMasterSnapshot();

    for (int k = 0; k < numBands; ++k)
        EXPECT_NEAR (averaged.bandShare[k], live.bandShare[k], 1e-5) << k;

    EXPECT_NEAR (averaged.correlation, live.correlation, 1e-5);
}

TEST_F (SpectrumAnalysisTest, TheTickDoesNotWaitForTheSlotsLock)
{
    // Another thread holds the slots (a worker copying a file): the tick goes on without them.
    const auto holder = test::holdSlotsLock (processor.getSlots());
    publish (3, "Vox", inBand (3, -20.0f));
    analysis.tick();
    holder->release();
    // The channel's frame was counted even though the slots lock was held during the tick.
    EXPECT_EQ (processor.getChannelBandFrameCount (3), 1);
}
