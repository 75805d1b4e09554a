#include "service/ToleranceDownload.h"

#include "platform/FileKind.h"
#include "platform/UserFolders.h"
#include "processor/Settings.h"
#include "processor/ToleranceCodec.h"
#include "processor/ToleranceStore.h"

#include <juce_cryptography/juce_cryptography.h>

#include <mutex>

namespace nuvra::ToleranceDownload
{
std::optional<Offer> offerToFetch (const ServiceStatusRecord& status, bool running, const juce::String& cachedVersion)
{
    const auto& announced = status.tolerances;

    if (announced.version.isEmpty() || running || announced.schemaVersion != acceptedSchemaVersion)
        return std::nullopt;

    if (cachedVersion == announced.version)
        return std::nullopt;

    if (announced.url.isEmpty() || announced.sha256.length() != digestLength)
        return std::nullopt;

    return Offer { announced.version, announced.url, announced.sha256, announced.bytes };
}

juce::int64 readLimitFor (juce::int64 announcedBytes)
{
    if (announcedBytes <= 0)
        return defaultReadLimit;

    // Halved first, so twice a hostile size cannot overflow.
    if (announcedBytes >= maxReadLimit / 2)
        return maxReadLimit;

    return announcedBytes * 2;
}

juce::String sha256Hex (const juce::MemoryBlock& data)
{
    return juce::SHA256 (data).toHexString().toLowerCase();
}

juce::File backupFileFor (const juce::File& overrideFile)
{
    return platform::UserFolders::getSiblingFile (overrideFile, "tolerances_prev.dat");
}

bool download (RelayTransport& transport, const Offer& offer, const juce::File& overrideFile)
{
    const bool allowLoopbackHttp = offer.url.startsWithIgnoreCase ("http://");

    if (! isAcceptableServiceAddress (offer.url, allowLoopbackHttp))
        return false;

    RelayRequest request;
    request.url = offer.url;
    request.post = false;
    request.timeoutMs = timeoutMs;
    request.replyLimit = (size_t) readLimitFor (offer.bytes);
    request.maxRedirects = 5;
    request.redirectAllowed = [allowLoopbackHttp] (const juce::String& target)
    {
        return isAcceptableServiceAddress (target, allowLoopbackHttp);
    };

    const auto reply = transport.send (request);

    // A body cut at the read limit is never compared: it would fail the digest anyway, and a
    // partial table must never be written. Only a 200 reply is the table: an error page that
    // happens to carry the announced digest is still an error page.
    if (transport.isCancelled() || ! reply.opened || reply.status != 200 || reply.tooLarge || ! reply.complete
        || reply.body.isEmpty())
        return false;

    if (! sha256Hex (reply.body).equalsIgnoreCase (offer.sha256))
        return false;

    // A table the store would refuse (one that does not decode, or whose numbers are not sane)
    // must not replace the one it has.
    if (! isJsonObject (decodeToleranceData (reply.body.getData(), (int64_t) reply.body.getSize())))
        return false;

    // Two editors may download the same table at once: one writer at a time keeps the backup a
    // copy of the previous table rather than of the new one.
    static std::mutex writeLock;
    const std::lock_guard<std::mutex> lock (writeLock);

    // The folder and both files are made at the exact bytes of their paths, which need not be
    // UTF-8: the framework's path joining, copying and replacing read such a name as characters
    // (a lone continuation byte ends it, and two paths that differ only past it compare equal).
    if (! platform::UserFolders::createFolderOf (overrideFile))
        return false;

    if (overrideFile.existsAsFile())
    {
        const auto backup = backupFileFor (overrideFile);
        backup.deleteFile();

        // The copy's outcome does not matter. Only a regular file is read, and no larger than any
        // table this download writes: a FIFO put there would block this thread for good.
        const auto previous = platform::readRegularFile (overrideFile, maxReadLimit);

        if (previous.outcome == platform::RegularFileContents::Outcome::read)
            platform::UserFolders::replaceWithPrivateFile (backup, previous.bytes.getData(), previous.bytes.getSize());
    }

    return platform::UserFolders::replaceWithPrivateFile (overrideFile, reply.body.getData(), reply.body.getSize());
}

juce::String cachedVersion()
{
    return loadSetting ("tol_cached_version");
}

void setCachedVersion (const juce::String& version)
{
    saveSetting ("tol_cached_version", version);
}
} // namespace nuvra::ToleranceDownload
