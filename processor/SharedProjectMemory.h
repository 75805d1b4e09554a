#pragma once

#include "processor/PluginState.h"

#include <atomic>
#include <functional>
#include <optional>

namespace nuvra
{
/** The project memory the editor, the chat panel, the report builders and the state save and
    restore share: session id, genre, skill level, the first analyses' baselines, the dismissed
    advice topics, the conversation lines and the per-channel stem-type choices. It owns its lock (the project's stateLock); every read is a copy and
    every change one call, so a host saving on its own thread, the chat panel and the report
    builders never see a half-made change.

    Any thread; the lock is never held while a caller's code runs, except the line writers of
    writeChatLines and updateChatLines, which must not call back into this object.
*/
class SharedProjectMemory
{
public:
    /** Everything it holds, as the saved state carries it. */
    ProjectMemory copy() const;

    /** The same, with a session id made first when the project has none yet: what a save writes.
        Any thread (hosts may save from their own). */
    ProjectMemory copyForSaving();

    /** Takes every field from a restored project and counts the restore (see getChatLines). */
    void restore (const ProjectMemory& restored);

    //==============================================================================================
    /** The project's identifier; empty until the first save, restore or refused restore makes one. */
    juce::String getSessionId() const;
    /** Makes the identifier when the project has none. */
    void makeSessionIdIfMissing();

    //==============================================================================================
    juce::String getGenre() const;
    /** The genre, or nothing when another thread holds the lock right now (a view that keeps the
        genre it had rather than wait). */
    std::optional<juce::String> tryGetGenre() const;
    void setGenre (const juce::String& newGenre);
    juce::String getSkillLevel() const;
    void setSkillLevel (const juce::String& newSkillLevel);
    /** Writes the project's genre and skill level (one consistent pair) into `snapshot`. */
    void labelSnapshot (AnalysisSnapshot& snapshot) const;

    //==============================================================================================
    // Baselines: the report of the first analysis ever, kept with the project. Each is written
    // once; a later analysis leaves it as it is.

    /** The first Stem analysis report of `channel`; empty when there is none. */
    juce::String getStemBaseline (int channel) const;
    /** Keeps `report` as the channel's baseline (0..numChannels-1) unless it has one. */
    void keepFirstStemBaseline (int channel, const juce::String& report, int numChannels);

    juce::String getFullMixBaseline() const;
    void keepFirstFullMixBaseline (const juce::String& report);

    juce::String getMasterBaseline() const;
    void keepFirstMasterBaseline (const juce::String& readings);

    //==============================================================================================
    // Stem-type choices: the type the user picked for a channel's chip, empty for automatic.

    using StemTypeChoices = std::array<juce::String, StemReferenceSlots::numStemSlots>;

    /** The choice for channel 0..31; empty for automatic and for any other index. */
    juce::String getStemTypeChoice (int channel) const;
    /** Stores the choice of channel 0..31; nothing for any other index. */
    void setStemTypeChoice (int channel, const juce::String& type);
    /** All 32 choices, taken together. */
    StemTypeChoices getStemTypeChoices() const;
    /** The same, or nothing when another thread holds the lock right now. */
    std::optional<StemTypeChoices> tryGetStemTypeChoices() const;

    //==============================================================================================
    // Conversation lines

    /** The advice topics the user dismissed ("channel name:topic key"). */
    juce::StringArray getDismissedTopics() const;

    /** Adds a dismissed topic, without its control characters, unless it is there already (exact
        comparison); true when added. */
    bool addDismissedTopic (const juce::String& topic);

    /** What the chat panel reads back: the lines, the dismissed topics and how many restored
        projects replaced them so far. */
    struct ChatLines
    {
        juce::StringArray lines, dismissedTopics;
        int restoreCount = 0;
    };

    ChatLines getChatLines() const;

    /** Replaces the lines with what `write` makes of the current dismissed topics, unless a project
        restored after the reader's `seenRestoreCount` replaced them (false then: the restored
        lines win). */
    bool writeChatLines (int seenRestoreCount, const std::function<juce::StringArray (const juce::StringArray& dismissedTopics)>& write);

    /** Lets `update` bring the lines up to date in place, given the current dismissed topics, unless
        a project restored after the reader's `seenRestoreCount` replaced them (false then: the
        restored lines win). `update` is told whether the lines and topics are still as the update
        that set `version` left them (nothing has written the lines or changed the topics since), so
        that it may edit only what it changed; `version` then becomes this update's. */
    bool updateChatLines (int seenRestoreCount, juce::uint64& version,
                          const std::function<void (juce::StringArray& lines, const juce::StringArray& dismissedTopics, bool asLeft)>& update);

    /** Replaces the dismissed topics, unless a restore came after `seenRestoreCount` (false then). */
    bool setDismissedTopics (const juce::StringArray& topics, int seenRestoreCount);

    /** How many restored projects replaced the lines. */
    int getChatRestoreCount() const;

    //==============================================================================================
    // Changes the user made

    /** Counts a change the user made to the project (a genre picked, a question asked, an answer
        received...). The choices, dismissals and baselines count their own changes; what NUVRA
        writes by itself (the editor's first genre, the chat's introductions) does not count. */
    void noteUserChange() noexcept { userChanges.fetch_add (1); }

    /** How many changes the user has made to the project so far. Any thread. */
    juce::uint32 getUserChangeCount() const noexcept { return userChanges.load(); }

private:
    /** A copy of one field, taken under the lock. */
    template <typename Value>
    Value copyField (Value ProjectMemory::*field) const
    {
        const juce::ScopedLock sl (stateLock);
        return memory.*field;
    }

    /** Sets one field under the lock. */
    template <typename Value>
    void setField (Value ProjectMemory::*field, const Value& value)
    {
        const juce::ScopedLock sl (stateLock);
        memory.*field = value;
    }

    /** Sets a text field under the lock unless it already holds one: the first wins (and counts as
        a change of the user's). */
    void keepFirstText (juce::String ProjectMemory::*field, const juce::String& text);

    /** What `read` returns, read under the lock, or nothing when another thread holds it now. */
    template <typename Read>
    auto tryReading (Read&& read) const -> std::optional<decltype (read())>
    {
        const juce::ScopedTryLock sl (stateLock);

        if (! sl.isLocked())
            return std::nullopt;

        return read();
    }

    mutable juce::CriticalSection stateLock;
    ProjectMemory memory;
    int chatHistoryRestoreCount = 0;
    // Changes with every change of the lines or the dismissed topics; an update's version never 0.
    juce::uint64 chatLinesVersion = 1;
    std::atomic<juce::uint32> userChanges { 0 };
};
} // namespace nuvra
