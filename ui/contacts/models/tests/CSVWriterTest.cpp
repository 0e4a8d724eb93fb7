#include "CSVWriter.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTextStream>

#include <memory>
#include <string>
#include <vector>

namespace
{

// A table of texts with these horizontal headers; the vertical headers are "r0", "r1", ...
std::unique_ptr<QStandardItemModel> Table(const QStringList& headers, const std::vector<QStringList>& rows)
{
    auto model = std::make_unique<QStandardItemModel>(static_cast<int>(rows.size()), headers.size());
    model->setHorizontalHeaderLabels(headers);
    for (int row = 0; row < static_cast<int>(rows.size()); ++row)
    {
        model->setVerticalHeaderItem(row, new QStandardItem(QStringLiteral("r%1").arg(row)));
        for (int column = 0; column < rows[row].size(); ++column)
            model->setItem(row, column, new QStandardItem(rows[row][column]));
    }
    return model;
}

QByteArray Bytes(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

CLStatusCode Code(int code)
{
    return zel::makeCLStatusCode(static_cast<zel::CSVWriterError>(code));
}

class CSVWriterTest : public ::testing::Test
{
protected:
    std::string File(const std::string& name) { return environment.File(name); }
    QString Name(const std::string& name) { return QString::fromStdString(File(name)); }

    TempEnvironment environment;
    CSVWriter writer;
};

TEST_F(CSVWriterTest, DefaultsAndTheCategoryOfItsOwnFailures)
{
    EXPECT_EQ(writer.dataRole(), Qt::DisplayRole);
    EXPECT_EQ(writer.headerRole(), Qt::DisplayRole);
    EXPECT_EQ(writer.orientation(), Qt::Horizontal);
    EXPECT_EQ(writer.separator(), QStringLiteral(";"));
    EXPECT_EQ(writer.quote(), QStringLiteral("\""));
    EXPECT_TRUE(writer.writeHeaders());
    EXPECT_EQ(writer.nHeaders(), -1);

    EXPECT_EQ(Code(0), CLStatusCode());
    for (int code : {1, 2})
    {
        EXPECT_STREQ(Code(code).category().name(), "csv_writer");
        EXPECT_EQ(Code(code).code(), code);
        EXPECT_FALSE(Code(code).isNonError());
        EXPECT_EQ(Code(code).getDescription(), QStringLiteral("Unknown error (%1)").arg(code));
    }
}

// The bytes of a file written with the defaults, case by case.
TEST_F(CSVWriterTest, FilesByteForByte)
{
    struct Case
    {
        const char* name;
        QStringList headers;
        std::vector<QStringList> rows;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"columns without rows",
         {"Date and Time", "Text", "Status"},
         {},
         "\"Date and Time\";\"Text\";\"Status\"\n"},
        {"header blanks and breaks simplified", {" a\n  b ", "c\t\td"}, {}, "\"a b\";\"c d\"\n"},
        {"a value keeps its line break and blanks", {"h"}, {{"one\ntwo  "}}, "\"h\"\n\"one\ntwo  \"\n"},
        {"inner quotes doubled",
         {"say \"hi\""},
         {{"a\"b"}, {"\""}},
         "\"say \"\"hi\"\"\"\n\"a\"\"b\"\n\"\"\"\"\n"},
        {"separators inside a value stay inside its quotes", {"h"}, {{"x;y"}}, "\"h\"\n\"x;y\"\n"},
        {"UTF-8 without a byte-order mark", {"Zo\u00eb"}, {{"Zo\u00eb"}}, "\"Zo\xc3\xab\"\n\"Zo\xc3\xab\"\n"},
        {"rows in model order",
         {"n", "t"},
         {{"1", "x"}, {"2", "y"}},
         "\"n\";\"t\"\n\"1\";\"x\"\n\"2\";\"y\"\n"},
        {"an empty cell", {"n", "t"}, {{"1", ""}}, "\"n\";\"t\"\n\"1\";\"\"\n"},
    };
    for (const Case& test : cases)
    {
        auto model = Table(test.headers, test.rows);
        EXPECT_EQ(writer.writeToFile(Name("out.csv"), model.get()), CLStatusCode()) << test.name;
        EXPECT_EQ(Bytes(File("out.csv")), test.bytes) << test.name;
    }
}

TEST_F(CSVWriterTest, SettingsChangeTheShapeOfTheText)
{
    auto model = Table({"A", "B", "C"}, {{"1", "2", "3"}, {"4", "5", "6"}});

    writer.setNHeaders(2);
    EXPECT_EQ(writer.writeToFile(Name("two.csv"), model.get()), CLStatusCode());
    EXPECT_EQ(Bytes(File("two.csv")), QByteArray("\"A\";\"B\"\n\"1\";\"2\";\"3\"\n\"4\";\"5\";\"6\"\n"));
    writer.setNHeaders(-1);

    writer.setOrientation(Qt::Vertical);
    EXPECT_EQ(writer.writeToFile(Name("vertical.csv"), model.get()), CLStatusCode());
    EXPECT_EQ(Bytes(File("vertical.csv")),
              QByteArray("\"r0\";\"r1\"\n\"1\";\"4\"\n\"2\";\"5\"\n\"3\";\"6\"\n"));
    writer.setOrientation(Qt::Horizontal);

    writer.setSeparator(QStringLiteral(","));
    writer.setQuote(QStringLiteral("'"));
    writer.setWriteHeaders(false);
    auto quoted = Table({"A", "B"}, {{"it's", "\"x\""}});
    EXPECT_EQ(writer.writeToFile(Name("own.csv"), quoted.get()), CLStatusCode());
    EXPECT_EQ(Bytes(File("own.csv")), QByteArray("'it''s','\"x\"'\n"));

    writer.setQuote(QString());
    EXPECT_EQ(writer.writeToFile(Name("bare.csv"), quoted.get()), CLStatusCode());
    EXPECT_EQ(Bytes(File("bare.csv")), QByteArray("it's,\"x\"\n"));

    QStandardItemModel empty(0, 2);
    EXPECT_EQ(writer.writeToFile(Name("empty.csv"), &empty), CLStatusCode());
    EXPECT_EQ(Bytes(File("empty.csv")), QByteArray()) << "headers off and no rows: an empty file";

    writer.setWriteHeaders(true);
    writer.setSeparator(QStringLiteral(";"));
    writer.setQuote(QStringLiteral("\""));
    writer.setDataRole(Qt::UserRole);
    writer.setHeaderRole(Qt::UserRole);
    auto roles = Table({"A"}, {{"shown"}});
    roles->setHeaderData(0, Qt::Horizontal, QStringLiteral("key"), Qt::UserRole);
    roles->setData(roles->index(0, 0), 42, Qt::UserRole);
    EXPECT_EQ(writer.writeToFile(Name("roles.csv"), roles.get()), CLStatusCode());
    EXPECT_EQ(Bytes(File("roles.csv")), QByteArray("\"key\"\n\"42\"\n"));
}

// Only records whose first cell is selected are written.
TEST_F(CSVWriterTest, SelectionPicksRecordsByTheirFirstCell)
{
    auto model = Table({"A", "B"}, {{"1", "2"}, {"3", "4"}, {"5", "6"}});
    QItemSelectionModel selection(model.get());
    selection.select(model->index(0, 1), QItemSelectionModel::Select);
    selection.select(model->index(2, 0), QItemSelectionModel::Select);
    EXPECT_EQ(writer.writeToFile(Name("picked.csv"), &selection, model.get()), CLStatusCode());
    EXPECT_EQ(Bytes(File("picked.csv")), QByteArray("\"A\";\"B\"\n\"5\";\"6\"\n"));

    QItemSelectionModel none(model.get());
    EXPECT_EQ(writer.writeToFile(Name("none.csv"), &none, model.get()), CLStatusCode());
    EXPECT_EQ(Bytes(File("none.csv")), QByteArray("\"A\";\"B\"\n"));
}

// Missing arguments touch no file; a model without columns is refused.
TEST_F(CSVWriterTest, MissingArgumentsAndModelsWithoutColumns)
{
    const CLStatusCode invalid = zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT);
    auto model = Table({"A"}, {{"1"}});
    QItemSelectionModel selection(model.get());
    EXPECT_EQ(writer.writeToFile(Name("a.csv"), nullptr), invalid);
    EXPECT_EQ(writer.writeToFile(QString(), model.get()), invalid);
    EXPECT_EQ(writer.writeToFile(Name("a.csv"), nullptr, model.get()), invalid);
    EXPECT_EQ(writer.writeToFile(Name("a.csv"), &selection, nullptr), invalid);
    EXPECT_EQ(writer.writeToFile(QString(), &selection, model.get()), invalid);
    EXPECT_FALSE(QFile::exists(Name("a.csv")));

    QStandardItemModel noColumns(3, 0);
    EXPECT_EQ(writer.writeToFile(Name("none.csv"), &noColumns), invalid);
    EXPECT_EQ(Bytes(File("none.csv")), QByteArray()) << "opened, truncated, left empty";

    QByteArray buffer;
    QTextStream stream(&buffer);
    EXPECT_EQ(writer.writeToStream(stream, nullptr), invalid);
    EXPECT_EQ(writer.writeToStream(stream, nullptr, nullptr), invalid);
    EXPECT_EQ(writer.writeToStream(stream, &noColumns), invalid);
    EXPECT_EQ(writer.writeToStream(stream, nullptr, &noColumns), CLStatusCode());
    EXPECT_EQ(writer.writeToStream(stream, model.get()), CLStatusCode());
    EXPECT_EQ(buffer, QByteArray("\"A\"\n\"1\"\n"));
}

// A file that cannot be opened gives code 1 and nothing is written; a failed write gives code 2.
TEST_F(CSVWriterTest, FailedOpensAndWritesAreReported)
{
    auto model = Table({"A"}, {{"1"}});
    QFile plain(Name("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Paths no user can create a file at, root included.
    for (const std::string& path : {environment.MakeDirectory("folder"), File("plain") + "/x.csv",
                                    File("missing") + "/x.csv", std::string("/proc/brevon-test.csv")})
    {
        EXPECT_EQ(writer.writeToFile(QString::fromStdString(path), model.get()), Code(1)) << path;
        QItemSelectionModel selection(model.get());
        EXPECT_EQ(writer.writeToFile(QString::fromStdString(path), &selection, model.get()), Code(1)) << path;
    }
    EXPECT_EQ(Bytes(File("plain")), QByteArray());

    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    EXPECT_EQ(writer.writeToFile(QStringLiteral("/dev/full"), model.get()), Code(2));
    QItemSelectionModel all(model.get());
    all.select(model->index(0, 0), QItemSelectionModel::Select);
    EXPECT_EQ(writer.writeToFile(QStringLiteral("/dev/full"), &all, model.get()), Code(2));
    QFile full(QStringLiteral("/dev/full"));
    ASSERT_TRUE(full.open(QIODevice::WriteOnly));
    QTextStream stream(&full);
    EXPECT_EQ(writer.writeToStream(stream, model.get()), Code(2));
}

} // namespace
