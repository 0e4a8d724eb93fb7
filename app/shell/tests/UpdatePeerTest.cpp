// The update page at a typed login against the HTTPS test server that offers the update and
// serves the package, with a real registrar: postponing, downloading with progress and revealing
// the package (through a file manager on a private session bus), the mandatory offer, a missing
// package and a cancelled download.
#include "AutoUpdateWidget.h"
#include "DesktopDoubles.h"
#include "KamailioServer.h"
#include "PlatformFolders.h"
#include "TypedLoginProgram.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace
{

const std::string package(1000, 'p');

class UpdatePeerTest : public TypedLoginProgram
{
protected:
    void SetUp() override
    {
        TypedLoginProgram::SetUp();
        KamailioServer::Options options;
        options.users = {{"alice", "sip-pw"}};
        ASSERT_TRUE(registrar.Start(options, m_environment.MakeDirectory("kamailio"))) << registrar.LogText();
    }

    // The login offered version 2.0.4, its package served at /pkg/App.dmg by `response`;
    // `beforeLogin` runs once the program is up.
    void offer(
        bool mandatory, const HttpsServer::Response& response,
        const std::function<void()>& beforeLogin = [] {})
    {
        HttpsServer::Response check;
        check.body = std::string("<CheckUpdateResponse><Update><Available>true</Available><Mandatory>") +
                     (mandatory ? "true" : "false") + "</Mandatory><URL>" + web.BaseUrl() +
                     "/pkg/App.dmg</URL><Version>2.0.4</Version></Update></CheckUpdateResponse>";
        ASSERT_TRUE(web.SetResponse("POST", "/KV-UK/update/CheckUpdate", check));
        ASSERT_TRUE(web.SetResponse("GET", "/pkg/App.dmg", response));
        start(registrar.UdpPort());
        beforeLogin();
        typeLogin();
        ASSERT_TRUE(pageIs(BrevonWindow::UPDATE_PAGE)) << web.LogText();
    }
    static HttpsServer::Response pieces(int size, int delayMs)
    {
        HttpsServer::Response response;
        response.body = package;
        response.chunkSize = size;
        response.chunkDelayMs = delayMs;
        return response;
    }

    AutoUpdateWidget& screen() const { return *m_window->updateScreen(); }
    int updatePage() const { return screen().findChild<QStackedLayout*>()->currentIndex(); }
    QString text(const char* pageName, const char* label) const
    {
        return screen()
            .findChild<QWidget*>(QString::fromLatin1(pageName))
            ->findChild<QLabel*>(QString::fromLatin1(label))
            ->text();
    }
    QPushButton* button(const char* pageName, const char* name) const
    {
        return screen()
            .findChild<QWidget*>(QString::fromLatin1(pageName))
            ->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    bool downloadEnded()
    {
        return RunEventsUntil(
            [&] { return updatePage() == 2 && screen().state() != AutoUpdateWidget::STATE_CANCELLED; },
            30000);
    }
    // Clicks the button from inside the application's own loop: the program's exit ends the
    // loop with 0, the bound with 7.
    static int clickAndRunUntilTheProgramEnds(QPushButton* button)
    {
        QTimer::singleShot(0, button, &QPushButton::click);
        QTimer::singleShot(60000, [] { QCoreApplication::exit(7); });
        return QApplication::exec();
    }

    KamailioServer registrar;
};

TEST_F(UpdatePeerTest, AnOptionalOfferPostponedLetsTheLoginGoOn)
{
    offer(false, pieces(0, 0));
    EXPECT_EQ(updatePage(), 0);
    EXPECT_EQ(text("updatePrompt", "headingText"), QStringLiteral("New version available"));
    EXPECT_EQ(text("updatePrompt", "normalText"),
              QStringLiteral("A new version of the application (2.0.4) is ready to download."));
    EXPECT_EQ(button("updatePrompt", "downloadUpdate")->text(), QStringLiteral("Download and Update"));
    QPushButton* later = button("updatePrompt", "postponeUpdate");
    EXPECT_EQ(later->text(), QStringLiteral("Remind me later"));
    savePicture("update-prompt.png");
    later->click();
    EXPECT_EQ(m_window->currentPage(), BrevonWindow::LOADING_PAGE);
    QWidget* loading = m_window->layout()->findChild<QStackedLayout*>()->widget(BrevonWindow::LOADING_PAGE);
    EXPECT_EQ(loading->findChild<QLabel*>()->text(), QStringLiteral("Loading..."));
    ASSERT_TRUE(pageIs(BrevonWindow::LOGGED_IN_PAGE)) << registrar.LogText();
    EXPECT_EQ(m_app->communicator()->GetStatus().state, Communicator::COMMUNICATOR_STARTED);
}

// The package comes in ten pieces; "Show installer" has the file manager show it, and the program
// ends.
TEST_F(UpdatePeerTest, ADownloadedPackageIsRevealedAndTheProgramEnds)
{
    if (!FileManagerOnPrivateBus::Available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    FileManagerOnPrivateBus bus(m_environment.MakeDirectory("bus"));
    offer(false, pieces(100, 50), [&] { ASSERT_TRUE(bus.Serve()) << bus.Error(); });
    button("updatePrompt", "downloadUpdate")->click();
    EXPECT_EQ(updatePage(), 1);
    EXPECT_EQ(text("updateDownload", "normalText"), QStringLiteral("Downloading..."));
    EXPECT_EQ(button("updateDownload", "cancelDownload")->text(), QStringLiteral("Cancel download"));
    ASSERT_TRUE(downloadEnded());
    auto* bar = screen().findChild<QProgressBar*>(QStringLiteral("downloadProgress"));
    EXPECT_EQ(bar->maximum(), 1000);
    EXPECT_EQ(bar->value(), 1000);
    EXPECT_EQ(text("completeUpdate", "headingText"), QStringLiteral("Download complete"));
    EXPECT_EQ(text("completeUpdate", "normalText"), QStringLiteral("A new version is ready to be installed"));
    QPushButton* show = button("completeUpdate", "cancelDownload");
    EXPECT_EQ(show->text(), QStringLiteral("Show installer"));
    savePicture("update-complete.png");

    EXPECT_EQ(clickAndRunUntilTheProgramEnds(show), 0);
    const QString downloaded = MacDownloadsPath().ToQStringFromUtf8() + QStringLiteral("/App.dmg");
    EXPECT_EQ(bus.Shown(), QStringList{QUrl::fromLocalFile(downloaded).toString()});
    EXPECT_EQ(m_app->communicator()->GetStatus().state, Communicator::COMMUNICATOR_STOPPED);
}

TEST_F(UpdatePeerTest, AMandatoryOfferEndsTheProgramUnlessUpdated)
{
    offer(true, pieces(0, 0));
    EXPECT_TRUE(text("updatePrompt", "normalText")
                    .endsWith(QStringLiteral(
                        "<br/><br/>You must update now in order to continue using the application.")));
    QPushButton* exit = button("updatePrompt", "postponeUpdate");
    EXPECT_EQ(exit->text(), QStringLiteral("Exit application"));
    EXPECT_EQ(clickAndRunUntilTheProgramEnds(exit), 0);
    EXPECT_EQ(m_app->communicator()->GetStatus().state, Communicator::COMMUNICATOR_STOPPED);
    EXPECT_EQ(m_app->communicator()->getLastStatus(), zel::makeCLStatusCode(zel::SC_UPDATE_REQUIRED));
}

TEST_F(UpdatePeerTest, AMissingPackageFailsAndTheLoginGoesOn)
{
    HttpsServer::Response missing;
    missing.status = 404;
    missing.body = "not here";
    offer(false, missing);
    button("updatePrompt", "downloadUpdate")->click();
    ASSERT_TRUE(downloadEnded());
    EXPECT_EQ(text("completeUpdate", "headingText"), QStringLiteral("Download failed"));
    EXPECT_EQ(text("completeUpdate", "normalText"), QStringLiteral("ERROR"));
    QPushButton* next = button("completeUpdate", "cancelDownload");
    EXPECT_EQ(next->text(), QStringLiteral("Continue"));
    next->click();
    ASSERT_TRUE(pageIs(BrevonWindow::LOGGED_IN_PAGE)) << registrar.LogText();
}

TEST_F(UpdatePeerTest, ACancelledDownloadResumesTheLoginOnContinue)
{
    offer(false, pieces(100, 1000));
    button("updatePrompt", "downloadUpdate")->click();
    ASSERT_EQ(updatePage(), 1);
    button("updateDownload", "cancelDownload")->click();
    EXPECT_EQ(updatePage(), 2);
    ASSERT_TRUE(RunEventsUntil(
        [&] { return text("completeUpdate", "headingText") == QStringLiteral("Download cancelled"); },
        30000));
    EXPECT_EQ(text("completeUpdate", "normalText"), QStringLiteral("Click continue to resume sign in"));
    QPushButton* next = button("completeUpdate", "cancelDownload");
    EXPECT_EQ(next->text(), QStringLiteral("Continue"));
    next->click();
    ASSERT_TRUE(pageIs(BrevonWindow::LOGGED_IN_PAGE)) << registrar.LogText();
}

} // namespace
