#pragma once

#include "processor/AnalysisRecords.h"
#include "processor/AudioFileSafety.h"
#include "processor/AudioRelease.h"
#include "processor/BackgroundJobs.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace nuvra
{
/** A reference as a saved project names it: what the reload job needs. */
struct ReferenceReloadEntry
{
    juce::String path, note;
};

/** A stem as a saved project names it; the reload job uses only the path. */
struct StemReloadEntry
{
    juce::String path, name;
    bool loaded = false, analysed = false;
    double sampleRate = 44100.0;
};

using ReferenceReloadList = std::array<ReferenceReloadEntry, 3>;
using StemReloadList = std::array<StemReloadEntry, 32>;

/** What the editor shows of a stem slot. */
struct StemSlotState
{
    juce::String name;
    bool loaded = false, analysed = false;
    SavedFile savedFile = SavedFile::none;
};

/** What the editor shows of a reference slot. */
struct ReferenceSlotState
{
    juce::String path, note;
    bool loaded = false, analysed = false;
    SavedFile savedFile = SavedFile::none;
    bool analysisFailed = false; // see ReferenceSlot::analysisFailed
};

/** A reference slot as read back from a saved project. */
struct SavedReference
{
    ReferenceReloadEntry entry;
    bool hasAnalysis = false;
    AnalysisSnapshot analysis;
    float bpm = 0.0f;
    juce::String key;
};

/** A stem slot as read back from a saved project. */
struct SavedStem
{
    StemReloadEntry entry;
    bool hasMeasures = false;
    AnalysisSnapshot analysis;
};

/** What a saved project keeps of the slots: each loaded file, and each file a restored project named
    that is not loaded (missing, unreadable or still loading), with its analysis (empty entries for
    the slots without one). */
struct SavedSlots
{
    std::array<SavedReference, 3> references;
    std::array<SavedStem, 32> stems;
};

/** The 32 stem slots and 3 reference slots with the decoded files, and their loaders.

    The slots are reached only through the operations below: the records, their lock and the format
    manager are private. Readers get copies (the states, records without their audio, one file's
    audio, what a saved project keeps) or let one named operation work under the lock (an analysis's
    look and store, the sum of the stems); views that must never wait try the lock and keep what they
    had when it is busy.

    Threads: the operations run on the message thread unless they say otherwise. Analysis threads
    read and write the slots under slotsLock (re-entrant); the loaders decode without it and take it
    only to store the result, so a long decode never blocks the users of other slots. A decoded file
    a slot lets go (a clear, a restore, a file loaded over it, a load that is not kept) is freed on
    the release thread (see releaseDecodedAudioInBackground) once the lock is released: a long file
    takes a fifth of a second and more to free, which neither the lock's users nor the thread that
    let it go wait for.
*/
class StemReferenceSlots
{
public:
    static constexpr int numStemSlots = 32;
    static constexpr int numReferenceSlots = 3;
    static constexpr int spectrumSize = 1024;

    /** Empty slots (stems named "Stem 1".."Stem 32", references numbered 1..3) and the framework's
        basic audio formats. */
    explicit StemReferenceSlots (DecodeLimits limits = {});
    ~StemReferenceSlots();

    //==============================================================================================
    /** Decodes `file` into stem slot `index` (0..31). False, the slot untouched, for a bad index, a
        path that is not an existing regular file, a file no format opens, one without samples, one
        too large to hold or one whose read fails: a load that fails changes nothing, not even a
        project's reload under way. */
    bool loadStemFile (int index, const juce::File& file);

    /** The same for reference slot `index` (0..2). */
    bool loadReferenceFile (int index, const juce::File& file);

    /** What a load started by startLoadInBackground came to. */
    enum class LoadOutcome
    {
        loaded,    // the file is in the slot
        refused,   // not an audio file these slots can hold; the slot is as it was
        tooLarge,  // the slots together would pass their memory limit with it (DecodeLimits); the slot is as it was
        tooLargeForOneFile, // it holds more than one file may (DecodeLimits::maxSamplesPerFile); the slot is as it was
        superseded // a later load, clear or restore of the slot took effect first; the file was dropped
    };

    enum class SlotKind
    {
        stem,
        reference
    };

    /** Decodes `file` off the calling thread (on a job of the background decoder) into stem or
        reference slot `index`, as loadStemFile / loadReferenceFile would. `done` runs on the message thread with the outcome, unless these
        slots are gone by then. The last load started for a slot wins: an earlier one that decodes
        after it is dropped (superseded), and so is a load overtaken by a clear or a restore; a
        load that is refused changes nothing, not even a project's reload under way. Without a
        background decoder the file is decoded here, and `done` still runs later. Message thread. */
    void startLoadInBackground (SlotKind kind, int index, const juce::File& file,
                                std::function<void (LoadOutcome)> done);

    /** The reference's note becomes `note` without surrounding white space. */
    void setReferenceNote (int index, const juce::String& note);

    /** Empties the reference's audio and clears `loaded` and `analysed`; path, note, spectrum and
        analysis stay, but the project no longer keeps the reference. */
    void clearReference (int index);

    //==============================================================================================
    // Views: copies taken under slotsLock (any thread but the audio thread)

    /** Copies the reference's 1024 spectrum values into `destination` when they are valid. */
    void copyReferenceSpectrum (int index, float* destination) const;

    /** Name and flags of stem slot `index` (0..31); an empty state for another index. */
    StemSlotState getStemSlotState (int index) const;

    /** Path, note and flags of reference slot `index` (0..2); an empty state for another index. */
    ReferenceSlotState getReferenceSlotState (int index) const;

    /** The states of every slot, taken together. */
    struct SlotStates
    {
        std::array<StemSlotState, numStemSlots> stems;
        std::array<ReferenceSlotState, numReferenceSlots> references;
    };

    /** The states of every slot, under one hold of the lock. */
    SlotStates getSlotStates() const;

    /** The same, or nothing when another thread holds the slots right now: a view's timer keeps
        what it showed instead of waiting for a worker that copies or stores a long file. */
    std::optional<SlotStates> tryGetSlotStates() const;

    /** What the spectrum view draws of a reference. */
    struct ReferenceCurve
    {
        bool loaded = false, analysed = false, spectrumValid = false;
        float spectrum[spectrumSize] {};
        float bandShare[numBands] {};
        float integratedLufs = -70.0f;
    };

    /** The three references' curves and levels, or nothing when the slots are held right now. */
    std::optional<std::array<ReferenceCurve, numReferenceSlots>> tryCopyReferenceCurves() const;

    /** Stem slot `index` as it is, without its audio (an empty buffer); a default record for a bad
        index. */
    StemSlot copyStem (int index) const;

    /** Reference slot `index` as it is, without its audio. */
    ReferenceSlot copyReference (int index) const;

    /** Every stem slot, without the audio, under one hold of the lock. */
    std::array<StemSlot, numStemSlots> copyStems() const;

    /** A slot's decoded file as an analysis sees it: the slot's own buffer, shared read-only (see
        DecodedAudio), never a copy of its samples. */
    struct FileCopy
    {
        DecodedAudio audio;
        double sampleRate = 0.0;
    };

    /** The decoded audio of a stem or reference slot, shared (empty for a bad index). */
    FileCopy copyAudio (SlotKind kind, int index) const;

    /** What a saved project keeps: every slot with a path that is loaded or holds what a restored
        project saved (its file missing, unreadable or still loading), its name or note and, when it
        was analysed, its analysis. */
    SavedSlots copySavedSlots() const;

    //==============================================================================================
    /** The loaded stems summed (see sumLoadedStems): `startSample` is where the sum begins in the
        stems. */
    struct StemMix
    {
        juce::AudioBuffer<float> audio; // read-only: it may refer to a stem's own samples
        double sampleRate = 44100.0;
        juce::int64 startSample = 0;
        HeldSamples held; // the mix and its analysis, in the limit of all slots while the mix lives
        DecodedAudio sharedFile; // the stem whose samples `audio` refers to, kept while it does
        juce::AudioBuffer<float> secondChannel; // what `audio` refers to for its second channel then

        /** Hands the mix's buffers to the release thread (see releaseDecodedAudioInBackground),
            still counted in the limit of all slots until they are freed; the mix is empty then.
            Never throws (it runs in scope guards): what cannot be handed over stays in the mix. */
        void releaseInBackground() noexcept;
    };

    /** The loaded stems summed sample for sample into two channels (a mono stem feeds the first
        only), at the highest stem rate but at least 44100 Hz, without resampling. A mix longer than
        `maxSamplesPerChannel` keeps the stretch that holds the 30 s analysis window at
        `playheadSamples`. An empty buffer when no loaded stem has audio. When one stem alone
        covers the whole stretch, the first channel is that stem's own samples, shared rather than
        copied. While the mix lives, it counts (with what its analysis holds) in the limit of all
        slots, so a file loaded meanwhile finds that room taken.
        slotsLock is held only to take the stems' shared files, never while they are summed; the
        sum looks at `shouldStop` after every block of sumBlockFrames and, once it has turned
        true, returns an empty mix at once (which the caller must not take for a mix without
        stems). Any thread but the audio thread. */
    StemMix sumLoadedStems (juce::int64 playheadSamples, juce::int64 maxSamplesPerChannel,
                            const std::atomic<bool>* shouldStop = nullptr) const;

    /** The frames of the mix summed between two looks at the stop flag: a millisecond of work or
        so, even with every slot loaded. */
    static constexpr juce::int64 sumBlockFrames = 1 << 16;

    /** Called on the summing thread after each block of the sum, without the lock (a test hook). */
    std::function<void()> onSumBlockDone;

    //==============================================================================================
    /** Puts the slots of a restored project in place, under one hold of the lock. Afterwards each
        slot holds what the project says and nothing of what it held before: a slot the project does
        not name is empty again; a named slot takes the saved path, name or note and analysis, and
        keeps its decoded audio only when it was loaded from that same path. The decoded files come
        back with the reload jobs; until then a named slot is `reloading`, and `missing` when its
        file cannot be loaded. */
    void restoreSavedSlots (const std::array<SavedReference, numReferenceSlots>& references,
                            const std::array<SavedStem, numStemSlots>& stems);

    /** Decodes the saved reference files again and puts their saved analyses back; a file that is
        not there or does not load leaves its slot `missing`. Message thread.
        With a background decoder (setBackgroundDecoder) the files are decoded there and each is put
        in place by a message posted back to this thread, in slot order. */
    void reloadSavedReferences (const ReferenceReloadList& entries);

    /** Decodes the saved stem files again and puts their saved names and analyses back, as
        reloadSavedReferences does. Message thread. */
    void reloadSavedStems (const StemReloadList& entries);

    /** Posts the two reload jobs to the message thread, references first. A job does nothing once
        these slots are gone or another restore has come after it. */
    void postReloadJobs (ReferenceReloadList references, StemReloadList stems);

    /** Counts restores; a reload job belongs to the restore it was posted by. */
    juce::uint32 getRestoreGeneration() const noexcept { return restoreGeneration.load(); }

    /** Starts a job off the message thread; false when it was refused. */
    using JobStarter = std::function<bool (BackgroundJobs::Job)>;

    /** Lets the reload jobs decode on jobs started by `starter` (which must stop and join them
        before these slots are destroyed), so that a project of many long files does not hold up
        the message thread. Without one they decode where they run. Message thread. */
    void setBackgroundDecoder (JobStarter starter) { backgroundDecoder = std::move (starter); }

    /** True while reload jobs are posted, decoding or waiting to put a file in place. Message thread. */
    bool isReloading() const noexcept { return reloadWorkPending > 0; }

    /** Channels times samples of the decoded audio in every slot. */
    juce::int64 countDecodedSamples() const;

    /** How many changes the user has made to the slots: files loaded (directly or in the
        background), references cleared, notes set. A restore and its reloads are no such change.
        Any thread. */
    juce::uint32 getUserChangeCount() const noexcept { return userChanges.load(); }

    //==============================================================================================
    /** Analyses the file of stem slot `index` without holding slotsLock while the analysis runs,
        and never stores over a newer file:
        1. under the lock, `look (const StemSlot&)` decides whether to go on (false: stop, nothing
           stored) and the slot's audio (shared, not copied) and sample rate are taken;
        2. without the lock, `analyse (const FileCopy&)` returns the result;
        3. under the lock again, `store (StemSlot&, result)` runs only when the slot still holds the
           file that was taken (loaded, same path, same decoded buffer).
        A file replaced meanwhile sends it round again, up to `attempts` rounds in all; a file its
        slot let go meanwhile is freed on the release thread once this analysis is done with it.
        The slot raises the file's let-go flag as it lets go (FileCopy::audio's letGoFlag): an
        `analyse` that looks at it stops at once, and the next round takes the new file. Returns true
        when `store` ran; false at once for a bad index. `look` and `store` run under the lock and
        must not call back into these slots. Any thread but the audio thread. */
    template <typename Look, typename Analyse, typename Store>
    bool analyseStemFile (int index, int attempts, Look&& look, Analyse&& analyse, Store&& store)
    {
        return juce::isPositiveAndBelow (index, numStemSlots)
            && analyseSlotFile (stemSlots[index], attempts, look, analyse, store);
    }

    /** The same for reference slot `index` (0..2), with `look (const ReferenceSlot&)` and
        `store (ReferenceSlot&, result)`. */
    template <typename Look, typename Analyse, typename Store>
    bool analyseReferenceFile (int index, int attempts, Look&& look, Analyse&& analyse, Store&& store)
    {
        return juce::isPositiveAndBelow (index, numReferenceSlots)
            && analyseSlotFile (referenceSlots[index], attempts, look, analyse, store);
    }

    //==============================================================================================
    /** Called with every file just before it is opened for decoding (a test hook); with a
        background decoder, reloaded files are opened on its thread. */
    std::function<void (const juce::File&)> onFileOpening;

    /** Lets the loaders open one more kind of file besides the basic formats (a test hook: a
        format whose reads fail). Message thread, before any load. */
    void registerFormat (std::unique_ptr<juce::AudioFormat> format);

    /** Replaces the limits of what the slots may hold (a test hook: small limits stand in for long
        files). Message thread, before any load. */
    void setDecodeLimits (const DecodeLimits& newLimits)
    {
        const juce::ScopedLock sl (slotsLock);
        limits = newLimits;
    }

    /** The limits of what the slots may hold (what a refusal for memory tells the user). Message
        thread, the only one that changes them: read without the lock, which a long analysis may
        hold. */
    DecodeLimits getDecodeLimits() const noexcept { return limits; }

private:
    /** What tells a slot's file apart from a file loaded after it: loading replaces the path and
        the decoded buffer. */
    struct FileIdentity
    {
        juce::String path;
        DecodedAudio audio;

        template <typename Slot>
        static FileIdentity of (const Slot& slot)
        {
            return { slot.path, slot.audio };
        }

        template <typename Slot>
        bool isHeldBy (const Slot& slot) const
        {
            return slot.loaded && slot.path == path && slot.audio.isSameAudioAs (audio);
        }
    };

    template <typename Slot, typename Look, typename Analyse, typename Store>
    bool analyseSlotFile (Slot& slot, int attempts, Look& look, Analyse& analyse, Store& store)
    {
        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            FileCopy copy;
            FileIdentity identity;

            // The analysis may hold the file's last reference (its slot let go of it meanwhile):
            // the file is freed on the release thread then, never on this one nor under the lock.
            const juce::ScopeGuard letGo { [&copy, &identity]
            {
                releaseDecodedAudioInBackground (std::move (copy.audio), std::move (identity.audio));
            } };

            {
                const juce::ScopedLock sl (slotsLock);

                if (! look (std::as_const (slot)))
                    return false;

                copy.audio = slot.audio;
                copy.sampleRate = slot.sampleRate;
                identity = FileIdentity::of (slot);
            }

            auto result = analyse (std::as_const (copy));

            const juce::ScopedLock sl (slotsLock);

            if (identity.isHeldBy (slot))
            {
                store (slot, result);
                return true;
            }
        }

        return false;
    }

    /** Decodes `file` into slot `index` of `slots` (see decodeInto); false when it did not load.
        Whatever the decoder's own checks miss (a format that throws while it opens or reads the
        file) ends here, as a file that did not load: never the caller, such as a reload queue with
        files after it. Waits first for the files handed to the release thread so far. */
    template <typename Slot, size_t numSlots>
    bool loadInto (Slot (&slots)[numSlots], int index, const juce::File& file, const juce::String& pathText,
                   const std::function<bool()>& admit = {}, const std::atomic<bool>* shouldStop = nullptr,
                   LoadOutcome* refusal = nullptr);

    /** loadInto without its catch: a file refused (over the limits, without audio) or whose read
        fails leaves the slot as it was. The decoded file is kept under `pathText`. `admit`, when
        given, runs under slotsLock just before the decoded file would change the slot: false
        leaves the slot as it is. `refusal`, when given, is set to tooLarge or tooLargeForOneFile
        when a limit of what the slots hold is what refused the file. */
    template <typename Slot, size_t numSlots>
    bool decodeInto (Slot (&slots)[numSlots], int index, const juce::File& file, const juce::String& pathText,
                     const std::function<bool()>& admit, const std::atomic<bool>* shouldStop, LoadOutcome* refusal);

    /** Puts a decoded file into `slot`: audio, rate, path, loaded and not yet analysed. Returns the
        file the slot held before, for the caller to let go of after the lock (see FilesLetGo in
        the implementation). */
    template <typename Slot>
    static DecodedAudio adoptDecoded (Slot& slot, Slot& decoded);

    /** The order of what the user does to a slot, under slotsLock. Every act takes the next ticket
        of its slot as it starts: a load, a clear, a restore. A clear or a restore takes effect at
        once; a load only when its file is stored, and only while no act started after it has taken
        effect already. So a load that is refused changes nothing, not even a reload under way, and
        of two loads the one started last stands, whichever decodes first. A restore's reloads
        store only while that restore is still the act in effect. */
    struct SlotTurns
    {
        juce::uint64 lastTicket = 0, inEffect = 0, restored = 0;

        juce::uint64 start() noexcept { return ++lastTicket; }
        void takeEffectNow() noexcept { inEffect = start(); }

        /** A load started with `ticket` takes effect, unless an act started after it has. */
        bool admitLoad (juce::uint64 ticket) noexcept
        {
            if (ticket <= inEffect)
                return false;

            inEffect = ticket;
            return true;
        }

        /** Nothing has taken effect since the restore that set `restoredTicket`. */
        bool admitsReloadOf (juce::uint64 restoredTicket) const noexcept { return restored == restoredTicket && inEffect == restoredTicket; }
    };

    SlotTurns slotTurns[numStemSlots + numReferenceSlots];
    SlotTurns& turnsOf (SlotKind kind, int index) { return slotTurns[kind == SlotKind::stem ? index : numStemSlots + index]; }

    template <typename Slot, size_t numSlots>
    SlotTurns& turnsOf (Slot (&) [numSlots], int index)
    {
        return turnsOf (std::is_same_v<Slot, StemSlot> ? SlotKind::stem : SlotKind::reference, index);
    }

    /** A load the user makes on this thread, start to end: false, the slot untouched, when the
        file is refused or a later act has taken effect meanwhile. */
    template <typename Slot, size_t numSlots>
    bool loadNow (Slot (&slots)[numSlots], int index, const juce::File& file);

    /** A file of a reload job decoded off the message thread: `decode` runs there (and gives up
        when its owner is closing), `store` back on the message thread (with whether it was decoded,
        and whether the restore it belongs to is still the current one). */
    struct BackgroundReload
    {
        std::function<bool (const std::atomic<bool>* shouldStop)> decode;
        std::function<void (bool decoded, bool current)> store;
    };

    /** One slot of a reload job: decodes `path` again when it is still the slot's file, and lets
        `remember` carry what the load resets (analysis, name or note) across it. With a background
        decoder the work is added to `background` instead of being done here. */
    template <typename Slot, size_t numSlots, typename Remember>
    void reloadSlot (Slot (&slots)[numSlots], int index, const juce::String& path, Remember&& remember,
                     std::vector<BackgroundReload>& background);

    /** Hands the files of one reload job to the background decoder, behind any earlier job's. */
    void decodeInBackground (std::vector<BackgroundReload> files);

    struct ReloadQueue;

    /** What every decoded file alive holds at the peak of its load and analysis (see
        samplesHeldAtPeak), wherever it is (a slot, an analysis still reading a file its slot let
        go, a staged reload), with the summed mixes alive and the files being decoded: the measure
        of the limit of all slots. */
    juce::int64 countSamplesHeld() const;

    /** Counts a change of the user's when `changed`; returns it. */
    bool countIfChanged (bool changed) noexcept
    {
        if (changed)
            ++userChanges;

        return changed;
    }

    StemSlot stemSlots[numStemSlots];
    ReferenceSlot referenceSlots[numReferenceSlots];
    juce::CriticalSection slotsLock;
    juce::AudioFormatManager formatManager;

    DecodeLimits limits;
    juce::int64 samplesBeingDecoded = 0; // guarded by slotsLock; what they will hold at their peak
    std::shared_ptr<HeldSamples::Ledger> heldSamples = std::make_shared<HeldSamples::Ledger> (0);
    std::atomic<juce::uint32> restoreGeneration { 0 }; // written on the message thread only
    std::atomic<juce::uint32> userChanges { 0 };

    JobStarter backgroundDecoder;
    std::shared_ptr<ReloadQueue> reloadQueue;
    int reloadWorkPending = 0; // message thread

    JUCE_DECLARE_WEAK_REFERENCEABLE (StemReferenceSlots)
    JUCE_DECLARE_NON_COPYABLE (StemReferenceSlots)
};
} // namespace nuvra
