// The saved project state: its attributes, its lists and numbers, and restoring it into slots
// that already hold another project.
#include "helpers/AudioFileWriters.h"
#include "helpers/CraftedFiles.h"
#include "helpers/HostedPlugin.h"
#include "helpers/ProcessorTestKit.h"
#include "helpers/SlotsTestKit.h"
#include "helpers/TestEnvironment.h"

#include "processor/PluginState.h"
#include "reader/Utf8Text.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <random>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

using namespace nuvra;

namespace
{
// Attribute-name suffixes for the saved measures, in the order the state writes them. Entries 0 to
// 46 pair one-to-one with savedFloats, so expectBitExact can name a failing field by index; the
// 48th, SpecFrames, is the integer spectralFrames. The first test checks this list against
// PluginState::getMeasureAttributeNames.
const char* const measureNames[] {
    "LufsST", "LufsInt", "LufsMaxST", "LufsMinST", "Peak", "TruePeak", "Rms", "Lra", "DynRange", "Crest",
    "TransRatio", "StereoCorr", "StereoW", "LrImb", "MonoFold", "DcOff", "SpecSlope", "CorrSub", "CorrBass",
    "CorrMid", "CorrHigh", "Thd", "OddEven", "Sibilance", "NoiseFloor", "Res1Hz", "Res1Db", "Res2Hz", "Res2Db",
    "ShortRange", "PitchHz", "PitchStab", "BSub", "BMud", "BBox", "BMid", "BPres", "BHar", "BAir", "DbSub",
    "DbMud", "DbBox", "DbMid", "DbPres", "DbHar", "DbAir", "AnalysisDur", "SpecFrames",
};

// Collects the names in the element's own attribute order, so a test can compare order as well as
// membership by joining the result into one string.
juce::StringArray attributeNames (const juce::XmlElement& element)
{
    juce::StringArray names;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.add (element.getAttributeName (i));

    return names;
}

// Wraps the element in JUCE's binary XML form, the same form getStateInformation hands a host, so
// readBack goes through the whole save path and not just the XML.
juce::MemoryBlock toBinary (const juce::XmlElement& element)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (element, block);
    return block;
}

// Round-trips an element through the binary form. A failed read is flagged by EXPECT_TRUE, but
// value_or still returns a default RestoredState so the calling test goes on and reports its own
// mismatches instead of crashing on an empty optional.
RestoredState readBack (const juce::XmlElement& element)
{
    const auto block = toBinary (element);
    auto restored = PluginState::readBinary (block.getData(), (int) block.getSize());
    EXPECT_TRUE (restored.has_value());
    return restored.value_or (RestoredState {});
}

/** The 47 saved floats of a snapshot, in the saved order. */
std::array<float*, 47> savedFloats (AnalysisValues& v)
{
    // The pointers point into v, so the array is valid only while v lives. The order is 32 scalar
    // measures, then the seven bandShare entries, the seven bandDb entries and analysisSeconds: 47
    // in all, matching the first 47 measureNames.
    return { &v.lufsShortTerm, &v.lufsIntegrated, &v.lufsShortTermMax, &v.lufsShortTermMin, &v.peakDb, &v.truePeakDb,
             &v.rmsDb, &v.loudnessRange, &v.dynamicRange, &v.crestDb, &v.transientRatio, &v.correlation, &v.width,
             &v.lrImbalance, &v.monoFoldLoss, &v.dcOffset, &v.spectralSlope, &v.correlationSub, &v.correlationBass,
             &v.correlationMid, &v.correlationHigh, &v.thdPercent, &v.oddEvenRatio, &v.sibilance, &v.noiseFloorDb,
             &v.resonance1Hz, &v.resonance1Db, &v.resonance2Hz, &v.resonance2Db, &v.shortRange, &v.pitchHz, &v.pitchStability,
             &v.bandShare[0], &v.bandShare[1], &v.bandShare[2], &v.bandShare[3], &v.bandShare[4], &v.bandShare[5],
             &v.bandShare[6], &v.bandDb[0], &v.bandDb[1], &v.bandDb[2], &v.bandDb[3], &v.bandDb[4], &v.bandDb[5],
             &v.bandDb[6], &v.analysisSeconds };
}

/** Every saved float of the snapshot (and the frame count) filled with awkward values. */
AnalysisSnapshot makeAwkwardAnalysis (uint32_t seed)
{
    // A seeded engine makes every seed's snapshot reproducible, so a failure traced with
    // SCOPED_TRACE (seed) can be rerun exactly.
    std::mt19937 random (seed);
    // Values whose shortest text form is hard to get right: subnormal and near-limit magnitudes,
    // and fractions with no short decimal expansion. On even seeds they fill the first nine
    // fields.
    const float specials[] { 0.1f, -70.0f, 1.0e-30f, -3.0e38f, 1.17549435e-38f, 1.0e-44f, 123456.789f, -0.333333343f, 1.0f / 3.0f };
    AnalysisSnapshot analysis;
    const auto fields = savedFloats (analysis);

    for (size_t i = 0; i < fields.size(); ++i)
    {
        // Only even seeds use the fixed values, and only for indices 0 to 8; odd seeds and every
        // later field take random bits.
        if (i < std::size (specials) && seed % 2 == 0)
            *fields[i] = specials[i];
        else
            *fields[i] = std::bit_cast<float> ((uint32_t) (random() & 0x7f7fffffu) | (random() % 2 == 0 ? 0x80000000u : 0u));

        // Values a measure cannot take are restored as its default: awkward bits within its range.
        const auto range = PluginState::getMeasureRange ((int) i);

        // Written as a negated range test so that a NaN, which fails every comparison, would also
        // be replaced. Any value outside the measure's range is redrawn, because the reader swaps
        // such values for defaults and the bit-exact comparison would fail.
        if (! (*fields[i] >= range.getStart() && *fields[i] <= range.getEnd()))
        {
            // Putting random mantissa bits under exponent 0x3f8 gives a float in [1, 2);
            // subtracting 1 gives a fraction in [0, 1). For example, mantissa 0x400000 gives 1.5,
            // so the fraction is 0.5 and the value lands mid-range.
            const auto fraction = std::bit_cast<float> ((uint32_t) (random() & 0x007fffffu) | 0x3f800000u) - 1.0f;
            *fields[i] = range.getStart() + fraction * range.getLength();
        }
    }

    // The mask clears the sign bit, so the frame count is never negative; the reader turns
    // negative counts into 0, as the damaged-attributes test shows.
    analysis.spectralFrames = (int32_t) (random() & 0x7fffffffu);
    return analysis;
}

// Takes copies because savedFloats needs non-const references. It compares bit patterns, not
// values, so 0.0 against -0.0, or any rounding in the text form, counts as a difference.
void expectBitExact (AnalysisValues a, AnalysisValues b)
{
    const auto x = savedFloats (a), y = savedFloats (b);

    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ (std::bit_cast<uint32_t> (*x[i]), std::bit_cast<uint32_t> (*y[i])) << "measure " << measureNames[i];

    EXPECT_EQ (a.spectralFrames, b.spectralFrames);
}

// Exercises PluginState and a bare StemReferenceSlots with no processor around them. Each test
// gets its own temporary folder for the audio files it writes.
struct StateTest : ::testing::Test
{
    test::ScopedTempFolder temp;
    StemReferenceSlots slots;

    // Writes a stereo 220 Hz sine at 44100 Hz; the default of 2205 samples is 0.05 s. Later counts
    // such as 2 * 2205 rely on this length and on the two channels.
    juce::File sine (const juce::String& name, int samples = 2205)
    {
        return test::writeAudioFile (temp[name], test::makeSine (2, samples, 220.0, 44100.0, 0.3f));
    }

    // A fixed 32-digit hex session id, so that saving this memory writes a known, well-formed id.
    ProjectMemory memory() const
    {
        ProjectMemory m;
        m.sessionId = "0123456789abcdef0123456789abcdef";
        return m;
    }

    // Follows the restore order the slots need: the saved entries go in place first, then the
    // reload jobs are posted, then the message loop is pumped until no reload is pending. An
    // ASSERT failure returns only from this helper.
    void runReloadJobs (const RestoredState& state)
    {
        slots.restoreSavedSlots (state.references, state.stems);
        slots.postReloadJobs (state.getReferenceReloadList(), state.getStemReloadList());
        ASSERT_TRUE (test::pumpMessagesUntil ([this] { return ! slots.isReloading(); }));
    }
};
} // namespace

// Checks the exact attribute list of a saved element, including its order: project fields,
// baselines, type overrides, then references and stems in ascending slot index.
TEST_F (StateTest, AttributesComeInTheirOrderWithTheirNames)
{
    auto m = memory();
    m.genre = "Techno";
    m.skillLevel = "Expert";
    m.chatHistoryLines = { "CTX|0|-1", "MSG|U|hello" };
    m.dismissedTopics = { "Kick:mud" };
    // Forty baselines, but only the non-empty ones at indices 0 and 31 appear in the expected
    // list; index 35 is beyond the 32 saved stem baselines and is not written.
    for (int i = 0; i < 40; ++i)
        m.stemBaselines.add (i == 0 || i == 31 || i == 35 ? "report " + juce::String (i) : juce::String());
    m.masterBaseline = "master report";
    m.stemTypeOverrides[2] = "kick";
    m.stemTypeOverrides[30] = "vocal";

    // Reference 1 is analysed, so it gets a note, bpm, key and every measure attribute. Reference
    // 2 is loaded but not analysed, so it gets only a path and a note.
    ASSERT_TRUE (slots.loadReferenceFile (1, sine ("ref.wav")));
    ASSERT_TRUE (test::changeReference (slots, 1, [] (ReferenceSlot& ref) { ref.analysed = true; }));
    ASSERT_TRUE (slots.loadReferenceFile (2, sine ("ref2.wav")));
    // Stem 4 is unanalysed and writes only its five entry attributes. Stem 17 is analysed and also
    // writes all 48 measures with the "stem" prefix.
    ASSERT_TRUE (slots.loadStemFile (4, sine ("stem.wav")));
    ASSERT_TRUE (slots.loadStemFile (17, sine ("stem2.wav")));
    ASSERT_TRUE (test::changeStem (slots, 17, [] (StemSlot& stem) { stem.analysed = true; }));
    ASSERT_TRUE (slots.loadReferenceFile (0, sine ("notloaded.wav")));
    slots.clearReference (0); // its path stays, but it is not loaded: not saved

    const auto element = PluginState::createElement (m, slots);
    // Everything is held in attributes of one element, with no child elements.
    ASSERT_EQ (element->getTagName(), "NUVRAState");
    EXPECT_EQ (element->getNumChildElements(), 0);

    juce::StringArray expected { "genre", "skillLevel", "sessionId", "chatHistory", "dismissedAdvice",
                                 "baselineStem0", "baselineStem31", "baselineMaster", "stemTypeOverride2", "stemTypeOverride30",
                                 "refPath1", "refNote1", "refBpm1", "refKey1" };
    for (const auto* name : measureNames)
        expected.add (juce::String ("ref") + name + "1");
    expected.addArray ({ "refPath2", "refNote2", "stemPath4", "stemName4", "stemLoaded4", "stemSr4", "stemAnalyzed4",
                         "stemPath17", "stemName17", "stemLoaded17", "stemSr17", "stemAnalyzed17" });
    for (const auto* name : measureNames)
        expected.add (juce::String ("stem") + name + "17");

    EXPECT_EQ (attributeNames (*element).joinIntoString (","), expected.joinIntoString (","));
    EXPECT_EQ (PluginState::getMeasureAttributeNames(), juce::StringArray (measureNames, (int) std::size (measureNames)));
    // Flags are written as "1" and "0", and a rate as a double with a decimal point.
    EXPECT_EQ (element->getStringAttribute ("stemLoaded4"), "1");
    EXPECT_EQ (element->getStringAttribute ("stemAnalyzed4"), "0");
    EXPECT_EQ (element->getStringAttribute ("stemAnalyzed17"), "1");
    EXPECT_EQ (element->getStringAttribute ("stemSr4"), "44100.0");
    // A stem given no name is saved under a default name, here "Stem 5" for index 4.
    EXPECT_EQ (element->getStringAttribute ("stemName4"), "Stem 5");
    // Stem 17 was only flagged as analysed, so its measures are the snapshot's field defaults: 0
    // frames, -70 for short-term loudness and 1.0 for stereo correlation.
    EXPECT_EQ (element->getStringAttribute ("stemSpecFrames17"), "0");
    EXPECT_EQ (element->getStringAttribute ("stemLufsST17"), "-70.0");
    EXPECT_EQ (element->getStringAttribute ("refStereoCorr1"), "1.0");
    EXPECT_EQ (element->getStringAttribute ("baselineStem31"), "report 31");
}

// Lists are stored as one attribute joined with the 0x1f control character, which the XML writer
// must escape and the reader must unescape.
TEST_F (StateTest, ListsSurviveTheXmlWrapper)
{
    const auto sep = juce::String::charToString (0x1f);
    // A line holding XML-special characters, both quote kinds, a newline, a tab and multi-byte
    // UTF-8 sequences of up to four bytes, all of which must come back unchanged.
    const auto odd = juce::String::fromUTF8 ("MSG|A|caf\xc3\xa9 <b>&amp;</b> \"quoted\" 'single'\n\tsecond line \xe2\x86\x92 \xf0\x9f\x8e\xb5");

    struct Case
    {
        juce::StringArray lines;
        juce::StringArray expected;
    };

    // Each case pairs the lines saved with the lines expected back. A single empty line joins to
    // an empty attribute, which reads back as no lines, while two empty lines join to one
    // separator and read back as two.
    const Case cases[] {
        { { "CTX|0|-1", odd, "", "DIS|Kick:mud", "  spaces  " }, { "CTX|0|-1", odd, "", "DIS|Kick:mud", "  spaces  " } },
        { { "MSG|U|a" + sep + "b" }, { "MSG|U|a", "b" } },      // a separator inside a line splits it
        { { "" }, {} },                                         // one empty line comes back as none
        { {}, {} },
        { { "", "" }, { "", "" } },
        { { "x", "" }, { "x", "" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lines.joinIntoString ("|"));
        auto m = memory();
        m.chatHistoryLines = c.lines;
        // Both list attributes take the same input, so one case checks both attributes' escaping
        // and splitting.
        m.dismissedTopics = c.lines;
        const auto restored = readBack (*PluginState::createElement (m, slots));
        EXPECT_EQ (restored.memory.chatHistoryLines, c.expected);
        EXPECT_EQ (restored.memory.dismissedTopics, c.expected);
    }
}

// For 40 seeds, a fully awkward analysis in one reference and one stem must read back with every
// bit of every measure, the bpm and the stem's sample rate intact.
TEST_F (StateTest, EveryMeasureRoundTripsBitExactly)
{
    ASSERT_TRUE (slots.loadReferenceFile (0, sine ("ref.wav")));
    ASSERT_TRUE (slots.loadStemFile (9, sine ("stem.wav")));

    for (uint32_t seed = 0; seed < 40; ++seed)
    {
        SCOPED_TRACE (seed);
        ASSERT_TRUE (test::changeReference (slots, 0, [seed] (ReferenceSlot& ref)
        {
            ref.analysis = makeAwkwardAnalysis (seed);
            ref.analysed = true;
            // Adding the seed to the bit pattern steps through neighbouring floats one unit in the
            // last place apart, so bpm's text form must keep every bit.
            ref.bpm = std::bit_cast<float> (0x42f6e979u + seed);
            ref.key = "F# minor";
        }));
        ASSERT_TRUE (test::changeStem (slots, 9, [seed] (StemSlot& stem)
        {
            stem.analysis = makeAwkwardAnalysis (seed + 1000);
            stem.analysed = true;
            // Odd seeds give half-integer rates, for example seed 1 gives 9000.5, which the double
            // attribute must keep exactly.
            stem.sampleRate = 8000.0 + seed * 1000.5;
        }));
        // The expected values are copied back out of the slots after the change, so the test
        // compares against what the slots actually hold.
        const auto ref = slots.copyReference (0);
        const auto stem = slots.copyStem (9);

        const auto restored = readBack (*PluginState::createElement (memory(), slots));
        ASSERT_TRUE (restored.references[0].hasAnalysis);
        expectBitExact (restored.references[0].analysis, ref.analysis);
        EXPECT_EQ (std::bit_cast<uint32_t> (restored.references[0].bpm), std::bit_cast<uint32_t> (ref.bpm));
        EXPECT_EQ (restored.references[0].key, "F# minor");
        ASSERT_TRUE (restored.stems[9].hasMeasures);
        expectBitExact (restored.stems[9].analysis, stem.analysis);
        EXPECT_EQ (restored.stems[9].entry.sampleRate, stem.sampleRate);
    }
}

// Builds a state by hand with missing, malformed and contradictory attributes, then checks each
// default the reader chooses and how the slots apply the result.
TEST_F (StateTest, MissingAndDamagedAttributesTakeTheirDefaults)
{
    juce::XmlElement element ("NUVRAState");
    // A path alone: the name reads as empty, the rate as 44100 and both flags as false, with no
    // measures.
    element.setAttribute ("stemPath3", "/somewhere/x.wav");              // no name, no rate, no flags
    element.setAttribute ("stemPath5", "/somewhere/y.wav");
    // "yes" and "True" both read as true here.
    element.setAttribute ("stemAnalyzed5", "yes");
    element.setAttribute ("stemLoaded5", "True");
    element.setAttribute ("stemSr5", "not a rate");
    element.setAttribute ("stemLufsST5", "loud");                         // not a number: 0
    element.setAttribute ("stemPeak5", "-3.5dB");
    // A count far below the int range reads as 0.
    element.setAttribute ("stemSpecFrames5", "-99999999999999999999");
    element.setAttribute ("stemRms5", "1e300");                           // beyond any level: the default
    element.setAttribute ("stemPath6", "/somewhere/z.wav");
    element.setAttribute ("stemAnalyzed6", "1");                          // flag without measures
    // A note with no matching path is dropped, together with its slot.
    element.setAttribute ("refNote1", "note without a path");
    element.setAttribute ("refPath2", "/somewhere/r.wav");
    // The bpm attribute is what marks a reference as analysed; a key without it restores no
    // analysis.
    element.setAttribute ("refKey2", "C major");                          // no "refBpm2": no analysis

    const auto restored = PluginState::readElement (element);
    ASSERT_TRUE (restored.has_value());
    const auto& m = restored->memory;
    // Absent project fields take defaults: genre "Unknown", skill "Beginner", a newly made
    // 32-digit hex id, and 32 empty stem baselines.
    EXPECT_EQ (m.genre, "Unknown");
    EXPECT_EQ (m.skillLevel, "Beginner");
    EXPECT_EQ (m.sessionId.length(), 32);
    EXPECT_TRUE (m.sessionId.containsOnly ("0123456789abcdef"));
    EXPECT_TRUE (m.chatHistoryLines.isEmpty());
    EXPECT_EQ (m.stemBaselines.size(), 32);
    EXPECT_EQ (m.stemBaselines.joinIntoString (""), "");

    const auto& s3 = restored->stems[3];
    EXPECT_EQ (s3.entry.name, "");
    EXPECT_EQ (s3.entry.sampleRate, 44100.0);
    EXPECT_FALSE (s3.entry.loaded);
    EXPECT_FALSE (s3.entry.analysed);
    EXPECT_FALSE (s3.hasMeasures);

    const auto& s5 = restored->stems[5];
    EXPECT_TRUE (s5.entry.analysed);
    EXPECT_TRUE (s5.entry.loaded);
    EXPECT_EQ (s5.entry.sampleRate, 44100.0);
    ASSERT_TRUE (s5.hasMeasures);
    // "loud" reads as 0, while "-3.5dB" reads its leading number, -3.5.
    EXPECT_EQ (s5.analysis.lufsShortTerm, 0.0f);
    EXPECT_EQ (s5.analysis.peakDb, -3.5f);
    // 1e300 is outside the level range, so it takes the field's default, -70.
    EXPECT_EQ (s5.analysis.rmsDb, -70.0f);
    EXPECT_EQ (s5.analysis.spectralFrames, 0);                              // no count is negative
    EXPECT_EQ (s5.analysis.lufsIntegrated, -70.0f);                     // absent: the field's default
    EXPECT_EQ (s5.analysis.noiseFloorDb, -96.0f);
    EXPECT_EQ (s5.analysis.correlationSub, 1.0f);

    EXPECT_FALSE (restored->stems[6].hasMeasures);
    EXPECT_EQ (restored->references[1].entry.path, "");
    EXPECT_FALSE (restored->references[1].hasAnalysis);
    EXPECT_FALSE (restored->references[2].hasAnalysis);

    // Applied: the measures without the flag leave the stem unanalysed; a flag without measures
    // analyses nothing.
    slots.restoreSavedSlots (restored->references, restored->stems);
    // The stem name is restored as saved, even when empty; only stem 4, which is absent from the
    // state, gets the default "Stem 5".
    EXPECT_TRUE (slots.copyStem (5).analysed);
    EXPECT_FALSE (slots.copyStem (6).analysed);
    EXPECT_EQ (slots.copyStem (3).name, "");
    EXPECT_EQ (slots.copyStem (4).name, "Stem 5");
    EXPECT_FALSE (slots.copyReference (2).analysed);
    EXPECT_EQ (slots.copyReference (1).note, "");

    // Turning the flag off keeps the measures: the slot holds the saved values but is not marked
    // analysed.
    element.setAttribute ("stemAnalyzed5", "0");
    slots.restoreSavedSlots (PluginState::readElement (element)->references, PluginState::readElement (element)->stems);
    EXPECT_FALSE (slots.copyStem (5).analysed);
    EXPECT_EQ (slots.copyStem (5).analysis.peakDb, -3.5f);

    // Not a state at all.
    EXPECT_FALSE (PluginState::readElement (juce::XmlElement ("NUVRAReaderState")).has_value());
    EXPECT_FALSE (PluginState::readBinary (nullptr, 0).has_value());
    const char garbage[] = "definitely not a state";
    EXPECT_FALSE (PluginState::readBinary (garbage, (int) sizeof (garbage)).has_value());
}

// Restores a small project into slots that already hold another, and checks the slots both right
// after restoreSavedSlots and after the reload jobs have run.
TEST_F (StateTest, ARestoreReplacesEverythingTheSlotsHeld)
{
    // Each file has a distinct length (2205, 2205, 3000 and 1000 samples), so decoded-sample
    // counts show which files are held.
    const auto kept = sine ("kept.wav");
    const auto replaced = sine ("replaced.wav");
    const auto replacement = sine ("replacement.wav", 3000);
    const auto newRef = sine ("newref.wav", 1000);

    // The running instance: three stems and a reference of its own project.
    ASSERT_TRUE (slots.loadStemFile (0, kept));
    ASSERT_TRUE (slots.loadStemFile (1, replaced));
    ASSERT_TRUE (slots.loadStemFile (2, replaced));
    ASSERT_TRUE (slots.loadReferenceFile (0, replaced));
    ASSERT_TRUE (test::changeStem (slots, 1, [] (StemSlot& stem) { stem.analysed = true; }));
    ASSERT_TRUE (test::changeStem (slots, 2, [] (StemSlot& stem) { stem.name = "Old Vox"; }));
    ASSERT_TRUE (test::changeReference (slots, 0, [] (ReferenceSlot& ref)
    {
        ref.note = "old note";
        ref.spectrumValid = true;
    }));

    // The restored project: stem 0 same file, stem 1 another file, reference 1 only.
    juce::XmlElement element ("NUVRAState");
    element.setAttribute ("stemPath0", kept.getFullPathName());
    element.setAttribute ("stemName0", "Drums");
    element.setAttribute ("stemPath1", replacement.getFullPathName());
    element.setAttribute ("stemName1", "Bass");
    element.setAttribute ("stemAnalyzed1", "0");
    element.setAttribute ("refPath1", newRef.getFullPathName());
    element.setAttribute ("refNote1", "wide");
    element.setAttribute ("refBpm1", 124.0);
    element.setAttribute ("refLufsInt1", -8.25);
    const auto restored = PluginState::readElement (element);
    ASSERT_TRUE (restored.has_value());

    slots.restoreSavedSlots (restored->references, restored->stems);

    // At once: nothing of the old project is left, and only the unchanged file stays decoded.
    EXPECT_TRUE (slots.copyStem (0).loaded);
    EXPECT_EQ (slots.copyStem (0).name, "Drums");
    // Stem 1 moves to another file, so its old audio goes at once and the slot waits for its
    // reload with the new path.
    EXPECT_FALSE (slots.copyStem (1).loaded);
    EXPECT_FALSE (slots.copyStem (1).analysed);
    EXPECT_EQ (slots.copyAudio (StemReferenceSlots::SlotKind::stem, 1).audio.getNumSamples(), 0);
    EXPECT_EQ (slots.copyStem (1).path, replacement.getFullPathName());
    // A stem absent from the state is fully cleared and its name reverts to the default "Stem 3".
    EXPECT_FALSE (slots.copyStem (2).loaded);
    EXPECT_EQ (slots.copyStem (2).path, "");
    EXPECT_EQ (slots.copyStem (2).name, "Stem 3");
    EXPECT_FALSE (slots.copyReference (0).loaded);
    EXPECT_EQ (slots.copyReference (0).path, "");
    EXPECT_EQ (slots.copyReference (0).note, "");
    EXPECT_FALSE (slots.copyReference (0).spectrumValid);
    EXPECT_EQ (slots.copyReference (0).number, 1);
    // Reference 1 is analysed before any decode, because its measures come from the state.
    EXPECT_TRUE (slots.copyReference (1).analysed);
    EXPECT_FALSE (slots.copyReference (1).loaded);
    // Only kept.wav stays decoded: 2 channels × 2205 samples.
    EXPECT_EQ (slots.countDecodedSamples(), 2 * 2205);

    // After the reload jobs: exactly the restored project.
    slots.postReloadJobs (restored->getReferenceReloadList(), restored->getStemReloadList());
    ASSERT_TRUE (test::pumpMessagesUntil ([this] { return ! slots.isReloading(); }));
    EXPECT_TRUE (slots.copyStem (1).loaded);
    EXPECT_EQ (slots.copyAudio (StemReferenceSlots::SlotKind::stem, 1).audio.getNumSamples(), 3000);
    EXPECT_EQ (slots.copyStem (1).name, "Bass");
    EXPECT_TRUE (slots.copyReference (1).loaded);
    EXPECT_TRUE (slots.copyReference (1).analysed);
    EXPECT_EQ (slots.copyReference (1).bpm, 124.0f);
    EXPECT_EQ (slots.copyReference (1).analysis.lufsIntegrated, -8.25f);
    EXPECT_EQ (slots.copyReference (1).note, "wide");
    EXPECT_EQ (slots.countDecodedSamples(), 2 * (2205 + 3000 + 1000));
}

// A reference whose file was deleted after saving comes back in a second slots object with its
// path, note and analysis, marked as missing.
TEST_F (StateTest, ADeletedReferenceComesBackAnalysedButNotLoaded)
{
    const auto file = sine ("gone.wav");
    ASSERT_TRUE (slots.loadReferenceFile (2, file));
    ASSERT_TRUE (test::changeReference (slots, 2, [] (ReferenceSlot& ref)
    {
        ref.analysed = true;
        ref.analysis.lufsIntegrated = -11.0f;
        ref.note = "airy top";
    }));
    // The element is made while the file still exists; the file is deleted only afterwards.
    const auto element = PluginState::createElement (memory(), slots);
    ASSERT_TRUE (file.deleteFile());

    StemReferenceSlots other;
    const auto restored = readBack (*element);
    other.restoreSavedSlots (restored.references, restored.stems);
    other.postReloadJobs (restored.getReferenceReloadList(), restored.getStemReloadList());
    ASSERT_TRUE (test::pumpMessagesUntil ([&other] { return ! other.isReloading(); }));

    const auto ref = other.copyReference (2);
    EXPECT_FALSE (ref.loaded);
    EXPECT_EQ (ref.savedFile, SavedFile::missing);
    EXPECT_TRUE (ref.analysed);
    EXPECT_EQ (ref.analysis.lufsIntegrated, -11.0f);
    EXPECT_EQ (ref.note, "airy top");
    EXPECT_EQ (ref.path, file.getFullPathName());

    // The project keeps it, with its note and analysis, until the user clears or replaces it.
    const auto again = PluginState::createElement (memory(), other);
    EXPECT_EQ (again->getStringAttribute ("refPath2"), file.getFullPathName());
    EXPECT_EQ (again->getStringAttribute ("refNote2"), "airy top");
    EXPECT_EQ ((float) again->getDoubleAttribute ("refLufsInt2"), -11.0f);

    // Only clearing the slot removes the reference from later saves.
    other.clearReference (2);
    EXPECT_FALSE (PluginState::createElement (memory(), other)->hasAttribute ("refPath2"));
}

// Reload jobs must skip paths that are not ordinary readable files, and must do nothing once a
// newer restore or the slots' destruction has made them stale.
TEST_F (StateTest, ReloadJobsOpenOnlyAcceptablePathsAndDoNothingOnceStale)
{
    const auto good = sine ("good.wav");
    const auto fifo = temp["pipe.wav"];
    // A named pipe, which could block a reader waiting for a writer, is created under a .wav name.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // A folder named like an audio file.
    temp["folder.wav"].createDirectory();

    juce::StringArray opened;
    // The hook is called for every file a job actually opens, so the list shows which paths got
    // past the checks.
    slots.onFileOpening = [&opened] (const juce::File& f) { opened.add (f.getFullPathName()); };

    juce::XmlElement element ("NUVRAState");
    // Stems 0 to 4 take the pipe, a relative path, a device, the folder and a missing file; only
    // stem 5's path names a real audio file.
    const juce::String paths[] { fifo.getFullPathName(), "relative.wav", "/dev/zero", temp["folder.wav"].getFullPathName(),
                                 temp["missing.wav"].getFullPathName(), good.getFullPathName() };
    for (int i = 0; i < (int) std::size (paths); ++i)
        element.setAttribute ("stemPath" + juce::String (i), paths[i]);

    runReloadJobs (*PluginState::readElement (element));
    EXPECT_EQ (opened, juce::StringArray (good.getFullPathName()));
    EXPECT_TRUE (slots.copyStem (5).loaded);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE (slots.copyStem (i).loaded) << i;

    // A second restore before the first one's jobs ran: only the second project is loaded.
    opened.clear();
    // These jobs are posted but not run; runReloadJobs then restores an empty project, so when the
    // loop runs the earlier jobs they must see that they are stale.
    const auto restored = *PluginState::readElement (element);
    slots.restoreSavedSlots (restored.references, restored.stems);
    slots.postReloadJobs (restored.getReferenceReloadList(), restored.getStemReloadList());
    const auto empty = *PluginState::readElement (juce::XmlElement ("NUVRAState"));
    runReloadJobs (empty);
    EXPECT_TRUE (opened.isEmpty());
    EXPECT_FALSE (slots.copyStem (5).loaded);

    // Jobs whose slots are gone do nothing.
    {
        // The slots are destroyed with their jobs still queued; running the queue afterwards must
        // not open anything.
        StemReferenceSlots doomed;
        doomed.onFileOpening = [&opened] (const juce::File& f) { opened.add (f.getFullPathName()); };
        doomed.restoreSavedSlots (restored.references, restored.stems);
        doomed.postReloadJobs (restored.getReferenceReloadList(), restored.getStemReloadList());
    }
    test::runPostedMessages();
    EXPECT_TRUE (opened.isEmpty());
}

//==================================================================================================
// The processor's own state functions

namespace
{
// Works through NuvraAudioProcessor's getStateInformation and setStateInformation, the calls a
// host makes. Each processor is built with the fixture's unique block name.
struct ProcessorStateTest : ::testing::Test
{
    test::ScopedTempFolder temp;
    test::UniqueBlockName block;

    std::unique_ptr<NuvraAudioProcessor> makeProcessor() { return std::make_unique<NuvraAudioProcessor> (block.name); }

    // Saves through the processor's host-facing call into a fresh block.
    static juce::MemoryBlock save (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }

    // Gives nullptr when the bytes are not JUCE's binary XML form.
    static std::unique_ptr<juce::XmlElement> toXml (const juce::MemoryBlock& state)
    {
        return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    }

    /** Restores `state` into `processor` and waits until its files are back. */
    static void restore (NuvraAudioProcessor& processor, const juce::MemoryBlock& state)
    {
        // After the restore, the wait lets the reload jobs decode every file before the test reads
        // the slots.
        processor.setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (test::pumpMessagesUntil ([&processor] { return ! processor.getSlots().isReloading(); }));
    }


    juce::File sine (const juce::String& name, int samples)
    {
        // Stereo 330 Hz sine written at 48000 Hz, so restored slots report 48000 as their rate;
        // the caller picks the sample count.
        return test::writeAudioFile (temp[name], test::makeSine (2, samples, 330.0, 48000.0, 0.25f), 48000.0);
    }

    /** A project with something in every kind of attribute. */
    void fill (NuvraAudioProcessor& p)
    {
        // The genre holds an ampersand, which the XML writer must escape.
        p.setSelectedGenre ("Drum & Bass");
        p.setSkillLevel ("Intermediate");
        test::editProjectMemory (p, [] (auto& m)
                                 {
                                     m.chatHistoryLines = { "CTX|1|-1", "MSG|U|how is my <mix>?", "MSG|A|" + juce::String::fromUTF8 ("tr\xc3\xa8s bien \xe2\x86\x92 ok") };
                                     m.dismissedTopics = { "Kick:mud", "Bass:width" };
                                     m.stemBaselines.clear();
                                     // Baselines at indices 0, 7, 14, 21 and 28 are non-empty; the
                                     // rest are empty and not written.
                                     for (int i = 0; i < 32; ++i)
                                         m.stemBaselines.add (i % 7 == 0 ? "baseline of " + juce::String (i) : juce::String());
                                     // A baseline with a newline, which must survive the
                                     // attribute.
                                     m.fullMixBaseline = "full mix\nreport";
                                     m.masterBaseline = "master report";
                                 });
        p.setStemTypeOverride (3, "bass");

        ASSERT_TRUE (p.getSlots().loadReferenceFile (0, sine ("ref0.wav", 4800)));
        ASSERT_TRUE (p.getSlots().loadReferenceFile (2, sine ("ref2.flac", 2400)));
        // A note with surrounding spaces; the restored note reads trimmed.
        p.getSlots().setReferenceNote (0, "  glue on the bus ");
        ASSERT_TRUE (test::changeReference (p.getSlots(), 0, [] (ReferenceSlot& ref)
        {
            ref.analysed = true;
            ref.bpm = 174.0f;
            ref.key = "G minor";
            ref.analysis.lufsIntegrated = -7.3f;
            // A non-zero frame count, so the integer measure is checked too.
            ref.analysis.spectralFrames = 812;
        }));

        ASSERT_TRUE (p.getSlots().loadStemFile (3, sine ("bass.wav", 4800)));
        ASSERT_TRUE (p.getSlots().loadStemFile (20, sine ("vox.aiff", 1200)));
        ASSERT_TRUE (test::changeStem (p.getSlots(), 3, [] (StemSlot& stem)
        {
            stem.name = "Sub Bass";
            stem.analysed = true;
            stem.analysis.bandShare[0] = 0.61f;
        }));
    }
};

/** Restores `state` into a hosted instance and waits until saving it gives `expected` (its files
    are back) or the wait gives up. */
void restoreHosted (juce::AudioProcessor& processor, const juce::MemoryBlock& state, const juce::String& expected)
{
    // Hosted saves are unwrapped with componentStateOf before parsing. The whole saved XML text is
    // compared, so the wait ends only when every file is back as in `expected`; if it gives up,
    // the callers' own comparisons report the failure.
    processor.setStateInformation (state.getData(), (int) state.getSize());
    test::pumpMessagesUntil ([&]
    {
        const auto xml = ProcessorStateTest::toXml (test::componentStateOf (ProcessorStateTest::save (processor)));
        return xml != nullptr && xml->toString() == expected;
    });
}
} // namespace

// A processor that was never given a state saves only the five project attributes, in this order,
// with empty lists still written.
TEST_F (ProcessorStateTest, AFreshSaveHoldsOnlyTheProjectAttributes)
{
    const auto processor = makeProcessor();
    const auto xml = toXml (save (*processor));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "NUVRAState");
    EXPECT_EQ (attributeNames (*xml), juce::StringArray ({ "genre", "skillLevel", "sessionId", "chatHistory", "dismissedAdvice" }));
    EXPECT_EQ (xml->getStringAttribute ("genre"), "Unknown");
    EXPECT_EQ (xml->getStringAttribute ("skillLevel"), "Beginner");
    EXPECT_EQ (xml->getStringAttribute ("chatHistory"), "");
    EXPECT_EQ (xml->getStringAttribute ("dismissedAdvice"), "");
    const auto id = xml->getStringAttribute ("sessionId");
    EXPECT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));
    // The 13th of the 32 digits must be "4".
    EXPECT_EQ (id.substring (12, 13), "4"); // a version 4 identifier
}

// The session id must stay the same across saves, survive junk restores, and be made anew when a
// restored state lacks one.
TEST_F (ProcessorStateTest, TheSessionIdIsKeptAndMadeWhenMissing)
{
    const auto processor = makeProcessor();
    const auto first = toXml (save (*processor))->getStringAttribute ("sessionId");
    EXPECT_EQ (toXml (save (*processor))->getStringAttribute ("sessionId"), first);
    EXPECT_EQ (processor->getSessionId(), first);

    // Bytes that are no state leave everything, the identifier included.
    for (const juce::MemoryBlock& junk : { juce::MemoryBlock(), juce::MemoryBlock ("garbage", 7) })
    {
        processor->setStateInformation (junk.getData(), (int) junk.getSize());
        EXPECT_EQ (processor->getSessionId(), first);
    }

    // A state without one gets a new one, which the next save writes.
    juce::MemoryBlock withoutId;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("NUVRAState"), withoutId);
    // The restored state has no id, so one is made; it also pads the stem baselines to 32.
    restore (*processor, withoutId);
    const auto made = processor->getSessionId();
    EXPECT_EQ (made.length(), 32);
    EXPECT_NE (made, first);
    EXPECT_EQ (toXml (save (*processor))->getStringAttribute ("sessionId"), made);
    EXPECT_EQ (processor->projectMemory.copy().stemBaselines.size(), 32);

    // A fresh processor given junk makes its identifier there and then.
    const auto other = makeProcessor();
    // A one-byte junk state on a processor that has not saved yet still leaves it with a 32-digit
    // id.
    other->setStateInformation ("x", 1);
    EXPECT_EQ (other->getSessionId().length(), 32);
}

// The id is made lazily; a host thread saving and the message thread reading at the same time must
// never see two different ids.
TEST_F (ProcessorStateTest, AHostSavingOnItsOwnThreadAndTheMessageThreadSeeOneSessionId)
{
    // A fresh project: the first save makes the identifier while the message thread reads it.
    const auto processor = makeProcessor();
    std::atomic<bool> saving { true };
    juce::StringArray savedIds;

    // Until join, savedIds is touched only by this thread, so it needs no lock.
    std::thread host ([&]
    {
        for (int i = 0; i < 40; ++i)
            savedIds.add (toXml (save (*processor))->getStringAttribute ("sessionId"));

        saving = false;
    });

    juce::StringArray seenIds;

    // Reads before the id exists return an empty string; removeString ({}) drops those afterwards.
    while (saving)
        seenIds.addIfNotAlreadyThere (processor->getSessionId());

    host.join();
    seenIds.addIfNotAlreadyThere (processor->getSessionId());
    seenIds.removeString ({});

    ASSERT_EQ (savedIds.size(), 40);
    EXPECT_EQ (savedIds[0].length(), 32);
    savedIds.removeDuplicates (false);
    EXPECT_EQ (savedIds, juce::StringArray (savedIds[0])) << "one identifier for every save";
    EXPECT_EQ (seenIds, juce::StringArray (savedIds[0])) << "the message thread saw the saved identifier or none yet";

    // A restore on the message thread while the host saves: each save holds one whole project's id.
    const auto other = makeProcessor();
    const auto otherState = save (*other);
    const auto otherId = other->getSessionId();
    saving = true;

    // Each save runs while the message thread keeps restoring the other project, so its id must be
    // one of the two whole ids, never empty or a mixture.
    std::thread savingHost ([&]
    {
        for (int i = 0; i < 40; ++i)
        {
            const auto id = toXml (save (*processor))->getStringAttribute ("sessionId");
            EXPECT_TRUE (id == savedIds[0] || id == otherId) << id;
        }

        saving = false;
    });

    while (saving)
    {
        // Right after each restore, the message thread must already see the restored id.
        processor->setStateInformation (otherState.getData(), (int) otherState.getSize());
        EXPECT_EQ (processor->getSessionId(), otherId);
    }

    savingHost.join();
}

// A full project saved by one processor restores into a fresh one, and saving that again gives the
// same XML text.
TEST_F (ProcessorStateTest, AStateRestoresInAnotherProcessor)
{
    const auto source = makeProcessor();
    fill (*source);
    const auto state = save (*source);

    const auto target = makeProcessor();
    restore (*target, state);

    EXPECT_EQ (target->getSelectedGenre(), "Drum & Bass");
    EXPECT_EQ (target->getSkillLevel(), "Intermediate");
    EXPECT_EQ (target->getSessionId(), source->getSessionId());
    const auto restoredMemory = target->projectMemory.copy();
    const auto sourceMemory = source->projectMemory.copy();
    EXPECT_EQ (restoredMemory.chatHistoryLines, sourceMemory.chatHistoryLines);
    EXPECT_EQ (restoredMemory.dismissedTopics, sourceMemory.dismissedTopics);
    EXPECT_EQ (restoredMemory.stemBaselines, sourceMemory.stemBaselines);
    EXPECT_EQ (restoredMemory.fullMixBaseline, "full mix\nreport");
    EXPECT_EQ (target->getStemTypeOverride (3), "bass");
    EXPECT_TRUE (target->getSlots().copyReference (0).loaded);
    EXPECT_TRUE (target->getSlots().copyReference (0).analysed);
    // The spectrum flag is not part of the saved state, so it is false after a restore even for an
    // analysed reference.
    EXPECT_FALSE (target->getSlots().copyReference (0).spectrumValid);
    EXPECT_EQ (target->getSlots().copyReference (0).note, "glue on the bus");
    EXPECT_EQ (target->getSlots().copyReference (0).key, "G minor");
    EXPECT_TRUE (target->getSlots().copyReference (2).loaded);
    EXPECT_FALSE (target->getSlots().copyReference (2).analysed);
    EXPECT_EQ (target->getSlots().copyStem (3).name, "Sub Bass");
    EXPECT_EQ (target->getSlots().copyAudio (StemReferenceSlots::SlotKind::stem, 3).audio.getNumSamples(), 4800);
    EXPECT_EQ (target->getSlots().copyStem (3).sampleRate, 48000.0);
    EXPECT_EQ (target->getSlots().copyStem (3).analysis.bandShare[0], 0.61f);
    EXPECT_TRUE (target->getSlots().copyStem (20).loaded);
    // Stem 20 was never named, so it gets its default name "Stem 21".
    EXPECT_EQ (target->getSlots().copyStem (20).name, "Stem 21");

    // Saved again, it is the same state.
    EXPECT_EQ (toXml (save (*target))->toString(), toXml (state)->toString());
}

TEST_F (ProcessorStateTest, ReferencesToNoCharacterComeBackAsSoundTextThatSavesAsItReads)
{
    // A state written by hand or by a damaged program: every text attribute holds a character
    // reference that names no character (or, beside those, one that names one). Each comes back as
    // sound text (its bytes repaired, the character 0 as nothing), the rest of each list with it,
    // and the project saves as it reads.
    const auto cases = test::characterReferences();
    // One processor takes every case in turn, so each restore also replaces the previous case's
    // project.
    const auto processor = makeProcessor();
    const auto folder = temp.folder.getFullPathName();

    for (int i = 0; i < (int) cases.size(); ++i)
    {
        const auto& c = cases[(size_t) i];
        SCOPED_TRACE (c.reference);

        // Files where the paths read, so that both slots open again and are saved again.
        const auto referenceFile = sine ("ref " + juce::String (i) + " " + c.text + ".wav", 1200);
        const auto stemFile = sine ("stem " + juce::String (i) + " " + c.text + ".wav", 1200);
        const juce::String reference (c.reference);

        // The state is written by hand. The &#31; references are the list separator, and each
        // case's reference sits in every text attribute.
        const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NUVRAState genre=\"Techno\" skillLevel=\"Expert\""
                          " sessionId=\"0123456789abcdef0123456789abcdef\""
                          " chatHistory=\"CTX|1|-1&#31;MSG|U|before " + reference + " after&#31;MSG|A|last\""
                          " dismissedAdvice=\"Kick:mud&#31;Bass:" + reference + "&#31;Vox:air\""
                          " refPath0=\"" + folder + "/ref " + juce::String (i) + " " + reference + ".wav\""
                          " refNote0=\"note " + reference + " end\""
                          " stemPath0=\"" + folder + "/stem " + juce::String (i) + " " + reference + ".wav\""
                          " stemName0=\"name " + reference + " end\" stemLoaded0=\"1\" stemSr0=\"48000.0\" stemAnalyzed0=\"0\"/>";
        restore (*processor, test::binaryState (text));

        const auto saved = save (*processor);
        const auto xml = toXml (saved);
        ASSERT_NE (xml, nullptr);

        // Each saved value's sound-UTF-8 length must equal its whole byte length, so no attribute
        // keeps a broken sequence.
        for (int a = 0; a < xml->getNumAttributes(); ++a)
        {
            const auto* bytes = xml->getAttributeValue (a).toRawUTF8();
            EXPECT_EQ (lengthOfSoundUtf8 (bytes, std::strlen (bytes)), std::strlen (bytes)) << xml->getAttributeName (a);
        }

        EXPECT_EQ (xml->getStringAttribute ("refNote0"), "note " + c.text + " end");
        EXPECT_EQ (xml->getStringAttribute ("stemName0"), "name " + c.text + " end");
        EXPECT_EQ (xml->getStringAttribute ("refPath0"), referenceFile.getFullPathName());
        EXPECT_EQ (xml->getStringAttribute ("stemPath0"), stemFile.getFullPathName());
        EXPECT_EQ (PluginState::splitList (xml->getStringAttribute ("chatHistory")),
                   juce::StringArray ("CTX|1|-1", "MSG|U|before " + c.text + " after", "MSG|A|last"));
        EXPECT_EQ (PluginState::splitList (xml->getStringAttribute ("dismissedAdvice")),
                   juce::StringArray ("Kick:mud", "Bass:" + c.text, "Vox:air"));

        // Read again, the project saves the same bytes.
        const auto again = makeProcessor();
        restore (*again, saved);
        EXPECT_EQ (save (*again), saved);
    }
}

// A state restored into a processor that already has files in all 32 stems and three references
// must drop the old project at once, then load exactly the new one.
TEST_F (ProcessorStateTest, ARestoreOverALoadedInstanceLeavesNothingOfTheOldProject)
{
    const auto source = makeProcessor();
    fill (*source);
    const auto state = save (*source);

    // The running instance has a project of its own in every slot kind.
    const auto live = makeProcessor();
    live->setSelectedGenre ("Techno");
    test::editProjectMemory (*live, [] (auto& m)
                             {
                                 m.chatHistoryLines = { "MSG|U|old project" };
                                 m.masterBaseline = "old master";
                             });
    live->setStemTypeOverride (9, "kick");
    // Each old stem has its own length, 100 + i samples, so any leftover decoded audio would show
    // in the count.
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE (live->getSlots().loadStemFile (i, sine ("old" + juce::String (i) + ".wav", 100 + i)));
    for (int k = 0; k < 3; ++k)
    {
        ASSERT_TRUE (live->getSlots().loadReferenceFile (k, sine ("oldref" + juce::String (k) + ".wav", 300)));
        ASSERT_TRUE (test::changeReference (live->getSlots(), k, [] (ReferenceSlot& ref) { ref.analysed = ref.spectrumValid = true; }));
    }
    ASSERT_TRUE (test::changeStem (live->getSlots(), 3, [] (StemSlot& stem) { stem.analysed = true; }));

    live->setStateInformation (state.getData(), (int) state.getSize());

    // Before the reload jobs: nothing of the old files is decoded any more.
    EXPECT_EQ (live->getSlots().countDecodedSamples(), 0);
    EXPECT_FALSE (live->getSlots().copyReference (1).analysed);
    EXPECT_EQ (live->getSlots().copyReference (1).path, "");
    EXPECT_EQ (live->getSlots().copyStem (9).path, "");
    EXPECT_EQ (live->getStemTypeOverride (9), "");
    // Project memory is replaced by setStateInformation itself, before any reload.
    EXPECT_EQ (live->projectMemory.getMasterBaseline(), "master report");

    ASSERT_TRUE (test::pumpMessagesUntil ([&live] { return ! live->getSlots().isReloading(); }));
    EXPECT_EQ (toXml (save (*live))->toString(), toXml (state)->toString());
    // The source's files decoded: 2 × (4800 + 2400 + 4800 + 1200) = 26400 samples.
    EXPECT_EQ (live->getSlots().countDecodedSamples(), 2 * (4800 + 2400 + 4800 + 1200));
    EXPECT_EQ (live->getSlots().copyStem (0).name, "Stem 1");
    EXPECT_FALSE (live->getSlots().copyReference (2).spectrumValid);
}

// Moves a state through two instances loaded from the built plugin, the second taking the first's
// host-level save unchanged.
TEST_F (ProcessorStateTest, AStateMovesBetweenHostedInstances)
{
    const auto source = makeProcessor();
    fill (*source);
    const auto state = save (*source);

    test::UniqueBlockName hostedBlock;
    test::ScopedBlockEnvironment environment { hostedBlock.name };
    auto first = test::loadPlugin (NUVRA_MAIN_VST3_PATH, 48000.0, 512);
    auto second = test::loadPlugin (NUVRA_MAIN_VST3_PATH, 48000.0, 512);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // The first instance gets the processor's state wrapped as a host would hand it over.
    restoreHosted (*first, test::hostStateWithComponentState (state), toXml (state)->toString());
    const auto firstSaved = save (*first);
    const auto firstXml = toXml (test::componentStateOf (firstSaved));
    ASSERT_NE (firstXml, nullptr);
    EXPECT_EQ (firstXml->toString(), toXml (state)->toString());

    // The host hands the first instance's saved state to the second, as when a project reopens.
    restoreHosted (*second, firstSaved, toXml (state)->toString());
    const auto secondXml = toXml (test::componentStateOf (save (*second)));
    ASSERT_NE (secondXml, nullptr);
    EXPECT_EQ (secondXml->toString(), toXml (state)->toString());
}

// Destroying the processor must stop and wait for its running background jobs: right after reset
// returns, both jobs must have seen the stop flag and returned.
TEST_F (ProcessorStateTest, DestroyingTheProcessorStopsItsBackgroundJobs)
{
    auto processor = makeProcessor();
    ASSERT_TRUE (processor->getSlots().loadStemFile (0, sine ("busy.wav", 4800)));
    std::atomic<int> started { 0 }, passes { 0 }, sawStop { 0 };

    for (int i = 0; i < 2; ++i)
    {
        // The job keeps a raw processor pointer, so it may use the processor only while the
        // processor waits for it in its destructor.
        ASSERT_TRUE (processor->startBackgroundJob ([&started, &passes, &sawStop, p = processor.get()] (const BackgroundJobs::StopFlag& stop)
        {
            started.fetch_add (1);

            while (! stop.load())
            {
                // What an analysis worker does: take the file under the lock, work without it.
                juce::AudioBuffer<float> copy;
                copy.makeCopyOf (p->getSlots().copyAudio (StemReferenceSlots::SlotKind::stem, 0).audio.getBuffer());
                copy.applyGain (0.5f);
                passes.fetch_add (1);
            }

            sawStop.fetch_add (1);
        }));
    }

    // Ensures both jobs are inside their loops and working before the processor is destroyed.
    while (started.load() < 2 || passes.load() < 10)
        std::this_thread::yield();

    processor.reset();
    EXPECT_EQ (sawStop.load(), 2);
}

namespace
{
/** Records which files a processor opens, from which thread, and holds every opening until
    `release` is signalled (at most two seconds, so that a regression cannot hang the run). */
struct OpeningGate
{
    // Guards names and onMessageThread, since the hook runs on whichever thread opens a file.
    std::mutex mutex;
    juce::StringArray names;
    int onMessageThread = 0;
    // A manual-reset event: once signalled, every later wait passes at once until reset is called.
    juce::WaitableEvent release { true };

    void watch (NuvraAudioProcessor& processor)
    {
        processor.getSlots().onFileOpening = [this] (const juce::File& file)
        {
            {
                const std::lock_guard lock (mutex);
                names.add (file.getFileName());
                // Counts openings made on the message thread, which the tests expect to be none.
                onMessageThread += juce::MessageManager::existsAndIsCurrentThread() ? 1 : 0;
            }

            // The wait happens outside the lock, so the test thread can read the record while an
            // opening is held.
            release.wait (2000);
        };
    }
};
} // namespace

// Reload jobs must decode off the message thread, leave it free while a file is held, and put
// files in place in a fixed order, whatever order they were loaded in.
TEST_F (ProcessorStateTest, FilesAreDecodedOffTheMessageThreadAndPutInPlaceInOrder)
{
    const auto source = makeProcessor();
    ASSERT_TRUE (source->getSlots().loadReferenceFile (2, sine ("r2.wav", 2400)));
    ASSERT_TRUE (source->getSlots().loadReferenceFile (0, sine ("r0.wav", 1200)));
    ASSERT_TRUE (test::changeReference (source->getSlots(), 0, [] (ReferenceSlot& ref)
    {
        ref.analysed = true;
        ref.analysis.lufsIntegrated = -9.5f;
    }));
    // Stems are loaded in the order 7, 1, 4, with lengths 1007, 1001 and 1004 samples.
    for (const int l : { 7, 1, 4 })
    {
        ASSERT_TRUE (source->getSlots().loadStemFile (l, sine ("s" + juce::String (l) + ".wav", 1000 + l)));
        ASSERT_TRUE (test::changeStem (source->getSlots(), l, [l] (StemSlot& stem)
        {
            stem.name = "Stem named " + juce::String (l);
            stem.analysed = true;
            stem.analysis.rmsDb = -20.0f - (float) l;
        }));
    }
    const auto state = save (*source);

    const auto target = makeProcessor();
    OpeningGate gate;
    gate.watch (*target);
    target->setStateInformation (state.getData(), (int) state.getSize());

    // The reload jobs have run and the first file is being opened: the message thread is free.
    test::runPostedMessages();
    EXPECT_TRUE (target->getSlots().isReloading());
    EXPECT_EQ (target->getSlots().countDecodedSamples(), 0);

    gate.release.signal();
    ASSERT_TRUE (test::pumpMessagesUntil ([&target] { return ! target->getSlots().isReloading(); }));

    const std::lock_guard lock (gate.mutex);
    // References before stems, each in ascending slot index.
    EXPECT_EQ (gate.names, juce::StringArray ({ "r0.wav", "r2.wav", "s1.wav", "s4.wav", "s7.wav" }));
    EXPECT_EQ (gate.onMessageThread, 0);
    EXPECT_EQ (toXml (save (*target))->toString(), toXml (state)->toString());
    EXPECT_EQ (target->getSlots().copyStem (4).name, "Stem named 4");
    EXPECT_EQ (target->getSlots().copyStem (4).analysis.rmsDb, -24.0f);
    EXPECT_EQ (target->getSlots().copyAudio (StemReferenceSlots::SlotKind::stem, 7).audio.getNumSamples(), 1007);
    EXPECT_EQ (target->getSlots().copyReference (0).analysis.lufsIntegrated, -9.5f);
    // Every file decoded: 2 × (1200 + 2400 + 1001 + 1004 + 1007) = 13224.
    EXPECT_EQ (target->getSlots().countDecodedSamples(), 2 * (1200 + 2400 + 1001 + 1004 + 1007));
}

// A restore that comes while the previous restore's first file is held open must win completely;
// closing the processor during a decode must not crash.
TEST_F (ProcessorStateTest, ANewRestoreOrClosingWhileFilesDecodeKeepsNothingOfTheOldProject)
{
    const auto source = makeProcessor();
    for (int l = 0; l < 4; ++l)
        ASSERT_TRUE (source->getSlots().loadStemFile (l, sine ("old" + juce::String (l) + ".wav", 800)));
    const auto oldProject = save (*source);

    const auto other = makeProcessor();
    ASSERT_TRUE (other->getSlots().loadStemFile (9, sine ("new.wav", 600)));
    const auto newProject = save (*other);

    // The old project's first file is still being opened when the new project is restored.
    auto target = makeProcessor();
    OpeningGate gate;
    gate.watch (*target);
    target->setStateInformation (oldProject.getData(), (int) oldProject.getSize());
    test::runPostedMessages();
    // The old project's job is still held inside its first opening when the new project arrives.
    target->setStateInformation (newProject.getData(), (int) newProject.getSize());
    gate.release.signal();
    ASSERT_TRUE (test::pumpMessagesUntil ([&target] { return ! target->getSlots().isReloading(); }));

    EXPECT_EQ (toXml (save (*target))->toString(), toXml (newProject)->toString());
    // Only new.wav's 600 stereo samples are decoded.
    EXPECT_EQ (target->getSlots().countDecodedSamples(), 2 * 600);
    for (int l = 0; l < 4; ++l)
        EXPECT_FALSE (target->getSlots().copyStem (l).loaded) << l;

    // Closed while decoding: the job stops with the processor, and what it posted finds nothing.
    gate.release.reset();
    target->setStateInformation (oldProject.getData(), (int) oldProject.getSize());
    test::runPostedMessages();
    gate.release.signal();
    // The processor is destroyed after the held opening is released; the following
    // runPostedMessages delivers whatever the job posted, which must find nothing to change. The
    // test passes if nothing crashes.
    target.reset();
    test::runPostedMessages();
}

// Changes the user makes while a project's files are still reloading must stand when the reload
// finishes, and must not be replaced by the project's saved analysis.
TEST_F (ProcessorStateTest, AClearOrANewFileWhileTheProjectsFileReloadsIsNeverUndone)
{
    // A project whose references and a stem are analysed and noted.
    const auto source = makeProcessor();
    const auto file = sine ("reference.wav", 2400);

    for (const int k : { 0, 1 })
    {
        ASSERT_TRUE (source->getSlots().loadReferenceFile (k, file));
        source->getSlots().setReferenceNote (k, "punchy kick");
        ASSERT_TRUE (test::changeReference (source->getSlots(), k, [] (ReferenceSlot& ref) { ref.analysed = true; ref.bpm = 128.0f; }));
    }

    ASSERT_TRUE (source->getSlots().loadStemFile (2, file));
    ASSERT_TRUE (test::changeStem (source->getSlots(), 2, [] (StemSlot& stem) { stem.analysed = true; stem.name = "Kick"; }));
    const auto project = save (*source);

    // Opened again; the project's files wait to decode (their decoder is held at its first file).
    const auto target = makeProcessor();
    auto& slots = target->getSlots();
    juce::WaitableEvent release { true };
    std::atomic<std::thread::id> reloader {};

    // The first thread to open a file records itself and blocks there, up to 20 seconds; other
    // threads, such as the user's background loads, pass straight through.
    slots.onFileOpening = [&] (const juce::File&)
    {
        auto none = std::thread::id();
        reloader.compare_exchange_strong (none, std::this_thread::get_id());

        if (reloader.load() == std::this_thread::get_id())
            release.wait (20000);
    };

    target->setStateInformation (project.getData(), (int) project.getSize());
    test::runPostedMessages();
    ASSERT_TRUE (slots.isReloading());
    // Waits until the reload thread is held, so the user's changes below happen mid-reload.
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return reloader.load() != std::thread::id(); }));

    // Meanwhile the user clears reference 1 and loads the same file again into reference 2 and the
    // stem, as fresh files (not analysed yet); then the project's files are decoded.
    slots.clearReference (0);
    bool storedReference = false, storedStem = false;
    // The user's loads report through their callbacks; both must finish while the reload is still
    // held.
    slots.startLoadInBackground (StemReferenceSlots::SlotKind::reference, 1, file, [&] (auto outcome) { storedReference = outcome == StemReferenceSlots::LoadOutcome::loaded; });
    slots.startLoadInBackground (StemReferenceSlots::SlotKind::stem, 2, file, [&] (auto outcome) { storedStem = outcome == StemReferenceSlots::LoadOutcome::loaded; });
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return storedReference && storedStem; }));
    release.signal();
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return ! slots.isReloading(); }));

    // The cleared reference stays cleared and leaves the project; the new files stand as loaded,
    // not as the project's analysed ones.
    EXPECT_FALSE (slots.getReferenceSlotState (0).loaded);
    // The cleared slot no longer waits for its saved file.
    EXPECT_EQ (slots.getReferenceSlotState (0).savedFile, SavedFile::none);
    EXPECT_TRUE (slots.getReferenceSlotState (1).loaded);
    EXPECT_FALSE (slots.getReferenceSlotState (1).analysed);
    EXPECT_TRUE (slots.getStemSlotState (2).loaded);
    EXPECT_FALSE (slots.getStemSlotState (2).analysed);

    const auto saved = toXml (save (*target));
    ASSERT_NE (saved, nullptr);
    // The cleared reference leaves the saved state, and the freshly loaded one is saved without
    // the project's analysis.
    EXPECT_FALSE (saved->hasAttribute ("refPath0"));
    EXPECT_TRUE (saved->hasAttribute ("refPath1"));
    EXPECT_FALSE (saved->hasAttribute ("refBpm1"));
    EXPECT_EQ (saved->getStringAttribute ("stemAnalyzed2"), "0");
}

// A user load that is refused while the project's files are reloading must leave the slots exactly
// as the project restores them.
TEST_F (ProcessorStateTest, AFileRefusedWhileTheProjectsFileReloadsChangesNothing)
{
    // A project with an analysed, noted reference and an analysed stem.
    const auto source = makeProcessor();
    const auto file = sine ("reference.wav", 2400);
    ASSERT_TRUE (source->getSlots().loadReferenceFile (0, file));
    source->getSlots().setReferenceNote (0, "punchy kick");
    ASSERT_TRUE (test::changeReference (source->getSlots(), 0, [] (ReferenceSlot& ref) { ref.analysed = true; ref.bpm = 128.0f; }));
    ASSERT_TRUE (source->getSlots().loadStemFile (3, file));
    ASSERT_TRUE (test::changeStem (source->getSlots(), 3, [] (StemSlot& stem) { stem.analysed = true; stem.name = "Kick"; }));
    const auto project = save (*source);

    // Opened again, its files held in their decode while the user drops on both chips a file that
    // is refused: not audio, and audio no slot may hold.
    const auto notAudio = temp["notes.wav"];
    ASSERT_TRUE (notAudio.replaceWithText ("not audio at all"));
    const auto tooLong = sine ("too long.wav", 48000);

    for (const auto& refused : { notAudio, tooLong })
    {
        SCOPED_TRACE (refused.getFileName());
        const auto target = makeProcessor();
        auto& slots = target->getSlots();
        // Limits low enough that the 48000-sample file is refused as tooLarge while the project's
        // 2400-sample files still load.
        slots.setDecodeLimits ({ 1 << 20, 1 << 21, 30000 });
        juce::WaitableEvent release { true };
        std::atomic<std::thread::id> reloader {};

        slots.onFileOpening = [&] (const juce::File& opened)
        {
            auto none = std::thread::id();

            // Only openings of the project's file, on the first thread that opens it, are held;
            // the refused file's openings pass.
            if (opened == file && (reloader.compare_exchange_strong (none, std::this_thread::get_id()) || reloader.load() == std::this_thread::get_id()))
                release.wait (20000);
        };

        target->setStateInformation (project.getData(), (int) project.getSize());
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return reloader.load() != std::thread::id(); }));

        std::vector<StemReferenceSlots::LoadOutcome> outcomes;
        const auto noteOutcome = [&outcomes] (auto outcome) { outcomes.push_back (outcome); };
        slots.startLoadInBackground (StemReferenceSlots::SlotKind::reference, 0, refused, noteOutcome);
        slots.startLoadInBackground (StemReferenceSlots::SlotKind::stem, 3, refused, noteOutcome);
        release.signal();
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return outcomes.size() == 2 && ! slots.isReloading(); }));
        // Audio that no slot may hold is refused for the room it would take, the rest as no audio.
        const auto reason = refused == tooLong ? StemReferenceSlots::LoadOutcome::tooLarge : StemReferenceSlots::LoadOutcome::refused;
        EXPECT_EQ (outcomes, std::vector (2, reason));

        // The project's files are in, with what the project saved of them.
        const auto reference = slots.getReferenceSlotState (0);
        EXPECT_TRUE (reference.loaded);
        EXPECT_TRUE (reference.analysed);
        EXPECT_EQ (reference.savedFile, SavedFile::none);
        EXPECT_EQ (reference.note, "punchy kick");
        const auto stem = slots.getStemSlotState (3);
        EXPECT_TRUE (stem.loaded);
        EXPECT_TRUE (stem.analysed);
        EXPECT_EQ (stem.name, "Kick");
        // The project's reference and stem both hold the same 2400-sample stereo file: 2 × 2 ×
        // 2400 = 9600.
        EXPECT_EQ (slots.countDecodedSamples(), 2 * 2 * 2400);
        // The byte-identical save shows the refused drops left no trace.
        EXPECT_EQ (save (*target), save (*source));
    }
}

// A synchronous load whose read fails during the reload must report failure, keep the slot waiting
// for the project's file, and count as no user change.
TEST_F (ProcessorStateTest, ADirectLoadWhoseReadFailsWhileTheProjectsFileReloadsChangesNothing)
{
    const auto source = makeProcessor();
    const auto file = sine ("reference.wav", 2400);
    ASSERT_TRUE (source->getSlots().loadReferenceFile (0, file));
    source->getSlots().setReferenceNote (0, "punchy kick");
    ASSERT_TRUE (source->getSlots().loadStemFile (3, file));
    const auto project = save (*source);

    // Opened again, its files held in their decode while a file that opens but whose read fails is
    // loaded straight into both slots.
    const auto failing = temp["broken.failread"];
    ASSERT_TRUE (failing.replaceWithText ("anything"));
    const auto target = makeProcessor();
    auto& slots = target->getSlots();
    // Adds a format that opens .failread files but fails when they are read.
    slots.registerFormat (std::make_unique<test::FailingReadFormat>());
    juce::WaitableEvent release { true };
    std::atomic<bool> reloadHeld { false };

    slots.onFileOpening = [&] (const juce::File& opened)
    {
        if (opened == file)
        {
            reloadHeld = true;
            release.wait (20000);
        }
    };

    target->setStateInformation (project.getData(), (int) project.getSize());
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return reloadHeld.load(); }));
    EXPECT_FALSE (slots.loadReferenceFile (0, failing));
    EXPECT_FALSE (slots.loadStemFile (3, failing));
    // The failed loads leave both slots waiting for their saved file.
    EXPECT_EQ (slots.getReferenceSlotState (0).savedFile, SavedFile::reloading);
    EXPECT_EQ (slots.getStemSlotState (3).savedFile, SavedFile::reloading);

    // The project's files come in as if nothing had been tried.
    release.signal();
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return ! slots.isReloading(); }));
    const auto reference = slots.getReferenceSlotState (0);
    EXPECT_TRUE (reference.loaded);
    EXPECT_EQ (reference.savedFile, SavedFile::none);
    EXPECT_EQ (reference.note, "punchy kick");
    EXPECT_TRUE (slots.getStemSlotState (3).loaded);
    EXPECT_EQ (slots.getStemSlotState (3).savedFile, SavedFile::none);
    // Failed loads do not count as user changes.
    EXPECT_EQ (slots.getUserChangeCount(), 0u);
    EXPECT_EQ (save (*target), save (*source));
}

// A clear made after setStateInformation but before the posted reload jobs run must stand: the job
// for that slot then loads nothing.
TEST_F (ProcessorStateTest, AClearBeforeTheReloadStartsStands)
{
    const auto source = makeProcessor();
    ASSERT_TRUE (source->getSlots().loadReferenceFile (1, sine ("reference.wav", 2400)));
    ASSERT_TRUE (test::changeReference (source->getSlots(), 1, [] (ReferenceSlot& ref) { ref.analysed = true; }));
    const auto project = save (*source);

    // The user clears the reference right after the project opens, before the message loop has
    // run the reload jobs.
    const auto target = makeProcessor();
    auto& slots = target->getSlots();
    target->setStateInformation (project.getData(), (int) project.getSize());
    slots.clearReference (1);
    ASSERT_TRUE (test::pumpMessagesUntil ([&slots] { return ! slots.isReloading(); }));

    const auto reference = slots.getReferenceSlotState (1);
    EXPECT_FALSE (reference.loaded);
    EXPECT_EQ (reference.savedFile, SavedFile::none);
    EXPECT_EQ (slots.countDecodedSamples(), 0);
    EXPECT_FALSE (toXml (save (*target))->hasAttribute ("refPath1"));
}

// An exception thrown while opening a file must end that slot's reload as a missing file and let
// the other reloads go on.
TEST_F (ProcessorStateTest, AReloadThatThrowsEndsAsAMissingFileAndEveryOtherReloadGoesOn)
{
    const auto source = makeProcessor();

    for (const int l : { 0, 1, 2 })
        ASSERT_TRUE (source->getSlots().loadStemFile (l, sine ("stem" + juce::String (l) + ".wav", 1200 + l)));

    ASSERT_TRUE (source->getSlots().loadReferenceFile (0, sine ("reference.wav", 2400)));
    const auto project = save (*source);

    // Opening the first file throws once (what any fault the decoder does not catch itself does).
    const auto target = makeProcessor();
    auto& slots = target->getSlots();
    std::atomic<int> throwsLeft { 1 };
    slots.onFileOpening = [&throwsLeft] (const juce::File&)
    {
        // fetch_sub returns the old value, so only the first call sees a positive count and
        // throws; later calls go below zero and pass.
        if (throwsLeft.fetch_sub (1) > 0)
            throw std::runtime_error ("the decoder failed");
    };

    target->setStateInformation (project.getData(), (int) project.getSize());
    ASSERT_TRUE (test::pumpMessagesUntil ([&slots] { return ! slots.isReloading(); }, 10000)) << "the reloads never ended";

    // References reload first, so reference 0's opening is the one that throws.
    EXPECT_EQ (slots.getReferenceSlotState (0).savedFile, SavedFile::missing);
    EXPECT_FALSE (slots.getReferenceSlotState (0).loaded);

    for (const int l : { 0, 1, 2 })
        EXPECT_TRUE (slots.getStemSlotState (l).loaded) << l;

    // The project keeps the reference; opened again, every file loads.
    const auto saved = toXml (save (*target));
    ASSERT_NE (saved, nullptr);
    // A missing reference stays in the saved state, so the second restore below reloads it.
    EXPECT_TRUE (saved->hasAttribute ("refPath0"));
    target->setStateInformation (project.getData(), (int) project.getSize());
    ASSERT_TRUE (test::pumpMessagesUntil ([&slots] { return ! slots.isReloading(); }, 10000));
    EXPECT_TRUE (slots.getReferenceSlotState (0).loaded);

    // A file the user drops whose decode throws is reported as not loaded.
    throwsLeft = 1;
    std::optional<StemReferenceSlots::LoadOutcome> outcome;
    slots.startLoadInBackground (StemReferenceSlots::SlotKind::stem, 5, sine ("dropped.wav", 600), [&outcome] (auto o) { outcome = o; });
    ASSERT_TRUE (test::pumpMessagesUntil ([&outcome] { return outcome.has_value(); }, 10000)) << "the load never reported";
    // A dropped file whose decode throws is reported as refused, and its 600 samples are not
    // added.
    EXPECT_EQ (*outcome, StemReferenceSlots::LoadOutcome::refused);
    // Decoded: the three stems (1200, 1201, 1202) and the reference (2400), two channels each:
    // 12006 samples.
    EXPECT_EQ (slots.countDecodedSamples(), 2 * (1200 + 1201 + 1202 + 2400));
}

// A host saving on another thread must get the slots' reference and stem from the same project,
// never one from each, while the test thread keeps restoring two projects in turn.
TEST_F (StateTest, ASaveOnAnotherThreadSeesTheReferencesAndStemsOfOneProject)
{
    // Two projects, each naming its own reference and stem (no files: only what the slots say).
    const auto projectNamed = [] (const char* name)
    {
        // Paths only: no files exist and no reload jobs are posted, so only the slots' entries
        // change.
        juce::XmlElement element (PluginState::elementTag);
        element.setAttribute ("refPath0", juce::String ("/projects/") + name + "/reference.wav");
        element.setAttribute ("stemPath0", juce::String ("/projects/") + name + "/stem.wav");
        element.setAttribute ("stemName0", name);
        return *PluginState::readElement (element);
    };

    const RestoredState projects[] { projectNamed ("first"), projectNamed ("second") };
    std::atomic<bool> restoring { true };
    std::atomic<int> copies { 0 }, mixed { 0 };

    // A host saving on its own thread while the project is opened again and again.
    std::thread saver ([&]
    {
        while (restoring.load())
        {
            // One snapshot of all slot states; the check is that it is consistent within itself.
            const auto states = slots.getSlotStates();
            const auto& name = states.stems[0].name;

            if (name == "first" || name == "second")
            {
                // Counts snapshots taken while a project was in place; mixed counts those whose
                // reference path belongs to the other project than the stem name.
                ++copies;

                if (! states.references[0].path.contains ("/" + name + "/"))
                    ++mixed;
            }
        }
    });

    // 20000 restores alternate between the two projects.
    for (int i = 0; i < 20000; ++i)
        slots.restoreSavedSlots (projects[i % 2].references, projects[i % 2].stems);

    restoring = false;
    saver.join();
    // A positive count shows the saver thread actually compared some snapshots.
    EXPECT_GT (copies.load(), 0);
    EXPECT_EQ (mixed.load(), 0) << "of " << copies.load() << " copies";
}
