// The error log as a user meets it: a typed login at the operator's test servers, a call refused
// busy, a directory that refuses its bind; the log button, the tray message and the log window;
// the diagnostics archive exported from the menu and shown by the file manager.
#include "BrevonWindow.h"
#include "ClickableLabel.h"
#include "ConfigurationManager.h"
#include "ContactOperations.h"
#include "DesktopDoubles.h"
#include "ErrorLogController.h"
#include "FreePort.h"
#include "GuiTestMain.h"
#include "HttpsServer.h"
#include "KamailioServer.h"
#include "LoginTestRig.h"
#include "LoginWidget.h"
#include "OperatorFile.h"
#include "OperatorManager.h"
#include "PeerFiles.h"
#include "QtEventLoop.h"
#include "QuillonApplication.h"
#include "ServiceManager.h"
#include "ServiceRegistry.h"
#include "SippProcess.h"
#include "SlapdServer.h"
#include "TempEnvironment.h"
#include "Unzip.h"
#include "WaitFor.h"

#include "CallsOperations.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

// Secrets that must never reach the log files: each is distinctive, so a search finds it.
const char* const webPassword = "Web pass/4821+x";
const char* const sipPassword = "sip/7319-secret";
const char* const directoryPassword = "directorypw";
const char* const wrongDirectoryPassword = "ldap/wrong 5567";
const char* const operatorServicePassword = "brevon-test-secret";

class ErrorLogPeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_https.Start(m_environment.MakeDirectory("https"))) << m_https.LogText();
        KamailioServer::Options sip;
        sip.users = {{"alice", sipPassword}};
        ASSERT_TRUE(m_kamailio.Start(sip, m_environment.MakeDirectory("kamailio"))) << m_kamailio.LogText();
        ASSERT_TRUE(m_slapd.Start(SlapdServer::Options{}, m_environment.MakeDirectory("slapd")))
            << m_slapd.LogText();
        OperatorFile::LabValues values;
        values.httpsPort = m_https.Port();
        values.caCertPath = m_https.CaCertPath();
        values.sipPort = m_kamailio.UdpPort();
        values.ldapPort = m_slapd.LdapPort();
        m_lab = OperatorFile::Lab(m_environment.MakeDirectory("lab"), values);
        ASSERT_TRUE(m_lab);

        ServiceRegistry::InstallServices();
        m_texts = {"korvane-brevon", "-config", m_lab->Path(), "-opCo", "KV-UK"};
        for (std::string& text : m_texts)
            m_argv.push_back(text.data());
        m_argv.push_back(nullptr);
        m_argc = static_cast<int>(m_texts.size());
        // The session bus of this process is the test's own, before anything reaches one.
        if (FileManagerOnPrivateBus::Available())
            m_bus = std::make_unique<FileManagerOnPrivateBus>(m_environment.MakeDirectory("bus"));
        m_app = std::make_unique<QuillonApplication>(m_argc, m_argv.data(), "Korvane Brevon", "2.0.3");
        if (m_bus)
        {
            ASSERT_TRUE(m_bus->Serve()) << m_bus->Error();
        }
        ASSERT_EQ(m_app->initialize(), CLStatusCode());
        ASSERT_TRUE(m_app->setCurrentLanguage(QStringLiteral("en_GB")));
        Communicator& core = *m_app->communicator();
        // The media stack here offers no G.729, which the lab file lists.
        CLList<CLString> codecs;
        codecs.Add(new CLString(L"PCMU"));
        codecs.Add(new CLString(L"PCMA"));
        ASSERT_TRUE(core.Operators()->SetCurrentOperatorAudioCodecList(codecs));
        m_window = std::make_unique<BrevonWindow>();
        m_window->show();
    }

    void TearDown() override
    {
        if (m_app && m_app->communicator() &&
            m_app->communicator()->GetStatus().state != Communicator::COMMUNICATOR_STOPPED)
        {
            m_app->communicator()->StopRegistration();
            RunEventsUntil([this] { return m_window->currentPage() == BrevonWindow::LOGIN_PAGE; }, 40000);
        }
        m_window.reset();
        m_bus.reset();
        EndQtAnimations();
        m_app.reset();
        ServiceManager::ClearServiceCreators();
    }

    // Types the credentials into the login page and waits for the logged-in shell. The login
    // service answers with alice's SIP account and, given a bind password, the corporate directory.
    void LogIn(const std::string& bindPassword = std::string())
    {
        std::string directory;
        if (!bindPassword.empty())
            directory = "<CorporateDirectory><Hostname>127.0.0.1</Hostname><Port>" +
                        std::to_string(m_slapd.LdapPort()) +
                        "</Port><IsSecure>false</IsSecure><baseDn>ou=people,dc=example,dc=test</baseDn>"
                        "<Username>cn=directory,dc=example,dc=test</Username><Password>" +
                        bindPassword + "</Password></CorporateDirectory>";
        HttpsServer::Response login;
        login.body = LoginTestRig::SoapAnswer(
            "<StatusCode>0</StatusCode><Results><LoginPCClientTO><SIPIdentity>alice@sip.test</SIPIdentity>"
            "<SIPPassword>" +
            std::string(sipPassword) + "</SIPPassword>" + directory + "</LoginPCClientTO></Results>");
        ASSERT_TRUE(m_https.SetResponse("POST", "/KV-UK/LoginService", login));
        m_window->start();
        const auto fields = m_window->loginScreen()->findChildren<QLineEdit*>();
        ASSERT_GE(fields.size(), 2);
        fields.at(0)->setText(QStringLiteral("alice"));
        fields.at(1)->setText(QString::fromUtf8(webPassword));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(fields.at(0)->parentWidget(), &enter);
        Communicator& core = *m_app->communicator();
        ASSERT_TRUE(RunEventsUntil(
            [&]
            {
                return m_window->currentPage() == BrevonWindow::LOGGED_IN_PAGE ||
                       (core.GetStatus().state == Communicator::COMMUNICATOR_STOPPED &&
                        m_window->currentPage() == BrevonWindow::LOGIN_PAGE && core.GetStatus().failure != 0);
            },
            60000));
        ASSERT_EQ(m_window->currentPage(), BrevonWindow::LOGGED_IN_PAGE)
            << core.getLastStatus().getDescription().toStdString();
    }

    // The open log window, or null.
    static QTableView* LogWindow()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("errorLogTable") && widget->isVisible())
                return qobject_cast<QTableView*>(widget);
        return nullptr;
    }

    // Exports the diagnostics data from the menu into Downloads, as a user would: the entry of the
    // window's menu, the folder dialog accepted where it starts. The archives in Downloads after it.
    QStringList ExportFromTheMenu()
    {
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QDir().mkpath(downloads);
        QAction* entry = nullptr;
        for (QAction* action : m_window->trayMenu()->actions())
            if (action->text() == QLatin1String("Export &diagnostics data"))
                entry = action;
        if (entry == nullptr || !entry->isEnabled() || !entry->isVisible())
        {
            ADD_FAILURE() << "no diagnostics entry in the menu";
            return {};
        }
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout,
                         []
                         {
                             if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
                                 QMetaObject::invokeMethod(dialog, "accept");
                         });
        answer.start(20);
        entry->trigger();
        QStringList archives;
        for (const QString& name : QDir(downloads).entryList({QStringLiteral("brevon_diagnostics-*.zip")}))
            archives.append(QDir(downloads).filePath(name));
        return archives;
    }

    // Fails for each secret found in an entry of the archive, as it is or percent-encoded.
    static void ExpectNoSecrets(const QString& archive)
    {
        const QStringList names = Unzip::Names(archive);
        ASSERT_FALSE(names.isEmpty());
        for (const QString& name : names)
        {
            const QByteArray content = Unzip::Content(archive, name);
            for (const char* secret : {webPassword, sipPassword, directoryPassword, wrongDirectoryPassword,
                                       operatorServicePassword})
                for (const QByteArray& form :
                     {QByteArray(secret), QUrl::toPercentEncoding(QString::fromUtf8(secret))})
                    EXPECT_FALSE(content.contains(form))
                        << name.toStdString() << " holds " << form.toStdString();
        }
    }

    ErrorLogModel& Model() { return *m_app->errorLogController()->errorLogModel(); }
    QString Cell(int row, int column) { return Model().index(row, column).data().toString(); }
    QToolButton* LogButton() { return m_window->findChild<QToolButton*>(QStringLiteral("messagesLog")); }

    TempEnvironment m_environment;
    std::unique_ptr<FileManagerOnPrivateBus> m_bus;
    HttpsServer m_https;
    KamailioServer m_kamailio;
    SlapdServer m_slapd;
    std::optional<OperatorFile> m_lab;
    std::vector<std::string> m_texts;
    std::vector<char*> m_argv;
    int m_argc = 0;
    std::unique_ptr<QuillonApplication> m_app;
    std::unique_ptr<BrevonWindow> m_window;
};

// A call that the callee refuses busy: the log button counts it, the window says it, the log
// window lists it and closing it marks it seen; the archive from the menu holds it and the logs,
// no secret, and the file manager shows it.
TEST_F(ErrorLogPeerTest, ACallRefusedBusyReachesTheLogAndTheArchive)
{
    const std::string appData = m_app->communicator()->GetAppDataPath().ToQStringExact().toStdString();
    LogIn();
    if (HasFatalFailure())
        return;
    SippProcess callee;
    ASSERT_TRUE(callee.Start(BREVON_SOURCE_DIR "/calls/tests/data/uas-busy-at-once.xml", {"-m", "1"},
                             m_environment.MakeDirectory("callee")));
    ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(callee.Port()); }, 5000)) << callee.LogText();
    const CLString uri(QString::fromStdString("sip:bob@127.0.0.1:" + std::to_string(callee.Port())));
    ASSERT_TRUE(m_app->communicator()->CallsAndQueues().MakeCall(uri, nullptr));
    ASSERT_TRUE(RunEventsUntil([&] { return Model().rowCount() >= 1; }, 20000)) << callee.LogText();
    EXPECT_EQ(Model().rowCount(), 1);
    EXPECT_EQ(Cell(0, 1), QStringLiteral("Failed to start call: callee is busy"));
    EXPECT_TRUE(Cell(0, 0).startsWith(QStringLiteral("Today / "))) << Cell(0, 0).toStdString();
    EXPECT_EQ(Cell(0, 2), QStringLiteral("New"));
    EXPECT_EQ(LogButton()->toolTip(), QStringLiteral("Error log (1 new message)"));
    auto* message = m_window->findChild<ClickableLabel*>(QStringLiteral("trayMessageLine"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), QStringLiteral("<b>Warning</b><br/>Failed to start call: callee is busy"));

    LogButton()->click();
    QTableView* window = LogWindow();
    ASSERT_NE(window, nullptr);
    window->resize(640, 200);
    RunEventsFor(50);
    const QString artifacts = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-artifacts");
    ASSERT_TRUE(QDir().mkpath(artifacts));
    const QImage picture = window->grab().toImage();
    EXPECT_TRUE(picture.save(artifacts + QStringLiteral("/error-log.png")));
    // The style sheet paints the status of the unread entry red, and only that.
    const auto redPixels = [&](int column)
    {
        QRect cell = window->visualRect(Model().index(0, column));
        cell.moveTopLeft(window->viewport()->mapTo(window, cell.topLeft()));
        int count = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
            {
                const QColor pixel = picture.pixelColor(x, y);
                count += pixel.red() > 150 && pixel.green() < 100 && pixel.blue() < 100;
            }
        return count;
    };
    EXPECT_GT(redPixels(2), 0);
    EXPECT_EQ(redPixels(1), 0);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(RunEventsUntil([&] { return Cell(0, 2) == QLatin1String("Seen"); }));
    EXPECT_EQ(LogButton()->toolTip(), QStringLiteral("Error log (no new messages)"));

    // Another log file of the program's folder goes into the archive too.
    {
        QFile other(QString::fromStdString(appData + "/other.log"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("another log\n");
    }
    const QStringList archives = ExportFromTheMenu();
    ASSERT_EQ(archives.size(), 1);
    const QString archive = archives.first();
    EXPECT_EQ(Unzip::Names(archive), (QStringList{"brevon.log", "errorLog.csv", "other.log"}));
    const QByteArray csv = Unzip::Content(archive, "errorLog.csv");
    EXPECT_EQ(csv, "\"Date and Time\";\"Text\";\"Status\"\n\"" + Cell(0, 0).toUtf8() +
                       "\";\"Failed to start call: callee is busy\";\"Seen\"\n");
    EXPECT_TRUE(Unzip::Content(archive, "brevon.log").contains("OnServiceStarted"));
    ExpectNoSecrets(archive);
    ASSERT_NE(m_bus, nullptr) << "dbus-daemon is not installed";
    EXPECT_EQ(m_bus->Shown(), QStringList{QUrl::fromLocalFile(archive).toString()});
}

// The login name the user typed stays the name of the user's folder when the account's answer
// names another: the directory bound with its right password keeps its cache there, beside the
// user database, and nothing reaches the log.
TEST_F(ErrorLogPeerTest, ABoundDirectoryKeepsItsCacheInTheFolderOfTheTypedName)
{
    const QDir folder(m_app->communicator()->GetAppDataPath().ToQStringExact() + QStringLiteral("/alice"));
    LogIn(directoryPassword);
    if (HasFatalFailure())
        return;
    ContactOperations& contacts = m_app->communicator()->Contacts();
    const auto directoryListed = [&]
    {
        const QList<QString> managers = contacts.listManagers();
        return std::any_of(managers.begin(), managers.end(),
                           [](const QString& uri) { return uri != QLatin1String("contacts:local"); });
    };
    ASSERT_TRUE(RunEventsUntil(directoryListed, 20000));
    EXPECT_EQ(Model().rowCount(), 0) << Cell(0, 1).toStdString();
    EXPECT_TRUE(folder.exists(QStringLiteral("user_SNAPSHOT_2.db3")));
    EXPECT_EQ(folder.entryList({QStringLiteral("Corporate_*.db3")}, QDir::Files).size(), 1)
        << folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
}

// A directory that refuses the bind password is named in the log, with the server's failure.
TEST_F(ErrorLogPeerTest, ADirectoryRefusingTheBindIsNamedInTheLog)
{
    LogIn(wrongDirectoryPassword);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(RunEventsUntil([&] { return Model().rowCount() >= 1; }, 20000));
    EXPECT_EQ(Cell(0, 1), QStringLiteral("LDAP server error (ERR_LDAP_SERVER_FAILED) (Corporate)"));
    EXPECT_EQ(LogButton()->toolTip(), QStringLiteral("Error log (1 new message)"));
    const QStringList archives = ExportFromTheMenu();
    ASSERT_EQ(archives.size(), 1);
    EXPECT_TRUE(Unzip::Content(archives.first(), "errorLog.csv")
                    .contains("\"LDAP server error (ERR_LDAP_SERVER_FAILED) (Corporate)\";\"New\""));
    ExpectNoSecrets(archives.first());
}

} // namespace
