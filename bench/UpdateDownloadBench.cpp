// Download of a 256 MiB update package from the local HTTPS test server into the Downloads folder with
// UpdateDownloader (progress events included), against curl(1) writing the same answer into a file of
// the same folder, in the same run. Prints each round and the best of each, with their ratio.
#include "PlatformFolders.h"
#include "UpdateDownloader.h"
#include "UpdateTestRig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
constexpr int ROUNDS = 3;
constexpr std::size_t PACKAGE_BYTES = 256u * 1024u * 1024u;
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    UpdateTestRig::Rig rig;
    if (!rig.Run("KV-UK"))
    {
        std::fprintf(stderr, "the program or the server did not start\n");
        return 1;
    }
    std::string body(PACKAGE_BYTES, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>((i * 2654435761u) >> 24);
    HttpsServer::Response response;
    response.body = std::move(body);
    rig.login.server.SetResponse("GET", "/pkg/Package.dmg", response);
    const std::string url = rig.Url("/pkg/Package.dmg");
    rig.Set(Properties::CM_PROP_CONF_MANAGEMENT_UPDATE_URL, url);
    const QString downloads = MacDownloadsPath().ToQStringFromUtf8();

    std::vector<double> ours;
    std::vector<double> curl;
    for (int round = 0; round < ROUNDS; ++round)
    {
        rig.recorder.downloads.clear();
        QElapsedTimer timer;
        timer.start();
        {
            UpdateDownloader downloader(&rig.Communicator());
            if (!downloader.StartDownloadUpdate() ||
                !RunEventsUntil([&] { return !rig.recorder.downloads.empty(); }, 600000) ||
                !rig.recorder.downloads.front())
            {
                std::fprintf(stderr, "download failed\n");
                return 1;
            }
            ours.push_back(timer.nsecsElapsed() / 1e6);
            if (QFileInfo(downloader.GetFilePath().ToQStringFromUtf8()).size() !=
                static_cast<qint64>(PACKAGE_BYTES))
                return 1;
            QFile::remove(downloader.GetFilePath().ToQStringFromUtf8());
        }

        const QString target = downloads + QStringLiteral("/curl-package.dmg");
        timer.restart();
        const int exit =
            QProcess::execute(QStringLiteral("curl"),
                              {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("--cacert"),
                               QString::fromStdString(rig.login.server.CaCertPath()), QStringLiteral("-o"),
                               target, QString::fromStdString(url)});
        curl.push_back(timer.nsecsElapsed() / 1e6);
        if (exit != 0 || QFileInfo(target).size() != static_cast<qint64>(PACKAGE_BYTES))
        {
            std::fprintf(stderr, "curl failed (%d)\n", exit);
            return 1;
        }
        QFile::remove(target);
        std::printf("round %d: UpdateDownloader %.1f ms, curl %.1f ms\n", round + 1, ours.back(),
                    curl.back());
    }
    const double bestOurs = *std::min_element(ours.begin(), ours.end());
    const double bestCurl = *std::min_element(curl.begin(), curl.end());
    std::printf(
        "256 MiB best: UpdateDownloader %.1f ms (%.0f MiB/s), curl %.1f ms (%.0f MiB/s), ratio %.2f\n",
        bestOurs, 256000.0 / bestOurs, bestCurl, 256000.0 / bestCurl, bestOurs / bestCurl);
    return 0;
}
