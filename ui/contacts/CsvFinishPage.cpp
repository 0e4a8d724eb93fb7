#include "CsvFinishPage.h"

#include "Communicator.h"
#include "ContactOperations.h"
#include "ContactSelectionModel.h"
#include "CsvImportData.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

CsvFinishPage::CsvFinishPage(CsvImportData* data, QWidget* parent)
    : QWizardPage(parent), m_data(data), m_picture(new QLabel(this)), m_status(new QLabel(this)),
      m_result(new QLabel(this))
{
    m_picture->setPixmap(QPixmap(QStringLiteral(":/images/v2/contacts-or-calls-hi_96x96@2x.png")));
    m_result->setObjectName(QStringLiteral("resultMessage"));

    auto* pictures = new QHBoxLayout;
    pictures->addStretch();
    pictures->addWidget(m_picture);
    pictures->addWidget(m_status);
    pictures->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addLayout(pictures);
    layout->addWidget(m_result, 0, Qt::AlignCenter);
    layout->addStretch();
}

void CsvFinishPage::initializePage()
{
    QList<CLContact> contacts;
    m_data->model->selectedContacts(contacts);
    if (m_data->communicator->Contacts().saveContacts(contacts, nullptr))
    {
        m_picture->show();
        m_status->setPixmap(QPixmap(QStringLiteral(":/images/v2/tick-hi_96x96@2x.png")));
        m_result->setText(tr("%n contact(s) saved!", "", contacts.count()));
        return;
    }
    m_picture->hide();
    m_status->setPixmap(QPixmap(QStringLiteral(":/images/v2/warning-hi_96x96@2x.png")));
    m_result->setText(tr("Failed to save contacts"));
    qWarning("Failed to save contacts");
}
