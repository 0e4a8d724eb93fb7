#include "UpdateDownloader.h"
#include "ConnectivityManager.h"
#include "DnsmasqServer.h"
#include "PlatformFolders.h"
#include "UpdateTestRig.h"

#include "DesktopDoubles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace UpdateTestRig;

namespace
{
const std::string package(1000, 'p');
// Qt keeps a process's first session-bus connection: only the first test to reach a bus chooses it.
// CTest runs every test in a process of its own.
bool sessionBusReached = false;

class UpdateDownloaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.Run("KV-UK"));
        downloads = MacDownloadsPath().ToQStringFromUtf8();
    }

    void Serve(const std::string& path, const HttpsServer::Response& response)
    {
        rig.login.server.SetResponse("GET", path, response);
    }
    HttpsServer::Response Pieces(const std::string& body, int size, int delayMs)
    {
        HttpsServer::Response response;
        response.body = body;
        response.chunkSize = size;
        response.chunkDelayMs = delayMs;
        return response;
    }
    void Offer(const std::string& url) { rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_URL, url); }
    // Runs the GUI thread's loop until `count` end results arrived.
    bool Ended(size_t count)
    {
        return RunEventsUntil([&] { return rig.recorder.downloads.size() >= count; });
    }
    // The Downloads folder's names, sorted.
    QStringList Files() const { return QDir(downloads).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    std::string Content(const QString& name) const
    {
        QFile file(downloads + "/" + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<none>";
    }

    Rig rig;
    QString downloads;
};

TEST_F(UpdateDownloaderTest, ProgressAtEachTenthThenThePackageUnderItsDecodedName)
{
    Serve("/pkg/App%20Setup.dmg", Pieces(package, 100, 60));
    Offer(rig.Url("/pkg/App%20Setup.dmg"));
    UpdateDownloader downloader(&rig.Communicator());
    EXPECT_FALSE(downloader.InstallUpdate()) << "nothing to show before completion";
    ASSERT_TRUE(downloader.StartDownloadUpdate());
    EXPECT_FALSE(downloader.StartDownloadUpdate()) << "one download per downloader";
    ASSERT_TRUE(Ended(1));
    EXPECT_EQ(rig.recorder.downloads, (std::vector<bool>{true}));
    EXPECT_EQ(rig.recorder.progress, (std::vector<long long>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(Files(), QStringList{"App Setup.dmg"});
    EXPECT_EQ(Content("App Setup.dmg"), package);
    EXPECT_EQ(downloader.GetFilePath().ToQStringFromUtf8(), downloads + "/App Setup.dmg");
    struct stat info
    {
    };
    ASSERT_EQ(::stat((downloads + "/App Setup.dmg").toUtf8().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0111, 0u) << "never executable";
}

TEST_F(UpdateDownloaderTest, WithoutLengthNoProgressStillComplete)
{
    HttpsServer::Response response = Pieces(package, 250, 20);
    response.omitContentLength = true;
    Serve("/pkg/App.dmg", response);
    Offer(rig.Url("/pkg/App.dmg"));
    UpdateDownloader downloader(&rig.Communicator());
    ASSERT_TRUE(downloader.StartDownloadUpdate());
    ASSERT_TRUE(Ended(1));
    EXPECT_EQ(rig.recorder.downloads, (std::vector<bool>{true}));
    EXPECT_TRUE(rig.recorder.progress.empty());
    EXPECT_EQ(Content("App.dmg"), package);
}

TEST_F(UpdateDownloaderTest, RefusalsRedirectionsShortBodiesAndCancelsLeaveNoFile)
{
    HttpsServer::Response missing;
    missing.status = 404;
    missing.body = "not here";
    HttpsServer::Response moved;
    moved.status = 302;
    moved.headers = {{"Location", rig.Url("/pkg/App.dmg")}};
    moved.body = "moved";
    HttpsServer::Response movedEmpty = moved;
    movedEmpty.body.clear();
    HttpsServer::Response shortBody;
    shortBody.headers = {{"Content-Length", "1000"}};
    shortBody.body = package.substr(0, 500);
    shortBody.closeAfterBody = true;
    struct Case
    {
        const char* name;
        HttpsServer::Response response;
        std::vector<bool> results;
    } cases[] = {
        {"missing.dmg", missing, {false, false}},
        {"moved.dmg", moved, {false, false}},
        {"moved-empty.dmg", movedEmpty, {false, false}},
        {"short.dmg", shortBody, {false}},
    };
    Serve("/pkg/App.dmg", Pieces(package, 0, 0));
    for (const Case& c : cases)
    {
        rig.recorder.downloads.clear();
        Serve(std::string("/pkg/") + c.name, c.response);
        Offer(rig.Url(std::string("/pkg/") + c.name));
        UpdateDownloader downloader(&rig.Communicator());
        ASSERT_TRUE(downloader.StartDownloadUpdate()) << c.name;
        ASSERT_TRUE(Ended(c.results.size())) << c.name;
        RunEventsFor(100);
        EXPECT_EQ(rig.recorder.downloads, c.results) << c.name;
        EXPECT_TRUE(Files().isEmpty()) << c.name << " " << Files().join(",").toStdString();
        EXPECT_FALSE(downloader.InstallUpdate()) << c.name;
    }

    rig.recorder.downloads.clear();
    rig.recorder.progress.clear();
    Serve("/pkg/slow.dmg", Pieces(package, 100, 300));
    Offer(rig.Url("/pkg/slow.dmg"));
    UpdateDownloader downloader(&rig.Communicator());
    ASSERT_TRUE(downloader.StartDownloadUpdate());
    ASSERT_TRUE(RunEventsUntil([&] { return !rig.recorder.progress.empty(); }));
    EXPECT_TRUE(downloader.CancelDownloadUpdate());
    ASSERT_TRUE(Ended(1));
    EXPECT_EQ(rig.recorder.downloads, (std::vector<bool>{false}));
    EXPECT_TRUE(Files().isEmpty()) << Files().join(",").toStdString();
}

TEST_F(UpdateDownloaderTest, AnExistingFileIsNeverReplaced)
{
    ASSERT_TRUE(QDir().mkpath(downloads));
    {
        QFile old(downloads + "/App Setup.dmg");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old package");
        QFile stale(downloads + "/App Setup.dmg.part");
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("an earlier run's part");
    }
    Serve("/pkg/App%20Setup.dmg", Pieces(package, 0, 0));
    Offer(rig.Url("/pkg/App%20Setup.dmg"));
    UpdateDownloader downloader(&rig.Communicator());
    ASSERT_TRUE(downloader.StartDownloadUpdate());
    ASSERT_TRUE(Ended(1));
    EXPECT_EQ(rig.recorder.downloads, (std::vector<bool>{true}));
    EXPECT_EQ(Files(), (QStringList{"App Setup (1).dmg", "App Setup.dmg", "App Setup.dmg.part"}));
    EXPECT_EQ(Content("App Setup.dmg"), "old package");
    EXPECT_EQ(Content("App Setup.dmg.part"), "an earlier run's part");
    EXPECT_EQ(Content("App Setup (1).dmg"), package);
}

TEST_F(UpdateDownloaderTest, UrlsThatLeadOutOfDownloadsOrAreNotHttpsWriteNothing)
{
    const std::string base = rig.Url("/pkg/");
    const std::string plain = "http://127.0.0.1:" + std::to_string(rig.login.server.Port()) + "/pkg/App.dmg";
    for (const std::string& url : {base + "..%2F..%2F.profile", base + "%2E%2E", base + ".x", base + "a%00b",
                                   base + "a%0Ab", base + "", base + std::string(256, 'n'), plain,
                                   std::string("https://127.0.0.1"), std::string("App.dmg"), std::string("")})
    {
        Offer(url);
        UpdateDownloader downloader(&rig.Communicator());
        EXPECT_FALSE(downloader.StartDownloadUpdate()) << url;
    }
    RunEventsFor(100);
    EXPECT_TRUE(rig.recorder.downloads.empty());
    EXPECT_EQ(rig.Requests(), 0u);
    EXPECT_TRUE(Files().isEmpty()) << Files().join(",").toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/.profile"));
}

TEST_F(UpdateDownloaderTest, AHostNameIsResolvedAndPinnedSoTheCertificateIsCheckedAgainstIt)
{
    DnsmasqServer dns;
    ASSERT_TRUE(dns.Start({"--address=/sip.test/127.0.0.1", "--local=/test/"},
                          rig.login.base.environment.MakeDirectory("dns")));
    rig.Set(Properties::CM_PROP_DNS_METHOD, "2");
    rig.Set(Properties::CM_PROP_DNS_PRIMARY_ADDRESS, "127.0.0.1");
    rig.Set(Properties::CM_PROP_DNS_PRIMARY_PORT, std::to_string(dns.Port()));
    ASSERT_EQ(rig.Communicator().Connectivity()->configureNameservers(), CLStatusCode());
    Serve("/pkg/App.dmg", Pieces(package, 0, 0));
    Offer("https://sip.test:" + std::to_string(rig.login.server.Port()) + "/pkg/App.dmg");
    UpdateDownloader downloader(&rig.Communicator());
    ASSERT_TRUE(downloader.StartDownloadUpdate());
    ASSERT_TRUE(Ended(1));
    EXPECT_EQ(rig.recorder.downloads, (std::vector<bool>{true}));
    ASSERT_EQ(rig.Requests(), 1u);
    EXPECT_EQ(rig.login.server.Requests()[0].Header("Host"),
              "sip.test:" + std::to_string(rig.login.server.Port()));

    Offer("https://nowhere.test:" + std::to_string(rig.login.server.Port()) + "/pkg/App.dmg");
    UpdateDownloader unresolved(&rig.Communicator());
    EXPECT_FALSE(unresolved.StartDownloadUpdate());
}

TEST_F(UpdateDownloaderTest, InstallWithoutFileManagerOpensTheFolder)
{
    if (sessionBusReached)
        GTEST_SKIP() << "this process has reached a session bus already";
    sessionBusReached = true;
    // No session bus: the folder opens through the desktop's URL handler.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brevon-test-bus", 1);
    OpenedUrls opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    Serve("/pkg/App.dmg", Pieces(package, 0, 0));
    Offer(rig.Url("/pkg/App.dmg"));
    UpdateDownloader downloader(&rig.Communicator());
    ASSERT_TRUE(downloader.StartDownloadUpdate());
    ASSERT_TRUE(Ended(1));
    EXPECT_TRUE(downloader.InstallUpdate());
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(downloads));
}

TEST_F(UpdateDownloaderTest, InstallAsksTheFileManagerToShowThePackage)
{
    if (!FileManagerOnPrivateBus::Available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    if (sessionBusReached)
        GTEST_SKIP() << "this process has reached a session bus already";
    sessionBusReached = true;
    FileManagerOnPrivateBus bus(rig.login.base.environment.MakeDirectory("bus"));
    ASSERT_TRUE(bus.Started()) << bus.Error();
    OpenedUrls opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");

    Serve("/pkg/App%20Setup.dmg", Pieces(package, 0, 0));
    Offer(rig.Url("/pkg/App%20Setup.dmg"));
    UpdateDownloader downloader(&rig.Communicator());
    ASSERT_TRUE(downloader.StartDownloadUpdate());
    EXPECT_FALSE(downloader.InstallUpdate()) << "not before completion";
    ASSERT_TRUE(Ended(1));
    EXPECT_TRUE(downloader.InstallUpdate());
    EXPECT_EQ(bus.Shown(), QStringList{QUrl::fromLocalFile(downloads + "/App Setup.dmg").toString()});
    EXPECT_TRUE(opened.urls.isEmpty());
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
