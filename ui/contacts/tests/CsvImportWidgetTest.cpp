#include "CsvImportWidget.h"
#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "ClickableLabel.h"
#include "ContactSelectionListView.h"
#include "ContactSelectionModel.h"
#include "ContactTestData.h"
#include "CsvContactFiles.h"
#include "CsvImportData.h"
#include "GuiTestMain.h"
#include "OperatorFile.h"
#include "PeerFiles.h"
#include "ProgramLook.h"
#include "QtEventLoop.h"
#include "QtMessages.h"
#include "QuillonApplication.h"
#include "ServiceManager.h"
#include "ServiceRegistry.h"
#include "StorageTestEnvironment.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace
{

const char* const exampleHeader = CsvContactFiles::ExampleHeader();
const char* const exampleContacts = "\"Ann\";\"Lee\";\"0123456789\"\n\"Bob\";\"Cole\";\"0987654321\"";

// The file names the wizard asks for, answered by the test; every question kept.
class ScriptedDialogs : public CsvFileDialogs
{
public:
    QString getOpenFileName(QWidget*, const QString& caption, const QString& folder,
                            const QString& filter) override
    {
        questions.append({caption, folder, filter});
        return openAnswer;
    }
    QString getSaveFileName(QWidget*, const QString& caption, const QString& folder,
                            const QString& filter) override
    {
        questions.append({caption, folder, filter});
        return saveAnswer;
    }

    QString openAnswer;
    QString saveAnswer;
    QList<QStringList> questions;
};

// The program's application object in English with its whole core in a fresh home, an operator
// file whose company keeps the user's own contacts, logged in as "kiosk"; the wizard over it, its
// file dialogs answered by the test, the table's model under a fatal tester.
class CsvImportWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        operatorFile = OperatorFile::FromXml(environment.MakeDirectory("operator"),
                                             ContactTestData::OperatorXml(company, 0));
        ASSERT_TRUE(operatorFile);
        ServiceRegistry::InstallServices();
        arguments = {"korvane-brevon", "-config", operatorFile->Path(), "-opCo", company};
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        argc = static_cast<int>(arguments.size());
        app = std::make_unique<QuillonApplication>(argc, argv.data(), "Korvane Brevon", "2.0.3");
        ASSERT_EQ(app->initialize(), CLStatusCode());
        ASSERT_TRUE(app->setCurrentLanguage(language));
        artifacts = ApplyProgramLook(QStringLiteral(BREVON_TEST_ARTIFACTS_DIR));
        ASSERT_FALSE(artifacts.isEmpty());
        ASSERT_TRUE(app->login(QStringLiteral("kiosk"), QStringLiteral("secret")));
        ASSERT_TRUE(RunEventsUntil([&] { return State() == Communicator::COMMUNICATOR_STARTED; }));

        wizard = std::make_unique<CsvImportWidget>();
        wizard->setFileDialogs(&dialogs);
        wizard->resize(640, 480);
        wizard->show();
        model = wizard->findChild<ContactSelectionModel*>();
        ASSERT_NE(model, nullptr);
        tester = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        tester.reset();
        wizard.reset();
        if (app && State() == Communicator::COMMUNICATOR_STARTED && app->logout())
            RunEventsUntil([&] { return State() == Communicator::COMMUNICATOR_STOPPED; });
        EndQtAnimations();
        app.reset();
        ServiceManager::ClearServiceCreators();
    }

    int State() const { return app->communicator()->GetStatus().state; }

    QString Csv(const std::string& name, const std::vector<std::string>& lines)
    {
        return CsvContactFiles::Write(environment.File(name), lines);
    }
    QString Numbered(const std::string& name, int count)
    {
        return CsvContactFiles::WriteNumbered(environment.File(name), count);
    }
    // The three rows of the preview: Ann, Bob and Cy, who has no number.
    QString ThreeContacts()
    {
        return Csv("three.csv", {exampleHeader, "\"Bob\";\"Cole\";\"0987654321\"",
                                 "\"Ann\";\"Lee\";\"0123456789\"", "\"Cy\";\"Dunn\";\"\""});
    }

    QAbstractButton* Button(QWizard::WizardButton which) const { return wizard->button(which); }
    template <class T> T* Named(const char* name) const
    {
        return wizard->currentPage()->findChild<T*>(QString::fromLatin1(name));
    }
    QString ErrorText() const
    {
        QLabel* error = wizard->page(CsvImportWidget::PAGE_SELECT_FILE)->findChild<QLabel*>("errorMessage");
        return error->isHidden() ? QString() : error->text();
    }
    ClickableLabel* LabelWithText(const QString& text) const
    {
        for (auto* label : wizard->currentPage()->findChildren<ClickableLabel*>())
            if (label->text() == text)
                return label;
        return nullptr;
    }
    // Picks the file with Browse.
    void Browse(const QString& path)
    {
        dialogs.openAnswer = path;
        wizard->page(CsvImportWidget::PAGE_SELECT_FILE)->findChild<QPushButton*>()->click();
    }
    // Browse, then Next to the preview once its rows are in.
    bool Preview(const QString& path, int rows)
    {
        Browse(path);
        Button(QWizard::NextButton)->click();
        return wizard->currentId() == CsvImportWidget::PAGE_SELECT_CONTACTS &&
               RunEventsUntil([&] { return model->rowCount() == rows; });
    }
    ContactSelectionListView* Table() const { return wizard->findChild<ContactSelectionListView*>(); }
    // The view's index of the contact with that first name, in the column.
    QModelIndex Cell(const QString& firstName, int column) const
    {
        QAbstractItemModel* shown = Table()->model();
        for (int row = 0; row < shown->rowCount(); ++row)
            if (shown->index(row, ContactSelectionModel::COLUMN_FIRST_NAME).data().toString() == firstName)
                return shown->index(row, column);
        return QModelIndex();
    }
    QString CountText() const
    {
        for (QLabel* label : wizard->page(CsvImportWidget::PAGE_SELECT_CONTACTS)
                                 ->findChildren<QLabel*>("contactSelectionLabel"))
            if (label->text() != QLatin1String("|"))
                return label->text();
        return QString();
    }
    void ClickCheckBox(const QString& firstName)
    {
        const QRect cell = Table()->visualRect(Cell(firstName, ContactSelectionModel::COLUMN_CHECK));
        QTest::mouseClick(Table()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }
    // Opens the cell's editor by a double click or F2, types the text and presses Return.
    void EditCell(const QString& firstName, int column, const QString& text, bool byKey)
    {
        const QModelIndex cell = Cell(firstName, column);
        if (byKey)
        {
            Table()->setCurrentIndex(cell);
            QTest::keyClick(Table(), Qt::Key_F2);
        }
        else
        {
            // A double click as the window system gives it: a click, then the second press.
            const QPoint centre = Table()->visualRect(cell).center();
            QTest::mouseClick(Table()->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
            QTest::mouseDClick(Table()->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        }
        QPointer<QLineEdit> editor = Table()->viewport()->findChild<QLineEdit*>();
        ASSERT_FALSE(editor.isNull());
        editor->selectAll();
        if (text.isEmpty())
            QTest::keyClick(editor, Qt::Key_Delete);
        else
            QTest::keyClicks(editor, text);
        // The delegate commits and closes the editor through the event loop.
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(RunEventsUntil([&] { return editor.isNull(); }));
    }
    // The pixels of exactly the invalid rows' colour in the view's picture of the contact's row.
    int RedPixels(const QString& firstName) const
    {
        const QImage picture = Table()->viewport()->grab().toImage();
        const QModelIndex cell = Cell(firstName, ContactSelectionModel::COLUMN_FIRST_NAME);
        const QRect row(0, Table()->visualRect(cell).top(), picture.width(),
                        Table()->visualRect(cell).height());
        int red = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x)
                red += picture.pixelColor(x * picture.devicePixelRatio(), y * picture.devicePixelRatio()) ==
                       QColor(230, 0, 0);
        return red;
    }
    QString SavePicture(const char* name) const
    {
        const QString path = artifacts + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(wizard->grab().save(path)) << qPrintable(path);
        return path;
    }
    std::string UserDatabase() const
    {
        QDirIterator found(QString::fromStdString(environment.Path()), {"user_SNAPSHOT_2.db3"},
                           QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        return found.hasNext() ? found.next().toStdString() : std::string();
    }
    QStringList AddressBookRows() const
    {
        AddressBookModel& book = *app->addressBookController()->addressBookModel();
        QStringList rows;
        for (int row = 0; row < book.rowCount(); ++row)
            if (!book.index(row, 0).data(AbstractContactsModel::SectionHeaderRole).toBool())
                rows << book.index(row, 0).data().toString();
        return rows;
    }
    // Whether the label shows the bundle's picture.
    static bool Shows(QLabel* label, const char* picture)
    {
        const QPixmap shown = label->pixmap(Qt::ReturnByValue);
        return !shown.isNull() && shown.toImage() == QPixmap(QString::fromLatin1(picture)).toImage();
    }

    std::string company = "KV-UK";
    QString language = QStringLiteral("en_GB");
    TempEnvironment environment;
    QtMessages messages;
    std::optional<OperatorFile> operatorFile;
    std::vector<std::string> arguments;
    std::vector<char*> argv;
    int argc = 0;
    std::unique_ptr<QuillonApplication> app;
    QString artifacts;
    ScriptedDialogs dialogs;
    std::unique_ptr<CsvImportWidget> wizard;
    ContactSelectionModel* model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(CsvImportWidgetTest, FirstPageShowsTheFormatAndSavesItsExample)
{
    EXPECT_EQ(wizard->windowTitle(), "Import contacts...");
    EXPECT_EQ(Named<QLabel>("configurationTitle")->text(), "Select a CSV file");
    EXPECT_EQ(Named<QLabel>("configurationDescription")->text(),
              "Please select a file with up to 2500 contacts.\nAn example of the supported format can be "
              "seen below.");
    EXPECT_EQ(model->maximumContacts(), 2500);
    ASSERT_NE(LabelWithText(exampleHeader), nullptr);
    ASSERT_NE(LabelWithText(exampleContacts), nullptr);
    EXPECT_TRUE(Button(QWizard::CustomButton1)->isVisible());
    EXPECT_EQ(Button(QWizard::CustomButton1)->text(), "Save CSV example");
    EXPECT_FALSE(Button(QWizard::NextButton)->isEnabled());
    EXPECT_FALSE(Button(QWizard::BackButton)->isVisible());
    EXPECT_FALSE(Button(QWizard::CancelButton)->isVisible());
    EXPECT_EQ(Button(QWizard::NextButton)->property("buttonStyle").toString(), "primaryLegacy");
    EXPECT_EQ(Button(QWizard::CustomButton1)->property("buttonStyle").toString(), "secondary");

    // The button and both example lines save the example, each to the name given.
    const std::string expected = std::string(exampleHeader) + "\n" + exampleContacts + "\n";
    const QString documents = QString::fromStdString(environment.Path()) + "/home/Documents";
    std::vector<std::pair<std::string, std::function<void()>>> ways = {
        {"button", [&] { Button(QWizard::CustomButton1)->click(); }},
        {"header line", [&] { QTest::mouseClick(LabelWithText(exampleHeader), Qt::LeftButton); }},
        {"contact lines", [&] { QTest::mouseClick(LabelWithText(exampleContacts), Qt::LeftButton); }},
    };
    for (const auto& [way, save] : ways)
    {
        dialogs.questions.clear();
        dialogs.saveAnswer = QString::fromStdString(environment.File("example-" + way + ".csv"));
        save();
        ASSERT_EQ(dialogs.questions.size(), 1) << way;
        EXPECT_EQ(dialogs.questions[0],
                  (QStringList{"Save file", documents, "Comma-Separated Values (*.csv)"}));
        EXPECT_EQ(ReadTextFile(dialogs.saveAnswer.toStdString()), expected) << way;
    }
    // The saved example is a file the import reads.
    ASSERT_TRUE(Preview(dialogs.saveAnswer, 2));
    wizard->back();

    messages.clear();
    dialogs.saveAnswer.clear();
    Button(QWizard::CustomButton1)->click();
    EXPECT_EQ(messages.count("Failed to save CSV Header - Invalid file name"), 1);

    Browse(QString::fromStdString(environment.File("example-button.csv")));
    EXPECT_EQ(dialogs.questions.last(),
              (QStringList{"Select a CSV file", documents, "Comma-Separated Values (*.csv)"}));
    EXPECT_TRUE(Button(QWizard::NextButton)->isEnabled());
    SavePicture("csv-select.png");
}

// Files the user picks: a refusal is shown and keeps Next disabled until Browse picks another.
TEST_F(CsvImportWidgetTest, RefusedFilesKeepTheFirstPage)
{
    const struct
    {
        const char* what;
        QString path;
        QString error;
        int rows;
    } cases[] = {
        {"the maximum", Numbered("maximum.csv", 2500), "", 2500},
        {"one more", Numbered("over.csv", 2501), "File has too many contacts", 0},
        {"no accepted column", Csv("abc.csv", {"a;b;c", "1;2;3"}), "No valid columns found", 0},
        {"a header alone", Csv("header.csv", {exampleHeader}), "No contacts found in file", 0},
        {"no file", QString::fromStdString(environment.File("gone.csv")), "Invalid or corrupt file", 0},
        {"other column names", Csv("other.csv", {"Surname;First name;Mobile", "Lee;Ann;0123456789"}), "", 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Browse(c.path);
        EXPECT_EQ(ErrorText(), QString());
        EXPECT_TRUE(Button(QWizard::NextButton)->isEnabled());
        Button(QWizard::NextButton)->click();
        if (!c.error.isEmpty())
        {
            EXPECT_EQ(wizard->currentId(), CsvImportWidget::PAGE_SELECT_FILE);
            EXPECT_EQ(ErrorText(), c.error);
            EXPECT_FALSE(Button(QWizard::NextButton)->isEnabled());
            if (c.error == "File has too many contacts")
                SavePicture("csv-refused.png");
            continue;
        }
        ASSERT_EQ(wizard->currentId(), CsvImportWidget::PAGE_SELECT_CONTACTS);
        EXPECT_TRUE(RunEventsUntil([&] { return model->rowCount() == c.rows; })) << model->rowCount();
        wizard->back();
    }
    Browse(ThreeContacts());
    EXPECT_EQ(ErrorText(), QString());
    EXPECT_TRUE(Button(QWizard::NextButton)->isEnabled());
}

// The preview of three contacts, one without a number, checked and corrected as a user does.
TEST_F(CsvImportWidgetTest, PreviewChecksAndCorrectsContacts)
{
    ASSERT_TRUE(Preview(ThreeContacts(), 3));
    EXPECT_FALSE(Button(QWizard::CustomButton1)->isVisible());
    EXPECT_EQ(Button(QWizard::CommitButton)->text(), "&Save contacts");
    EXPECT_FALSE(Button(QWizard::CommitButton)->isEnabled());
    EXPECT_EQ(CountText(), "0 contacts selected");
    QAbstractItemModel* shown = Table()->model();
    EXPECT_EQ(shown->index(0, 1).data().toString(), "Ann") << "sorted by first name";
    EXPECT_EQ(shown->headerData(3, Qt::Horizontal).toString(), "Phone number");

    // Cy is red, says why, and cannot be checked.
    EXPECT_EQ(Cell("Cy", 1).data(Qt::ToolTipRole).toString(),
              "Invalid contact:<br/>- must have at least one number or email address");
    EXPECT_GT(RedPixels("Cy"), 0);
    EXPECT_EQ(RedPixels("Ann"), 0);
    QSignalSpy selections(Table(), &ContactSelectionListView::selectedContactsChanged);
    ClickCheckBox("Cy");
    EXPECT_EQ(Cell("Cy", 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(CountText(), "0 contacts selected");

    ClickCheckBox("Ann");
    EXPECT_EQ(Cell("Ann", 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(CountText(), "1 contact selected");
    EXPECT_TRUE(Button(QWizard::CommitButton)->isEnabled());
    EXPECT_EQ(selections.size(), 1);

    QTest::mouseClick(LabelWithText("Select All"), Qt::LeftButton);
    EXPECT_EQ(CountText(), "2 contacts selected");
    EXPECT_TRUE(Button(QWizard::CommitButton)->isEnabled());
    SavePicture("csv-preview.png");

    // A hyphen keeps Cy invalid; a number as the operator writes it makes the whole row valid.
    selections.clear();
    EditCell("Cy", 3, "+44-7700-900123", false);
    EXPECT_EQ(Cell("Cy", 3).data().toString(), "+44-7700-900123");
    EXPECT_EQ(Cell("Cy", 1).data(Qt::ToolTipRole).toString(), "Invalid contact:<br/>- invalid mobile number");
    EditCell("Cy", 3, "+44 7700 900123", true);
    EXPECT_FALSE(Cell("Cy", 2).data(Qt::ToolTipRole).isValid());
    EXPECT_EQ(RedPixels("Cy"), 0);
    EXPECT_TRUE(Cell("Cy", 0).flags().testFlag(Qt::ItemIsEnabled));
    QTest::mouseClick(LabelWithText("Select All"), Qt::LeftButton);
    EXPECT_EQ(CountText(), "3 contacts selected");

    // Editing a name moves no count; clearing Bob's number invalidates his row.
    const int before = selections.size();
    EditCell("Bob", 1, "Bobby", false);
    EXPECT_EQ(selections.size(), before);
    EXPECT_TRUE(Cell("Bobby", 1).isValid());
    EditCell("Bobby", 3, "", true);
    EXPECT_EQ(Cell("Bobby", 1).data(Qt::ToolTipRole).toString(),
              "Invalid contact:<br/>- must have at least one number or email address");
    EXPECT_EQ(CountText(), "2 contacts selected");
    QTest::mouseClick(LabelWithText("Deselect All"), Qt::LeftButton);
    EXPECT_EQ(CountText(), "0 contacts selected");
    EXPECT_FALSE(Button(QWizard::CommitButton)->isEnabled());
    EXPECT_GT(selections.size(), before);
}

// Back offers the example again; another file replaces the table, even while the first one's
// rows are still on their way.
TEST_F(CsvImportWidgetTest, BackAndAnotherFileEmptiesTheTable)
{
    const int count = 400;
    const QString first = Numbered("first.csv", count);
    const uint before = qGlobalPostedEventsCount();
    Browse(first);
    Button(QWizard::NextButton)->click();
    ASSERT_EQ(wizard->currentId(), CsvImportWidget::PAGE_SELECT_CONTACTS);
    ASSERT_TRUE(CsvContactFiles::WaitForQueuedEvents(before, count + 1));

    wizard->back();
    EXPECT_EQ(wizard->currentId(), CsvImportWidget::PAGE_SELECT_FILE);
    EXPECT_TRUE(Button(QWizard::CustomButton1)->isVisible());
    ASSERT_TRUE(Preview(ThreeContacts(), 3));
    RunEventsFor(50);
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 1).data().toString();
    EXPECT_EQ(names, (QStringList{"Bob", "Ann", "Cy"}));
    EXPECT_EQ(CountText(), "0 contacts selected");
}

// Save: the contacts reach the store in one batch and the address book; the last page says so.
TEST_F(CsvImportWidgetTest, SavedContactsReachTheStoreAndTheAddressBook)
{
    const struct
    {
        const char* what;
        QString file;
        int rows;
        QString result;
        QStringList stored;
        const char* picture;
    } cases[] = {
        {"three",
         ThreeContacts(),
         3,
         "3 contacts saved!",
         {"Ann Lee", "Bob Cole", "Cy Dunn"},
         "csv-done.png"},
        {"one",
         Csv("one.csv", {exampleHeader, "\"Dee\";\"Frost\";\"0777\""}),
         1,
         "1 contact saved!",
         {"Ann Lee", "Bob Cole", "Cy Dunn", "Dee Frost"},
         nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        tester.reset();
        wizard = std::make_unique<CsvImportWidget>();
        wizard->setFileDialogs(&dialogs);
        wizard->resize(640, 480);
        wizard->show();
        model = wizard->findChild<ContactSelectionModel*>();
        tester = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        ASSERT_TRUE(Preview(c.file, c.rows));
        if (c.rows == 3)
            EditCell("Cy", 3, "+44 7700 900123", false);
        QTest::mouseClick(LabelWithText("Select All"), Qt::LeftButton);
        Button(QWizard::CommitButton)->click();
        ASSERT_EQ(wizard->currentId(), CsvImportWidget::PAGE_FINISH);
        EXPECT_EQ(Named<QLabel>("resultMessage")->text(), c.result);
        const auto pictures =
            wizard->currentPage()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_GE(pictures.size(), 2);
        EXPECT_FALSE(pictures[0]->isHidden());
        EXPECT_TRUE(Shows(pictures[1], ":/images/v2/tick-hi_96x96@2x.png"));
        EXPECT_EQ(Button(QWizard::FinishButton)->text(), "Done");
        EXPECT_FALSE(Button(QWizard::BackButton)->isVisible());

        SqliteFile store(UserDatabase());
        std::vector<std::string> stored;
        for (const QString& name : c.stored)
            stored.push_back(name.toStdString());
        EXPECT_EQ(store.Texts("SELECT first_name || ' ' || last_name FROM Contacts ORDER BY first_name"),
                  stored);
        const auto sorted = [](QStringList names) { return names.sort(), names; };
        EXPECT_TRUE(RunEventsUntil([&] { return sorted(AddressBookRows()) == c.stored; }))
            << AddressBookRows().join(", ").toStdString();
        if (c.picture != nullptr)
        {
            EXPECT_EQ(store.Texts("SELECT phone_number FROM ContactPhones ORDER BY phone_number"),
                      (std::vector<std::string>{"+44 7700 900123", "0123456789", "0987654321"}));
            SavePicture(c.picture);
        }
        Button(QWizard::FinishButton)->click();
        EXPECT_FALSE(wizard->isVisible());
    }
}

// The same for a user of the Spanish company in Spanish.
class CsvImportWidgetSpanishTest : public CsvImportWidgetTest
{
protected:
    CsvImportWidgetSpanishTest()
    {
        company = "KV-ES";
        language = QStringLiteral("es_ES");
    }
};

// The texts in Spanish, and a file named in the user's language maps like the example.
TEST_F(CsvImportWidgetSpanishTest, ASpanishUserReadsAndImportsInSpanish)
{
    EXPECT_EQ(wizard->windowTitle(), "Importar contactos...");
    EXPECT_EQ(Named<QLabel>("configurationTitle")->text(), "Seleccione un archivo CSV");
    EXPECT_EQ(Button(QWizard::CustomButton1)->text(), "Guardar ejemplo CSV");
    ASSERT_TRUE(
        Preview(Csv("es.csv", {"Apellidos;Nombre;Número de teléfono", "Núñez;Begoña;0123456789"}), 1));
    EXPECT_EQ(Cell("Begoña", ContactSelectionModel::COLUMN_LAST_NAME).data().toString(), "Núñez");
    EXPECT_EQ(Cell("Begoña", ContactSelectionModel::COLUMN_PHONE).data().toString(), "0123456789");
    EXPECT_EQ(CountText(), "0 contactos seleccionados");
    EXPECT_EQ(Table()->model()->headerData(ContactSelectionModel::COLUMN_PHONE, Qt::Horizontal).toString(),
              "Número de teléfono");
    SavePicture("csv-preview-es.png");
}

// A batch the store refuses (a trigger of the test's) is reported, and nothing is stored.
TEST_F(CsvImportWidgetTest, ARefusedBatchIsReported)
{
    SqliteFile store(UserDatabase());
    ASSERT_TRUE(store.Exec("CREATE TRIGGER refuse_contacts BEFORE INSERT ON Contacts "
                           "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"));
    ASSERT_TRUE(Preview(ThreeContacts(), 3));
    QTest::mouseClick(LabelWithText("Select All"), Qt::LeftButton);
    messages.clear();
    Button(QWizard::CommitButton)->click();
    ASSERT_EQ(wizard->currentId(), CsvImportWidget::PAGE_FINISH);
    EXPECT_EQ(Named<QLabel>("resultMessage")->text(), "Failed to save contacts");
    const auto pictures = wizard->currentPage()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_GE(pictures.size(), 2);
    EXPECT_TRUE(pictures[0]->isHidden());
    EXPECT_TRUE(Shows(pictures[1], ":/images/v2/warning-hi_96x96@2x.png"));
    EXPECT_EQ(messages.count("Failed to save contacts"), 1);
    EXPECT_EQ(store.Number("SELECT count(*) FROM Contacts"), 0);
    SavePicture("csv-failed.png");
}

} // namespace
