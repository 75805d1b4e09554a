#include "processor/StemReferenceSlots.h"

#include "processor/AudioRelease.h"
#include "processor/FilePathText.h"
#include "processor/IncrementalDecoder.h"
#include "reader/Utf8Text.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <type_traits>

namespace nuvra
{
namespace
{
    /** Decoded files the slots let go of while their lock is held (a file replaced, cleared or
        dropped by a restore, a decode that is not kept). Declared before the lock's holder, it
        hands them to the release thread once the lock is released: a long file takes a fifth of a
        second and more to free, and neither the lock's other users nor the thread that let it go
        (the message thread, often) wait for that. An analysis still reading one of them is told
        to stop: its result would be stored nowhere, and it would hold up the analysis of the file
        that took its place. */
    struct FilesLetGo
    {
        /** Keeps `file` until the lock is released, and tells whoever still analyses it that it
            is let go. Never allocates: one act lets go of at most one file a slot (a restore), and
            letting go must not fail half way. */
        void add (DecodedAudio&& file) noexcept
        {
            jassert (count < files.size());
            file.markLetGo();

            if (count < files.size())
                files[count++] = std::move (file);
        }

        FilesLetGo() = default;
        ~FilesLetGo() { releaseDecodedAudioInBackground (files.data(), count); }

    private:
        std::array<DecodedAudio, StemReferenceSlots::numStemSlots + StemReferenceSlots::numReferenceSlots> files;
        size_t count = 0;

    public:
        JUCE_DECLARE_NON_COPYABLE (FilesLetGo)
    };

    /** A slot of its own that a file is decoded into before it is put in place: whatever file it
        still holds when it goes (superseded, or dropped by a newer restore) is freed on the release
        thread, wherever the staged slot itself goes. */
    template <typename Slot>
    struct StagedSlot
    {
        Slot slot[1];

        StagedSlot() = default;
        ~StagedSlot() { releaseDecodedAudioInBackground (std::move (slot[0].audio)); }

        JUCE_DECLARE_NON_COPYABLE (StagedSlot)
    };
} // namespace

StemReferenceSlots::StemReferenceSlots (DecodeLimits decodeLimits) : limits (decodeLimits)
{
    formatManager.registerBasicFormats();

    for (int i = 0; i < numStemSlots; ++i)
        stemSlots[i].name = "Stem " + juce::String (i + 1);

    for (int i = 0; i < numReferenceSlots; ++i)
        referenceSlots[i].number = i + 1;
}

StemReferenceSlots::~StemReferenceSlots()
{
    // 32 long stems are hundreds of megabytes: the project closes without waiting for them to be
    // freed.
    FilesLetGo letGo;

    for (auto& slot : stemSlots)
        letGo.add (std::move (slot.audio));

    for (auto& slot : referenceSlots)
        letGo.add (std::move (slot.audio));
}

void StemReferenceSlots::registerFormat (std::unique_ptr<juce::AudioFormat> format)
{
    if (format != nullptr)
        formatManager.registerFormat (format.release(), false);
}

//==================================================================================================
juce::int64 StemReferenceSlots::countSamplesHeld() const
{
    const juce::ScopedLock sl (slotsLock);
    return heldSamples->load() + samplesBeingDecoded;
}

juce::int64 StemReferenceSlots::countDecodedSamples() const
{
    const juce::ScopedLock sl (slotsLock);
    juce::int64 total = 0;

    for (const auto& slot : stemSlots)
        total += slot.audio.countSamples();

    for (const auto& slot : referenceSlots)
        total += slot.audio.countSamples();

    return total;
}

template <typename Slot>
DecodedAudio StemReferenceSlots::adoptDecoded (Slot& slot, Slot& decoded)
{
    auto before = std::exchange (slot.audio, std::move (decoded.audio));
    slot.sampleRate = decoded.sampleRate;
    slot.path = decoded.path;
    slot.loaded = true;
    slot.analysed = false;
    slot.savedFile = SavedFile::none;

    // The curve belongs to the file it was measured from: the spectrum view must never show (nor a
    // report send) the old file's curve for the new one; and a new file has not failed yet.
    if constexpr (std::is_same_v<Slot, ReferenceSlot>)
    {
        slot.spectrumValid = false;
        slot.analysisFailed = false;
    }

    return before;
}

template <typename Slot, size_t numSlots>
bool StemReferenceSlots::loadInto (Slot (&slots)[numSlots], int index, const juce::File& file, const juce::String& pathText,
                                   const std::function<bool()>& admit, const std::atomic<bool>* shouldStop, LoadOutcome* refusal)
{
    // A file let go a moment ago counts in the limit of all slots until the release thread has
    // freed it: the room this load finds is the room there is once it has. An owner that is
    // closing does not wait for that (freeing a long file takes a good part of a second).
    if (! waitUntilAudioReleased (shouldStop))
        return false;

    try
    {
        return decodeInto (slots, index, file, pathText, admit, shouldStop, refusal);
    }
    catch (...)
    {
        return false;
    }
}

template <typename Slot, size_t numSlots>
bool StemReferenceSlots::decodeInto (Slot (&slots)[numSlots], int index, const juce::File& file, const juce::String& pathText,
                                     const std::function<bool()>& admit, const std::atomic<bool>* shouldStop, LoadOutcome* refusal)
{
    // Set where a limit of what the slots hold is what refuses the file: the user is told which.
    const auto refuseFor = [refusal] (LoadOutcome limit)
    {
        if (refusal != nullptr)
            *refusal = limit;
    };

    if (! juce::isPositiveAndBelow (index, (int) numSlots) || ! isOpenableAudioFile (file))
        return false;

    if (onFileOpening)
        onFileOpening (file);

    const std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));

    if (reader == nullptr || ! hasFileSampleRate (*reader) || ! declaredLengthFitsFile (*reader, file.getSize()))
        return false;

    auto& slot = slots[index];
    const auto numChannels = (int) reader->numChannels;
    const auto rate = reader->sampleRate;
    juce::int64 length = 0;

    if (hasCheckableLength (*reader))
    {
        // The length is known before decoding: a file over the limits, or whose load and analysis
        // would hold more than the room left among the slots, is refused at once.
        const juce::ScopedLock sl (slotsLock);
        const auto heldElsewhere = countSamplesHeld();
        length = samplesToDecode (*reader, limits, heldElsewhere);

        if (heldElsewhere + samplesHeldAtPeak (numChannels, length, rate) > limits.maxSamplesInAllSlots)
            length = 0;

        // A file that one slot could hold on its own, but not beside what the others hold.
        auto oneFileAlone = limits;
        oneFileAlone.maxSamplesInAllSlots = std::numeric_limits<juce::int64>::max();

        if (length == 0 && samplesToDecode (*reader, oneFileAlone, 0) > 0)
            refuseFor (LoadOutcome::tooLarge);
        else if (length == 0 && holdsMoreThanOneFileMay (*reader, limits))
            refuseFor (LoadOutcome::tooLargeForOneFile);
    }
    else
    {
        // A compressed file's length is only a claim: room is taken piece by piece as audio
        // actually arrives, so a header that lies costs nothing.
        length = samplesToDecodeAtMost (*reader, limits);
    }

    const auto source = length > 0 ? makeFrameSource (file, *reader) : nullptr;

    if (source == nullptr)
        return false;

    juce::int64 reserved = 0, held = 0; // decoded samples, and what they will hold at their peak

    // What was reserved is given back however the decode ends, an exception included.
    struct Reservation
    {
        StemReferenceSlots& owner;
        juce::int64& held;

        ~Reservation()
        {
            const juce::ScopedLock sl (owner.slotsLock);
            owner.samplesBeingDecoded -= std::exchange (held, 0);
        }
    } reservation { *this, held };

    // Counted and reserved in one step, so that two decodes cannot both take the last room. What
    // is reserved is what the audio decoded so far will hold once it is analysed too.
    const auto reserve = [this, &reserved, &held, numChannels, rate, shouldStop, &refuseFor] (juce::int64 samples)
    {
        // An owner that is closing does not wait for the rest of a long file.
        if (shouldStop != nullptr && shouldStop->load())
            return false;

        const juce::ScopedLock sl (slotsLock);
        const auto heldThen = samplesHeldAtPeak (numChannels, (reserved + samples) / numChannels, rate);

        if (reserved + samples > limits.maxSamplesPerFile)
        {
            refuseFor (LoadOutcome::tooLargeForOneFile);
            return false;
        }

        if (countSamplesHeld() + (heldThen - held) > limits.maxSamplesInAllSlots)
        {
            refuseFor (LoadOutcome::tooLarge);
            return false;
        }

        reserved += samples;
        samplesBeingDecoded += heldThen - held;
        held = heldThen;
        return true;
    };

    auto decoded = decodeIncrementally (*source, numChannels, length, limits.maxSamplesPerFile, reserve);

    if (decoded.status == IncrementalDecodeResult::tooLong)
        refuseFor (LoadOutcome::tooLargeForOneFile);

    FilesLetGo letGo; // what is not kept, and the file the slot held before, go after the lock
    const juce::ScopedLock sl (slotsLock);
    samplesBeingDecoded -= std::exchange (held, 0);

    // From here on the decoded samples count where they are, until the last reader lets them go.
    const auto decodedFrames = decoded.audio.getNumSamples();
    DecodedAudio audio (std::move (decoded.audio), HeldSamples (heldSamples, samplesHeldAtPeak (numChannels, decodedFrames, rate)));

    // A file without audio, over the limits, beyond the memory left or whose read failed changes
    // nothing: the earlier file stays as it was, and the load takes no effect (a reload under way
    // still puts its file in place).
    if (decoded.status != IncrementalDecodeResult::decoded || (admit && ! admit()))
    {
        letGo.add (std::move (audio));
        return false;
    }

    Slot fresh;
    fresh.audio = std::move (audio);
    fresh.sampleRate = reader->sampleRate;
    fresh.path = pathText;
    letGo.add (adoptDecoded (slot, fresh));
    return true;
}

template <typename Slot, size_t numSlots>
bool StemReferenceSlots::loadNow (Slot (&slots)[numSlots], int index, const juce::File& file)
{
    if (! juce::isPositiveAndBelow (index, (int) numSlots))
        return false;

    juce::uint64 ticket = 0;

    {
        const juce::ScopedLock sl (slotsLock);
        ticket = turnsOf (slots, index).start();
    }

    return countIfChanged (loadInto (slots, index, file, FilePathText::of (file), [this, &slots, index, ticket]
    {
        return turnsOf (slots, index).admitLoad (ticket);
    }));
}

bool StemReferenceSlots::loadStemFile (int index, const juce::File& file)
{
    return loadNow (stemSlots, index, file);
}

bool StemReferenceSlots::loadReferenceFile (int index, const juce::File& file)
{
    return loadNow (referenceSlots, index, file);
}

void StemReferenceSlots::setReferenceNote (int index, const juce::String& note)
{
    if (! juce::isPositiveAndBelow (index, numReferenceSlots))
        return;

    const juce::ScopedLock sl (slotsLock);
    countIfChanged (std::exchange (referenceSlots[index].note, soundText (note).trim()) != referenceSlots[index].note);
}

void StemReferenceSlots::clearReference (int index)
{
    if (! juce::isPositiveAndBelow (index, numReferenceSlots))
        return;

    FilesLetGo letGo;
    const juce::ScopedLock sl (slotsLock);
    turnsOf (SlotKind::reference, index).takeEffectNow();
    ++userChanges;
    auto& slot = referenceSlots[index];
    letGo.add (std::move (slot.audio));
    slot.loaded = false;
    slot.analysed = false;
    slot.analysisFailed = false;
    slot.savedFile = SavedFile::none;
}

void StemReferenceSlots::copyReferenceSpectrum (int index, float* destination) const
{
    if (destination == nullptr || ! juce::isPositiveAndBelow (index, numReferenceSlots))
        return;

    const juce::ScopedLock sl (slotsLock);
    const auto& slot = referenceSlots[index];

    if (slot.spectrumValid)
        std::copy (std::begin (slot.spectrum), std::end (slot.spectrum), destination);
}

StemSlotState StemReferenceSlots::getStemSlotState (int index) const
{
    if (index < 0 || index >= numStemSlots)
        return {};

    const juce::ScopedLock lock (slotsLock);
    const auto& slot = stemSlots[index];
    return { slot.name, slot.loaded, slot.analysed, slot.savedFile };
}

ReferenceSlotState StemReferenceSlots::getReferenceSlotState (int index) const
{
    if (index < 0 || index >= numReferenceSlots)
        return {};

    const juce::ScopedLock lock (slotsLock);
    const auto& slot = referenceSlots[index];
    return { slot.path, slot.note, slot.loaded, slot.analysed, slot.savedFile, slot.analysisFailed };
}

StemReferenceSlots::SlotStates StemReferenceSlots::getSlotStates() const
{
    const juce::ScopedLock lock (slotsLock);
    SlotStates states;

    for (int l = 0; l < numStemSlots; ++l)
        states.stems[(size_t) l] = getStemSlotState (l);

    for (int k = 0; k < numReferenceSlots; ++k)
        states.references[(size_t) k] = getReferenceSlotState (k);

    return states;
}

std::optional<StemReferenceSlots::SlotStates> StemReferenceSlots::tryGetSlotStates() const
{
    const juce::ScopedTryLock lock (slotsLock);

    if (! lock.isLocked())
        return std::nullopt;

    return getSlotStates();
}

std::optional<std::array<StemReferenceSlots::ReferenceCurve, StemReferenceSlots::numReferenceSlots>>
    StemReferenceSlots::tryCopyReferenceCurves() const
{
    const juce::ScopedTryLock lock (slotsLock);

    if (! lock.isLocked())
        return std::nullopt;

    std::array<ReferenceCurve, numReferenceSlots> curves;

    for (int k = 0; k < numReferenceSlots; ++k)
    {
        const auto& slot = referenceSlots[k];
        auto& curve = curves[(size_t) k];
        curve.loaded = slot.loaded;
        curve.analysed = slot.analysed;
        curve.spectrumValid = slot.spectrumValid;
        std::copy (std::begin (slot.spectrum), std::end (slot.spectrum), curve.spectrum);
        std::copy (std::begin (slot.analysis.bandShare), std::end (slot.analysis.bandShare), curve.bandShare);
        curve.integratedLufs = slot.analysis.lufsIntegrated;
    }

    return curves;
}

namespace
{
    /** Everything of a slot's record but its decoded audio. */
    template <typename Slot>
    Slot recordWithoutAudio (const Slot& slot)
    {
        Slot copy;
        copy.path = slot.path;
        copy.sampleRate = slot.sampleRate;
        copy.loaded = slot.loaded;
        copy.analysed = slot.analysed;
        copy.analysis = slot.analysis;
        copy.savedFile = slot.savedFile;

        if constexpr (std::is_same_v<Slot, StemSlot>)
        {
            copy.name = slot.name;
        }
        else
        {
            copy.number = slot.number;
            copy.note = slot.note;
            std::copy (std::begin (slot.spectrum), std::end (slot.spectrum), copy.spectrum);
            copy.spectrumValid = slot.spectrumValid;
            copy.bpm = slot.bpm;
            copy.key = slot.key;
            copy.analysisFailed = slot.analysisFailed;
        }

        return copy;
    }
} // namespace

StemSlot StemReferenceSlots::copyStem (int index) const
{
    if (! juce::isPositiveAndBelow (index, numStemSlots))
        return {};

    const juce::ScopedLock lock (slotsLock);
    return recordWithoutAudio (stemSlots[index]);
}

ReferenceSlot StemReferenceSlots::copyReference (int index) const
{
    if (! juce::isPositiveAndBelow (index, numReferenceSlots))
        return {};

    const juce::ScopedLock lock (slotsLock);
    return recordWithoutAudio (referenceSlots[index]);
}

std::array<StemSlot, StemReferenceSlots::numStemSlots> StemReferenceSlots::copyStems() const
{
    std::array<StemSlot, numStemSlots> stems;
    const juce::ScopedLock lock (slotsLock);

    for (int l = 0; l < numStemSlots; ++l)
        stems[(size_t) l] = recordWithoutAudio (stemSlots[l]);

    return stems;
}

StemReferenceSlots::FileCopy StemReferenceSlots::copyAudio (SlotKind kind, int index) const
{
    FileCopy copy;
    const juce::ScopedLock lock (slotsLock);

    const auto take = [&copy] (const auto& slot)
    {
        copy.audio = slot.audio;
        copy.sampleRate = slot.sampleRate;
    };

    if (kind == SlotKind::stem && juce::isPositiveAndBelow (index, numStemSlots))
        take (stemSlots[index]);
    else if (kind == SlotKind::reference && juce::isPositiveAndBelow (index, numReferenceSlots))
        take (referenceSlots[index]);

    return copy;
}

namespace
{
    /** A slot the project keeps: a loaded file, or what a restored project named while its file is
        missing or still loading (dropping it would lose the user's analysis, name and note for
        good, only because a drive was not mounted when the project was opened). */
    template <typename Slot>
    bool isKeptByTheProject (const Slot& slot)
    {
        return slot.path.isNotEmpty() && (slot.loaded || slot.savedFile != SavedFile::none);
    }
} // namespace

SavedSlots StemReferenceSlots::copySavedSlots() const
{
    SavedSlots saved;
    const juce::ScopedLock lock (slotsLock);

    for (int k = 0; k < numReferenceSlots; ++k)
    {
        const auto& slot = referenceSlots[k];
        auto& reference = saved.references[(size_t) k];

        if (! isKeptByTheProject (slot))
            continue;

        reference.entry = { slot.path, slot.note };
        reference.hasAnalysis = slot.analysed;

        if (slot.analysed)
        {
            reference.analysis = slot.analysis;
            reference.bpm = slot.bpm;
            reference.key = slot.key;
        }
    }

    for (int l = 0; l < numStemSlots; ++l)
    {
        const auto& slot = stemSlots[l];
        auto& stem = saved.stems[(size_t) l];

        if (! isKeptByTheProject (slot))
            continue;

        stem.entry = { slot.path, slot.name, slot.loaded, slot.analysed, slot.sampleRate };
        stem.hasMeasures = slot.analysed;

        if (slot.analysed)
            stem.analysis = slot.analysis;
    }

    return saved;
}

void StemReferenceSlots::StemMix::releaseInBackground() noexcept
{
    // The mix's own buffers go with the samples they count for, so the limit of all slots counts
    // them until they are freed; the channel that is a stem's own samples is only let go.
    try
    {
        if (sharedFile.getNumSamples() > 0)
        {
            DecodedAudio second (std::move (secondChannel), std::move (held));
            audio = {};
            releaseDecodedAudioInBackground (std::move (second), std::move (sharedFile));
        }
        else
        {
            DecodedAudio whole (std::move (audio), std::move (held));
            releaseDecodedAudioInBackground (std::move (whole));
        }
    }
    catch (...)
    {
        // No room to hand it over: the mix is freed where it is, with its owner.
    }

    held = {};
}

StemReferenceSlots::StemMix StemReferenceSlots::sumLoadedStems (juce::int64 playheadSamples, juce::int64 maxSamplesPerChannel,
                                                               const std::atomic<bool>* shouldStop) const
{
    StemMix mix;
    std::vector<DecodedAudio> stems; // the loaded stems' files, in slot order: shared, never copied
    stems.reserve (numStemSlots);
    juce::int64 length = 0;
    double rate = 44100.0;

    // Whatever way the sum ends, the files it took go to the release thread: a stem let go by its
    // slot meanwhile is freed there, never on the thread that waits for this sum.
    const juce::ScopeGuard letGoOfStems { [&stems] { releaseDecodedAudioInBackground (std::move (stems)); } };

    const auto covered = [&mix] (const DecodedAudio& stem) { return (juce::int64) stem.getNumSamples() - mix.startSample; };
    const DecodedAudio* only = nullptr;
    juce::int64 kept = 0;

    {
        // Only what the sum reads is taken under the lock (the shared files), and the room the mix
        // will hold in the limit of all slots: the sum itself runs without the lock, so a save, a
        // clear or a load never waits for it.
        const juce::ScopedLock sl (slotsLock);

        for (const auto& stem : stemSlots)
        {
            if (stem.loaded)
            {
                stems.push_back (stem.audio);
                length = std::max (length, (juce::int64) stem.audio.getNumSamples());
                rate = std::max (rate, stem.sampleRate);
            }
        }

        mix.sampleRate = rate;

        if (length == 0)
            return mix;

        kept = std::min (length, std::max<juce::int64> (1, maxSamplesPerChannel));

        if (kept < length)
        {
            // Keep the stretch that holds the analysis window at the play head, as far as it fits.
            const auto windowEnd = std::max<juce::int64> (0, playheadSamples) + (juce::int64) std::ceil (rate * 30.0);
            mix.startSample = juce::jlimit<juce::int64> (0, length - kept, windowEnd - kept);
        }

        int contributing = 0;

        for (const auto& stem : stems)
        {
            if (covered (stem) > 0)
            {
                only = &stem;
                ++contributing;
            }
        }

        if (contributing != 1 || covered (*only) < kept)
            only = nullptr;

        // One stem over the whole stretch: the mix's first channel is that stem's own samples, so
        // only its second channel is held besides them.
        mix.held = HeldSamples (heldSamples, samplesHeldAtPeak (2, kept, rate) - (only != nullptr ? kept : 0));
    }

    const auto start = (int) mix.startSample;

    // The sum goes a block at a time, with a look at the stop flag after each, as the analyses do.
    const auto sumInBlocks = [this, &mix, kept, shouldStop] (auto&& sumBlock)
    {
        for (juce::int64 from = 0; from < kept; from += sumBlockFrames)
        {
            sumBlock ((int) from, (int) std::min<juce::int64> (sumBlockFrames, kept - from));

            if (onSumBlockDone)
                onSumBlockDone();

            if (shouldStop != nullptr && shouldStop->load())
            {
                mix.releaseInBackground();
                mix = {};
                return false;
            }
        }

        return true;
    };

    if (only != nullptr)
    {
        // One stem over the whole stretch: the mix's first channel is a copy of that stem's, so it
        // is the stem's own samples, shared read-only as its analyses share them (a long mono stem
        // then costs one channel of the mix, not two). The second is summed as always.
        mix.sharedFile = *only;
        mix.secondChannel.setSize (1, (int) kept, false, false, true);
        auto* second = mix.secondChannel.getWritePointer (0);
        const auto& stem = only->getBuffer();

        if (! sumInBlocks ([second, &stem, start] (int from, int n)
            {
                juce::FloatVectorOperations::clear (second + from, n);

                if (stem.getNumChannels() > 1)
                    juce::FloatVectorOperations::add (second + from, stem.getReadPointer (1, start + from), n);
            }))
            return mix;

        float* const channels[] { const_cast<float*> (stem.getReadPointer (0, start)), second };
        mix.audio = juce::AudioBuffer<float> (channels, 2, (int) kept);
        return mix;
    }

    mix.audio.setSize (2, (int) kept, false, false, true);
    float* const channels[] { mix.audio.getWritePointer (0), mix.audio.getWritePointer (1) };

    // The stems are added in slot order onto silence, the first channel of the first one copied
    // rather than added (as adding to a cleared buffer does), so the mix is the same to the bit
    // however it is cut into blocks.
    sumInBlocks ([&] (int from, int n)
    {
        for (auto* channel : channels)
            juce::FloatVectorOperations::clear (channel + from, n);

        bool copyNext = true;

        for (const auto& stem : stems)
        {
            const auto& buffer = stem.getBuffer();
            const int end = (int) std::min (kept, covered (stem));

            if (end <= 0 || buffer.hasBeenCleared())
                continue;

            for (int c = 0; c < std::min (buffer.getNumChannels(), 2); ++c)
            {
                const auto within = std::min (n, end - from);

                if (within > 0)
                {
                    if (copyNext)
                        juce::FloatVectorOperations::copy (channels[c] + from, buffer.getReadPointer (c, start + from), within);
                    else
                        juce::FloatVectorOperations::add (channels[c] + from, buffer.getReadPointer (c, start + from), within);
                }

                copyNext = false;
            }
        }
    });

    return mix;
}

//==================================================================================================
namespace
{
    /** A slot of a restored project named `path` keeps the audio it already holds decoded from that
        path; otherwise it waits for its file to be reloaded. */
    template <typename Slot>
    void keepOrAwaitFile (Slot& fresh, Slot& before, const juce::String& path)
    {
        fresh.path = path;

        if (before.loaded && before.path == path)
        {
            fresh.audio = std::move (before.audio);
            fresh.sampleRate = before.sampleRate;
            fresh.loaded = true;
        }
        else
        {
            fresh.savedFile = SavedFile::reloading;
        }
    }
} // namespace

void StemReferenceSlots::restoreSavedSlots (const std::array<SavedReference, numReferenceSlots>& references,
                                            const std::array<SavedStem, numStemSlots>& stems)
{
    ++restoreGeneration;

    // One hold for references and stems alike: a state saved on another thread meanwhile sees
    // either the old project or the restored one, never the references of one and the stems of
    // the other. The files the slots no longer hold are freed after it, on the release thread.
    FilesLetGo letGo;
    const juce::ScopedLock sl (slotsLock);

    for (auto& turns : slotTurns)
    {
        turns.takeEffectNow();
        turns.restored = turns.inEffect;
    }

    for (int k = 0; k < numReferenceSlots; ++k)
    {
        auto& slot = referenceSlots[k];
        const auto& saved = references[(size_t) k];
        ReferenceSlot fresh;
        fresh.number = k + 1;

        if (saved.entry.path.isNotEmpty())
        {
            keepOrAwaitFile (fresh, slot, saved.entry.path);
            fresh.note = saved.entry.note;

            if (saved.hasAnalysis)
            {
                fresh.analysis = saved.analysis;
                fresh.bpm = saved.bpm;
                fresh.key = saved.key;
                fresh.analysed = true;
            }
        }

        letGo.add (std::move (slot.audio));
        slot = std::move (fresh);
    }

    for (int l = 0; l < numStemSlots; ++l)
    {
        auto& slot = stemSlots[l];
        const auto& saved = stems[(size_t) l];
        StemSlot fresh;
        fresh.name = "Stem " + juce::String (l + 1);

        if (saved.entry.path.isNotEmpty())
        {
            fresh.name = saved.entry.name;
            fresh.sampleRate = saved.entry.sampleRate;
            keepOrAwaitFile (fresh, slot, saved.entry.path);

            if (saved.hasMeasures)
            {
                fresh.analysis = saved.analysis;
                fresh.analysed = saved.entry.analysed;
            }
        }

        letGo.add (std::move (slot.audio));
        slot = std::move (fresh);
    }
}

/** Reload jobs waiting for the background decoder, in the order they were handed over. */
struct StemReferenceSlots::ReloadQueue
{
    struct Job
    {
        std::vector<BackgroundReload> files;
        juce::uint32 generation = 0;
    };

    std::mutex mutex;
    std::deque<Job> jobs;
    bool decoding = false;
};

template <typename Slot, size_t numSlots, typename Remember>
void StemReferenceSlots::reloadSlot (Slot (&slots)[numSlots], int index, const juce::String& path, Remember&& remember,
                                     std::vector<BackgroundReload>& background)
{
    // The slot stays what the project saved, without its file, when the file cannot be loaded.
    const auto markMissing = [this, &slots, index, path]
    {
        const juce::ScopedLock sl (slotsLock);
        auto& slot = slots[index];

        if (slot.path == path && ! slot.loaded && slot.savedFile == SavedFile::reloading)
            slot.savedFile = SavedFile::missing;
    };

    if (path.isEmpty())
        return;

    std::function<void (Slot&)> putBack;
    juce::uint64 restoredTicket = 0;

    {
        const juce::ScopedLock sl (slotsLock);
        const auto& slot = slots[index];
        const auto& turns = turnsOf (slots, index);

        // The user has cleared the slot or loaded another file here since the restore: that
        // choice stands.
        if (slot.path != path || ! turns.admitsReloadOf (turns.restored))
            return;

        putBack = remember (slot);
        restoredTicket = turns.restored;
    }

    if (! isAcceptableRestoredPath (path, formatManager))
    {
        markMissing();
        return;
    }

    // The file is stored only while nothing the user did has taken effect since the restore that
    // named it, and under the path text that restore gave: a project saves what it read.
    const auto admit = [this, &slots, index, path, restoredTicket]
    {
        return slots[index].path == path && turnsOf (slots, index).admitsReloadOf (restoredTicket);
    };

    if (! backgroundDecoder)
    {
        if (! loadInto (slots, index, FilePathText::fileOf (path), path, admit))
        {
            markMissing();
            return;
        }

        const juce::ScopedLock sl (slotsLock);
        putBack (slots[index]);
        return;
    }

    // Decoded into a slot of its own (its samples count wherever they are) until it is put in place
    // or dropped; whichever of the decoder and the message thread lets go of it last, a file
    // dropped (a newer restore, a failed read, a user's choice since) is freed on the release
    // thread.
    auto staged = std::make_shared<StagedSlot<Slot>>();

    auto decode = [this, staged, path] (const std::atomic<bool>* shouldStop)
    {
        return loadInto (staged->slot, 0, FilePathText::fileOf (path), path, {}, shouldStop);
    };

    auto store = [this, staged, &slots, index, admit, putBack = std::move (putBack), markMissing] (bool decoded, bool current)
    {
        // A newer restore owns the slot now.
        if (! current)
            return;

        if (! decoded)
        {
            markMissing();
            return;
        }

        FilesLetGo letGo;
        const juce::ScopedLock sl (slotsLock);

        // A clear or a file of the user's since the restore stands, even a file of the same path.
        if (! admit())
            return;

        // What loading the file into the slot itself does, then what the restore carries across.
        letGo.add (adoptDecoded (slots[index], staged->slot[0]));
        putBack (slots[index]);
    };

    background.push_back ({ std::move (decode), std::move (store) });
}

void StemReferenceSlots::decodeInBackground (std::vector<BackgroundReload> files)
{
    if (files.empty())
        return;

    if (reloadQueue == nullptr)
        reloadQueue = std::make_shared<ReloadQueue>();

    ++reloadWorkPending;
    const auto queue = reloadQueue;

    {
        const std::lock_guard lock (queue->mutex);
        queue->jobs.push_back ({ std::move (files), restoreGeneration.load() });

        // The decoder that is running takes this job after the earlier ones.
        if (queue->decoding)
            return;

        queue->decoding = true;
    }

    // One decoder at a time, so the files are put in place in the order the jobs name them.
    const juce::WeakReference<StemReferenceSlots> weakThis (this);

    const bool started = backgroundDecoder ([this, queue, weakThis] (const BackgroundJobs::StopFlag& stop)
    {
        for (;;)
        {
            ReloadQueue::Job job;

            {
                const std::lock_guard lock (queue->mutex);

                if (queue->jobs.empty() || stop.load())
                {
                    queue->decoding = false;
                    return;
                }

                job = std::move (queue->jobs.front());
                queue->jobs.pop_front();
            }

            for (auto& file : job.files)
            {
                // A newer restore has come, or the owner is closing: the rest is not wanted.
                if (stop.load() || restoreGeneration.load() != job.generation)
                    break;

                const bool decoded = file.decode (&stop);

                juce::MessageManager::callAsync ([weakThis, generation = job.generation, decoded, store = std::move (file.store)]
                {
                    if (auto* slots = weakThis.get())
                        store (decoded, slots->restoreGeneration.load() == generation);
                });
            }

            juce::MessageManager::callAsync ([weakThis]
            {
                if (auto* slots = weakThis.get())
                    --slots->reloadWorkPending;
            });
        }
    });

    if (! started)
    {
        std::deque<ReloadQueue::Job> refused;

        {
            const std::lock_guard lock (queue->mutex);
            reloadWorkPending -= (int) queue->jobs.size();
            refused.swap (queue->jobs);
            queue->decoding = false;
        }

        // Nothing decodes them now: their slots keep what the project saved, without the files.
        for (auto& job : refused)
            for (auto& file : job.files)
                file.store (false, job.generation == restoreGeneration.load());
    }
}

void StemReferenceSlots::reloadSavedReferences (const ReferenceReloadList& entries)
{
    std::vector<BackgroundReload> background;

    for (int k = 0; k < numReferenceSlots; ++k)
    {
        const auto& entry = entries[(size_t) k];

        reloadSlot (referenceSlots, k, entry.path, [&entry] (const ReferenceSlot& before)
        {
            return [note = entry.note, wasAnalysed = before.analysed, analysis = before.analysis, bpm = before.bpm, key = before.key] (ReferenceSlot& slot)
            {
                if (note.isNotEmpty())
                    slot.note = note;

                if (wasAnalysed)
                {
                    slot.analysis = analysis;
                    slot.bpm = bpm;
                    slot.key = key;
                    slot.analysed = true;
                }
            };
        }, background);
    }

    decodeInBackground (std::move (background));
}

void StemReferenceSlots::reloadSavedStems (const StemReloadList& entries)
{
    std::vector<BackgroundReload> background;

    for (int l = 0; l < numStemSlots; ++l)
    {
        reloadSlot (stemSlots, l, entries[(size_t) l].path, [] (const StemSlot& before)
        {
            return [name = before.name, wasAnalysed = before.analysed, analysis = before.analysis] (StemSlot& slot)
            {
                if (name.isNotEmpty())
                    slot.name = name;

                if (wasAnalysed)
                {
                    slot.analysis = analysis;
                    slot.analysed = true;
                }
            };
        }, background);
    }

    decodeInBackground (std::move (background));
}

void StemReferenceSlots::postReloadJobs (ReferenceReloadList references, StemReloadList stems)
{
    const juce::WeakReference<StemReferenceSlots> weakThis (this);
    const auto generation = restoreGeneration.load();
    reloadWorkPending += 2;

    juce::MessageManager::callAsync ([weakThis, generation, references = std::move (references)]
    {
        if (auto* slots = weakThis.get())
        {
            if (slots->restoreGeneration.load() == generation)
                slots->reloadSavedReferences (references);

            --slots->reloadWorkPending;
        }
    });

    juce::MessageManager::callAsync ([weakThis, generation, stems = std::move (stems)]
    {
        if (auto* slots = weakThis.get())
        {
            if (slots->restoreGeneration.load() == generation)
                slots->reloadSavedStems (stems);

            --slots->reloadWorkPending;
        }
    });
}

//==================================================================================================
void StemReferenceSlots::startLoadInBackground (SlotKind kind, int index, const juce::File& file,
                                                std::function<void (LoadOutcome)> done)
{
    const int numSlots = kind == SlotKind::stem ? numStemSlots : numReferenceSlots;
    const juce::WeakReference<StemReferenceSlots> weakThis (this);

    const auto finish = [weakThis, done = std::move (done)] (LoadOutcome outcome)
    {
        juce::MessageManager::callAsync ([weakThis, done, outcome]
        {
            if (weakThis.get() != nullptr && done)
                done (outcome);
        });
    };

    if (! juce::isPositiveAndBelow (index, numSlots))
    {
        finish (LoadOutcome::refused);
        return;
    }

    juce::uint64 ticket = 0;

    {
        const juce::ScopedLock sl (slotsLock);
        ticket = turnsOf (kind, index).start();
    }

    // Decoded into a slot of its own, then put in place only while no load, clear or restore
    // started after it has taken effect: the newest choice of the user always stands, and a file
    // that is refused changes nothing.
    auto load = [this, kind, index, file, ticket, finish] (const std::atomic<bool>* shouldStop)
    {
        const auto decodeAndStore = [&] (auto& slots) -> LoadOutcome
        {
            using Slot = std::remove_reference_t<decltype (slots[0])>;
            StagedSlot<Slot> staged; // a file superseded meanwhile is freed on the release thread

            auto refusal = LoadOutcome::refused;

            if (! loadInto (staged.slot, 0, file, FilePathText::of (file), {}, shouldStop, &refusal))
                return refusal;

            FilesLetGo letGo;
            const juce::ScopedLock sl (slotsLock);

            if (! turnsOf (kind, index).admitLoad (ticket))
                return LoadOutcome::superseded;

            letGo.add (adoptDecoded (slots[index], staged.slot[0]));
            ++userChanges;
            return LoadOutcome::loaded;
        };

        finish (kind == SlotKind::stem ? decodeAndStore (stemSlots) : decodeAndStore (referenceSlots));
    };

    if (! backgroundDecoder)
    {
        load (nullptr);
        return;
    }

    if (! backgroundDecoder ([load] (const BackgroundJobs::StopFlag& stop) { load (&stop); }))
        finish (LoadOutcome::refused);
}
} // namespace nuvra
