#include "ContactSelectionModel.h"
#include "AddressBookTestRig.h"
#include "CLContactDetails.h"
#include "CsvContactFiles.h"
#include "DemoLoginRig.h"
#include "OperatorFile.h"
#include "PeerFiles.h"
#include "QtEventLoop.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QStandardItemModel>

#include <sys/stat.h>
#include <unistd.h>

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

const char* const header = CsvContactFiles::ExampleHeader();

// One company whose users keep their own contacts.
std::string OperatorXml()
{
    return "<operators><operator id=\"KV-UK\" name=\"Test\" language=\"en_GB\" config=\"local\" "
           "default=\"true\">"
           "<sipconfig><sipprops><domain>sip.test</domain></sipprops></sipconfig>"
           "<localcontactlist>true</localcontactlist></operator></operators>";
}

// The table's cells of a row: first name, last name, phone number.
using Row = QStringList;

// The demo account logged in on a real core with the user's own contacts, and the model over the
// real import engine, under a fatal tester.
class ContactSelectionModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto file = OperatorFile::FromXml(demo.environment.MakeDirectory("operator"), OperatorXml());
        ASSERT_TRUE(file && demo.Run("KV-UK", *file));
        ASSERT_TRUE(demo.LogIn("kiosk", "secret"));
        model = std::make_unique<ContactSelectionModel>(*demo.communicator, nullptr);
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        tester.reset();
        model.reset();
    }

    // A file of these lines, each ended by a line feed.
    QString Csv(const std::string& name, const std::vector<std::string>& lines)
    {
        return CsvContactFiles::Write(demo.environment.File(name), lines);
    }
    QString Numbered(const std::string& name, int count)
    {
        return CsvContactFiles::WriteNumbered(demo.environment.File(name), count);
    }
    // Loads the file and runs the event loop until its rows are in.
    bool Load(const QString& path, int rows)
    {
        const CLStatusCode status = model->loadCsvFile(path);
        EXPECT_EQ(status, CLStatusCode()) << qPrintable(status.getDescription());
        return status == CLStatusCode() && RunEventsUntil([&] { return model->rowCount() == rows; });
    }
    QModelIndex Index(int row, int column) const { return model->index(row, column); }
    Row Cells(int row) const
    {
        Row cells;
        for (int column = 1; column < 4; ++column)
            cells.push_back(Index(row, column).data().toString());
        return cells;
    }
    std::vector<Row> AllRows() const
    {
        std::vector<Row> rows;
        for (int row = 0; row < model->rowCount(); ++row)
            rows.push_back(Cells(row));
        return rows;
    }
    bool IsValid(int row) const
    {
        return !Index(row, 0).data(Qt::ToolTipRole).isValid() &&
               !Index(row, 1).data(Qt::ForegroundRole).isValid() &&
               Index(row, 0).flags().testFlag(Qt::ItemIsEnabled);
    }
    bool Check(int row, bool checked)
    {
        return model->setData(Index(row, 0), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }

    DemoLoginRig demo;
    AddressBookTestRig::Messages messages;
    std::unique_ptr<ContactSelectionModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(ContactSelectionModelTest, HeadersAndStatusTexts)
{
    EXPECT_EQ(model->columnCount(), 4);
    const QStringList headers{"", "First Name", "Last Name", "Phone number"};
    for (int section = 0; section < 4; ++section)
        EXPECT_EQ(model->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString(), headers[section]);
    EXPECT_EQ(model->maximumContacts(), 5000);
    for (int ignored : {0, -3})
    {
        model->setMaximumContacts(ignored);
        EXPECT_EQ(model->maximumContacts(), 5000);
    }

    const std::vector<std::pair<int, QString>> texts = {
        {1, "Invalid or corrupt file"},    {2, "No valid columns found"}, {3, "No contacts found in file"},
        {4, "File has too many contacts"}, {5, "File is too large"},      {6, "Unknown error (6)"}};
    for (const auto& [code, text] : texts)
    {
        const CLStatusCode status = zel::makeCLStatusCode(static_cast<zel::CsvImportError>(code));
        EXPECT_EQ(status.getDescription(), text);
        EXPECT_STREQ(status.category().name(), "CsvImportError");
        EXPECT_FALSE(status.isNonError());
    }
    EXPECT_EQ(zel::makeCLStatusCode(zel::CSV_IMPORT_SUCCESS), CLStatusCode());
}

// Every file the user may pick, loaded over a table that holds the rows of an earlier file: a
// refused file leaves them, an accepted one replaces them.
TEST_F(ContactSelectionModelTest, FilesAreRefusedWithTheirReasonOrReplaceTheRows)
{
    model->setMaximumContacts(2500);
    const QString earlier = Csv("earlier.csv", {header, "\"Eve\";\"Earl\";\"0111\""});

    // A file larger than the bound, without writing its bytes.
    const std::string large = demo.environment.File("large.csv");
    ASSERT_TRUE(WriteTextFile(large, std::string(header) + "\n"));
    ASSERT_EQ(truncate(large.c_str(), ContactSelectionModel::MAX_FILE_SIZE + 1), 0);
    const std::string pipe = demo.environment.File("pipe.csv");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

    const struct
    {
        const char* what;
        QString path;
        CLStatusCode status;
        std::vector<Row> rows;
    } cases[] = {
        {"the maximum", Numbered("maximum.csv", 2500), CLStatusCode(), {}},
        {"one more",
         Numbered("over.csv", 2501),
         zel::makeCLStatusCode(zel::CSV_IMPORT_ERR_TOO_MANY_CONTACTS),
         {}},
        {"no accepted column",
         Csv("abc.csv", {"a;b;c", "1;2;3"}),
         zel::makeCLStatusCode(zel::CSV_IMPORT_ERR_NO_VALID_COLUMNS),
         {}},
        {"a header alone",
         Csv("header.csv", {header}),
         zel::makeCLStatusCode(zel::CSV_IMPORT_ERR_NO_CONTACTS),
         {}},
        {"no file",
         QString::fromStdString(demo.environment.File("missing.csv")),
         zel::makeCLStatusCode(zel::CSV_IMPORT_ERR_INVALID_FILE),
         {}},
        {"a pipe", QString::fromStdString(pipe), zel::makeCLStatusCode(zel::CSV_IMPORT_ERR_INVALID_FILE), {}},
        {"a folder",
         QString::fromStdString(demo.environment.Path()),
         zel::makeCLStatusCode(zel::CSV_IMPORT_ERR_INVALID_FILE),
         {}},
        {"too large",
         QString::fromStdString(large),
         zel::makeCLStatusCode(zel::CSV_IMPORT_ERR_FILE_TOO_LARGE),
         {}},
        {"no name", QString(), zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT), {}},
        {"other column names and order",
         Csv("other.csv", {"Surname,First name,Mobile", "Lee,Ann,0123456789"}),
         CLStatusCode(),
         {{"Ann", "Lee", "0123456789"}}},
        {"the fixed number for the phone",
         Csv("fixed.csv", {"Last Name\tFirst Name\tFixed", "Cole\tBob\t0987"}),
         CLStatusCode(),
         {{"Bob", "Cole", "0987"}}},
        {"a first name only",
         Csv("first.csv", {"First name;Email", "Ann;ann@example.test"}),
         CLStatusCode(),
         {{"Ann", "", ""}}},
        {"text beyond ASCII in the name and the file name",
         Csv("Zoë Müller.csv", {header, "\"Zoë\";\"Müller\";\"+49 170 1234567\""}),
         CLStatusCode(),
         {{"Zoë", "Müller", "+49 170 1234567"}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Load(earlier, 1));
        const std::vector<Row> before = AllRows();
        const CLStatusCode status = model->loadCsvFile(c.path);
        EXPECT_EQ(status, c.status) << qPrintable(status.getDescription());
        if (status != CLStatusCode())
        {
            RunEventsFor(50);
            EXPECT_EQ(AllRows(), before);
            continue;
        }
        const int expected = c.rows.empty() ? 2500 : static_cast<int>(c.rows.size());
        ASSERT_TRUE(RunEventsUntil([&] { return model->rowCount() == expected; })) << model->rowCount();
        if (!c.rows.empty())
            EXPECT_EQ(AllRows(), c.rows);
        else
            EXPECT_EQ(Cells(2499), (Row{"First2499", "Last", "01232499"}));
    }
}

// A file loaded while the parse of another is still sending its rows: the table holds the new
// file's rows only, though the earlier job's rows were already queued.
TEST_F(ContactSelectionModelTest, RowsOfAnEarlierFileAreDropped)
{
    const int count = 300;
    const QString first = Numbered("first.csv", count);
    const QString second = Csv("second.csv", {header, "\"Ann\";\"Lee\";\"0123456789\""});

    const uint before = qGlobalPostedEventsCount();
    ASSERT_EQ(model->loadCsvFile(first), CLStatusCode());
    // Without delivering anything, until the first job has queued its opening event and every row.
    ASSERT_TRUE(CsvContactFiles::WaitForQueuedEvents(before, count + 1));
    ASSERT_EQ(model->loadCsvFile(second), CLStatusCode());
    // Events are delivered in the order they were posted: the earlier job's come first.
    ASSERT_TRUE(RunEventsUntil([&] { return model->rowCount() >= 1; }));
    EXPECT_EQ(AllRows(), (std::vector<Row>{{"Ann", "Lee", "0123456789"}}));

    // Deleting the model while a parse runs waits for it.
    ASSERT_EQ(model->loadCsvFile(first), CLStatusCode());
    tester.reset();
    model.reset();
    RunEventsFor(50);
}

// The phone cell decides a row's validity: the number's form, the one reason of a row without
// any number, the colour and tool tip, the check box that cannot be checked.
TEST_F(ContactSelectionModelTest, RowsAreValidatedByTheirNumber)
{
    ASSERT_TRUE(Load(Csv("one.csv", {header, "\"Ann\";\"Lee\";\"\""}), 1));
    const QString noNumber = "Invalid contact:<br/>- must have at least one number or email address";
    const QString badMobile = "Invalid contact:<br/>- invalid mobile number";
    const std::vector<std::pair<QString, QString>> numbers = {
        {"", noNumber},           {"+44 7700 900123", ""},  {"+44-7700-900123", badMobile},
        {"0123456789", ""},       {"1234567890123456", ""}, {"12345678901234567", badMobile},
        {"+", badMobile},         {"++44", badMobile},      {"0044 (0) 7700", badMobile},
        {"  07700 900123  ", ""},
    };
    for (const auto& [number, tip] : numbers)
    {
        SCOPED_TRACE(number.toStdString());
        ASSERT_TRUE(model->setData(Index(0, 3), number, Qt::EditRole));
        EXPECT_EQ(Index(0, 3).data().toString(), number.trimmed());
        EXPECT_EQ(IsValid(0), tip.isEmpty());
        for (int column = 0; column < 4; ++column)
        {
            EXPECT_EQ(Index(0, column).data(Qt::ToolTipRole).toString(), tip);
            EXPECT_EQ(Index(0, column).data(Qt::ForegroundRole),
                      tip.isEmpty() ? QVariant() : QVariant(QColor(230, 0, 0)));
        }
        EXPECT_EQ(Check(0, true), tip.isEmpty());
        EXPECT_EQ(Index(0, 0).data(Qt::CheckStateRole).toInt(), tip.isEmpty() ? Qt::Checked : Qt::Unchecked);
        EXPECT_EQ(Index(0, 0).data(Qt::UserRole).toBool(), tip.isEmpty());
        EXPECT_TRUE(Check(0, false));
    }
    EXPECT_EQ(Index(0, 0).flags(), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    EXPECT_EQ(Index(0, 2).flags(),
              Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
}

// Checks, "select all" and the contacts handed back; a row that turns invalid drops out of the
// count while checked, a corrected one counts again.
TEST_F(ContactSelectionModelTest, OnlyCheckedValidRowsAreSelected)
{
    ASSERT_TRUE(Load(Csv("three.csv", {header, "\"Ann\";\"Lee\";\"0123456789\"",
                                       "\"Bob\";\"Cole\";\"0987654321\"", "\"Cy\";\"Dunn\";\"\""}),
                     3));
    QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);
    EXPECT_EQ(model->numberSelectedContacts(), 0);
    EXPECT_FALSE(Check(2, true));
    model->selectAllContacts(true);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].toModelIndex(), Index(0, 0));
    EXPECT_EQ(changes[0][1].toModelIndex(), Index(2, 0));
    EXPECT_EQ(model->numberSelectedContacts(), 2);
    EXPECT_EQ(Index(2, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // Clearing Bob's number: invalid, the whole row announced, not counted though still checked.
    changes.clear();
    ASSERT_TRUE(model->setData(Index(1, 3), QString(" "), Qt::EditRole));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].toModelIndex(), Index(1, 0));
    EXPECT_EQ(changes[0][1].toModelIndex(), Index(1, 3));
    EXPECT_EQ(model->numberSelectedContacts(), 1);
    // Clearing a number that is not there is accepted and changes nothing.
    EXPECT_TRUE(model->setData(Index(1, 3), QString(), Qt::EditRole));

    // A number for Cy makes the row valid at once; a name edit announces its cell only.
    changes.clear();
    ASSERT_TRUE(model->setData(Index(2, 3), QString("+44 7700 900123"), Qt::EditRole));
    ASSERT_TRUE(model->setData(Index(2, 1), QString(" Cyril "), Qt::EditRole));
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0][0].toModelIndex(), Index(2, 0));
    EXPECT_EQ(changes[0][1].toModelIndex(), Index(2, 3));
    EXPECT_EQ(changes[1][0].toModelIndex(), Index(2, 1));
    EXPECT_EQ(changes[1][1].toModelIndex(), Index(2, 1));
    EXPECT_TRUE(IsValid(2));
    model->selectAllContacts(true);
    EXPECT_EQ(model->numberSelectedContacts(), 2);
    ASSERT_TRUE(model->setData(Index(1, 3), QString("0987 654321"), Qt::EditRole));
    EXPECT_EQ(model->numberSelectedContacts(), 3) << "the check kept while the row was invalid";

    QList<CLContact> contacts;
    model->selectedContacts(contacts);
    ASSERT_EQ(contacts.size(), 3);
    const CLContact& cyril = contacts[2];
    EXPECT_EQ(cyril.detailFieldValue(CLContactName::FieldFirstName), "Cyril");
    EXPECT_EQ(cyril.detailFieldValue(CLContactName::FieldLastName), "Dunn");
    const QList<CLContactPhoneNumber> phones = cyril.details<CLContactPhoneNumber>();
    ASSERT_EQ(phones.size(), 1);
    EXPECT_EQ(phones[0].type(), CLContactPhoneNumber::TYPE_MOBILE);
    EXPECT_EQ(CLContactPhoneNumber::preferredVoiceNumber(cyril).value(CLContactPhoneNumber::FieldNumber),
              "+44 7700 900123")
        << "a number typed into a row without one is the one called";
    EXPECT_EQ(
        CLContactPhoneNumber::preferredVoiceNumber(contacts[1]).value(CLContactPhoneNumber::FieldNumber),
        "0987 654321");

    model->selectAllContacts(false);
    EXPECT_EQ(model->numberSelectedContacts(), 0);
    contacts.clear();
    model->selectedContacts(contacts);
    EXPECT_TRUE(contacts.isEmpty());
}

TEST_F(ContactSelectionModelTest, BadIndexesAndRolesAreRefused)
{
    ASSERT_TRUE(
        Load(Csv("two.csv", {header, "\"Ann\";\"Lee\";\"0123456789\"", "\"Bob\";\"Cole\";\"0987\""}), 2));
    const QModelIndex stale = Index(1, 1);
    ASSERT_TRUE(Load(Csv("one.csv", {header, "\"Ann\";\"Lee\";\"0123456789\""}), 1));
    QStandardItemModel other(2, 4);
    messages.clear();
    for (const QModelIndex& bad : {stale, other.index(0, 1), QModelIndex()})
    {
        EXPECT_FALSE(model->data(bad, Qt::DisplayRole).isValid());
        EXPECT_EQ(model->flags(bad), Qt::NoItemFlags);
        EXPECT_FALSE(model->setData(bad, "x", Qt::EditRole));
    }
    EXPECT_EQ(messages.count("Failed to get data from model - Invalid index"), 6);
    EXPECT_EQ(messages.count("Failed to set data - Invalid index"), 3);

    EXPECT_FALSE(model->setData(Index(0, 0), "x", Qt::EditRole));
    EXPECT_FALSE(model->setData(Index(0, 1), "x", Qt::DisplayRole));
    EXPECT_FALSE(Index(0, 1).data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(Index(0, 0).data(Qt::DisplayRole).isValid());
    EXPECT_EQ(Index(0, 2).data(Qt::UserRole).toString(), "Lee");
    EXPECT_EQ(Cells(0), (Row{"Ann", "Lee", "0123456789"}));
}

} // namespace
