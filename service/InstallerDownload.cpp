/*
 * Chooses where a downloaded installer goes and fetches it. installerFileNameFor and
 * installerFolder give a name and a folder, and installerTargetFor joins them without overwriting.
 * InstallerDownloadTask::start opens the file and runs the transfer on a thread of its own, and
 * isPlausibleInstallerFile checks the file afterwards. The task's thread writes progress and the
 * final state into atomics that the owner polls, and the destructor cancels, joins and deletes a
 * file that did not succeed.
 */
#include "service/InstallerDownload.h"

#include "service/RelayAddress.h"

namespace nuvra
{
namespace
{
constexpr int connectionTimeoutMs = 20000;
// 4 GiB minus one byte, the most bytes one reply may hold.
constexpr size_t installerSizeLimit = (size_t) 4 * 1024 * 1024 * 1024 - 1;
constexpr juce::int64 minimumInstallerBytes = 1024 * 1024;

bool isUsableFileName (const juce::String& name)
{
    // Separators and drive colons are refused, so a name can never point outside the folder it is
    // joined to.
    if (name.isEmpty() || name == "." || name == ".." || name.containsAnyOf ("/\\:"))
        return false;

    // Each character is checked, and any C0 control character or DEL rejects the name.
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;

    return true;
}

bool isUsableFolder (const juce::File& folder)
{
    return folder != juce::File() && folder.isDirectory() && ! folder.isRoot();
}
} // namespace

juce::String installerFileNameFor (const juce::String& address)
{
    // The fragment is cut first, then the query. Example: "a/b/setup.exe?x=1#y" becomes
    // "a/b/setup.exe?x=1", then "a/b/setup.exe", then "setup.exe". An address ending in "/" gives
    // an empty name and so the fallback.
    const auto path = address.upToFirstOccurrenceOf ("#", false, false).upToFirstOccurrenceOf ("?", false, false);
    const auto name = path.fromLastOccurrenceOf ("/", false, false);
    return isUsableFileName (name) ? name : juce::String ("NUVRA_Setup");
}

juce::File installerFolder()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // An invalid home gives an invalid Downloads folder, which isUsableFolder then rejects.
    const auto downloads = home != juce::File() ? home.getChildFile ("Downloads") : juce::File();

    if (isUsableFolder (downloads))
        return downloads;

    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    return isUsableFolder (desktop) ? desktop : juce::File();
}

juce::File installerTargetFor (const juce::File& folder, const juce::String& name)
{
    if (! isUsableFolder (folder) || ! isUsableFileName (name))
        return {};

    const auto target = folder.getChildFile (name);

    // A second check that the resolved target sits directly in folder, not anywhere else.
    if (target.getParentDirectory() != folder)
        return {};

    return target.exists() ? target.getNonexistentSibling (true) : target;
}

bool isPlausibleInstallerFile (const juce::File& file)
{
    // A file of exactly 1 MiB fails too, because the size must be strictly greater.
    if (file.getSize() <= minimumInstallerBytes)
        return false;

    juce::FileInputStream input (file);

    if (! input.openedOk())
        return false;

    char head[4] = {};
    const auto got = input.read (head, 4);

    // Two bytes read are enough for "MZ", but "xar!" needs all four.
    return (got >= 2 && head[0] == 'M' && head[1] == 'Z') || (got == 4 && std::memcmp (head, "xar!", 4) == 0);
}

//==================================================================================================
std::unique_ptr<InstallerDownloadTask> InstallerDownloadTask::start (const juce::String& address, const juce::File& target,
                                                                     bool allowLoopbackHttp)
{
    // An existing target is refused, so nothing already on disk is opened for writing.
    if (! isAcceptableServiceAddress (address, allowLoopbackHttp) || target == juce::File() || target.exists())
        return nullptr;

    auto output = std::make_unique<juce::FileOutputStream> (target);

    if (! output->openedOk())
        return nullptr;

    return std::unique_ptr<InstallerDownloadTask> (
        new InstallerDownloadTask (address, target, allowLoopbackHttp, std::move (output)));
}

InstallerDownloadTask::InstallerDownloadTask (const juce::String& a, const juce::File& t, bool allowLoopback,
                                              std::unique_ptr<juce::FileOutputStream> o)
    : address (a), target (t), allowLoopbackHttp (allowLoopback), output (std::move (o))
{
    // Started in the body, after every member run() uses has been set.
    thread = std::thread ([this] { run(); });
}

InstallerDownloadTask::~InstallerDownloadTask()
{
    // Cancelled before joining, so a transfer in progress is asked to stop before the destructor
    // waits for the thread.
    transport.cancel();

    if (thread.joinable())
        thread.join();

    // A download stopped half-way leaves no partial installer behind.
    if (! succeeded)
        target.deleteFile();
}

void InstallerDownloadTask::run()
{
    RelayRequest request;
    request.url = address;
    request.post = false;
    request.timeoutMs = connectionTimeoutMs;
    request.transferLimitMs = 0;
    request.replyLimit = installerSizeLimit;
    request.maxRedirects = 5;
    // Each redirect target must pass the same address rule as the first one. The flag is captured
    // by value, so the check needs nothing from this.
    request.redirectAllowed = [loopback = allowLoopbackHttp] (const juce::String& next)
    {
        return isAcceptableServiceAddress (next, loopback);
    };
    request.sink = output.get();
    // Runs on the task's thread; the atomics let the owner read progress from its own thread.
    request.progress = [this] (juce::int64 received, juce::int64 announced)
    {
        downloaded = received;
        total = announced;
    };

    const auto reply = transport.send (request);
    // Flushed before the status is read, so a failing final write counts. The file is closed
    // before finished is set.
    output->flush();
    const bool written = output->getStatus().wasOk();
    output.reset();

    // Every condition must hold: a 2xx status alone is not enough, and the body must also be
    // complete, within the limit, free of refused redirects and fully written.
    succeeded = ! transport.isCancelled() && reply.opened && reply.status >= 200 && reply.status < 300 && reply.complete
                && ! reply.tooLarge && ! reply.writeFailed && ! reply.redirectRefused && written;
    total = reply.totalLength;
    error = ! succeeded;
    // Stored last, so an owner that sees finished set also sees error and total.
    finished = true;
}
} // namespace nuvra
