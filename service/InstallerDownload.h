#pragma once

#include "service/RelayTransport.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <thread>

namespace nuvra
{
/** The installer's file name for its address: the address without fragment and query, the text
    after its last "/". A name that is empty, "." or "..", or that holds a path separator or a
    control character, gives "NUVRA_Setup". */
juce::String installerFileNameFor (const juce::String& address);

/** The folder the installer goes to: the user's Downloads folder in the home folder, else the
    desktop; an invalid File (a failure, never the file-system root) when neither exists. */
juce::File installerFolder();

/** The target file: `name` in `folder`, or when that exists the first free sibling with "(2)",
    "(3)"... before the extension. Invalid when the folder is. */
juce::File installerTargetFor (const juce::File& folder, const juce::String& name);

/** Whether a finished download looks like an installer: more than 1 MiB, readable, starting with
    "MZ" (a Windows program) or "xar!" (a macOS installer package). */
bool isPlausibleInstallerFile (const juce::File& file);

/** One installer download to a file on a thread of its own, with the accessors of the framework's
    download task. Destroying it cancels the transfer and waits for its thread, so it never outlives
    its owner. Redirects are followed (at most 5) only to acceptable addresses. */
class InstallerDownloadTask
{
public:
    /** Opens `target` for writing and starts the download; nothing when the address is not
        acceptable or the file cannot be opened. The connection is made on the task's thread, so the
        caller never waits for the network; a failed connection ends as a finished task with an
        error. */
    static std::unique_ptr<InstallerDownloadTask> start (const juce::String& address, const juce::File& target,
                                                          bool allowLoopbackHttp);

    ~InstallerDownloadTask();

    bool isFinished() const noexcept { return finished.load(); }
    /** Set when the download failed: no connection, a status outside 200..299, a write error, or
        cancellation. Meaningful once finished. */
    bool hadError() const noexcept { return error.load(); }
    juce::int64 getLengthDownloaded() const noexcept { return downloaded.load(); }
    /** The announced length, -1 while unknown. */
    juce::int64 getTotalLength() const noexcept { return total.load(); }

    const juce::File& getTargetFile() const noexcept { return target; }

private:
    InstallerDownloadTask (const juce::String& address, const juce::File& target, bool allowLoopbackHttp,
                           std::unique_ptr<juce::FileOutputStream> output);
    void run();

    juce::String address;
    juce::File target;
    bool allowLoopbackHttp;
    std::unique_ptr<juce::FileOutputStream> output;
    RelayTransport transport;
    std::atomic<bool> finished { false }, error { false };
    bool succeeded = false; // written by the task's thread, read after joining it
    std::atomic<juce::int64> downloaded { 0 }, total { -1 };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (InstallerDownloadTask)
};
} // namespace nuvra
