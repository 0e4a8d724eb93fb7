#include "ContactSelectionFilter.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QStandardItemModel>
#include <QStringList>

#include <vector>

namespace
{

// Rows named by the first column's edit text, or by its decoration text when it has none.
class ContactSelectionFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::vector<std::pair<QString, QString>> rows = {{"Ann", ""}, {"ann", ""},    {"Anne", ""},
                                                               {"", "Bob"}, {"Cy", "Dunn"}, {"", ""}};
        source.setColumnCount(2);
        for (const auto& [edit, decoration] : rows)
        {
            auto* name = new QStandardItem;
            if (!edit.isEmpty())
                name->setData(edit, Qt::EditRole);
            if (!decoration.isEmpty())
                name->setData(decoration, Qt::DecorationRole);
            source.appendRow({name, new QStandardItem(QStringLiteral("other"))});
        }
        filter.setSourceModel(&source);
    }

    QStringList Passing() const
    {
        QStringList names;
        for (int row = 0; row < filter.rowCount(); ++row)
        {
            const QModelIndex index = filter.mapToSource(filter.index(row, 0));
            const QString edit = index.data(Qt::EditRole).toString();
            names << (edit.isEmpty() ? index.data(Qt::DecorationRole).toString() : edit);
        }
        return names;
    }

    QStandardItemModel source;
    ContactSelectionFilter filter;
    QAbstractItemModelTester tester{&filter, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ContactSelectionFilterTest, TheWholeNameMatchesIgnoringCase)
{
    const std::vector<std::pair<QString, QStringList>> cases = {
        {"", {"Ann", "ann", "Anne", "Bob", "Cy", ""}},
        {"ANN", {"Ann", "ann"}},
        {"an", {}},
        {"ann.", {"Anne"}},
        {"bob", {"Bob"}},
        {"dunn", {}},
        {"x", {}},
    };
    for (const auto& [expression, passing] : cases)
    {
        filter.setFilterRegularExpression(expression);
        EXPECT_EQ(Passing(), passing) << qPrintable(expression);
        filter.setFilterWildcard(QString(expression).replace(QLatin1Char('.'), QLatin1Char('?')));
        EXPECT_EQ(Passing(), passing) << "wildcard " << qPrintable(expression);
    }
}

TEST_F(ContactSelectionFilterTest, OnlyTheDisplayRoleFiltersAndAnyColumnIsJudgedByTheFirst)
{
    filter.setFilterFixedString(QStringLiteral("bob"));
    EXPECT_TRUE(filter.filterAcceptsIndex(source.index(3, 1)));
    EXPECT_FALSE(filter.filterAcceptsIndex(source.index(0, 1)));
    filter.setFilterRole(Qt::UserRole);
    EXPECT_EQ(filter.rowCount(), 0);
    EXPECT_FALSE(filter.filterAcceptsIndex(source.index(3, 1)));
    filter.setFilterFixedString(QString());
    EXPECT_EQ(filter.rowCount(), 0);
}

} // namespace
