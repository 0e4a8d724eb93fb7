#include "AddressBookTestRig.h"
#include "ConfigurationManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QListView>

using namespace AddressBookTestRig;

namespace
{

const bool collationLocale = UseLocale("en_GB.UTF-8");

// A picture of a plain list view over the address book after a first load from the store and the
// directory, for a person to look at: headers A to Z and '#', the directory under '$'.
TEST(AddressBookPictureTest, APlainListViewOverTheFirstLoad)
{
    ASSERT_TRUE(collationLocale) << "en_GB.UTF-8 is missing: run scripts/install-deps.sh";
    Rig::Options options;
    options.directory = {{"ajones", "Alice", "Jones", "+44 20 7946 0101"},
                         {"bsmith", "Bob", "Smith", "+44 20 7946 0102"},
                         {"cgarcia", "Carmen", "Garcia", "+34 91 123 4567"}};
    Rig rig(options);
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.Login());
    const std::pair<const char*, const char*> own[] = {
        {"Ann", "Adams"}, {"", "baker"}, {"Élodie", "Durand"}, {"Émile", "Zola"}, {"", "42 Street"}};
    for (const auto& [first, last] : own)
        rig.Save(
            OwnContact(QString::fromUtf8(first), QString::fromUtf8(last), QStringLiteral("07700 900 100")));
    ASSERT_TRUE(RunEventsUntil([&] { return rig.ContactCount() == 8; }));
    ASSERT_TRUE(rig.Logout());
    ASSERT_TRUE(rig.Login());
    const QStringList rows{"A",
                           "Adams, Ann",
                           "B",
                           "baker",
                           "D",
                           QString::fromUtf8("Durand, Élodie"),
                           "$",
                           "Garcia, Carmen",
                           "Jones, Alice",
                           "Smith, Bob",
                           "Z",
                           QString::fromUtf8("Zola, Émile"),
                           "#",
                           "42 Street"};
    rig.core->Configuration()->SetPropertyValue(Properties::CM_PROP_DIRECTORY_SETTINGS_CONTACTS_NAME_ORDER, 0,
                                                false);
    ASSERT_TRUE(rig.WaitForRows(rows));

    QListView view;
    view.setModel(&rig.Model());
    view.resize(260, view.sizeHintForRow(0) * (rows.size() + 1));
    view.show();
    RunEventsFor(50);
    const QString folder = QStringLiteral(BREVON_TEST_ARTIFACTS_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(view.grab().save(folder + QStringLiteral("/address-book.png")));
}

} // namespace
