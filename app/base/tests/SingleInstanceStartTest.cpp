#include "ChildProcess.h"
#include "PeerFiles.h"
#include "QtEventLoop.h"
#include "QuillonApplication.h"
#include "ServiceRegistry.h"
#include "SystemUser.h"
#include "TempEnvironment.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Starts the built program as a user would and waits for it to end; answers its exit code, or -1
// when it still runs after `timeoutMs` (it is killed then). A later start's knock completes in the
// listen queue, so the first instance need not run meanwhile.
int runProgram(const QStringList& arguments, int timeoutMs = 60000)
{
    QProcess program;
    program.start(QStringLiteral(BREVON_PROGRAM), arguments);
    if (!program.waitForFinished(timeoutMs))
    {
        program.kill();
        program.waitForFinished();
        return -1;
    }
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
}

// The System V key that a key file gives, as the guard derives it.
key_t keyOf(const QString& keyFile)
{
    return ::ftok(QFile::encodeName(keyFile).constData(), 'Q');
}

// Whether a segment exists at the key.
bool segmentAt(key_t key)
{
    return ::shmget(key, 0, 0) >= 0;
}

QMutex warningsLock;
QStringList warnings;

void noteMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg)
        return;
    QMutexLocker lock(&warningsLock);
    warnings.append(message);
}

bool warned(const QString& part)
{
    QMutexLocker lock(&warningsLock);
    for (const QString& warning : warnings)
        if (warning.contains(part))
            return true;
    return false;
}

// Notes what the first instance hears from later starts.
struct Heard
{
    explicit Heard(SingleInstanceApp& app)
    {
        QObject::connect(&app, &SingleInstanceApp::contactSelected,
                         [this](const QString& c) { contacts << c; });
        QObject::connect(&app, &SingleInstanceApp::newInstanceLaunched, [this] { ++launched; });
    }
    QStringList contacts;
    int launched = 0;
};

class SingleInstanceStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServiceRegistry::InstallServices();
        m_argv = {m_program.data(), nullptr};
        warnings.clear();
        qInstallMessageHandler(noteMessage);
    }
    void TearDown() override { qInstallMessageHandler(nullptr); }

    static QString runtimeFolder() { return qEnvironmentVariable("XDG_RUNTIME_DIR"); }
    static QString keyFile(const QString& folder)
    {
        return folder + QLatin1Char('/') + SingleInstanceApp::sharedMemoryKey();
    }
    static QString socketPath(const QString& folder)
    {
        return folder + QLatin1Char('/') + SingleInstanceApp::serverName();
    }

    std::unique_ptr<QuillonApplication> StartFirst()
    {
        return std::make_unique<QuillonApplication>(m_argc, m_argv.data(), "Korvane Brevon", "2.0.3");
    }

    TempEnvironment m_environment;
    QByteArray m_program = QByteArrayLiteral("korvane-brevon");
    int m_argc = 1;
    std::vector<char*> m_argv;
};

TEST_F(SingleInstanceStartTest, LaterStartHandsOverTheFirstContactAndExitsWithTwo)
{
    auto app = StartFirst();
    ASSERT_FALSE(app->isSecondInstance());
    Heard heard(*app);

    EXPECT_EQ(runProgram({QStringLiteral("Contacts=[tel:+44 (20) 7946-0000;phone-context=+44,tel:999]")}), 2);
    ASSERT_TRUE(RunEventsUntil([&] { return heard.contacts.size() == 1; }));
    EXPECT_EQ(heard.contacts.at(0), QStringLiteral("tel:+44 (20) 7946-0000;phone-context=+44"));

    // A plain start after it must not find the earlier value again.
    EXPECT_EQ(runProgram({}), 2);
    ASSERT_TRUE(RunEventsUntil([&] { return heard.launched == 1; }));
    EXPECT_EQ(heard.contacts.size(), 1);
}

TEST_F(SingleInstanceStartTest, OverlongValueIsNotHandedOverButStillKnocks)
{
    auto app = StartFirst();
    Heard heard(*app);
    const QString longValue = QStringLiteral("tel:") + QString(600, QChar(u'é'));
    EXPECT_EQ(runProgram({QStringLiteral("Contacts=[%1]").arg(longValue)}), 2);
    ASSERT_TRUE(RunEventsUntil([&] { return heard.launched == 1; }));
    EXPECT_TRUE(heard.contacts.isEmpty());
}

TEST_F(SingleInstanceStartTest, NamesArePerUserAndTheSocketIsTheUsersOnly)
{
    const QString uid = QStringLiteral("-%1").arg(getuid());
    EXPECT_TRUE(SingleInstanceApp::serverName().endsWith(uid));
    EXPECT_TRUE(SingleInstanceApp::sharedMemoryKey().endsWith(uid));
    auto app = StartFirst();
    ASSERT_EQ(app->instanceFolder(), runtimeFolder());
    const QFileInfo socket(socketPath(runtimeFolder()));
    ASSERT_TRUE(socket.exists());
    EXPECT_EQ(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
}

TEST_F(SingleInstanceStartTest, FirstInstanceKeepsItsOwnContactOnce)
{
    QByteArray contact = QByteArrayLiteral("Contacts=[tel:123]");
    m_argv = {m_program.data(), contact.data(), nullptr};
    m_argc = 2;
    auto app = StartFirst();
    EXPECT_EQ(app->takeStartContact(), QStringLiteral("tel:123"));
    EXPECT_EQ(app->takeStartContact(), QString());
}

TEST_F(SingleInstanceStartTest, StartAfterAKilledFirstInstanceBecomesTheFirst)
{
    QProcess first;
    first.start(QStringLiteral(BREVON_PROGRAM), {QStringLiteral("-opCo"), QStringLiteral("KV-UK")});
    ASSERT_TRUE(first.waitForStarted());
    // The first instance is up once its server listens.
    const QString socket = socketPath(runtimeFolder());
    ASSERT_TRUE(RunEventsUntil([&] { return QFileInfo::exists(socket); }, 60000));
    EXPECT_EQ(runProgram({}), 2);
    const int stale = ::shmget(keyOf(keyFile(runtimeFolder())), 0, 0);
    ASSERT_GE(stale, 0);
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    first.waitForFinished();
    struct shmid_ds status;
    ASSERT_EQ(::shmctl(stale, IPC_STAT, &status), 0) << "a killed instance leaves its segment";

    auto app = StartFirst();
    EXPECT_FALSE(app->isSecondInstance());
    // Removed: gone, or marked to go once a child of the killed instance that still holds it lets go.
    EXPECT_TRUE(::shmctl(stale, IPC_STAT, &status) != 0 || (status.shm_perm.mode & SHM_DEST))
        << "the stale segment is removed";
    EXPECT_TRUE(warned(QStringLiteral("Removing the shared-memory block of an instance that has ended")));
    Heard heard(*app);
    EXPECT_EQ(runProgram({}), 2);
    EXPECT_TRUE(RunEventsUntil([&] { return heard.launched == 1; }));
}

// The first instance takes its socket, its segment and the segment's key file with it.
TEST_F(SingleInstanceStartTest, TheFirstInstanceLeavesNothingBehind)
{
    auto app = StartFirst();
    const key_t key = keyOf(keyFile(runtimeFolder()));
    ASSERT_TRUE(segmentAt(key));
    ASSERT_TRUE(QFileInfo::exists(socketPath(runtimeFolder())));
    EXPECT_EQ(runProgram({}), 2);
    app.reset();
    EXPECT_FALSE(segmentAt(key));
    EXPECT_FALSE(QFileInfo::exists(keyFile(runtimeFolder())));
    EXPECT_FALSE(QFileInfo::exists(socketPath(runtimeFolder())));
}

// Another local account squatting the names the guard might use: the test adds that account,
// which needs root. The accounts share a temporary folder, as they share /tmp.
class SingleInstanceSquatTest : public SingleInstanceStartTest
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "a second local account is needed: run as root, which lets the test add one";
        SingleInstanceStartTest::SetUp();
        ASSERT_TRUE(m_other.Add("brvsquat", m_environment.File("accounts")));
        char folder[] = "/tmp/brevon-shared-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_shared = folder;
        ::chmod(folder, 01777);
        ::setenv("TMPDIR", folder, 1);
    }
    void TearDown() override
    {
        m_squatter.Stop();
        std::error_code ignored;
        if (!m_shared.empty())
            std::filesystem::remove_all(m_shared, ignored);
        SingleInstanceStartTest::TearDown();
    }

    QString shared(const QString& name = QString()) const
    {
        const QString folder = QString::fromStdString(m_shared);
        return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
    }
    // The other account sets up what the squatter script's options ask for.
    void Squat(const QStringList& options)
    {
        // Debian's own interpreter, which the other account can run.
        std::vector<std::string> command = {"/usr/bin/python3", PeerFile("instance_squatter.py")};
        for (const QString& option : options)
            command.push_back(option.toStdString());
        m_squatter.SetWorkingDirectory(m_shared);
        const std::string log = m_environment.File("squatter-" + std::to_string(++m_squats) + ".log");
        ASSERT_TRUE(m_squatter.Start(m_other.As(command), log));
        ASSERT_TRUE(WaitForLogLine(m_squatter, "ready", 20000)) << m_squatter.LogText();
    }
    // What the squatter saw, once it has ended.
    QString Report()
    {
        m_squatter.Stop();
        return QString::fromStdString(m_squatter.LogText());
    }
    // A later start of this user with a value reaches this user's first instance.
    void ExpectHandOverTo(SingleInstanceApp& app)
    {
        Heard heard(app);
        EXPECT_EQ(runProgram({QStringLiteral("Contacts=[tel:123]")}), 2);
        EXPECT_TRUE(RunEventsUntil([&] { return heard.contacts == QStringList{QStringLiteral("tel:123")}; }));
    }

    SystemUser m_other;
    ChildProcess m_squatter;
    int m_squats = 0;
    std::string m_shared;
};

// The block, its key file and the socket under the fixed names of the shared temporary folder,
// where an earlier build kept them: the first instance neither gives way to them nor uses them.
TEST_F(SingleInstanceSquatTest, FixedNamesInTheSharedFolderAreNotTrusted)
{
    Squat({"--qt-segment", SingleInstanceApp::sharedMemoryKey(), shared(), "--listen",
           shared(SingleInstanceApp::serverName())});
    auto app = StartFirst();
    ASSERT_FALSE(app->isSecondInstance());
    EXPECT_EQ(app->instanceFolder(), runtimeFolder());
    EXPECT_TRUE(QFileInfo::exists(socketPath(runtimeFolder())));
    ExpectHandOverTo(*app);
    app.reset();
    const QString report = Report();
    EXPECT_FALSE(report.contains(QStringLiteral("connection"))) << qPrintable(report);
    EXPECT_TRUE(report.contains(QStringLiteral(" squatted"))) << qPrintable(report);
}

// A runtime folder and a temporary folder of the other account's are passed over with a warning;
// the guard moves to the user's own cache folder.
TEST_F(SingleInstanceSquatTest, FoldersOfAnotherAccountArePassedOver)
{
    const QString foreignRuntime = shared(QStringLiteral("runtime-of-another"));
    const QString temporary = shared(QStringLiteral("korvane-brevon-%1").arg(::getuid()));
    Squat({"--folder", foreignRuntime, "--folder", temporary, "--listen", socketPath(temporary)});
    ::setenv("XDG_RUNTIME_DIR", foreignRuntime.toUtf8().constData(), 1);
    auto app = StartFirst();
    ASSERT_FALSE(app->isSecondInstance());
    EXPECT_EQ(app->instanceFolder(), QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                                         QStringLiteral("/korvane-brevon-instance"));
    EXPECT_TRUE(warned(QStringLiteral("'%1' is not a folder of this user's alone").arg(foreignRuntime)));
    EXPECT_TRUE(warned(QStringLiteral("'%1' is not a folder of this user's alone").arg(temporary)));
    ExpectHandOverTo(*app);
    app.reset();
    EXPECT_FALSE(Report().contains(QStringLiteral("connection")));
}

// The other account's segment at the very key of the user's key file (keys can collide) is left
// alone: the guard makes its key file anew and hands over through a block of its own.
TEST_F(SingleInstanceSquatTest, ASegmentOfAnotherAccountAtTheKeyIsIgnored)
{
    QFile file(keyFile(runtimeFolder()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const key_t key = keyOf(keyFile(runtimeFolder()));
    Squat({"--segment", QString::number(key), QStringLiteral("squatted")});
    auto app = StartFirst();
    ASSERT_FALSE(app->isSecondInstance());
    EXPECT_TRUE(warned(QStringLiteral("Ignoring a shared-memory block of another account")));
    EXPECT_NE(keyOf(keyFile(runtimeFolder())), key);
    ExpectHandOverTo(*app);
    app.reset();
    EXPECT_TRUE(Report().contains(QStringLiteral("segment %1 squatted").arg(key)));
}

// Only the user's own processes are heard: another account that reaches the server (here through
// permissions the test opens) is turned away, and a later start that meets a server of another
// account does not hand its value to it.
TEST_F(SingleInstanceSquatTest, OnlyTheUsersOwnProcessesAreTrustedOnTheSocket)
{
    auto app = StartFirst();
    ASSERT_FALSE(app->isSecondInstance());
    Heard heard(*app);
    const QByteArray socket = QFile::encodeName(socketPath(runtimeFolder()));
    const QByteArray runtime = QFile::encodeName(runtimeFolder());
    const QByteArray environment = QFile::encodeName(QString::fromStdString(m_environment.Path()));
    for (const QByteArray& folder : {environment, runtime})
        ::chmod(folder.constData(), 0711);
    ::chmod(socket.constData(), 0777);
    Squat({"--connect", socketPath(runtimeFolder()), QStringLiteral("knock")});
    EXPECT_TRUE(
        RunEventsUntil([] { return warned(QStringLiteral("Ignoring a connection of another account")); }));
    EXPECT_TRUE(QString::fromStdString(m_squatter.LogText()).contains(QStringLiteral("connected")));
    EXPECT_EQ(heard.launched, 0);
    EXPECT_TRUE(heard.contacts.isEmpty());
    m_squatter.Stop();

    // The other account's server in place of the first instance's socket.
    Squat({"--listen", shared(QStringLiteral("server"))});
    ASSERT_EQ(::rename(QFile::encodeName(shared(QStringLiteral("server"))).constData(), socket.constData()),
              0)
        << std::strerror(errno);
    for (const QByteArray& folder : {environment, runtime})
        ::chmod(folder.constData(), 0700);
    EXPECT_EQ(runProgram({QStringLiteral("Contacts=[tel:456]")}, 8000), -1)
        << "the later start does not take the other account's server for a running instance";
    const QString report = Report();
    EXPECT_TRUE(report.contains(QStringLiteral("connection\n"))) << qPrintable(report);
    EXPECT_FALSE(report.contains(QStringLiteral("connection 7465"))) << "nothing was handed over";
    EXPECT_TRUE(heard.contacts.isEmpty());
}

} // namespace
