#include "ContactListFilter.h"
#include "AddressBookTestRig.h"

#include <gtest/gtest.h>

using namespace AddressBookTestRig;

namespace
{

const bool collationLocale = UseLocale("en_GB.UTF-8");

QStringList Rows(const QAbstractItemModel& model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.append(model.index(row, 0).data().toString());
    return rows;
}

// Over the address book: the section headers never pass, the excluded row does not either, and
// the proxy's own filter applies to the rest.
TEST(ContactListFilterTest, HidesHeadersTheExcludedRowAndWhatItsOwnFilterRejects)
{
    ASSERT_TRUE(collationLocale);
    Rig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.Login());
    for (const auto& [first, last] : {std::pair{"Ann", "Lee"}, {"Bob", "Lane"}, {"Cat", "Moss"}})
        rig.Save(OwnContact(QString::fromLatin1(first), QString::fromLatin1(last), QStringLiteral("100")));
    ASSERT_TRUE(rig.WaitForRows({"L", "Bob Lane", "Ann Lee", "M", "Cat Moss"}));

    ContactListFilter filter;
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::Fatal);
    filter.setSourceModel(&rig.Model());
    filter.setFilterCaseSensitivity(Qt::CaseInsensitive);
    EXPECT_EQ(Rows(filter), (QStringList{"Bob Lane", "Ann Lee", "Cat Moss"}));
    EXPECT_FALSE(filter.excludedIndex().isValid());

    const QModelIndex ann = rig.Model().index(2, 0);
    filter.setExcludedIndex(ann);
    EXPECT_EQ(filter.excludedIndex(), ann);
    EXPECT_EQ(Rows(filter), (QStringList{"Bob Lane", "Cat Moss"}));

    filter.setFilterFixedString(QStringLiteral("a"));
    EXPECT_EQ(Rows(filter), (QStringList{"Bob Lane", "Cat Moss"}));
    filter.setFilterFixedString(QStringLiteral("o"));
    EXPECT_EQ(Rows(filter), (QStringList{"Bob Lane", "Cat Moss"}));
    filter.setFilterFixedString(QStringLiteral("mo"));
    EXPECT_EQ(Rows(filter), QStringList{"Cat Moss"});

    filter.setFilterFixedString(QString());
    filter.setExcludedIndex(QModelIndex());
    EXPECT_EQ(Rows(filter), (QStringList{"Bob Lane", "Ann Lee", "Cat Moss"}));
}

} // namespace
