#pragma once

#include "editor/spectrum/BandDisplayProfile.h"
#include "processor/StemReferenceSlots.h"
#include "reader/ReaderSharedBlock.h"
#include "report/Masking.h"

#include <array>
#include <optional>

namespace nuvra
{
class NuvraAudioProcessor;

/** The live band state behind the spectrum view, and the feed of the processor's averaging
    accumulators.

    Every tick (66 ms, from the spectrum view's timer) it reads the 32 channels and the master,
    holds their band shares with a decaying peak hold, feeds the channel and master accumulators
    (the only code that does: the Analyze capture and the reports read those averages), grades
    masking and buildup across the live Reader channels and the master's bands against the genre,
    holds the master spectrum and takes the reference curves. updateNote() then turns the most
    pressing band problem into a one-line note, sent only when it changes.

    Message thread only. A tick waits only for the accumulators' lock (the processor's own, held
    briefly) and only tries the others, one at a time: while another thread holds the stem and
    reference slots (a worker copying or storing a file) the tick keeps its last reference values,
    while another holds the project memory (a host saving the project) its last genre.
*/
class SpectrumAnalysis
{
public:
    static constexpr int numChannels = numReaderSlots;
    static constexpr int numReferences = StemReferenceSlots::numReferenceSlots;
    static constexpr int spectrumSize = StemReferenceSlots::spectrumSize;

    /** Note kinds, in the order of precedence. */
    enum NoteKind
    {
        noNote = -1,
        maskingNote = 0,
        buildupNote = 1,
        hotNote = 2
    };

    /** A change of the note state: a new note, or (cleared) none any more. */
    struct NoteChange
    {
        bool cleared = false;
        juce::String text;
        bool pairNote = false;
    };

    /** What the band map shows of one reference, as the last tick found it. */
    struct ReferenceView
    {
        bool analysed = false;
        float bandShare[numBands] {};
        float integratedLufs = -70.0f;
    };

    explicit SpectrumAnalysis (NuvraAudioProcessor& processor);

    /** One tick: channels, master, masking, band severity, buildup, spectrum, references. */
    void tick();

    /** Works out the note state from the last tick; a change (and only a change) is returned. */
    std::optional<NoteChange> updateNote();

    /** The band and kind a note would have now, without touching the note state. */
    std::pair<int, int> findNoteCandidate() const;

    /** The note text of a band and kind; channel names are read now. */
    juce::String composeNote (int band, int kind);

    //==============================================================================================
    float channelBandHold[numChannels][numBands] {};
    float masterBandHold[numBands] {};
    bool bandMasked[numBands] {};
    int maskSeverity[numBands] {};
    int bandSeverity[numBands] {};
    int buildupCode[numBands] {};
    int lastUpdateCount[numChannels] {};
    BandChannelLists maskChannels;
    float fftHold[spectrumSize] {};
    float referenceCurves[numReferences][spectrumSize] {};
    bool referenceCurveTaken[numReferences] {};
    int lastNoteBand = -1;
    bool lastNotePair = false;
    int lastNoteKind = noNote;

    /** The last tick's channel activity and names, in channel order, for the views. */
    bool channelActive[numChannels] {};
    juce::String channelNames[numChannels];
    std::array<ReferenceView, numReferences> references;

private:
    void tickChannels();
    void tickMaster (const AnalysisSnapshot& master);
    void tickReferences();

    NuvraAudioProcessor& processor;
    ChannelMasking masking;
    BandSeverities severityScratch {};
    BandBuildupCodes buildupScratch {};
    float spectrumScratch[spectrumSize] {};
    juce::String shownGenre { "Unknown" };

    JUCE_DECLARE_NON_COPYABLE (SpectrumAnalysis)
};

/** The short name of a band in notes: "SUB", "MUD", "BOX", "MID", "PRES", "HARSH", "AIR". */
const char* bandNoteName (int band) noexcept;
} // namespace nuvra
