// The update card's actions: the installer's file name and folder, the download over real HTTP on
// loopback with this system's installer key chosen by the test, every way a download fails, a
// download stopped half-way, and the pages and folders handed to the desktop's opener, which never
// goes through a shell. The download thread meets the message thread (also under ThreadSanitizer).
#include "helpers/ServiceTestKit.h"

#include "platform/ExternalOpener.h"
#include "service/InstallerDownload.h"

#include <gtest/gtest.h>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
// Builds the argument list the tests expect the launcher to receive: the opener program, then
// exactly one argument, so an address or path is never split or merged with anything else.
juce::StringArray openerCall (const juce::String& argument)
{
    juce::StringArray arguments;
    arguments.add ("xdg-open");
    arguments.add (argument);
    return arguments;
}

// Each case pairs an address with the expected file name. Query and fragment are cut at whichever
// of '?' or '#' comes first. An empty last segment, '.', '..', a backslash or a drive-letter colon
// gives the name NUVRA_Setup. Percent escapes stay undecoded, so "%2e%2e%2fevil.exe" is one
// literal name, and only an exact '.' or '..' is refused, so "..evil.exe" is kept.
TEST (InstallerNames, TheNameComesFromTheLastPathSegmentOrTheFallback)
{
    const std::pair<const char*, const char*> cases[] = {
        { "https://dl.nuvra.example/releases/NUVRA_Setup_0.7.0.exe", "NUVRA_Setup_0.7.0.exe" },
        { "https://dl.nuvra.example/a/NUVRA.exe?token=a/b.exe#part/x", "NUVRA.exe" },
        { "https://dl.nuvra.example/a/NUVRA.exe#frag?x=1", "NUVRA.exe" },
        { "https://dl.nuvra.example/releases/", "NUVRA_Setup" },
        { "https://dl.nuvra.example/releases/?file=x.exe", "NUVRA_Setup" },
        { "https://dl.nuvra.example/releases/..", "NUVRA_Setup" },
        { "https://dl.nuvra.example/releases/.", "NUVRA_Setup" },
        { "https://dl.nuvra.example/releases/..?x", "NUVRA_Setup" },
        { "https://dl.nuvra.example/a\\..\\..\\evil.exe", "NUVRA_Setup" },
        { "https://dl.nuvra.example/C:evil.exe", "NUVRA_Setup" },
        { "https://dl.nuvra.example/%2e%2e%2fevil.exe", "%2e%2e%2fevil.exe" },
        { "https://dl.nuvra.example/..evil.exe", "..evil.exe" },
        { "setup.exe", "setup.exe" },
        { "", "NUVRA_Setup" },
    };

    for (const auto& [address, name] : cases)
        EXPECT_EQ (installerFileNameFor (address), name) << address;

    // A control character (code 1) anywhere in the address also forces the name NUVRA_Setup.
    EXPECT_EQ (installerFileNameFor (juce::String ("https://x/a") + juce::String::charToString (1) + "b.exe"), "NUVRA_Setup");
}

// The first test below expects neither Downloads nor Desktop to exist under the fixture's home
// folder, so each test creates only the folders it needs.
struct InstallerFolders : GuiFixture
{
    juce::File downloads() const { return home.folder.getChildFile ("Downloads"); }
    juce::File desktop() const { return home.folder.getChildFile ("Desktop"); }
};

TEST_F (InstallerFolders, DownloadsThenTheDesktopAndNeverTheRoot)
{
    // With neither folder present, the chosen folder is an empty File. A target inside an empty
    // folder or inside the filesystem root is refused, also as an empty File.
    EXPECT_EQ (installerFolder(), juce::File()) << "neither folder: a failure";
    EXPECT_EQ (installerTargetFor (installerFolder(), "NUVRA.exe"), juce::File());
    EXPECT_EQ (installerTargetFor (juce::File ("/"), "NUVRA.exe"), juce::File());

    // Desktop is chosen only while Downloads is missing; once Downloads exists it takes priority.
    ASSERT_TRUE (desktop().createDirectory());
    EXPECT_EQ (installerFolder(), desktop());

    ASSERT_TRUE (downloads().createDirectory());
    EXPECT_EQ (installerFolder(), downloads());

    EXPECT_EQ (installerTargetFor (downloads(), "NUVRA.exe"), downloads().getChildFile ("NUVRA.exe"));
    // A taken name gets a number before the extension: with NUVRA.exe present the target is
    // NUVRA(2).exe, and with both present it is NUVRA(3).exe.
    ASSERT_TRUE (downloads().getChildFile ("NUVRA.exe").replaceWithText ("old"));
    EXPECT_EQ (installerTargetFor (downloads(), "NUVRA.exe"), downloads().getChildFile ("NUVRA(2).exe"));
    ASSERT_TRUE (downloads().getChildFile ("NUVRA(2).exe").replaceWithText ("old"));
    EXPECT_EQ (installerTargetFor (downloads(), "NUVRA.exe"), downloads().getChildFile ("NUVRA(3).exe"));
    // A name of ".." is refused rather than resolved to the parent folder.
    EXPECT_EQ (installerTargetFor (downloads(), ".."), juce::File());
}

TEST_F (InstallerFolders, OnlyLargeProgramsAndPackagesLookLikeInstallers)
{
    // Writes a zero-filled file of `size` bytes that starts with `head`, overwriting the same
    // candidate file each call, and returns the plausibility verdict for it.
    const auto write = [&] (const char* head, size_t size)
    {
        juce::MemoryBlock bytes (size, true);
        std::memcpy (bytes.getData(), head, std::strlen (head));
        const auto file = home.folder.getChildFile ("candidate");
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return isPlausibleInstallerFile (file);
    };

    // The size limit is strict: exactly 1048576 bytes fails even with an "MZ" head, and one byte
    // more passes. A "xar!" head also passes, an HTML head does not, and a file that does not
    // exist is refused.
    EXPECT_FALSE (write ("MZ", 1048576)) << "exactly 1 MiB";
    EXPECT_TRUE (write ("MZ", 1048577));
    EXPECT_TRUE (write ("xar!", 2000000));
    EXPECT_FALSE (write ("<html>", 2000000));
    EXPECT_FALSE (isPlausibleInstallerFile (home.folder.getChildFile ("missing")));
}

//==================================================================================================
juce::MemoryBlock makeInstaller (size_t size)
{
    // Fills the block with the repeating byte pattern i * 31 + 7, cast to char, so a misplaced or
    // dropped chunk shows in the comparison. It then stamps "MZ" at the start so the plausibility
    // check accepts the file.
    juce::MemoryBlock bytes (size);

    for (size_t i = 0; i < size; ++i)
        bytes[i] = (char) (i * 31 + 7);

    bytes[0] = 'M';
    bytes[1] = 'Z';
    return bytes;
}

// The fixture swaps the desktop opener for a recorder, so each argument list is captured and
// nothing is launched. Updates are announced through the shared ServiceStatus instance.
struct InstallerDownloadPanel : ServicePanelFixture
{
    std::vector<juce::StringArray> launched;
    // The launcher replacement lasts as long as the fixture; returning true reports every launch
    // as successful.
    platform::ExternalOpener::ScopedLauncher launcher { [this] (const juce::StringArray& arguments)
                                                        {
                                                            launched.push_back (arguments);
                                                            return true;
                                                        } };

    juce::File downloads() const { return home.folder.getChildFile ("Downloads"); }

    // Stores an update record whose last field is the installer address. The tests expect the
    // second field to be the page the opener receives when no download is possible.
    void announceInstaller (const juce::String& installerAddress)
    {
        ServiceStatusRecord status;
        status.update = { "0.7.0", "https://nuvra.example/update", "Faster.", installerAddress };
        ServiceStatus::instance().store (status);
    }

    // Both conditions are needed because the task may not exist yet when pumping starts. The
    // result is whatever pumpMessagesUntil returns, so it is false if the wait ends before the
    // task finishes.
    bool waitForTheDownload()
    {
        return pumpMessagesUntil ([&] { return panel->getSession().getInstallerDownload() != nullptr
                                               && panel->getSession().getInstallerDownload()->isFinished(); });
    }
};

TEST_F (InstallerDownloadPanel, DownloadsThisSystemsInstallerBesideAnEarlierOne)
{
    // Just over 2 MiB, so the size check in isPlausibleInstallerFile passes after the download.
    const auto installer = makeInstaller (2 * 1024 * 1024 + 17);
    relay.serveFile ("/dl/NUVRA_Setup_0.7.0.exe", installer);
    // The saved name drops both the query and the fragment. The request checked below keeps the
    // query but not the fragment.
    announceInstaller (relay.baseUrl() + "/dl/NUVRA_Setup_0.7.0.exe?token=abc#start");
    ASSERT_TRUE (downloads().createDirectory());
    // An existing file with the same name makes the target the "(2)" variant rather than
    // overwriting the earlier download.
    ASSERT_TRUE (downloads().getChildFile ("NUVRA_Setup_0.7.0.exe").replaceWithText ("an earlier download"));

    // The test chooses the platform key; without one, starting opens the update page instead, as
    // the next test shows.
    panel->getSession().setInstallerPlatformKey ("win");
    panel->getSession().startInstallerDownload();
    // Starting reports state 1 once, with progress -1 before any byte arrives. The target file is
    // already chosen when the call returns.
    EXPECT_EQ (updateStates, std::vector<int> { 1 });
    EXPECT_EQ (updateProgress, std::vector<float> { -1.0f });
    EXPECT_EQ (panel->getSession().getInstallerFile(), downloads().getChildFile ("NUVRA_Setup_0.7.0(2).exe"));

    ASSERT_TRUE (waitForTheDownload());
    const auto& task = *panel->getSession().getInstallerDownload();
    EXPECT_FALSE (task.hadError());
    // Downloaded and total lengths both equal the served size, so the whole body arrived and its
    // length was known.
    EXPECT_EQ (task.getLengthDownloaded(), (juce::int64) installer.getSize());
    EXPECT_EQ (task.getTotalLength(), (juce::int64) installer.getSize());

    juce::MemoryBlock written;
    ASSERT_TRUE (panel->getSession().getInstallerFile().loadFileAsData (written));
    EXPECT_EQ (written, installer);
    EXPECT_TRUE (isPlausibleInstallerFile (panel->getSession().getInstallerFile()));
    EXPECT_EQ (requestsTo ("/dl/NUVRA_Setup_0.7.0.exe")[0].target, "/dl/NUVRA_Setup_0.7.0.exe?token=abc");

    // The second button: the folder of the downloaded file once downloaded, else the update page.
    updateState = 2;
    // updateState is set by hand to reach each branch. State 2 sends the Downloads folder path and
    // state 3 sends the update page, each as a single opener argument.
    panel->getSession().onUpdateSecondButton();
    updateState = 3;
    panel->getSession().onUpdateSecondButton();
    ASSERT_EQ (launched.size(), 2u);
    EXPECT_EQ (launched[0], openerCall (downloads().getFullPathName()));
    EXPECT_EQ (launched[1], openerCall ("https://nuvra.example/update"));
    EXPECT_EQ (hiddenUpdateCards, 0) << "the card keeps its state";
}

TEST_F (InstallerDownloadPanel, WithoutAnInstallerForThisSystemTheUpdatePageOpens)
{
    announceInstaller ("https://dl.nuvra.example/NUVRA_Setup.exe");
    // A fresh session has no platform key, so starting creates no task and reports no state. It
    // hides the card and opens the update page.
    ASSERT_TRUE (panel->getSession().getInstallerPlatformKey().isEmpty()) << "this system has no installer in the status";

    panel->getSession().startInstallerDownload();
    EXPECT_EQ (panel->getSession().getInstallerDownload(), nullptr);
    EXPECT_TRUE (updateStates.empty());
    EXPECT_EQ (hiddenUpdateCards, 1);
    ASSERT_EQ (launched.size(), 1u);
    EXPECT_EQ (launched[0], openerCall ("https://nuvra.example/update"));

    // With a key set but an empty installer address, the same fallback runs again: the card is
    // hidden a second time and the page opens again.
    panel->getSession().setInstallerPlatformKey ("win");
    announceInstaller ({});
    panel->getSession().startInstallerDownload();
    EXPECT_EQ (hiddenUpdateCards, 2);
    EXPECT_EQ (launched.size(), 2u);
}

TEST_F (InstallerDownloadPanel, NoDownloadsOrDesktopFolderFailsAtOnce)
{
    relay.serveFile ("/dl/NUVRA.exe", makeInstaller (2000000));
    announceInstaller (relay.baseUrl() + "/dl/NUVRA.exe");
    panel->getSession().setInstallerPlatformKey ("win");

    // With neither Downloads nor Desktop, the start fails before returning: state 3, no task and
    // no target file.
    panel->getSession().startInstallerDownload();
    EXPECT_EQ (updateStates, std::vector<int> { 3 });
    EXPECT_EQ (panel->getSession().getInstallerDownload(), nullptr);
    EXPECT_EQ (panel->getSession().getInstallerFile(), juce::File());
    // Pumping messages afterwards shows that no request reaches the server later either.
    pumpMessages (100);
    EXPECT_TRUE (requestsTo ("/dl/NUVRA.exe").empty());
}

TEST_F (InstallerDownloadPanel, FailedTransfersEndWithAnError)
{
    // A response that promises 5000 bytes, sends 1000 and closes the connection; it is used for
    // the "cut short" case.
    juce::MemoryBlock cut;
    const juce::String head = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n";
    cut.append (head.toRawUTF8(), head.getNumBytesAsUTF8());
    cut.append (makeInstaller (1000).getData(), 1000);

    // Every case must end finished with hadError set: a 404, a connection closed without a reply,
    // a truncated body, and a redirect to a plain-http host.
    const std::pair<const char*, RelayResponse> cases[] = {
        { "missing", RelayResponse::json (404, "{}") },
        { "no reply", RelayResponse::closeWithoutReply() },
        { "cut short", RelayResponse::rawBytes (cut) },
        { "redirect to plain http elsewhere", RelayResponse::redirectTo ("http://downloads.example.com/NUVRA.exe") },
    };

    ASSERT_TRUE (downloads().createDirectory());
    panel->getSession().setInstallerPlatformKey ("win");

    for (const auto& [name, reply] : cases)
    {
        // The route is rebound and the update announced again before each new start, so every
        // round begins a fresh download.
        relay.on ("/dl/NUVRA.exe", reply);
        announceInstaller (relay.baseUrl() + "/dl/NUVRA.exe");
        panel->getSession().startInstallerDownload();
        ASSERT_TRUE (waitForTheDownload()) << name;
        EXPECT_TRUE (panel->getSession().getInstallerDownload()->hadError()) << name;
        // Removes the round's target so the next round gets the same unnumbered name instead of a
        // "(2)" variant.
        panel->getSession().getInstallerFile().deleteFile();
    }
}

TEST_F (InstallerDownloadPanel, ClosingThePanelStopsTheDownloadAndLeavesNoPartialFile)
{
    // 8 MiB served through rawBytes in 16 KiB pieces, so the transfer is still running when the
    // panel is destroyed.
    const size_t size = 8 * 1024 * 1024;
    juce::MemoryBlock slow;
    const auto head = "HTTP/1.1 200 OK\r\nContent-Length: " + juce::String ((juce::int64) size) + "\r\n\r\n";
    slow.append (head.toRawUTF8(), head.getNumBytesAsUTF8());
    slow.append (makeInstaller (size).getData(), size);
    relay.on ("/dl/NUVRA.exe", RelayResponse::rawBytes (slow, 16 * 1024, 50));

    ASSERT_TRUE (downloads().createDirectory());
    announceInstaller (relay.baseUrl() + "/dl/NUVRA.exe");
    panel->getSession().setInstallerPlatformKey ("win");
    panel->getSession().startInstallerDownload();

    // Waits until some bytes have arrived. By then the partial target exists on disk and the total
    // length is known from Content-Length.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return panel->getSession().getInstallerDownload()->getLengthDownloaded() > 0; }));
    EXPECT_EQ (panel->getSession().getInstallerDownload()->getTotalLength(), (juce::int64) size);
    EXPECT_FALSE (panel->getSession().getInstallerDownload()->isFinished());
    const auto file = panel->getSession().getInstallerFile();
    EXPECT_TRUE (file.existsAsFile());

    // Destroying the panel must stop the transfer within 2000 ms and delete the partial file.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    panel.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);
    EXPECT_FALSE (file.exists());
}

//==================================================================================================
TEST (ExternalOpener, OnlyHttpsPagesReachTheOpenerAsOneArgument)
{
    std::vector<juce::StringArray> launched;
    const platform::ExternalOpener::ScopedLauncher launcher ([&] (const juce::StringArray& arguments)
    {
        launched.push_back (arguments);
        return true;
    });

    // Refused inputs: empty, plain http, other schemes, no host, a space, an embedded newline, a
    // leading dash and a backslash. None of them reaches the launcher.
    for (const auto* refused : { "", "http://nuvra.example/", "file:///etc/passwd", "javascript:alert(1)",
                                 "https://", "https://a b.example/", "https://x.example/\n-rf", "-https://x.example",
                                 "https://x.example\\evil" })
        EXPECT_FALSE (platform::ExternalOpener::openWebPage (refused)) << refused;

    EXPECT_TRUE (launched.empty());

    // Characters such as "&" and "$(id)" are accepted and passed on unchanged as the single
    // argument.
    EXPECT_TRUE (platform::ExternalOpener::openWebPage ("https://nuvra.example/update?a=1&b=$(id)"));
    ASSERT_EQ (launched.size(), 1u);
    EXPECT_EQ (launched[0], openerCall ("https://nuvra.example/update?a=1&b=$(id)"));

    // An empty File and a path whose folder does not exist are both refused without a launch.
    EXPECT_FALSE (platform::ExternalOpener::revealFile ({}));
    EXPECT_FALSE (platform::ExternalOpener::revealFile (juce::File ("/no/such/folder/file.exe")));
    EXPECT_EQ (launched.size(), 1u);
}

TEST (ExternalOpener, TheRealOpenerIsStartedWithoutAShell)
{
    ScopedTempFolder folder;
    const auto received = folder.folder.getChildFile ("received.txt");
    const auto opener = folder.folder.getChildFile ("xdg-open");
    // A script named xdg-open that writes its argument count, then each argument on its own line,
    // to a .part file. The file is renamed at the end, so the test never reads a half-written
    // result.
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + received.getFullPathName() + ".part'\nmv '"
                                         + received.getFullPathName() + ".part' '" + received.getFullPathName() + "'\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));
    // Putting the script's folder first on PATH makes the opener lookup find the script.
    const ScopedEnvironmentVariable path ("PATH", (folder.folder.getFullPathName() + ":/usr/bin:/bin").toRawUTF8());

    // The address holds command substitutions, backticks and quotes; had any of them been
    // interpreted, a file named pwned would appear in the folder.
    const auto address = juce::String ("https://x.example/$(touch${IFS}") + folder.folder.getFullPathName() + "/pwned);`id`'\"";
    ASSERT_TRUE (platform::ExternalOpener::openWebPage (address));
    // The result file can appear after openWebPage returns, so the test pumps messages for up to
    // 10000 ms waiting for it.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return received.existsAsFile(); }, 10000));

    // Exactly one argument, identical byte for byte to the address.
    EXPECT_EQ (received.loadFileAsString(), "1\n" + address + "\n");
    EXPECT_FALSE (folder.folder.getChildFile ("pwned").exists());
}
} // namespace
