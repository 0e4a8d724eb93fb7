#include "SelectContactsPage.h"

#include "ClickableLabel.h"
#include "ContactSelectionListView.h"
#include "ContactSelectionModel.h"
#include "CsvImportData.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWizard>

SelectContactsPage::SelectContactsPage(CsvImportData* data, QWidget* parent)
    : QWizardPage(parent), m_data(data), m_selectAll(new ClickableLabel(QString(), this)),
      m_deselectAll(new ClickableLabel(QString(), this)), m_count(new QLabel(this)),
      m_table(new ContactSelectionListView(data->model, this))
{
    setCommitPage(true);
    m_selectAll->setCursor(Qt::PointingHandCursor);
    m_deselectAll->setCursor(Qt::PointingHandCursor);
    auto* bar = new QLabel(QStringLiteral("|"), this);
    bar->setObjectName(QStringLiteral("contactSelectionLabel"));
    m_count->setObjectName(QStringLiteral("contactSelectionLabel"));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_selectAll);
    row->addWidget(bar);
    row->addWidget(m_deselectAll);
    row->addStretch();
    row->addWidget(m_count);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(m_table, 1);

    connect(m_deselectAll, &ClickableLabel::clicked, this, &SelectContactsPage::unselectAllPressed);
    connect(m_selectAll, &ClickableLabel::clicked, this, &SelectContactsPage::selectAllPressed);
    connect(m_table, &ContactSelectionListView::selectedContactsChanged, this,
            &SelectContactsPage::updateSelectedContactsText);
    loadText();
}

void SelectContactsPage::initializePage()
{
    wizard()->setOption(QWizard::HaveCustomButton1, false);
    loadText();
}

void SelectContactsPage::cleanupPage()
{
    QWizardPage::cleanupPage();
    wizard()->setOption(QWizard::HaveCustomButton1, true);
}

void SelectContactsPage::loadText()
{
    m_selectAll->setText(tr("Select All"));
    m_deselectAll->setText(tr("Deselect All"));
    m_count->setText(tr("%n contacts selected", "", m_data->model->numberSelectedContacts()));
}

void SelectContactsPage::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        loadText();
    QWizardPage::changeEvent(event);
}

void SelectContactsPage::updateSelectedContactsText()
{
    loadText();
    emit completeChanged();
}

void SelectContactsPage::unselectAllPressed()
{
    m_table->selectAllContacts(false);
}

void SelectContactsPage::selectAllPressed()
{
    m_table->selectAllContacts(true);
}

bool SelectContactsPage::isComplete() const
{
    return m_data->model->numberSelectedContacts() > 0;
}

bool SelectContactsPage::validatePage()
{
    return true;
}
