/*
 * Keeps the project memory behind stateLock: each getter copies under one hold and each change
 * happens within one. Restores bump chatHistoryRestoreCount, and chat writers that read an older
 * count are refused, so restored lines survive. chatLinesVersion rises with every change of the
 * lines or dismissed topics, which lets updateChatLines tell a caller whether its last edit still
 * stands. First-wins baselines, stem-type changes and new dismissals count a user change; setGenre
 * and setSkillLevel do not.
 */
#include "processor/SharedProjectMemory.h"

#include "reader/Utf8Text.h"

#include <utility>

namespace nuvra
{
ProjectMemory SharedProjectMemory::copy() const
{
    const juce::ScopedLock sl (stateLock);
    return memory;
}

ProjectMemory SharedProjectMemory::copyForSaving()
{
    const juce::ScopedLock sl (stateLock);
    // stateLock is a re-entrant juce::CriticalSection, so taking it again inside is allowed;
    // making and copying the id in one hold gives concurrent savers the same id.
    makeSessionIdIfMissing();
    return memory;
}

void SharedProjectMemory::restore (const ProjectMemory& restored)
{
    const juce::ScopedLock sl (stateLock);
    memory = restored;
    ++chatHistoryRestoreCount;
    // Also bumped so that a version an updateChatLines caller kept from before the restore no
    // longer matches.
    ++chatLinesVersion;
}

juce::String SharedProjectMemory::getSessionId() const
{
    return copyField (&ProjectMemory::sessionId);
}

void SharedProjectMemory::makeSessionIdIfMissing()
{
    const juce::ScopedLock sl (stateLock);

    if (memory.sessionId.isEmpty())
        memory.sessionId = PluginState::makeSessionId();
}

void SharedProjectMemory::keepFirstText (juce::String ProjectMemory::*field, const juce::String& text)
{
    const juce::ScopedLock sl (stateLock);

    // Only the first non-empty text is kept and counted as a user change; an empty text neither
    // fills the field nor counts.
    if ((memory.*field).isEmpty() && text.isNotEmpty())
    {
        memory.*field = text;
        noteUserChange();
    }
}

juce::String SharedProjectMemory::getGenre() const
{
    return copyField (&ProjectMemory::genre);
}

std::optional<juce::String> SharedProjectMemory::tryGetGenre() const
{
    return tryReading ([this] { return memory.genre; });
}

void SharedProjectMemory::setGenre (const juce::String& newGenre)
{
    setField (&ProjectMemory::genre, newGenre);
}

juce::String SharedProjectMemory::getSkillLevel() const
{
    return copyField (&ProjectMemory::skillLevel);
}

void SharedProjectMemory::setSkillLevel (const juce::String& newSkillLevel)
{
    setField (&ProjectMemory::skillLevel, newSkillLevel);
}

void SharedProjectMemory::labelSnapshot (AnalysisSnapshot& snapshot) const
{
    const juce::ScopedLock sl (stateLock);
    snapshot.genre = memory.genre;
    snapshot.skillLevel = memory.skillLevel;
}

juce::String SharedProjectMemory::getStemBaseline (int channel) const
{
    const juce::ScopedLock sl (stateLock);
    // A channel the list has not grown to reads as empty: channel 5 with three baselines gives an
    // empty string.
    return channel >= 0 && channel < memory.stemBaselines.size() ? memory.stemBaselines[channel] : juce::String();
}

void SharedProjectMemory::keepFirstStemBaseline (int channel, const juce::String& report, int numChannels)
{
    const juce::ScopedLock sl (stateLock);
    auto& baselines = memory.stemBaselines;

    // Grows the list to numChannels even when nothing is stored, never shrinking it: numChannels 4
    // over two baselines adds two empty entries.
    while (baselines.size() < numChannels)
        baselines.add ({});

    if (juce::isPositiveAndBelow (channel, numChannels) && baselines[channel].isEmpty() && report.isNotEmpty())
    {
        baselines.set (channel, report);
        noteUserChange();
    }
}

juce::String SharedProjectMemory::getFullMixBaseline() const
{
    return copyField (&ProjectMemory::fullMixBaseline);
}

void SharedProjectMemory::keepFirstFullMixBaseline (const juce::String& report)
{
    keepFirstText (&ProjectMemory::fullMixBaseline, report);
}

juce::String SharedProjectMemory::getMasterBaseline() const
{
    return copyField (&ProjectMemory::masterBaseline);
}

void SharedProjectMemory::keepFirstMasterBaseline (const juce::String& readings)
{
    keepFirstText (&ProjectMemory::masterBaseline, readings);
}

juce::String SharedProjectMemory::getStemTypeChoice (int channel) const
{
    const juce::ScopedLock sl (stateLock);
    return juce::isPositiveAndBelow (channel, StemReferenceSlots::numStemSlots) ? memory.stemTypeOverrides[(size_t) channel]
                                                                                : juce::String();
}

void SharedProjectMemory::setStemTypeChoice (int channel, const juce::String& type)
{
    if (! juce::isPositiveAndBelow (channel, StemReferenceSlots::numStemSlots))
        return;

    const juce::ScopedLock sl (stateLock);

    // std::exchange stores the new type and returns the old one, so choosing the type already held
    // counts no user change.
    if (std::exchange (memory.stemTypeOverrides[(size_t) channel], type) != type)
        noteUserChange();
}

SharedProjectMemory::StemTypeChoices SharedProjectMemory::getStemTypeChoices() const
{
    const juce::ScopedLock sl (stateLock);
    return memory.stemTypeOverrides;
}

std::optional<SharedProjectMemory::StemTypeChoices> SharedProjectMemory::tryGetStemTypeChoices() const
{
    return tryReading ([this] { return memory.stemTypeOverrides; });
}

juce::StringArray SharedProjectMemory::getDismissedTopics() const
{
    return copyField (&ProjectMemory::dismissedTopics);
}

bool SharedProjectMemory::addDismissedTopic (const juce::String& topic)
{
    const juce::ScopedLock sl (stateLock);

    // The cleaned topic is what is compared, so one differing only by control characters is a
    // duplicate; a duplicate bumps no version and counts nothing.
    if (! memory.dismissedTopics.addIfNotAlreadyThere (withoutControlCharacters (topic)))
        return false;

    ++chatLinesVersion;
    noteUserChange();
    return true;
}

SharedProjectMemory::ChatLines SharedProjectMemory::getChatLines() const
{
    const juce::ScopedLock sl (stateLock);
    // One hold gives lines, topics and restore count together, so the count a panel passes back
    // belongs to the lines it read.
    return { memory.chatHistoryLines, memory.dismissedTopics, chatHistoryRestoreCount };
}

bool SharedProjectMemory::writeChatLines (int seenRestoreCount,
                                          const std::function<juce::StringArray (const juce::StringArray&)>& write)
{
    const juce::ScopedLock sl (stateLock);

    if (chatHistoryRestoreCount != seenRestoreCount)
        return false;

    memory.chatHistoryLines = write (memory.dismissedTopics);
    ++chatLinesVersion;
    return true;
}

bool SharedProjectMemory::updateChatLines (int seenRestoreCount, juce::uint64& version,
                                           const std::function<void (juce::StringArray&, const juce::StringArray&, bool)>& update)
{
    const juce::ScopedLock sl (stateLock);

    if (chatHistoryRestoreCount != seenRestoreCount)
        return false;

    // asLeft holds when nothing has bumped the counter since this caller's update: version 7
    // against counter 7 gives true; after an addDismissedTopic the counter is 8 and gives false.
    // Version 0 never matches, as the counter starts at 1.
    update (memory.chatHistoryLines, memory.dismissedTopics, version == chatLinesVersion);
    version = ++chatLinesVersion;
    return true;
}

bool SharedProjectMemory::setDismissedTopics (const juce::StringArray& topics, int seenRestoreCount)
{
    const juce::ScopedLock sl (stateLock);

    if (chatHistoryRestoreCount != seenRestoreCount)
        return false;

    memory.dismissedTopics = topics;
    ++chatLinesVersion;
    return true;
}

int SharedProjectMemory::getChatRestoreCount() const
{
    const juce::ScopedLock sl (stateLock);
    return chatHistoryRestoreCount;
}
} // namespace nuvra
