#include "CommunicatorStateChangedEvent.h"
#include "ErrorLogController.h"
#include "ErrorLogEvents.h"
#include "ErrorLogManager.h"
#include "EventDispatcher.h"
#include "QtCommunicatorEventListener.h"
#include "QtEventLoop.h"
#include "StorageTestEnvironment.h"
#include "Unzip.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTranslator>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

// Texts in the failure messages.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace
{

// The local time zone of the test, restored afterwards.
class FixedTimeZone
{
public:
    explicit FixedTimeZone(const char* zone)
    {
        if (const char* saved = std::getenv("TZ"))
            m_saved = saved;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~FixedTimeZone()
    {
        if (m_saved)
            setenv("TZ", m_saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_saved;
};

// The error-log model of a core whose storage, settings and error log are real, with a user
// logged in to the storage; the core's events reach it on this thread through the bridge.
class ErrorLogModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_environment.Initialize(), CLStatusCode());
        m_environment.SetLogin("grace");
        ASSERT_EQ(m_environment.Storage().Start(), CLStatusCode());
        ASSERT_EQ(Core().ErrorLog()->Start(), CLStatusCode());
        m_bridge = std::make_unique<QtCommunicatorEventListener>(Core().Events());
        Core().Events().SetMainListener(m_bridge.get());
        m_controller = std::make_unique<ErrorLogController>(Core());
        m_tester = std::make_unique<QAbstractItemModelTester>(
            &Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        QObject::connect(&Model(), &ErrorLogModel::errorLogUpdated,
                         [this](const QString& text, int number) { m_updates.emplace_back(text, number); });
    }
    void TearDown() override
    {
        m_tester.reset();
        m_controller.reset();
        Core().Events().SetMainListener(nullptr);
        m_bridge.reset();
    }

    Communicator& Core() { return m_environment.Core(); }
    ErrorLogModel& Model() { return *m_controller->errorLogModel(); }
    QString Cell(int row, int column) { return Model().data(Model().index(row, column)).toString(); }

    // Announces an entry as the error log does, and waits until the model shows it.
    void Announce(ErrorLogEntry::PerformedAction action, long long code, const QString& description,
                  const QDateTime& time = QDateTime::currentDateTime(), bool read = false)
    {
        const int before = Model().rowCount();
        CLDateTime when;
        when.SetTimeSeconds(time.toSecsSinceEpoch());
        Core().Events().SendEvent(
            AddErrorLogEntryEvent(ErrorLogEntry(CLString(description), when, action, code, read)));
        ASSERT_TRUE(RunEventsUntil([&] { return Model().rowCount() == before + 1; }));
    }

    StorageTestEnvironment m_environment;
    std::unique_ptr<QtCommunicatorEventListener> m_bridge;
    std::unique_ptr<ErrorLogController> m_controller;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    std::vector<std::pair<QString, int>> m_updates;
};

using Update = std::pair<QString, int>;

TEST_F(ErrorLogModelTest, ColumnsAndHeaders)
{
    EXPECT_STREQ(m_controller->metaObject()->className(), "ErrorLogController");
    EXPECT_EQ(Model().rowCount(), 0);
    EXPECT_EQ(Model().columnCount(), 3);
    const QStringList titles = {"Date and Time", "Text", "Status", "Date and Time"};
    for (int section = 0; section < titles.size(); ++section)
    {
        EXPECT_EQ(Model().headerData(section, Qt::Horizontal).toString(), titles[section]);
        EXPECT_EQ(Model().headerData(section, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
                  int(Qt::AlignLeft));
    }
    EXPECT_FALSE(Model().headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

// The message of each kind of entry.
TEST_F(ErrorLogModelTest, TextsOfTheEntries)
{
    struct Case
    {
        ErrorLogEntry::PerformedAction action;
        long long code;
        QString description;
        QString text;
        QString status;
    };
    using A = ErrorLogEntry;
    const auto action = [](int value) { return static_cast<ErrorLogEntry::PerformedAction>(value); };
    const std::vector<Case> cases = {
        {A::ACTION_MAKE_CALL, 486, "", "Failed to start call: callee is busy", "New"},
        {A::ACTION_MAKE_CALL, 500, "", "Failed to start call: error 500", "New"},
        {A::ACTION_MAKE_CALL, 42, "", "Failed to start call", "New"},
        {A::ACTION_MAKE_CALL, 487, "", "Failed to start call: operation timed out", "New"},
        {A::ACTION_MAKE_CALL, 408, "", "Failed to start call: operation timed out", "New"},
        {A::ACTION_ANSWER_CALL, 480, "", "Failed to answer call: callee currently unavailable", "New"},
        {A::ACTION_BLIND_TRANSFER, 403, "", "Blind call transfer failed: forbidden", "New"},
        {A::ACTION_ASSISTED_TRANSFER, 404, "", "Assisted call transfer failed: not found", "New"},
        {A::ACTION_ACTIVATE_QUEUE_MONITORING, 503, "",
         "Failed to activate queue monitoring: service unavailable", "New"},
        {A::ACTION_DEACTIVATE_QUEUE_MONITORING, 606, "",
         "Failed to deactivate queue monitoring: not enough bandwidth", "New"},
        {A::ACTION_HANGUP_CALL, 486, "", "Failed to hang up the call", "New"},
        {A::ACTION_UNMUTE_SPEAKERS, 3, "", "Failed to set speaker mute", "New"},
        {A::ACTION_STOP_AUDIO_LOOPBACK, 3, "", "Failed to change audio devices loopback state", "New"},
        {A::ACTION_CALL_FEATURES, 486, "", "Could not change or fetch DND/CFW features", "New"},
        {action(23), 1, "", "Unknown error", "New"},
        {action(38), 1, "", "Unknown error", "New"},
        {action(99), 1, "", "Unknown error", "New"},
        {A::ACTION_NONE, 28, "/home/x/brevon.log", "Unknown error", "New"},
        {A::ACTION_IMPORT_CSV_CONTACTS, 1, "12,x", "Imported 12 contacts from a CSV file", "Undo"},
        {A::ACTION_IMPORT_CSV_CONTACTS, 1, "none", "Imported 0 contacts from a CSV file", "Undo"},
        {A::ACTION_IMPORT_CSV_CONTACTS, 1, "", "Imported contacts from a CSV file", "Reverted"},
        {A::ACTION_ACCESS_DIRECTORY, -13, "Corp", "LDAP server error (ERR_LDAP_SERVER_FAILED) (Corp)", "New"},
        {A::ACTION_ACCESS_DIRECTORY, -13, "", "LDAP server error (ERR_LDAP_SERVER_FAILED)", "New"},
        {A::ACTION_ACCESS_DIRECTORY, -2, "Z\u00fcrich", "No connection to server (Z\u00fcrich)", "New"},
    };
    for (const Case& test : cases)
    {
        Announce(test.action, test.code, test.description);
        EXPECT_EQ(Cell(0, 1), test.text) << test.action << " " << test.code;
        EXPECT_EQ(Cell(0, 2), test.status) << test.action << " " << test.code;
        EXPECT_FALSE(Model().data(Model().index(0, 1), Qt::ToolTipRole).isValid());
    }
    EXPECT_EQ(Cell(0, 3), QString());
    EXPECT_FALSE(Model().data(Model().index(static_cast<int>(cases.size()), 0)).isValid());
}

// The day part counts calendar days back from today in the local zone; the time part stays.
TEST_F(ErrorLogModelTest, DatesRelativeToToday)
{
    FixedTimeZone zone("Europe/Madrid");
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const QDate today = QDate::currentDate();
        const QTime noon(12, 0, 5);
        const std::vector<std::pair<QDateTime, QString>> cases = {
            {QDateTime(today, QTime(0, 0, 1)), "Today / 00:00:01"},
            {QDateTime(today.addDays(1), noon), "Today / 12:00:05"},
            {QDateTime(today.addDays(-1), QTime(23, 59, 0)), "Yesterday / 23:59:00"},
            {QDateTime(today.addDays(-1), QTime(0, 0, 0)), "Yesterday / 00:00:00"},
            {QDateTime(today.addDays(-3), noon), "3 days ago / 12:00:05"},
            {QDateTime(today.addDays(-400), noon), "400 days ago / 12:00:05"},
        };
        QStringList seen;
        for (const auto& [time, text] : cases)
        {
            Announce(ErrorLogEntry::ACTION_MAKE_CALL, 486, QString(), time);
            seen.append(Cell(0, 0));
        }
        if (QDate::currentDate() != today)
            continue; // midnight passed while the entries were read: read them again
        for (size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(seen[int(i)], cases[i].second) << i;
        return;
    }
}

// Failures count and notify, the newest on top; information only joins the rows; marking read
// changes the rows once the core confirms it.
TEST_F(ErrorLogModelTest, FailuresCountInformationIsSilentAndMarkingReadClearsTheCount)
{
    ErrorLogManager& log = *Core().ErrorLog();
    log.LogError(ErrorLogEntry::ACTION_MAKE_CALL, 486, CLString());
    ASSERT_TRUE(RunEventsUntil([&] { return m_updates.size() == 1; }));
    EXPECT_EQ(m_updates.back(), Update("Failed to start call: callee is busy", 1));
    EXPECT_EQ(Model().flags(Model().index(0, 2)), Qt::NoItemFlags) << "an unread status cell has no flags";
    EXPECT_EQ(Model().flags(Model().index(0, 0)), Qt::ItemIsEnabled);
    EXPECT_EQ(Model().flags(Model().index(0, 1)), Qt::ItemIsEnabled);
    EXPECT_EQ(Model().flags(QModelIndex()), Qt::NoItemFlags);

    log.LogError(ErrorLogEntry::ACTION_HANGUP_CALL, 5, CLString());
    ASSERT_TRUE(RunEventsUntil([&] { return m_updates.size() == 2; }));
    EXPECT_EQ(m_updates.back(), Update("Failed to hang up the call", 2));
    EXPECT_EQ(Cell(0, 1), QStringLiteral("Failed to hang up the call")) << "the newer failure is row 0";
    EXPECT_EQ(Cell(1, 1), QStringLiteral("Failed to start call: callee is busy"));

    log.LogInfo(ErrorLogEntry::ACTION_IMPORT_CSV_CONTACTS, CLString(L"3,contacts.csv"));
    ASSERT_TRUE(RunEventsUntil([&] { return Model().rowCount() == 3; }));
    RunEventsFor(50);
    EXPECT_EQ(m_updates.size(), 2u) << "information is silent";
    EXPECT_EQ(Cell(0, 1), QStringLiteral("Imported 3 contacts from a CSV file"));
    EXPECT_EQ(Model().flags(Model().index(0, 2)), Qt::ItemIsEnabled);

    Model().markAllAsRead();
    EXPECT_EQ(Cell(1, 2), QStringLiteral("New")) << "the rows wait for the core";
    ASSERT_TRUE(RunEventsUntil([&] { return m_updates.size() == 3; }));
    EXPECT_EQ(m_updates.back(), Update(QString(), 0));
    EXPECT_EQ(Cell(1, 2), QStringLiteral("Seen"));
    EXPECT_EQ(Cell(2, 2), QStringLiteral("Seen"));
    EXPECT_EQ(Model().flags(Model().index(2, 2)), Qt::ItemIsEnabled);

    log.LogError(ErrorLogEntry::ACTION_MAKE_CALL, 500, CLString());
    ASSERT_TRUE(RunEventsUntil([&] { return m_updates.size() == 4; }));
    EXPECT_EQ(m_updates.back(), Update("Failed to start call: error 500", 1)) << "counting starts again";
}

// A refused marking or a failed confirmation changes nothing; with no rows a confirmation is
// not passed on.
TEST_F(ErrorLogModelTest, FailedMarkingKeepsTheRows)
{
    UpdateErrorLogEntriesEvent confirmed;
    confirmed.SetSuccess(true);
    Core().Events().SendEvent(confirmed);
    RunEventsFor(50);
    EXPECT_TRUE(m_updates.empty());

    Announce(ErrorLogEntry::ACTION_MAKE_CALL, 486, QString());
    UpdateErrorLogEntriesEvent failed;
    failed.SetSuccess(false);
    Core().Events().SendEvent(failed);
    RunEventsFor(50);
    EXPECT_EQ(Cell(0, 2), QStringLiteral("New"));
    EXPECT_EQ(m_updates.back(), Update("Failed to start call: callee is busy", 1));

    // Without its storage the core refuses the marking.
    ASSERT_EQ(m_environment.Storage().Stop(), CLStatusCode());
    std::vector<QString> warnings;
    static std::vector<QString>* heard = nullptr;
    heard = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message)
        {
            if (type == QtWarningMsg)
                heard->push_back(message);
        });
    Model().markAllAsRead();
    RunEventsFor(50);
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, std::vector<QString>{QStringLiteral("Failed to mark all messages as read")});
    EXPECT_EQ(Cell(0, 2), QStringLiteral("New"));
}

// A login start empties the model and clears the count; other states leave it alone.
TEST_F(ErrorLogModelTest, ALoginStartEmptiesTheLog)
{
    Announce(ErrorLogEntry::ACTION_MAKE_CALL, 486, QString());
    Announce(ErrorLogEntry::ACTION_MAKE_CALL, 408, QString());
    for (int state : {Communicator::COMMUNICATOR_STARTED, Communicator::COMMUNICATOR_STOPPING,
                      Communicator::COMMUNICATOR_STOPPED})
        Core().Events().SendEvent(CommunicatorStateChangedEvent(state, 0));
    RunEventsFor(50);
    EXPECT_EQ(Model().rowCount(), 2);
    EXPECT_EQ(m_updates.size(), 2u);

    Core().Events().SendEvent(CommunicatorStateChangedEvent(Communicator::COMMUNICATOR_STARTING, 0));
    ASSERT_TRUE(RunEventsUntil([&] { return Model().rowCount() == 0; }));
    EXPECT_EQ(m_updates.back(), Update(QString(), 0));
    Announce(ErrorLogEntry::ACTION_MAKE_CALL, 486, QString());
    EXPECT_EQ(m_updates.back(), Update("Failed to start call: callee is busy", 1));
}

// The catalogues: English has the plural forms of the import text; Spanish and Portuguese
// translate the model's texts.
TEST_F(ErrorLogModelTest, TranslatedTexts)
{
    struct Case
    {
        const char* catalogue;
        std::vector<std::pair<QString, QString>> texts;
    };
    const std::vector<Case> cases = {
        {":/i18n/brevon.en.qm",
         {{"12,x", "Imported 12 contacts from a CSV file"}, {"1,x", "Imported 1 contact from a CSV file"}}},
        {":/i18n/brevon.es.qm", {{"2,x", "Se importaron 2 contactos de un archivo CSV"}}},
        {":/i18n/brevon.pt.qm", {{"2,x", "2 contactos importados de um ficheiro CSV"}}},
    };
    for (const Case& test : cases)
    {
        QTranslator translator;
        ASSERT_TRUE(translator.load(QString::fromLatin1(test.catalogue))) << test.catalogue;
        QCoreApplication::installTranslator(&translator);
        for (const auto& [description, text] : test.texts)
        {
            Announce(ErrorLogEntry::ACTION_IMPORT_CSV_CONTACTS, 1, description);
            EXPECT_EQ(Cell(0, 1), text) << test.catalogue;
        }
        if (QString::fromLatin1(test.catalogue).contains("es"))
        {
            Announce(ErrorLogEntry::ACTION_MAKE_CALL, 486, QString());
            EXPECT_EQ(Cell(0, 1),
                      QStringLiteral("No se pudo iniciar la llamada: el destinatario está ocupado"));
            EXPECT_EQ(Cell(0, 0).section(" / ", 0, 0), QStringLiteral("Hoy"));
            EXPECT_EQ(Cell(0, 2), QStringLiteral("Nuevo"));
        }
        QCoreApplication::removeTranslator(&translator);
    }
}

} // namespace

namespace
{

void Plant(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class DiagnosticsExportTest : public ErrorLogModelTest
{
protected:
    void SetUp() override
    {
        ErrorLogModelTest::SetUp();
        m_appData = Core().GetAppDataPath().ToQStringExact();
        m_target = QString::fromStdString(m_home.MakeDirectory("target"));
    }
    TempEnvironment m_home;
    QString m_appData;
    QString m_target;
};

// The archive holds the error log as CSV and the application data's log files, nothing else.
TEST_F(DiagnosticsExportTest, TheArchiveHoldsTheLogAsCsvAndTheLogFiles)
{
    Plant(m_appData + "/brevon.log", "a line of the log\n");
    Plant(m_appData + "/other.log", "another log\n");
    Plant(m_appData + "/brevon.log.old", "rotated\n");
    Plant(m_appData + "/notes.txt", "not a log\n");
    ASSERT_TRUE(QDir(m_appData).mkpath("folder.log"));
    Announce(ErrorLogEntry::ACTION_MAKE_CALL, 486, QString(), QDateTime::currentDateTime().addDays(-1));
    Announce(ErrorLogEntry::ACTION_ACCESS_DIRECTORY, -13, QString::fromUtf8("Zo\u00eb's \"Corp\""));

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString archive = m_controller->exportDiagnosticsData(QDir(m_target));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    ASSERT_FALSE(archive.isEmpty());
    const QFileInfo written(archive);
    EXPECT_EQ(written.absolutePath(), m_target);
    const QString name = written.fileName();
    ASSERT_TRUE(name.startsWith("brevon_diagnostics-") && name.endsWith(".zip")) << qPrintable(name);
    const qint64 seconds = name.mid(19, name.size() - 23).toLongLong();
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);

    EXPECT_EQ(Unzip::Names(archive), (QStringList{"brevon.log", "errorLog.csv", "other.log"}));
    EXPECT_EQ(Unzip::Content(archive, "brevon.log"), QByteArray("a line of the log\n"));
    const QByteArray csv = Unzip::Content(archive, "errorLog.csv");
    const QByteArray time = Cell(1, 0).toUtf8();
    EXPECT_EQ(csv,
              "\"Date and Time\";\"Text\";\"Status\"\n"
              "\"" +
                  Cell(0, 0).toUtf8() +
                  "\";\"LDAP server error (ERR_LDAP_SERVER_FAILED) (Zo\xc3\xab's \"\"Corp\"\")\";\"New\"\n"
                  "\"" +
                  time + "\";\"Failed to start call: callee is busy\";\"New\"\n");
    EXPECT_TRUE(time.startsWith("Yesterday / "));
    EXPECT_EQ(QDir(m_target).entryList(QDir::Files), QStringList{name}) << "nothing else is left there";
}

TEST_F(DiagnosticsExportTest, AnEmptyLogGivesTheHeaderAlone)
{
    const QString archive = m_controller->exportDiagnosticsData(QDir(m_target));
    ASSERT_FALSE(archive.isEmpty());
    EXPECT_EQ(Unzip::Names(archive), QStringList{"errorLog.csv"});
    EXPECT_EQ(Unzip::Content(archive, "errorLog.csv"), QByteArray("\"Date and Time\";\"Text\";\"Status\"\n"));
}

// A folder that is missing or takes no file, or an archive that cannot be written whole, gives no
// path and leaves no archive.
TEST_F(DiagnosticsExportTest, FoldersThatCannotTakeTheArchive)
{
    Plant(m_appData + "/brevon.log", "x\n");
    EXPECT_EQ(m_controller->exportDiagnosticsData(QDir(m_target + "/missing")), QString());
    EXPECT_FALSE(QFileInfo::exists(m_target + "/missing"));
    // No file can be created in /proc, whoever runs the test.
    EXPECT_EQ(m_controller->exportDiagnosticsData(QDir(QStringLiteral("/proc"))), QString());

    // Log files that fit one by one but not together under the process's file size limit.
    QByteArray noise(200 * 1024, '\0');
    quint32 seed = 1;
    for (char& byte : noise)
        byte = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    for (int i = 0; i < 6; ++i)
        Plant(m_appData + QStringLiteral("/part%1.log").arg(i), noise);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 512 * 1024;
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const QString archive = m_controller->exportDiagnosticsData(QDir(m_target));
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(archive, QString());
    EXPECT_EQ(QDir(m_target).entryList(QDir::Files), QStringList()) << "the cut archive is removed";
}

} // namespace
