#include "ConfigurationTestRig.h"

#include "ErrorLogEvents.h"
#include "ErrorLogManager.h"
#include "Logger.h"
#include "LoggerFacade.h"
#include "LoggerManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace ConfigurationTestRig;

namespace
{
class LoggerManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Install<LoggerManager>(4);
        ASSERT_EQ(rig.Make(), CLStatusCode());
        appData = rig.communicator->GetAppDataPath().ToQStringFromUtf8();
    }
    void TearDown() override
    {
        rig.Drop();
        Logger::Instance()->SetLogLevel(15);
    }

    LoggerManager& Service() { return *rig.communicator->Logger(); }
    ConfigurationManager& Manager() { return *rig.Configuration(); }
    void Set(Properties::Property id, const wchar_t* value)
    {
        Manager().SetPropertyValue(id, CLString(value), false);
    }

    static QByteArray Contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static bool Accepts(int level)
    {
        CLString tag(L"LoggerManagerTest");
        CLString method(L"Accepts");
        CLString message(L"probe");
        return Logger::Instance()->ValidateLog(level, tag, method, message);
    }

    Rig rig;
    QString appData;
};

const LoggerFacade logger(L"LoggerManagerTest");

// What the program writes on its standard error while it lives.
class StandardError
{
public:
    StandardError()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StandardError() { Restore(); }
    StandardError(const StandardError&) = delete;
    StandardError& operator=(const StandardError&) = delete;

    QByteArray Text()
    {
        Restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void Restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

// The error log's new entries.
class EntryRecorder : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        entries.push_back(AddErrorLogEntryEvent::GetErrorEntry(event));
    }
    std::vector<ErrorLogEntry> entries;
};
} // namespace

// A log that cannot be written is said once on the standard error, and once as an entry of the
// user's error log when it starts at the next log-in, with the path and the system's reason.
TEST_F(LoggerManagerTest, AnUnwritableLogIsSaidOnceOnStandardErrorAndInTheErrorLog)
{
    ServiceManager::SetServiceCreator(
        14, [](ServiceManager& manager) -> ::Service* { return new ErrorLogManager(&manager); });
    ASSERT_EQ(rig.Make(), CLStatusCode());
    EntryRecorder recorder;
    rig.communicator->Events().ConnectEvent(&recorder, AddErrorLogEntryEvent::EventType);
    struct Case
    {
        const char* what;
        QString folder;
        int error;
    };
    std::vector<Case> cases = {{"a folder in the file's place", appData + "/taken", EISDIR},
                               {"a missing folder", appData + "/missing", ENOENT}};
    ASSERT_TRUE(QDir().mkpath(appData + "/taken/brevon.log"));
    if (geteuid() != 0)
    {
        ASSERT_TRUE(QDir().mkpath(appData + "/closed"));
        ASSERT_EQ(chmod(QFile::encodeName(appData + "/closed").constData(), 0500), 0);
        cases.push_back({"a read-only folder", appData + "/closed", EACCES});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        recorder.entries.clear();
        const QString path = c.folder + "/brevon.log";
        const QString expected = QStringLiteral("Cannot write the log file '%1': %2")
                                     .arg(path, QString::fromLatin1(std::strerror(c.error)));
        StandardError standardError;
        Manager().SetPropertyValue(Properties::CM_PROP_LOG_PATH, CLString(c.folder), false);
        for (int login = 0; login < 2; ++login)
        {
            ASSERT_EQ(Service().Start(), CLStatusCode());
            rig.LogIn();
            ASSERT_EQ(rig.communicator->ErrorLog()->Start(), CLStatusCode());
            ASSERT_EQ(rig.communicator->ErrorLog()->Stop(), CLStatusCode());
            rig.LogOut();
        }
        EXPECT_EQ(QString::fromUtf8(standardError.Text()), expected + "\n");
        ASSERT_EQ(recorder.entries.size(), 1u);
        EXPECT_EQ(recorder.entries[0].GetDescription().ToQStringFromUtf8(), expected);
        EXPECT_EQ(recorder.entries[0].GetCode(), c.error);
        EXPECT_EQ(recorder.entries[0].GetPerformedAction(), ErrorLogEntry::ACTION_NONE);
    }
    rig.communicator->Events().DisconnectEvent(&recorder, AddErrorLogEntryEvent::EventType);
}

TEST_F(LoggerManagerTest, SetupWritesIntoTheApplicationDataFolder)
{
    EXPECT_EQ(Service().GetLogFolder().ToQStringFromUtf8(), appData);
    EXPECT_EQ(Service().GetMaxSizeMiB(), 50u);
    logger.Error("Setup", L"first line");
    EXPECT_TRUE(Contents(appData + "/brevon.log").contains("first line"));
}

TEST_F(LoggerManagerTest, LoginFollowsTheLogProperties)
{
    ASSERT_TRUE(QDir().mkpath(appData + "/logs"));
    Set(Properties::CM_PROP_LOG_PATH, L"${APPDATADIR}/logs");
    Set(Properties::CM_PROP_LOG_MAXSIZE, L"127");
    Set(Properties::CM_PROP_LOG_LEVEL, L"31");
    ASSERT_EQ(Service().Start(), CLStatusCode());
    EXPECT_EQ(Service().GetLogFolder().ToQStringFromUtf8(), appData + "//logs");
    EXPECT_EQ(Service().GetMaxSizeMiB(), 127u);
    EXPECT_TRUE(Accepts(16));
    logger.Trace("Start", L"into the new folder");
    const QByteArray moved = Contents(appData + "/logs/brevon.log");
    EXPECT_TRUE(moved.contains("Setting log level to 31!"));
    EXPECT_TRUE(moved.contains("Setting max log size to 127 MiB"));
    EXPECT_TRUE(moved.contains("into the new folder"));
    EXPECT_FALSE(Contents(appData + "/brevon.log").contains("into the new folder"));

    // Back to the defaults: the application-data folder and 50 MiB again.
    Manager().RemoveProperty(Properties::CM_PROP_LOG_PATH, false);
    Set(Properties::CM_PROP_LOG_MAXSIZE, L"50");
    Set(Properties::CM_PROP_LOG_LEVEL, L"1");
    ASSERT_EQ(Service().Start(), CLStatusCode());
    EXPECT_EQ(Service().GetLogFolder().ToQStringFromUtf8(), appData);
    EXPECT_EQ(Service().GetMaxSizeMiB(), 50u);
    EXPECT_TRUE(Accepts(1));
    EXPECT_FALSE(Accepts(2));
    logger.Error("Start", L"back home");
    EXPECT_TRUE(Contents(appData + "/brevon.log").contains("back home"));
    EXPECT_FALSE(Contents(appData + "/logs/brevon.log").contains("back home"));
}

TEST_F(LoggerManagerTest, SizeLimitsOutsideTheRangeAreIgnored)
{
    struct Case
    {
        const wchar_t* size;
        unsigned int used;
        bool warned;
    };
    const Case cases[] = {
        {L"0", 50, true}, {L"128", 50, true},   {L"-5", 50, true},
        {L"1", 1, false}, {L"127", 127, false}, {nullptr, 50, false},
    };
    for (const Case& c : cases)
    {
        if (c.size != nullptr)
            Set(Properties::CM_PROP_LOG_MAXSIZE, c.size);
        else
            Manager().RemoveProperty(Properties::CM_PROP_LOG_MAXSIZE, false);
        QFile::remove(appData + "/brevon.log");
        QFile::remove(appData + "/brevon.log.old");
        // A fresh sink each time: a limit differs from the one in use, or the folder does.
        Service().configureFileLogger(CLString(L"${AppDataDir}"), 2);
        ASSERT_EQ(Service().Start(), CLStatusCode());
        EXPECT_EQ(Service().GetMaxSizeMiB(), c.used);
        const QByteArray log = Contents(appData + "/brevon.log");
        const std::string label = c.size != nullptr ? CLString(c.size).ToQString().toStdString() : "missing";
        EXPECT_EQ(log.contains("Ignoring max log size (too large)"), c.warned) << label << log.toStdString();
        EXPECT_TRUE(
            log.contains(QByteArray("Setting max log size to ") + QByteArray::number(c.used) + " MiB"))
            << label;
    }
}

TEST_F(LoggerManagerTest, AnUnreadableLevelKeepsTheMask)
{
    Set(Properties::CM_PROP_LOG_LEVEL, L"verbose");
    ASSERT_EQ(Service().Start(), CLStatusCode());
    EXPECT_TRUE(Accepts(8));
    EXPECT_FALSE(Accepts(16));
}
