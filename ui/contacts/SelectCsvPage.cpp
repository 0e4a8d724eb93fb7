#include "SelectCsvPage.h"

#include "CSVWriter.h"
#include "ClickableLabel.h"
#include "ContactSelectionModel.h"
#include "CsvImportData.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWizard>

#include <memory>

namespace
{

// The example of the format: the header the import reads best and two contacts. Not translated:
// the import finds these names in any language.
std::unique_ptr<QStandardItemModel> exampleModel()
{
    const QStringList header{"First name", "Surname", "Phone Number"};
    const QList<QStringList> contacts{{"Ann", "Lee", "0123456789"}, {"Bob", "Cole", "0987654321"}};
    auto model = std::make_unique<QStandardItemModel>(0, header.size());
    model->setHorizontalHeaderLabels(header);
    for (const QStringList& contact : contacts)
    {
        QList<QStandardItem*> cells;
        for (const QString& cell : contact)
            cells.append(new QStandardItem(cell));
        model->appendRow(cells);
    }
    return model;
}

// The example as the CSV writer writes it, one line per entry.
QStringList exampleLines()
{
    QString text;
    QTextStream stream(&text);
    CSVWriter writer;
    const std::unique_ptr<QStandardItemModel> model = exampleModel();
    writer.writeToStream(stream, model.get());
    stream.flush();
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString documentsFolder()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    if (locations.isEmpty())
    {
        qWarning("No suitable locations found for documents");
        return QString();
    }
    return locations.first();
}

ClickableLabel* exampleLabel(const QString& text, QWidget* parent)
{
    auto* label = new ClickableLabel(text, parent);
    label->setObjectName(QStringLiteral("selectCSVInstructions"));
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

} // namespace

SelectCsvPage::SelectCsvPage(CsvImportData* data, QWidget* parent)
    : QWizardPage(parent), m_data(data), m_title(new QLabel(this)), m_description(new QLabel(this)),
      m_path(new QLineEdit(this)), m_browse(new QPushButton(this)), m_error(new QLabel(this))
{
    m_title->setObjectName(QStringLiteral("configurationTitle"));
    m_description->setObjectName(QStringLiteral("configurationDescription"));
    m_description->setWordWrap(true);
    m_path->setEnabled(false);
    m_browse->setProperty("buttonStyle", QStringLiteral("secondary"));
    m_error->setObjectName(QStringLiteral("errorMessage"));
    m_error->setProperty("severity", QStringLiteral("error"));
    m_error->setWordWrap(true);
    m_error->hide();

    auto* example = new QFrame(this);
    example->setObjectName(QStringLiteral("exampleFrame"));
    example->setFrameShape(QFrame::Panel);
    const QStringList lines = exampleLines();
    m_exampleHeader = exampleLabel(lines.value(0), example);
    m_exampleData = exampleLabel(lines.mid(1).join(QLatin1Char('\n')), example);
    auto* exampleLayout = new QVBoxLayout(example);
    exampleLayout->setSpacing(0);
    exampleLayout->setContentsMargins(5, 5, 5, 5);
    exampleLayout->addWidget(m_exampleHeader);
    exampleLayout->addWidget(m_exampleData);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_path, 1);
    fileRow->addWidget(m_browse, 0, Qt::AlignLeft);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_description);
    layout->addSpacing(20);
    layout->addLayout(fileRow);
    layout->addSpacing(20);
    layout->addWidget(example, 1, Qt::AlignTop | Qt::AlignHCenter);
    layout->addWidget(m_error);

    connect(m_browse, &QPushButton::clicked, this, &SelectCsvPage::onBrowseButtonClicked);
    connect(m_exampleHeader, &ClickableLabel::clicked, this, &SelectCsvPage::saveCsvExample);
    connect(m_exampleData, &ClickableLabel::clicked, this, &SelectCsvPage::saveCsvExample);
    loadText();
}

void SelectCsvPage::loadText()
{
    m_title->setText(tr("Select a CSV file"));
    m_description->setText(
        tr("Please select a file with up to %1 contacts.\nAn example of the supported format "
           "can be seen below.")
            .arg(m_data->model->maximumContacts()));
    m_browse->setText(tr("Browse"));
}

void SelectCsvPage::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        loadText();
    QWizardPage::changeEvent(event);
}

void SelectCsvPage::initializePage()
{
    wizard()->setOption(QWizard::HaveCustomButton1, true);
}

void SelectCsvPage::onBrowseButtonClicked()
{
    const QString folder = documentsFolder();
    if (folder.isEmpty())
        return;
    const QString file = m_data->dialogs->getOpenFileName(this, tr("Select a CSV file"), folder,
                                                          tr("Comma-Separated Values (*.csv)"));
    if (file.isEmpty())
        return;
    m_error->hide();
    m_path->setText(file);
    emit completeChanged();
}

bool SelectCsvPage::isComplete() const
{
    return m_error->isHidden() && !m_path->text().isEmpty();
}

bool SelectCsvPage::validatePage()
{
    const CLStatusCode status = m_data->model->loadCsvFile(m_path->text());
    if (status.isNonError())
        return true;
    m_error->setText(status.getDescription());
    m_error->show();
    emit completeChanged();
    return false;
}

void SelectCsvPage::saveCsvExample()
{
    const QString folder = documentsFolder();
    if (folder.isEmpty())
        return;
    const QString file =
        m_data->dialogs->getSaveFileName(this, tr("Save file"), folder, tr("Comma-Separated Values (*.csv)"));
    if (file.isEmpty())
    {
        qWarning("Failed to save CSV Header - Invalid file name");
        return;
    }
    CSVWriter writer;
    const std::unique_ptr<QStandardItemModel> model = exampleModel();
    const CLStatusCode status = writer.writeToFile(file, model.get());
    if (!status.isNonError())
        qWarning("Failed to save the CSV example: %s", qUtf8Printable(status.getDescription()));
}
