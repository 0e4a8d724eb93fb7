#include "ConfigurationTestRig.h"

#include "Logger.h"
#include "LoggerFacade.h"
#include "LoggerManager.h"

#include <QDir>
#include <QFile>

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
} // namespace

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
