/*
 * Checks the property table and the static lookups over it: id to scope, name to id and back, and
 * operator file path to id. The table is expanded here into plain rows, so each lookup can be
 * compared with the entry it comes from. Fixed ids, ranges and totals over the 256 properties
 * catch changes to the table itself, which a comparison with its own rows would miss.
 */
#include "Properties.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
struct TableRow
{
    int id;
    const wchar_t* name;
    Properties::Scope scope;
    const wchar_t* path;
};

// The macro must be defined before the include, which then yields one row per property and drops
// its default. Joining L"" with the stringised name gives a wide literal. Rows have to stay in id
// order, because a test below reads id n at TABLE[n - 1].
const TableRow TABLE[] = {
#define BREVON_PROPERTY(id, name, scope, path, defaultValue) {id, L"" #name, Properties::SCOPE_##scope, path},
#include "PropertyTable.h"
};

// Table paths leave out the common root: sipconfig/sipprops/route becomes
// /operators/operator/sipconfig/sipprops/route, the form the lookup expects.
CLString FullPath(const wchar_t* path)
{
    CLString full(L"/operators/operator/");
    full.Append(path);
    return full;
}

// The cast also lets tests pass numbers that are no property, such as 0 or 257.
Properties::Property Id(int value)
{
    return static_cast<Properties::Property>(value);
}

// Both ends of a range belong to it, so {65, 65} matches just 65.
bool InRanges(int id, std::initializer_list<std::pair<int, int>> ranges)
{
    for (const auto& range : ranges)
    {
        if (id >= range.first && id <= range.second)
            return true;
    }
    return false;
}
} // namespace

TEST(PropertiesTest, EveryIdHasExactlyOneScope)
{
    int application = 0;
    int user = 0;
    int oper = 0;
    for (int id = 1; id <= 256; ++id)
    {
        const bool isApplication = Properties::IsApplicationProperty(Id(id));
        const bool isUser = Properties::IsUserProperty(Id(id));
        const bool isOperator = Properties::IsOperatorProperty(Id(id));
        // Each true counts as 1, so a sum of 1 rules out both a missing and a double scope.
        EXPECT_EQ(isApplication + isUser + isOperator, 1) << id;
        EXPECT_EQ(isApplication, InRanges(id, {{1, 8}, {13, 15}, {65, 65}, {203, 209}, {217, 238}})) << id;
        EXPECT_EQ(isUser, InRanges(id, {{9, 12}, {16, 64}, {243, 245}, {250, 254}})) << id;
        application += isApplication;
        user += isUser;
        oper += isOperator;
    }
    // The ranges above add up to this: 8 + 3 + 1 + 7 + 22 = 41. User ids make 4 + 49 + 3 + 5 = 61,
    // and the remaining 154 are operator ids.
    EXPECT_EQ(application, 41);
    EXPECT_EQ(user, 61);
    EXPECT_EQ(oper, 154);
    for (int id : {0, 257, -1})
    {
        EXPECT_FALSE(Properties::IsApplicationProperty(Id(id)));
        EXPECT_FALSE(Properties::IsUserProperty(Id(id)));
        EXPECT_FALSE(Properties::IsOperatorProperty(Id(id)));
    }
}

TEST(PropertiesTest, ScopeListsAreAscending)
{
    int total = 0;
    for (Properties::Scope scope :
         {Properties::SCOPE_APPLICATION, Properties::SCOPE_OPERATOR, Properties::SCOPE_USER})
    {
        // Starting at 0 with a strict comparison rules out duplicates within a list as well as ids
        // below 1.
        int previous = 0;
        for (const CLInteger* id : Properties::GetScopeIds(scope))
        {
            EXPECT_GT(id->Value(), previous);
            previous = id->Value();
            ++total;
        }
    }
    EXPECT_EQ(total, 256);
}

TEST(PropertiesTest, LookupsByName)
{
    EXPECT_EQ(Properties::GetIdByName(L"CM_PROP_CONFIG_FILE"), 1);
    EXPECT_EQ(Properties::GetIdByName(CLString(L"CM_PROP_S4B_CALL_INTERCEPTION")), 256);
    EXPECT_EQ(Properties::GetIdByName(L"CM_PROP_INSTALATION_UUID"), Properties::CM_PROP_INSTALATION_UUID);
    // Names must match exactly: lower case, a second L or a trailing space finds nothing, and 0 is
    // no property's id.
    for (const wchar_t* missing :
         {L"cm_prop_config_file", L"", L"CM_PROP_INSTALLATION_UUID", L"CM_PROP_CONFIG_FILE "})
        EXPECT_EQ(Properties::GetIdByName(missing), 0) << CLString(missing).ToQString().toStdString();
    // The cast selects the overload that takes a pointer; a null one gives 0, like an unknown
    // name.
    EXPECT_EQ(Properties::GetIdByName(static_cast<const wchar_t*>(nullptr)), 0);

    EXPECT_EQ(Properties::GetNameById(Id(0)), nullptr);
    EXPECT_EQ(Properties::GetNameById(Id(257)), nullptr);
    ASSERT_NE(Properties::GetNameById(Properties::CM_PROP_CONFIG_FILE), nullptr);
    EXPECT_TRUE(*Properties::GetNameById(Properties::CM_PROP_CONFIG_FILE) ==
                CLString(L"CM_PROP_CONFIG_FILE"));
    // Compares addresses, not texts: repeated calls must return the same name object.
    EXPECT_EQ(Properties::GetNameById(Id(7)), Properties::GetNameById(Id(7)));
    // Settings are stored under these names, so the spelling has to stay as it is; a changed name
    // would no longer find values already saved.
    EXPECT_TRUE(*Properties::GetNameById(Id(7)) == CLString(L"CM_PROP_LOGIN_LOGIN_AUTOMATCALLY"));
    EXPECT_TRUE(*Properties::GetNameById(Id(193)) == CLString(L"CM_PROP_MISC_SUPRESS_XFER_REFRESH"));

    for (const TableRow& row : TABLE)
    {
        EXPECT_EQ(Properties::GetIdByName(row.name), row.id);
        ASSERT_NE(Properties::GetNameById(Id(row.id)), nullptr);
        EXPECT_TRUE(*Properties::GetNameById(Id(row.id)) == CLString(row.name));
        EXPECT_TRUE(CLString(row.name).StartsWith(L"CM_PROP_"));
    }
}

TEST(PropertiesTest, LookupsByOperatorFilePath)
{
    struct Case
    {
        const wchar_t* path;
        int id;
    };
    // An element and its attribute are separate properties: route is 82 and its @resolve_type is
    // 81. The bare root must give 0, because that is the full path an entry with an empty path
    // would have.
    const Case cases[] = {
        {L"/operators/operator/sipconfig/sipprops/route", 82},
        {L"/operators/operator/sipconfig/sipprops/route/@resolve_type", 81},
        {L"/operators/operator/remote-settings/@required", 66},
        {L"/operators/operator/s4b/callinterception", 256},
        {L"/operators/operator/ui/dns-configurable", 203},
        {L"/operators/operator/misc/useautomaticproxy", 233},
        {L"", 0},
        {L"/operators/operator/sipconfig/sipprops/route/", 0},
        {L"/operators/operator/SIPCONFIG/sipprops/route", 0},
        {L"sipconfig/sipprops/route", 0},
        {L"/operators/operator/", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Properties::GetIdByParsePath(CLString(c.path)), c.id)
            << CLString(c.path).ToQString().toStdString();

    int withPath = 0;
    for (const TableRow& row : TABLE)
    {
        if (row.path[0] == L'\0')
            continue;
        ++withPath;
        EXPECT_EQ(Properties::GetIdByParsePath(FullPath(row.path)), row.id);
        // The reader lower-cases what it meets, so every path is written in lower case.
        CLString lower(row.path);
        lower.ToLowerCase();
        EXPECT_TRUE(lower == CLString(row.path)) << row.id;
    }
    // The ranges below hold 65 + 10 + 5 + 5 + 4 + 6 = 95 ids without a path, and 256 - 95 = 161.
    EXPECT_EQ(withPath, 161);
    for (int id = 1; id <= 256; ++id)
    {
        const bool pathless =
            InRanges(id, {{1, 65}, {131, 140}, {227, 231}, {234, 238}, {242, 245}, {249, 254}});
        EXPECT_EQ(TABLE[id - 1].path[0] == L'\0', pathless) << id;
    }
}

TEST(PropertiesTest, LookupsFromManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed. The vector has its full size
    // before the threads start and is not resized while they run.
    std::vector<int> failures(8, 0);
    for (std::size_t t = 0; t < failures.size(); ++t)
    {
        // The index is captured by value because the loop changes it while earlier threads are
        // still running.
        threads.emplace_back(
            [t, &failures]
            {
                for (const TableRow& row : TABLE)
                {
                    if (Properties::GetIdByName(row.name) != row.id ||
                        (row.scope == Properties::SCOPE_USER) != Properties::IsUserProperty(Id(row.id)))
                        ++failures[t];
                }
            });
    }
    // All threads must have ended before their counts are read.
    for (std::thread& thread : threads)
        thread.join();
    for (int count : failures)
        EXPECT_EQ(count, 0);
}
