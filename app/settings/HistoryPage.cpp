#include "HistoryPage.h"

#include "CSVWriter.h"
#include "CallsController.h"
#include "ConfigurationManager.h"
#include "HistoryManager.h"
#include "HistoryTableProxyModel.h"
#include "QuillonApplication.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <iterator>

namespace
{

// The retention choices by stored index, from keeping nothing to keeping everything.
const char* const retentionTexts[] = {
    QT_TRANSLATE_NOOP("HistoryPage", "No record"), QT_TRANSLATE_NOOP("HistoryPage", "1 day"),
    QT_TRANSLATE_NOOP("HistoryPage", "1 week"),    QT_TRANSLATE_NOOP("HistoryPage", "1 month"),
    QT_TRANSLATE_NOOP("HistoryPage", "3 months"),  QT_TRANSLATE_NOOP("HistoryPage", "6 months"),
    QT_TRANSLATE_NOOP("HistoryPage", "1 year"),    QT_TRANSLATE_NOOP("HistoryPage", "Show all records"),
};
static_assert(std::size(retentionTexts) == HistoryPage::RETENTION_ALL + 1, "one text per choice");

} // namespace

HistoryPage::HistoryPage(QWidget* parent) : ConfigurationPage(parent)
{
    m_optionLabel = optionLabel();
    m_retention = new QComboBox;
    m_retention->setObjectName(QStringLiteral("historySelection"));
    m_optionLabel->setBuddy(m_retention);
    m_clearHistory = new QCheckBox;
    m_clearHistory->setObjectName(QStringLiteral("configurationOptionCheckbox"));
    makeClickable(m_clearHistory);
    m_exportButton = new QPushButton;
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    makeClickable(m_exportButton);
    m_exportMessage = new QLabel;
    m_exportMessage->setObjectName(QStringLiteral("exportMessage"));
    m_exportMessage->hide();

    auto* retentionRow = new QHBoxLayout;
    retentionRow->setContentsMargins(0, 0, 0, 0);
    retentionRow->setSpacing(5);
    retentionRow->addWidget(m_retention);
    retentionRow->addWidget(m_clearHistory);
    QVBoxLayout* layout = makeHeadedLayout();
    layout->addWidget(m_optionLabel);
    layout->addSpacing(5);
    layout->addLayout(retentionRow);
    layout->addSpacing(20);
    layout->addWidget(m_exportButton, 0, Qt::AlignLeft);
    layout->addSpacing(5);
    layout->addWidget(m_exportMessage, 0, Qt::AlignLeft);
    layout->addSpacing(20);
    layout->addStretch(1);
    connect(m_exportButton, &QPushButton::clicked, this, &HistoryPage::exportHistoryButtonClicked);
}

void HistoryPage::loadText()
{
    title()->setText(tr("History"));
    description()->setText(tr("Control how your communications history is stored by the application."));
    m_optionLabel->setText(tr("Call history:"));
    m_retention->clear();
    for (const char* text : retentionTexts)
        m_retention->addItem(tr(text));
    m_clearHistory->setText(tr("Clear Call history"));
    m_exportButton->setText(tr("Export history"));
}

// A stored value that names no choice, or cannot be read, keeps everything in the history service;
// the page shows that, so that a visit and a Save do not store "No record" and delete the calls.
void HistoryPage::loadPage()
{
    loadText();
    int stored = RETENTION_ALL;
    ConfigurationManager* settings = configuration();
    if (!settings ||
        settings->GetPropertyValue(Properties::CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION, stored) !=
            ConfigurationManager::RESULT_OK ||
        stored < RETENTION_NO_RECORD || stored >= m_retention->count())
        stored = RETENTION_ALL;
    m_retention->setCurrentIndex(stored);
    m_clearHistory->setChecked(false);
}

// The history service applies a changed retention at once. A failed clearing keeps the dialog open
// with its message; the retention is stored by then.
bool HistoryPage::savePage()
{
    Communicator* core = communicator();
    if (!core || !core->Configuration())
        return true;
    core->Configuration()->SetPropertyValue(Properties::CM_PROP_HISTORY_SETTINGS_CALL_HISTORY_LOG_DURATION,
                                            m_retention->currentIndex(), true);
    if (!m_clearHistory->isChecked())
        return true;
    HistoryManager* history = core->History();
    if (history && history->DeleteAllEntries(HistoryManager::FILTER_TYPE_ALL))
        return true;
    showExportMessage(tr("The call history could not be cleared"), "error");
    return false;
}

void HistoryPage::tabChanged(bool selected)
{
    if (selected)
        m_exportMessage->hide();
}

bool HistoryPage::canShowPage()
{
    return isLoggedIn();
}

void HistoryPage::exportHistoryButtonClicked()
{
    QuillonApplication* app = QuillonApplication::instance();
    RecentCallsModel* history =
        app && app->callsController() ? app->callsController()->recentCallsModel() : nullptr;
    if (!history || history->rowCount() == 0)
    {
        showExportMessage(tr("Nothing to export: history is empty"), "info");
        return;
    }
    Communicator* core = communicator();
    const QString folder = core ? core->GetMyDocumentsPath().ToQStringExact() : QString();
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Save File"), folder, tr("Comma-Separated Values (*.csv)"));
    if (path.isEmpty())
        return;
    HistoryTableProxyModel table(history);
    const CLStatusCode status = CSVWriter().writeToFile(path, &table);
    if (status == CLStatusCode())
        showExportMessage(tr("History exported successfully"), "info");
    else
        showExportMessage(tr("Failed to save file: %1").arg(status.getDescription()), "error");
}

void HistoryPage::showExportMessage(const QString& text, const char* severity)
{
    m_exportMessage->setText(text);
    m_exportMessage->setProperty("severity", QString::fromLatin1(severity));
    m_exportMessage->style()->unpolish(m_exportMessage);
    m_exportMessage->style()->polish(m_exportMessage);
    m_exportMessage->show();
}
