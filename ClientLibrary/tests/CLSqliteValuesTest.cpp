/*
 * Checks that text reaches SQLite as UTF-8 exactly once, whichever of two forms a CLString holds:
 * one unit per code point, or one unit per UTF-8 byte as it comes from a QString. The fixture
 * writes and reads through the object store, then looks at the stored bytes through a separate
 * sqlite3 connection, so a conversion error that cancels itself out on reading still shows. The
 * last test calls the conversion functions directly and shows that values and file paths follow
 * different rules.
 */
#include "CLSqliteValues.h"
#include "CLBuffer.h"
#include "CLObjectStore.h"
#include "CLObjectStoreConnection.h"
#include "CLString.h"
#include "TestTempFolder.h"
#include "TextFormCases.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <sqlite3.h>
#include <string>

namespace
{

// "Jürgen" as UTF-8.
const char* const jurgenHex = "4AC3BC7267656E";

// The bytes as sqlite3's hex() writes them.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    // The unsigned type matters: a plain char such as 0xC3 may be negative, and the shift would
    // then give an index outside the table. Here 0xC3 gives 12 and 3, hence "C3".
    for (unsigned char byte : bytes)
    {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

class CLSqliteValuesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.IsValid());
        CLHashMap<CLString> parameters;
        // The path is converted from UTF-8 explicitly, since std::string carries no encoding of
        // its own.
        parameters.Put(CLString(L"database"), new CLString(Path().c_str(), CLFixedString::CONVERSION_UTF8));
        m_connection = std::make_unique<CLObjectStoreConnection>(parameters);
        ASSERT_TRUE(m_connection->Connect(true));
        ASSERT_TRUE(m_connection->ExecuteUpdate(CLString(L"CREATE TABLE T (ID INTEGER, NAME TEXT);")));
    }

    void TearDown() override
    {
        // TearDown also runs when SetUp failed early, at which point no connection exists yet.
        if (m_connection)
            m_connection->Disconnect();
    }

    std::string Path() const { return m_folder.File("values.db3"); }

    // Callers hand over a newly allocated name and do not delete it. A failed ASSERT leaves only
    // this helper, so the calling test goes on and fails at its next check.
    void Add(int id, CLString* name)
    {
        CLObjectStore store(*m_connection, CLString(L"T"));
        CLObjectHashMap row;
        row.Put(CLString(L"ID"), new CLInteger(id));
        row.Put(CLString(L"NAME"), name);
        ASSERT_TRUE(store.Add(row));
    }

    CLString Read(int id)
    {
        CLObjectStore store(*m_connection, CLString(L"T"));
        CLList<CLString> columns;
        columns.Add(new CLString(L"NAME"));
        CLObjectHashMap conditions;
        conditions.Put(CLString(L"ID"), new CLInteger(id));
        CLObjectHashMap row;
        EXPECT_TRUE(store.Get(columns, row, conditions));
        // The cast gives null for an absent column as well as for a value of another type. Both
        // become a visible marker text, and the result is a copy because row ends with this
        // function.
        const auto* name = dynamic_cast<const CLString*>(row.Get(CLString(L"NAME")));
        return name != nullptr ? CLString(*name) : CLString(L"<missing>");
    }

    // The stored bytes as sqlite3's hex() gives them, through a connection of its own.
    std::string StoredHex(int id) const
    {
        sqlite3* handle = nullptr;
        // This text stays in place if any step below fails, so the comparison fails with a
        // readable value. On success the result looks like "4AC3BC7267656E text".
        std::string hex = "<error>";
        if (sqlite3_open_v2(Path().c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(handle, "SELECT hex(NAME), typeof(NAME) FROM T WHERE ID = ?;", -1,
                                   &statement, nullptr) == SQLITE_OK &&
                sqlite3_bind_int(statement, 1, id) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            {
                // The text belongs to the statement and has to be copied before sqlite3_finalize
                // releases it.
                hex = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                hex += " ";
                hex += reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
            }
            // Finalizing comes before closing, because sqlite3_close refuses while a statement is
            // open. Both calls accept null, so the failure paths need no checks.
            sqlite3_finalize(statement);
        }
        sqlite3_close(handle);
        return hex;
    }

    TestTempFolder m_folder;
    std::unique_ptr<CLObjectStoreConnection> m_connection;
};

TEST_F(CLSqliteValuesTest, TextFromTheUserInterfaceIsStoredAsUtf8Once)
{
    const CLString fromQt(QString::fromUtf8("J\xC3\xBCrgen"));
    // Six characters give length 7 because the umlaut takes two units, one for each UTF-8 byte.
    // Encoding those units again would store C3 83 C2 BC instead of C3 BC.
    ASSERT_EQ(fromQt.Length(), 7u);
    Add(1, new CLString(fromQt));
    EXPECT_EQ(StoredHex(1), std::string(jurgenHex) + " text");
    // The database gives code points back.
    EXPECT_TRUE(Read(1) == CLString(L"J\u00FCrgen"));
    EXPECT_EQ(Read(1).ToQString(), QString::fromUtf8("J\xC3\xBCrgen"));
}

TEST_F(CLSqliteValuesTest, CodePointTextIsStoredAsTheSameBytes)
{
    // Here the umlaut is the single unit 0xFC, which must be encoded to reach the same stored
    // bytes as the other form.
    Add(2, new CLString(L"J\u00FCrgen"));
    EXPECT_EQ(StoredHex(2), std::string(jurgenHex) + " text");
    EXPECT_TRUE(Read(2) == CLString(L"J\u00FCrgen"));

    // What was read is written back unchanged.
    Add(3, new CLString(Read(2)));
    EXPECT_EQ(StoredHex(3), std::string(jurgenHex) + " text");
}

TEST_F(CLSqliteValuesTest, UserInterfaceTextFindsTheStoredValue)
{
    Add(4, new CLString(L"J\u00FCrgen"));
    CLObjectStore store(*m_connection, CLString(L"T"));
    CLList<CLString> columns;
    columns.Add(new CLString(L"ID"));
    CLObjectHashMap conditions;
    // The row was stored from code points and the condition comes from a QString. Conditions need
    // the same conversion as stored values, or equal texts would not match.
    conditions.Put(CLString(L"NAME"), new CLString(QString::fromUtf8("J\xC3\xBCrgen")));
    CLObjectHashMap row;
    ASSERT_TRUE(store.Get(columns, row, conditions));
    const auto* id = dynamic_cast<const CLInteger*>(row.Get(CLString(L"ID")));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->Value(), 4);
}

TEST_F(CLSqliteValuesTest, CharactersAboveTheBasicPlaneAreStoredAsFourBytes)
{
    const CLString fromQt(QString::fromUtf8("\xF0\x9F\x93\x9E"));
    Add(5, new CLString(fromQt));
    // The surrogate pair for the same character: 0x3D shifted left by 10, plus 0xDE, plus 0x10000
    // gives 0x1F4DE. The halves must be joined before encoding; encoded separately they would take
    // six bytes.
    const wchar_t pair[] = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDCDE), 0};
    Add(6, new CLString(pair));
    EXPECT_EQ(StoredHex(5), "F09F939E text");
    EXPECT_EQ(StoredHex(6), "F09F939E text");
    EXPECT_EQ(Read(5).ToQString(), QString::fromUtf8("\xF0\x9F\x93\x9E"));
}

// A bound value and the same text inside a statement are stored as the text's UTF-8, whichever form
// it holds, and read back as the same text; what was read is stored again unchanged.
TEST_F(CLSqliteValuesTest, BothTextFormsRoundTripByteForByteAsValuesAndInStatements)
{
    // Each case uses three ids, counted on across cases, so every read finds just its own row.
    int id = 10;
    for (const TextFormCase& c : TextFormCases())
    {
        SCOPED_TRACE(c.name);
        const int bound = id++;
        Add(bound, new CLString(c.text));
        EXPECT_EQ(StoredHex(bound), Hex(c.utf8) + " text");
        EXPECT_EQ(Read(bound).ToQString(), c.read);

        const int inlined = id++;
        // The statement starts as a wide literal and then takes in the case's text, so one string
        // may have to carry a text of either form and still be stored correctly.
        CLString statement(L"INSERT INTO T (ID, NAME) VALUES (");
        statement.AppendValue(inlined);
        statement += L", '";
        statement += c.text;
        statement += L"');";
        ASSERT_TRUE(m_connection->ExecuteUpdate(statement));
        EXPECT_EQ(StoredHex(inlined), Hex(c.utf8) + " text");
        EXPECT_EQ(Read(inlined).ToQString(), c.read);

        const int again = id++;
        // Reading may return another form than the one written, so storing the result again proves
        // that the change of form costs nothing.
        Add(again, new CLString(Read(bound)));
        EXPECT_EQ(StoredHex(again), Hex(c.utf8) + " text");
    }
}

TEST(CLSqliteValuesBytesTest, ValuesAndPathsTakeTheirBytes)
{
    struct Case
    {
        const char* name;
        CLString text;
        std::string value;
        std::string path;
    };
    // Values are always UTF-8 here, but a path of code points up to 0xFF keeps one byte per unit:
    // the umlaut becomes FC. Once a unit such as 0x20AC does not fit in a byte, the whole path
    // becomes UTF-8, umlaut included. Text from a QString already consists of UTF-8 bytes and
    // passes unchanged.
    const Case cases[] = {
        {"UI text", CLString(QString::fromUtf8("gr\xC3\xBCn")), "gr\xC3\xBCn", "gr\xC3\xBCn"},
        {"code points", CLString(L"gr\u00FCn"), "gr\xC3\xBCn", "gr\xFCn"},
        {"wide code points", CLString(L"\u20AC\u00FC"), "\xE2\x82\xAC\xC3\xBC", "\xE2\x82\xAC\xC3\xBC"},
        {"ASCII", CLString(L"plain"), "plain", "plain"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLBuffer bytes;
        ASSERT_TRUE(CLSqliteValues::ToUtf8(c.text, bytes));
        // The position counts the closing zero: the five bytes of the first value give 6. The
        // string built below relies on that zero.
        ASSERT_EQ(bytes.GetPosition(), c.value.size() + 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData())), c.value);
        // The buffer still holds the previous result, so this call has to start over rather than
        // append.
        ASSERT_TRUE(CLSqliteValues::PathBytes(c.text, bytes));
        ASSERT_EQ(bytes.GetPosition(), c.path.size() + 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData())), c.path);
    }
}

} // namespace
