// The "History" page on the real program logged in as the demo account: the retention choice as
// the history service applies it to the calls in the account's SQLite file, the clearing on Save,
// and the export of the call history to a CSV file read back from the disk.
#include "HistoryPage.h"
#include "CallsController.h"
#include "EventDispatcher.h"
#include "GeneralPage.h"
#include "HistoryEntry.h"
#include "HistoryEvents.h"
#include "HistoryManager.h"
#include "HistoryTableProxyModel.h"
#include "SettingsProgram.h"
#include "StorageTestEnvironment.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLocalServer>

#include <mutex>
#include <unistd.h>
#include <vector>

namespace
{

// The filters of the history's group deletions, as announced.
class GroupDeletions : public EventListener
{
public:
    void OnEvent(const CommunicatorEvent& event) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_filters.push_back(DeleteHistoryGroupEvent::GetFilter(event));
    }
    std::vector<int> filters()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_filters;
    }

private:
    std::mutex m_lock;
    std::vector<int> m_filters;
};

class HistoryPageTest : public SettingsProgram
{
protected:
    void SetUp() override
    {
        SettingsProgram::SetUp();
        ASSERT_TRUE(logIn());
        communicator().Events().ConnectEvent(&deletions, DeleteHistoryGroupEvent::EventType);
    }
    void TearDown() override
    {
        if (m_app)
            communicator().Events().DisconnectEvent(&deletions, DeleteHistoryGroupEvent::EventType);
        SettingsProgram::TearDown();
    }

    // The dialog on the history page, as the user opens it; the tab by its label.
    void openHistoryPage(const QString& label = QStringLiteral("History"))
    {
        openSettings();
        QPushButton* button = tab(label);
        ASSERT_NE(button, nullptr) << qPrintable(label);
        button->click();
    }
    QComboBox* retention() const
    {
        return page<HistoryPage>()->findChild<QComboBox*>(QStringLiteral("historySelection"));
    }
    QCheckBox* clearBox() const { return page<HistoryPage>()->findChild<QCheckBox*>(); }
    QPushButton* exportButton() const
    {
        return page<HistoryPage>()->findChild<QPushButton*>(QStringLiteral("exportButton"));
    }
    QLabel* exportMessage() const
    {
        return page<HistoryPage>()->findChild<QLabel*>(QStringLiteral("exportMessage"));
    }
    QString label(const char* name) const
    {
        return page<HistoryPage>()->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    RecentCallsModel& recentCalls() const { return *m_app->callsController()->recentCallsModel(); }
    HistoryManager& history() const { return *communicator().History(); }
    // The rows the calls tab shows.
    int callsTabRows() const
    {
        auto* view = m_window->findChild<QAbstractItemView*>(QStringLiteral("callsView"));
        return view && view->model() ? view->model()->rowCount() : -1;
    }
    void setRetention(const QString& value)
    {
        ASSERT_EQ(settings().SetPropertyValue(Properties::CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION,
                                              CLString(value), true),
                  ConfigurationManager::RESULT_OK);
    }
    // Stores an entry made `age` seconds ago as the calls services would; a call waits for its row.
    void store(const QString& number, long long age, HistoryEntry::Type type = HistoryEntry::TYPE_CALL)
    {
        auto* entry = new HistoryEntry(CLString(number), CLString(), type, false);
        entry->SetDuration(3);
        entry->SetTime(CLDateTime((QDateTime::currentSecsSinceEpoch() - age) * 1000));
        const int rows = recentCalls().rowCount();
        CLInt64 id;
        ASSERT_TRUE(history().AddEntry(entry, id));
        if (type == HistoryEntry::TYPE_CALL)
        {
            ASSERT_TRUE(RunEventsUntil([&] { return recentCalls().rowCount() == rows + 1; }));
        }
    }
    long long storedEntries() { return SqliteFile(userDatabase()).Number("SELECT COUNT(*) FROM History"); }
    // A demo call to the number, answered by the demo and hung up; it waits for the history row.
    void demoCall(const QString& number)
    {
        CallsModel& calls = *m_app->callsController()->callsListModel();
        const int rows = recentCalls().rowCount();
        const QModelIndex call = calls.makeCall(number);
        ASSERT_TRUE(
            RunEventsUntil([&] { return calls.callState(call) == CallsModel::CALL_STATE_CONNECTED; }));
        ASSERT_TRUE(calls.hangupCall(call));
        ASSERT_TRUE(RunEventsUntil([&] { return recentCalls().rowCount() == rows + 1; }));
    }
    // Exports to the file through the file dialog and answers the message shown.
    QString exportTo(const QString& file)
    {
        answerFileDialog(file);
        exportButton()->click();
        answer.stop();
        return exportMessage()->isVisible() ? exportMessage()->text() : QString();
    }
    QString severity() const { return exportMessage()->property("severity").toString(); }
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    GroupDeletions deletions;
};

// Logged out the page is not there; logged in it follows "General", with the stored retention
// ("1 year" by default) and nothing to clear.
TEST_F(HistoryPageTest, ShownWhileLoggedInAfterGeneral)
{
    openHistoryPage();
    EXPECT_EQ(visibleTabs(), (QStringList{"General", "History", "Audio Setup", "Account"}));
    EXPECT_TRUE(tab(QStringLiteral("History"))->isChecked());
    EXPECT_EQ(label("configurationTitle"), QStringLiteral("History"));
    EXPECT_EQ(label("configurationDescription"),
              QStringLiteral("Control how your communications history is stored by the application."));
    EXPECT_EQ(label("configurationOptionLabel"), QStringLiteral("Call history:"));
    QStringList choices;
    for (int i = 0; i < retention()->count(); ++i)
        choices << retention()->itemText(i);
    EXPECT_EQ(choices, (QStringList{"No record", "1 day", "1 week", "1 month", "3 months", "6 months",
                                    "1 year", "Show all records"}));
    EXPECT_EQ(retention()->currentText(), QStringLiteral("1 year"));
    EXPECT_EQ(clearBox()->text(), QStringLiteral("Clear Call history"));
    EXPECT_FALSE(clearBox()->isChecked());
    EXPECT_EQ(exportButton()->text(), QStringLiteral("Export history"));
    EXPECT_FALSE(exportMessage()->isVisible());
    dialog()->close();

    ASSERT_TRUE(logOut());
    openSettings();
    EXPECT_EQ(visibleTabs(), QStringList{"General"});
    EXPECT_FALSE(page<HistoryPage>()->isEnabled());
}

// A stored choice is shown; a value that names none, or cannot be read, keeps every call in the
// history service and shows "Show all records", so a visit and a Save keep the calls. "1 week"
// removes the older calls at once, "No record" all of them.
TEST_F(HistoryPageTest, StoredRetentionIsShownAndSavedAsTheHistoryKeepsIt)
{
    const long long day = 86400;
    store(QStringLiteral("100"), 60);
    store(QStringLiteral("200"), 10 * day);
    store(QStringLiteral("300"), 100 * day);
    struct Case
    {
        const char* stored;
        const char* shown;
        const char* saved;
    };
    const Case cases[] = {
        {"7", "Show all records", "7"},  {"8", "Show all records", "7"}, {"9", "Show all records", "7"},
        {"-1", "Show all records", "7"}, {"x", "Show all records", "7"}, {"6", "1 year", "6"},
    };
    for (const Case& c : cases)
    {
        setRetention(QString::fromLatin1(c.stored));
        openHistoryPage();
        EXPECT_EQ(retention()->currentText(), QString::fromLatin1(c.shown)) << c.stored;
        saveButton()->click();
        EXPECT_FALSE(dialog()->isVisible()) << c.stored;
        EXPECT_EQ(stored(Properties::CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION),
                  QString::fromLatin1(c.saved));
        RunEventsFor(20);
        EXPECT_EQ(recentCalls().rowCount(), 3) << c.stored;
        EXPECT_EQ(storedEntries(), 3) << c.stored;
    }

    openHistoryPage();
    retention()->setCurrentIndex(retention()->findText(QStringLiteral("1 week")));
    saveButton()->click();
    EXPECT_EQ(stored(Properties::CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION), QStringLiteral("2"));
    ASSERT_TRUE(RunEventsUntil([&] { return recentCalls().rowCount() == 1; }));
    EXPECT_EQ(recentCalls().index(0).data(RecentCallsModel::NumberRole).toString(), QStringLiteral("100"));
    EXPECT_EQ(storedEntries(), 1);

    openHistoryPage();
    EXPECT_EQ(retention()->currentText(), QStringLiteral("1 week"));
    retention()->setCurrentIndex(0);
    saveButton()->click();
    EXPECT_EQ(stored(Properties::CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION), QStringLiteral("0"));
    ASSERT_TRUE(RunEventsUntil([&] { return recentCalls().rowCount() == 0; }));
    EXPECT_EQ(storedEntries(), 0);
    openHistoryPage();
    EXPECT_EQ(retention()->currentText(), QStringLiteral("No record"));
}

// The retention box is filled when the page is loaded only, never on a language change: a
// language saved together with a retention, or changed while the dialog is open, leaves the
// user's choice, and Save stores it.
TEST_F(HistoryPageTest, ALanguageSavedWithARetentionKeepsTheChosenRetention)
{
    ASSERT_TRUE(communicator().Operators()->SetCurrentOperator(OperatorManager::OPERATOR_KV_ES));
    RunEventsFor(20);
    store(QStringLiteral("100"), 60);
    openHistoryPage();
    retention()->setCurrentIndex(retention()->findText(QStringLiteral("1 week")));
    tab(QStringLiteral("General"))->click();
    auto* languages = page<GeneralPage>()->findChild<QComboBox*>();
    languages->setCurrentIndex(languages->findData(QStringLiteral("es_ES")));
    saveButton()->click();
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_EQ(m_app->currentLanguage(), QStringLiteral("es_ES"));
    EXPECT_EQ(stored(Properties::CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION), QStringLiteral("2"));
    RunEventsFor(20);
    EXPECT_EQ(recentCalls().rowCount(), 1);
    EXPECT_EQ(storedEntries(), 1);

    openHistoryPage(QStringLiteral("Historial"));
    EXPECT_EQ(label("configurationTitle"), QStringLiteral("Historial"));
    EXPECT_EQ(retention()->currentText(), QStringLiteral("1 semana"));
    EXPECT_EQ(clearBox()->text(), QStringLiteral("Borrar el historial de llamadas"));

    // A language change while the dialog is open retitles the frame and leaves the choice.
    retention()->setCurrentIndex(3);
    ASSERT_TRUE(m_app->setCurrentLanguage(QStringLiteral("en_GB")));
    ASSERT_TRUE(RunEventsUntil([&] { return dialog()->windowTitle() == QStringLiteral("Configuration"); }));
    RunEventsFor(20);
    EXPECT_EQ(retention()->currentIndex(), 3);
    saveButton()->click();
    EXPECT_EQ(stored(Properties::CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION), QStringLiteral("3"));
    EXPECT_EQ(storedEntries(), 1);
}

// "Clear Call history" acts on Save: calls and messages go from the file, the deletion of the
// whole history is announced and the calls tab empties. A clearing the database refuses keeps the
// dialog open with its message.
TEST_F(HistoryPageTest, ClearingOnSaveDeletesTheWholeHistory)
{
    store(QStringLiteral("100"), 60);
    store(QStringLiteral("200"), 3600);
    store(QStringLiteral("+4412"), 60, HistoryEntry::TYPE_SMS);
    ASSERT_EQ(storedEntries(), 3);
    ASSERT_TRUE(RunEventsUntil([&] { return callsTabRows() == 2; }));

    openHistoryPage();
    clearBox()->click();
    ASSERT_TRUE(clearBox()->isChecked());
    {
        SqliteFile file(userDatabase());
        ASSERT_TRUE(file.Exec("CREATE TRIGGER refuse_deletion BEFORE DELETE ON History "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    saveButton()->click();
    EXPECT_TRUE(dialog()->isVisible());
    EXPECT_TRUE(exportMessage()->isVisible());
    EXPECT_EQ(exportMessage()->text(), QStringLiteral("The call history could not be cleared"));
    EXPECT_EQ(severity(), QStringLiteral("error"));
    EXPECT_EQ(storedEntries(), 3);
    EXPECT_EQ(recentCalls().rowCount(), 2);

    ASSERT_TRUE(SqliteFile(userDatabase()).Exec("DROP TRIGGER refuse_deletion"));
    saveButton()->click();
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_EQ(storedEntries(), 0);
    EXPECT_EQ(SqliteFile(userDatabase()).Number("SELECT COUNT(*) FROM HISTORY_SMS"), 0);
    EXPECT_TRUE(RunEventsUntil([&] { return deletions.filters().size() >= 2; }));
    EXPECT_EQ(deletions.filters(), (std::vector<int>{255, 255})) << "the refused clearing is announced too";
    ASSERT_TRUE(RunEventsUntil([&] { return recentCalls().rowCount() == 0; }));
    EXPECT_TRUE(RunEventsUntil([&] { return callsTabRows() == 0; }));
    EXPECT_EQ(stored(Properties::CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION), QStringLiteral("6"));

    openHistoryPage();
    EXPECT_FALSE(clearBox()->isChecked()) << "the clearing is a one-time choice";
}

// The export: nothing to export without calls (no file dialog); then the demo call and a call
// with a non-ASCII address written as UTF-8 under the header, newest first; a cancelled dialog
// writes nothing; targets that cannot be written are named in the error.
TEST_F(HistoryPageTest, ExportWritesTheCallHistoryAsCsv)
{
    openHistoryPage();
    EXPECT_EQ(exportTo(QString()), QStringLiteral("Nothing to export: history is empty"));
    EXPECT_EQ(severity(), QStringLiteral("info"));
    EXPECT_TRUE(fileDialogCaptions.isEmpty()) << "no file dialog for an empty history";
    dialog()->close();

    store(QString::fromUtf8("sip:josé@example.com"), 3600);
    demoCall(QStringLiteral("123"));
    const auto dateText = [&](int row)
    { return recentCalls().index(row).data(RecentCallsModel::DateTimeTextRole).toString(); };
    {
        HistoryTableProxyModel table(&recentCalls());
        QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::Fatal);
        EXPECT_EQ(table.rowCount(), 2);
        EXPECT_EQ(table.index(0, 1).data().toString(), QStringLiteral("7")) << "the demo's call length";
        EXPECT_FALSE(table.index(0, 0).data(Qt::CheckStateRole).isValid());
    }

    openHistoryPage();
    EXPECT_FALSE(exportMessage()->isVisible()) << "hidden when the page is shown again";
    const QString path = QString::fromStdString(m_environment.File("calls.csv"));
    EXPECT_EQ(exportTo(path), QStringLiteral("History exported successfully"));
    EXPECT_EQ(severity(), QStringLiteral("info"));
    EXPECT_EQ(fileDialogCaptions, QStringList{"Save File Comma-Separated Values (*.csv)"});
    const QByteArray expected = QString::fromUtf8("\"Remote number\";\"Duration (seconds)\";\"Date/Time\"\n"
                                                  "\"123\";\"7\";\"%1\"\n"
                                                  "\"sip:josé@example.com\";\"3\";\"%2\"\n")
                                    .arg(dateText(0), dateText(1))
                                    .toUtf8();
    EXPECT_EQ(readFile(path), expected);
    EXPECT_FALSE(dateText(0).isEmpty());
    RunEventsFor(20);
    savePicture("settings-history.png");

    QFile::remove(path);
    EXPECT_EQ(exportTo(QString()), QStringLiteral("History exported successfully")) << "the message stays";
    EXPECT_FALSE(QFile::exists(path)) << "a cancelled dialog writes nothing";

    // A read-only folder stops everyone but root; a socket cannot be opened as a file by anyone.
    const QString readOnly = QString::fromStdString(m_environment.MakeDirectory("read-only"));
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    std::vector<QString> targets;
    if (geteuid() != 0)
        targets.push_back(readOnly + "/calls.csv");
    QLocalServer socket;
    const QString socketPath = QString::fromStdString(m_environment.File("socket.csv"));
    ASSERT_TRUE(socket.listen(socketPath));
    targets.push_back(socketPath);
    for (const QString& target : targets)
    {
        EXPECT_EQ(exportTo(target), QStringLiteral("Failed to save file: Unknown error (1)"))
            << qPrintable(target);
        EXPECT_EQ(severity(), QStringLiteral("error"));
    }
    RunEventsFor(20);
    savePicture("settings-history-error.png");
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace
