#include "CsvImportWidget.h"

#include "ConfigurationManager.h"
#include "ContactSelectionModel.h"
#include "CsvFinishPage.h"
#include "CsvImportData.h"
#include "QuillonApplication.h"
#include "SelectContactsPage.h"
#include "SelectCsvPage.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFileDialog>
#include <QStyle>

QString CsvFileDialogs::getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                        const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

QString CsvFileDialogs::getSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                        const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, folder, filter);
}

class CsvImportWidgetImpl : public QObject
{
    Q_OBJECT
public:
    explicit CsvImportWidgetImpl(QObject* parent) : QObject(parent) { data.dialogs = &qtDialogs; }

    CsvFileDialogs qtDialogs;
    CsvImportData data;
    SelectCsvPage* firstPage = nullptr;

public slots:
    // The wizard's only custom button saves the example, whichever it is.
    void onCustomButtonClicked(int) { firstPage->saveCsvExample(); }
};

namespace
{

// After a dynamic property changed, so that the style sheets apply it.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

CsvImportWidget::CsvImportWidget(QWidget* parent) : QWizard(parent), d(new CsvImportWidgetImpl(this))
{
    Communicator* communicator = QuillonApplication::instance()->communicator();
    d->data.communicator = communicator;
    d->data.model = new ContactSelectionModel(*communicator, this);
    d->data.model->setMaximumContacts(
        communicator->Configuration()->getInt(Properties::CM_PROP_CSV_IMPORT_MAX_NR_CONTACTS,
                                              ContactSelectionModel::DEFAULT_MAXIMUM_CONTACTS, nullptr));

    d->firstPage = new SelectCsvPage(&d->data, this);
    setPage(PAGE_SELECT_FILE, d->firstPage);
    setPage(PAGE_SELECT_CONTACTS, new SelectContactsPage(&d->data, this));
    setPage(PAGE_FINISH, new CsvFinishPage(&d->data, this));
    setWizardStyle(QWizard::ModernStyle);
    setOptions(options() | QWizard::NoBackButtonOnStartPage | QWizard::NoBackButtonOnLastPage |
               QWizard::NoCancelButton | QWizard::HaveCustomButton1);
    for (QWizard::WizardButton which : {QWizard::NextButton, QWizard::CommitButton, QWizard::FinishButton})
    {
        button(which)->setProperty("buttonStyle", QStringLiteral("primaryLegacy"));
        repolish(button(which));
    }
    for (QWizard::WizardButton which : {QWizard::BackButton, QWizard::CustomButton1})
    {
        button(which)->setProperty("buttonStyle", QStringLiteral("secondary"));
        repolish(button(which));
    }
    loadText();
    connect(this, &QWizard::customButtonClicked, d, &CsvImportWidgetImpl::onCustomButtonClicked);
}

CsvImportWidget::~CsvImportWidget() = default;

void CsvImportWidget::loadText()
{
    setWindowTitle(tr("Import contacts..."));
    setButtonText(QWizard::BackButton, tr("< &Back"));
    setButtonText(QWizard::NextButton, tr("&Next >"));
    setButtonText(QWizard::CommitButton, tr("&Save contacts"));
    setButtonText(QWizard::FinishButton, tr("Done"));
    setButtonText(QWizard::CancelButton, tr("Cancel"));
    setButtonText(QWizard::CustomButton1, tr("Save CSV example"));
}

void CsvImportWidget::setFileDialogs(CsvFileDialogs* dialogs)
{
    d->data.dialogs = dialogs != nullptr ? dialogs : &d->qtDialogs;
}

void CsvImportWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        loadText();
    QWizard::changeEvent(event);
}

#include "CsvImportWidget.moc"
