#pragma once

#include "service/RelayTransport.h"
#include "service/ServiceStatus.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace nuvra
{
/** The verified download of a new tolerance table into the override file that the ToleranceStore
    reads, keeping the previous table as a backup. */
namespace ToleranceDownload
{
    inline constexpr int timeoutMs = 20000;
    inline constexpr int acceptedSchemaVersion = 2;
    inline constexpr int digestLength = 64;
    /** The read limit when the status gives no size. */
    inline constexpr juce::int64 defaultReadLimit = 4 * 1024 * 1024;
    /** No table is ever read beyond this, whatever size the status announces. */
    inline constexpr juce::int64 maxReadLimit = 64 * 1024 * 1024;

    /** A table the status announces. */
    struct Offer
    {
        juce::String version, url, sha256;
        juce::int64 bytes = 0;
    };

    /** The table to download, or nothing: nothing when the status announces no version, a layout
        other than 2, the version this installation already has (`cachedVersion`, compared exactly),
        no address, or a digest that is not 64 characters long; nothing too while `running`. */
    std::optional<Offer> offerToFetch (const ServiceStatusRecord& status, bool running, const juce::String& cachedVersion);

    /** Twice the announced size, or 4 MiB when the size is unknown (0 or less), never above
        maxReadLimit. Computed in 64 bits. */
    juce::int64 readLimitFor (juce::int64 announcedBytes);

    /** The SHA-256 of the bytes as 64 lower-case hexadecimal digits. */
    juce::String sha256Hex (const juce::MemoryBlock& data);

    /** "tolerances_prev.dat" beside the override file, joined from its path's exact bytes. */
    juce::File backupFileFor (const juce::File& overrideFile);

    /** The thread body: GETs the table (redirects only to acceptable addresses), checks its digest
        (case-insensitive) and, when it matches, makes the override's folder when missing, copies
        the existing override to the backup and replaces the override with the bytes through a
        hidden temporary sibling (platform::UserFolders::replaceWithPrivateFile, owner-only). The
        folder and the files are used at the exact bytes of their paths, UTF-8 or not. A failed, cut
        or mismatching download writes nothing. Returns true when the override now holds the table.
        Blocks the calling thread; a cancelled transport ends it promptly with false. */
    bool download (RelayTransport& transport, const Offer& offer, const juce::File& overrideFile);

    /** "tol_cached_version": the version of the last verified table; empty when none. */
    juce::String cachedVersion();

    /** Saves "tol_cached_version". */
    void setCachedVersion (const juce::String& version);
} // namespace ToleranceDownload
} // namespace nuvra
