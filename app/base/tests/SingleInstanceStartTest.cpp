#include "QtEventLoop.h"
#include "QuillonApplication.h"
#include "ServiceRegistry.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace
{

// Starts the built program as a user would and waits for it to end; answers its exit code. A
// later start's knock completes in the listen queue, so the first instance need not run meanwhile.
int runProgram(const QStringList& arguments)
{
    QProcess program;
    program.start(QStringLiteral(BREVON_PROGRAM), arguments);
    if (!program.waitForFinished(60000))
    {
        program.kill();
        program.waitForFinished();
        return -1;
    }
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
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
    const QFileInfo socket(QDir::tempPath() + QLatin1Char('/') + SingleInstanceApp::serverName());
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
    const QString socket = QDir::tempPath() + QLatin1Char('/') + SingleInstanceApp::serverName();
    ASSERT_TRUE(RunEventsUntil([&] { return QFileInfo::exists(socket); }, 60000));
    EXPECT_EQ(runProgram({}), 2);
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    first.waitForFinished();

    auto app = StartFirst();
    EXPECT_FALSE(app->isSecondInstance());
    Heard heard(*app);
    EXPECT_EQ(runProgram({}), 2);
    EXPECT_TRUE(RunEventsUntil([&] { return heard.launched == 1; }));
}

} // namespace
