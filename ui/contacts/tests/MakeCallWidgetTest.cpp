// The contacts tab as a user drives it, over the program's own address book on the real store and
// slapd, logged in as "kiosk": the header and its menu, the empty states, typing and searching,
// the typed number, the context menu, deleting, the editor's new contact found and called, the
// dial pad; and pictures of them.
#include "MakeCallWidget.h"
#include "ContactEditorWidget.h"
#include "ContactListFilter.h"
#include "ContactsAppRig.h"
#include "ContactsListView.h"
#include "ContactsSearchModel.h"
#include "CsvImportWidget.h"
#include "SearchTestBackend.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QTranslator>

#include <memory>
#include <tuple>

using namespace ContactsAppRig;

namespace
{

const bool collationLocale = UseLocale("en_GB.UTF-8");

enum Page
{
    NO_CONTACTS = 0,
    CONTACTS = 1,
    SEARCH = 2,
    DIALPAD = 3,
};

Rig::Options DirectoryOf(std::vector<Person> people, bool ownContacts = true)
{
    Rig::Options options;
    options.directory = std::move(people);
    options.ownContacts = ownContacts;
    return options;
}

class MakeCallWidgetTest : public ::testing::Test
{
protected:
    void Start(Rig::Options options, bool dialpadButton = false, bool callButton = false)
    {
        ASSERT_TRUE(collationLocale) << "en_GB.UTF-8 is missing: run scripts/install-deps.sh";
        rig = std::make_unique<Rig>(std::move(options));
        ASSERT_TRUE(rig->Start());
        ASSERT_TRUE(rig->Login());
        tab = std::make_unique<MakeCallWidget>(dialpadButton, callButton);
        tab->setContactsModel(&rig->AddressBook());
        for (ContactsListView* list : {ContactsView(), SearchView()})
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        QObject::connect(tab.get(), &MakeCallWidget::makeCallTriggered, [this] { ++calls; });
        tab->resize(360, 480);
        tab->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    }
    void TearDown() override
    {
        testers.clear();
        tab.reset();
        if (rig)
            rig->Contacts().unregisterBackend(&backend);
        backend.Retire();
        rig.reset();
    }

    QLineEdit* SearchField() const { return tab->findChild<QLineEdit*>(QStringLiteral("searchLineEdit")); }
    QToolButton* AddButton() const
    {
        return tab->findChild<QToolButton*>(QStringLiteral("addOptionsButton"));
    }
    ContactsListView* ContactsView() const
    {
        return tab->findChild<ContactsListView*>(QStringLiteral("contactsView"));
    }
    ContactsListView* SearchView() const
    {
        return tab->findChild<ContactsListView*>(QStringLiteral("searchContactsView"));
    }
    QPushButton* CallButton() const { return tab->findChild<QPushButton*>(QStringLiteral("makeCallButton")); }
    QMenu* ContextMenu() const
    {
        for (QMenu* menu : tab->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
            return menu;
        return nullptr;
    }
    int Page() const { return tab->findChild<QStackedLayout*>()->currentIndex(); }
    QString Label(const char* name) const
    {
        return tab->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    QStringList Names(QAbstractItemView* list) const
    {
        QStringList names;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            names.append(list->model()->index(row, 0).data().toString());
        return names;
    }
    QModelIndex RowOf(QAbstractItemView* list, const QString& name) const
    {
        for (int row = 0; row < list->model()->rowCount(); ++row)
            if (list->model()->index(row, 0).data().toString() == name)
                return list->model()->index(row, 0);
        return QModelIndex();
    }

    // Types into the search field as a user does, then waits for the search to run and its every
    // answer to be shown.
    void Search(const QString& text)
    {
        SearchField()->clear();
        QTest::keyClicks(SearchField(), text);
        const auto* timer = tab->findChild<QTimer*>(QStringLiteral("searchTimer"));
        ASSERT_TRUE(RunEventsUntil([&] { return !timer->isActive(); }));
        Settle();
    }
    void Settle()
    {
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
        QCoreApplication::sendPostedEvents();
        const auto* slices =
            tab->findChild<ContactsSearchModel*>()->findChild<QTimer*>(QStringLiteral("appendTimer"));
        ASSERT_TRUE(RunEventsUntil([&] { return !slices->isActive(); }));
    }
    // Selects the row as a click does.
    void Click(QAbstractItemView* list, const QModelIndex& index, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_TRUE(index.isValid());
        QTest::mouseClick(list->viewport(), button, Qt::NoModifier, list->visualRect(index).center());
    }
    // Opens the row's context menu as a right click does; the menu, shown.
    QMenu* OpenMenu(QAbstractItemView* list, const QModelIndex& index)
    {
        Click(list, index, Qt::RightButton);
        const QPoint at = list->visualRect(index).center();
        emit list->customContextMenuRequested(at);
        QMenu* menu = ContextMenu();
        EXPECT_TRUE(menu != nullptr && RunEventsUntil([&] { return menu->isVisible(); }));
        return menu;
    }
    static QStringList Entries(const QMenu* menu)
    {
        QStringList entries;
        for (const QAction* action : menu->actions())
            entries.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return entries;
    }
    static QAction* Entry(const QMenu* menu, const QString& text)
    {
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    void ActivateWindow()
    {
        tab->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(tab.get()));
    }

    std::unique_ptr<Rig> rig;
    std::unique_ptr<MakeCallWidget> tab;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    SearchTestBackend backend{QStringLiteral("test:search")};
    int calls = 0;
};

TEST_F(MakeCallWidgetTest, TheHeaderOffersAddingAndTheEmptyStatesSayWhy)
{
    Rig::Options options;
    options.directoryServer = false;
    Start(options);
    EXPECT_EQ(SearchField()->placeholderText(), QStringLiteral("Search contacts..."));
    EXPECT_TRUE(SearchField()->isClearButtonEnabled());
    ASSERT_FALSE(AddButton()->isHidden()) << "the user's own contacts are offered";
    EXPECT_EQ(AddButton()->text(), QStringLiteral("+"));
    EXPECT_EQ(AddButton()->toolTip(), QStringLiteral("Contacts..."));
    EXPECT_EQ(AddButton()->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(Entries(AddButton()->menu()), (QStringList{"Add contact", "Import contacts from CSV"}));
    EXPECT_TRUE(tab->findChild<QToolButton*>(QStringLiteral("showDialpadButton"))->isHidden());
    EXPECT_TRUE(CallButton()->isHidden());

    EXPECT_EQ(Page(), NO_CONTACTS);
    EXPECT_EQ(Label("noContactsMainLabel"), QStringLiteral("No contacts available"));
    EXPECT_EQ(Label("noContactsSecondaryLabel"), QStringLiteral("Press '+' to add."));
    EXPECT_TRUE(tab->grab().save(rig->Picture("contacts-tab-empty.png")));

    Search(QStringLiteral("zzq"));
    EXPECT_EQ(Page(), NO_CONTACTS);
    EXPECT_EQ(Label("noContactsMainLabel"), QStringLiteral("No contacts found"));
    EXPECT_EQ(Label("noContactsSecondaryLabel"), QStringLiteral("Press '+' to add."));
    EXPECT_TRUE(tab->grab().save(rig->Picture("contacts-tab-not-found.png")));

    // The texts follow the language.
    for (const auto& [catalogue, placeholder, empty] :
         {std::tuple{"brevon.es.qm", "Buscar contactos...", "No se han encontrado contactos"},
          std::tuple{"brevon.pt.qm", "Pesquisar contactos...", "Nenhum contacto encontrado"}})
    {
        QTranslator translator;
        ASSERT_TRUE(translator.load(QString::fromLatin1(catalogue), QStringLiteral(":/i18n")));
        QCoreApplication::installTranslator(&translator);
        QCoreApplication::processEvents();
        EXPECT_EQ(SearchField()->placeholderText(), QString::fromUtf8(placeholder));
        EXPECT_EQ(Label("noContactsMainLabel"), QString::fromUtf8(empty));
        EXPECT_EQ(AddButton()->menu()->actions().size(), 2);
        QCoreApplication::removeTranslator(&translator);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(SearchField()->placeholderText(), QStringLiteral("Search contacts..."));

    // Import opens its wizard, the tab's child, and starts over.
    AddButton()->menu()->actions().at(1)->trigger();
    EXPECT_TRUE(SearchField()->text().isEmpty());
    auto* import = tab->findChild<CsvImportWidget*>();
    ASSERT_NE(import, nullptr);
    EXPECT_TRUE(import->isVisible());
    EXPECT_TRUE(import->testAttribute(Qt::WA_DeleteOnClose));
    import->close();
}

// The search runs once typing has paused for three keyboard input intervals; Escape empties the
// field and searches at once; blanks are no search.
TEST_F(MakeCallWidgetTest, QuickTypingRunsOneSearchAndEscapeRunsItAtOnce)
{
    backend.add(OwnContact(QStringLiteral("Ann"), QStringLiteral("Leeward")));
    Start({});
    ASSERT_EQ(rig->Contacts().registerBackend(&backend), CLStatusCode());
    const auto* timer = tab->findChild<QTimer*>(QStringLiteral("searchTimer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 3 * QApplication::keyboardInputInterval());

    QTest::keyClicks(SearchField(), QStringLiteral("Leew"));
    EXPECT_EQ(backend.SearchesStarted(), 0) << "nothing while typing";
    EXPECT_TRUE(timer->isActive());
    ASSERT_TRUE(RunEventsUntil([&] { return !timer->isActive(); }));
    Settle();
    EXPECT_EQ(backend.SearchesStarted(), 1);
    EXPECT_EQ(Page(), SEARCH);
    EXPECT_EQ(Names(SearchView()), QStringList{QStringLiteral("Ann Leeward")});

    QTest::keyClick(SearchField(), Qt::Key_Escape);
    EXPECT_TRUE(SearchField()->text().isEmpty());
    EXPECT_EQ(SearchView()->model()->rowCount(), 0) << "searched at once";
    EXPECT_EQ(Page(), NO_CONTACTS);

    Search(QStringLiteral("   "));
    EXPECT_EQ(tab->findChild<ContactsSearchModel*>()->searchText(), QString());
    EXPECT_EQ(Page(), NO_CONTACTS);
    EXPECT_EQ(Label("noContactsMainLabel"), QStringLiteral("No contacts found")) << "the text is not empty";
    EXPECT_EQ(backend.SearchesStarted(), 1);
}

// A number no contact has is one row: Return calls it, and the tab gives its number with an
// emptied contact.
TEST_F(MakeCallWidgetTest, ATypedNumberIsOneRowThatReturnCalls)
{
    Start(DirectoryOf({{"anna", "Anna", "Banana", "+44 20 7946 0001"}}));
    Search(QStringLiteral("999"));
    ASSERT_EQ(Page(), SEARCH);
    ASSERT_EQ(Names(SearchView()), QStringList{QStringLiteral("999")});
    const QModelIndex row = SearchView()->model()->index(0, 0);
    EXPECT_EQ(row.data(AbstractContactsModel::PreferredNumberRole).toString(), QStringLiteral("999"));
    Click(SearchView(), row);
    EXPECT_TRUE(tab->grab().save(rig->Picture("contacts-tab-search.png")));
    QTest::keyClick(SearchView(), Qt::Key_Return);
    EXPECT_EQ(calls, 1);

    CLContact contact = OwnContact(QStringLiteral("Old"), QStringLiteral("Name"));
    const CLContactPhoneNumber number = tab->phoneNumber(&contact);
    EXPECT_EQ(number.value(CLContactPhoneNumber::FieldNumber), QStringLiteral("999"));
    EXPECT_TRUE(contact.detail(CLContactName::DefinitionName).isEmpty()) << "emptied";

    // Its menu offers to add it.
    QMenu* menu = OpenMenu(SearchView(), row);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Entries(menu), (QStringList{"Call", "-", "Add contact", "-", "Copy number"}));
    menu->close();
}

TEST_F(MakeCallWidgetTest, DeletingAsksFirstAndOnlyForTheUsersOwnContacts)
{
    Start(DirectoryOf({{"anna", "Anna", "Banana", "+44 20 7946 0001"}}));
    const CLContactId lee =
        rig->Save(OwnContact(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("12345")));
    ASSERT_TRUE(RunEventsUntil([&] { return Names(ContactsView()).size() == 2; }));
    ASSERT_EQ(Page(), CONTACTS);
    EXPECT_TRUE(tab->grab().save(rig->Picture("contacts-tab.png")));
    ActivateWindow();

    MessageBoxAnswers answers(QMessageBox::No);
    Click(ContactsView(), RowOf(ContactsView(), QStringLiteral("Ann Lee")));
    QTest::keyClick(ContactsView(), Qt::Key_Delete);
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, QStringLiteral("Delete contact."));
    EXPECT_EQ(answers.boxes[0].text, QStringLiteral("Are you sure?\nThis operation cannot be undone!"));
    EXPECT_FALSE(answers.boxes[0].hasDefaultButton);
    RunEventsFor(100);
    EXPECT_FALSE(rig->Contacts().getContact(lee, nullptr).isEmpty()) << "No keeps it";
    EXPECT_TRUE(RowOf(ContactsView(), QStringLiteral("Ann Lee")).isValid());

    // A directory contact asks nothing.
    ActivateWindow();
    Click(ContactsView(), RowOf(ContactsView(), QStringLiteral("Anna Banana")));
    QTest::keyClick(ContactsView(), Qt::Key_Delete);
    RunEventsFor(50);
    EXPECT_EQ(answers.boxes.size(), 1u);

    answers.SetAnswer(QMessageBox::Yes);
    ActivateWindow();
    Click(ContactsView(), RowOf(ContactsView(), QStringLiteral("Ann Lee")));
    QTest::keyClick(ContactsView(), Qt::Key_Delete);
    EXPECT_EQ(answers.boxes.size(), 2u);
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            return rig->AddressBookRows() == QStringList{"$", "Anna Banana"};
        }))
        << qPrintable(rig->AddressBookRows().join(','));
    EXPECT_TRUE(rig->Contacts().getContact(lee, nullptr).isEmpty());
    EXPECT_EQ(Names(ContactsView()), QStringList{QStringLiteral("Anna Banana")});
}

// The menu of one of the user's contacts: call, edit, delete, copy and the owner's own entries.
TEST_F(MakeCallWidgetTest, TheContextMenuOfTheUsersContact)
{
    Start(DirectoryOf({{"nora", "Nora", "Nonumber", ""}}));
    rig->Save(OwnContact(QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("12345")));
    ASSERT_TRUE(RunEventsUntil([&] { return Names(ContactsView()).size() == 2; }));
    QStringList extra;
    tab->extraContactMenuOptions = [&extra](const QString& number, QMenu* menu)
    {
        extra.append(number);
        menu->addAction(QStringLiteral("Forward to ") + number);
    };
    const QModelIndex lee = RowOf(ContactsView(), QStringLiteral("Ann Lee"));
    QMenu* menu = OpenMenu(ContactsView(), lee);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Entries(menu), (QStringList{"Call", "-", "Edit contact", "Delete contact", "-", "Copy number",
                                          "Forward to 12345"}));
    EXPECT_EQ(menu->defaultAction(), Entry(menu, QStringLiteral("Call")));
    EXPECT_EQ(extra, QStringList{QStringLiteral("12345")});
    EXPECT_TRUE(menu->grab().save(rig->Picture("contacts-tab-menu.png")));
    Entry(menu, QStringLiteral("Copy number"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("12345"));
    Entry(menu, QStringLiteral("Call"))->trigger();
    EXPECT_EQ(calls, 1);
    menu->close();

    // Edit opens the editor, the tab's child, on the contact.
    menu = OpenMenu(ContactsView(), lee);
    Entry(menu, QStringLiteral("Edit contact"))->trigger();
    auto* editor = tab->findChild<ContactEditorWidget*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Edit contact"));
    EXPECT_EQ(editor->contact().displayName(), QStringLiteral("Ann Lee"));
    editor->close();

    // A directory contact without a number: the call is disabled, no copy, nothing of the owner's.
    extra.clear();
    menu = OpenMenu(ContactsView(), RowOf(ContactsView(), QStringLiteral("Nora Nonumber")));
    EXPECT_EQ(Entries(menu), QStringList{QStringLiteral("Call")});
    EXPECT_FALSE(Entry(menu, QStringLiteral("Call"))->isEnabled());
    EXPECT_TRUE(extra.isEmpty());
    menu->close();
}

// Without the user's own contacts (property 158 false): no "+", no edit, delete or add entries,
// and the directory texts in the empty state.
TEST_F(MakeCallWidgetTest, WithoutTheUsersOwnContactsOnlyTheDirectoryIsOffered)
{
    Start(DirectoryOf({{"anna", "Anna", "Banana", "+44 20 7946 0001"}}, false));
    EXPECT_TRUE(AddButton()->isHidden());
    ASSERT_TRUE(RunEventsUntil([&] { return Names(ContactsView()).size() == 1; }));
    QMenu* menu = OpenMenu(ContactsView(), RowOf(ContactsView(), QStringLiteral("Anna Banana")));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Entries(menu), (QStringList{"Call", "-", "Copy number"}));
    menu->close();
    Search(QStringLiteral("999"));
    menu = OpenMenu(SearchView(), SearchView()->model()->index(0, 0));
    EXPECT_EQ(Entries(menu), (QStringList{"Call", "-", "Copy number"})) << "no adding either";
    menu->close();
    Search(QStringLiteral("zzq"));
    EXPECT_EQ(Page(), NO_CONTACTS);
    ASSERT_TRUE(rig->app->isLyncReady());
    EXPECT_EQ(Label("noContactsMainLabel"), QStringLiteral("No valid contacts available"));
    EXPECT_EQ(Label("noContactsSecondaryLabel"),
              QStringLiteral("Use the search field to search for contacts."));
}

// What the program must do: a contact added in the editor is found by the search, and Return on
// it asks for a call of its number.
TEST_F(MakeCallWidgetTest, AContactAddedInTheEditorIsFoundAndCalled)
{
    Start(DirectoryOf({{"anna", "Anna", "Banana", "+44 20 7946 0001"}}));
    AddButton()->menu()->actions().at(0)->trigger();
    auto* editor = tab->findChild<ContactEditorWidget*>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    EXPECT_TRUE(editor->isModal());
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Add contact"));
    const QList<QLineEdit*> fields = editor->findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 3);
    QTest::keyClicks(fields.at(0), QStringLiteral("Ann"));
    QTest::keyClicks(fields.at(1), QStringLiteral("Lee"));
    QTest::keyClicks(fields.at(2), QStringLiteral("12345"));
    auto* save = editor->findChild<QPushButton*>(QStringLiteral("saveButton"));
    ASSERT_TRUE(save->isEnabled());
    QPointer<ContactEditorWidget> closing(editor);
    save->click();
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull()) << "closed and deleted";
    ASSERT_TRUE(RunEventsUntil([&] { return RowOf(ContactsView(), QStringLiteral("Ann Lee")).isValid(); }));

    Search(QStringLiteral("Lee"));
    ASSERT_EQ(Names(SearchView()), QStringList{QStringLiteral("Ann Lee")});
    Click(SearchView(), SearchView()->model()->index(0, 0));
    QTest::keyClick(SearchView(), Qt::Key_Return);
    EXPECT_EQ(calls, 1);
    CLContact contact;
    EXPECT_EQ(tab->phoneNumber(&contact).value(CLContactPhoneNumber::FieldNumber), QStringLiteral("12345"));
    EXPECT_EQ(contact.displayName(), QStringLiteral("Ann Lee"));
    EXPECT_TRUE(contact.id().isValid());
}

// The tab with its dial-pad button and its call button.
TEST_F(MakeCallWidgetTest, TheDialPadAndTheCallButton)
{
    Start(DirectoryOf({{"nora", "Nora", "Nonumber", ""}, {"anna", "Anna", "Banana", "+44 20 7946 0001"}}),
          true, true);
    auto* dialpad = tab->findChild<QToolButton*>(QStringLiteral("showDialpadButton"));
    ASSERT_FALSE(dialpad->isHidden());
    EXPECT_EQ(dialpad->toolTip(), QStringLiteral("Show/Hide dialpad"));
    ASSERT_FALSE(CallButton()->isHidden());
    EXPECT_EQ(CallButton()->text(), QStringLiteral("Call"));
    EXPECT_FALSE(CallButton()->isEnabled());
    ASSERT_TRUE(RunEventsUntil([&] { return Names(ContactsView()).size() == 2; }));

    // Selecting a row without a number leaves the call button disabled, one with a number enables it.
    Click(ContactsView(), RowOf(ContactsView(), QStringLiteral("Nora Nonumber")));
    EXPECT_FALSE(CallButton()->isEnabled());
    Click(ContactsView(), RowOf(ContactsView(), QStringLiteral("Anna Banana")));
    EXPECT_TRUE(CallButton()->isEnabled());
    CallButton()->click();
    EXPECT_EQ(calls, 1);

    dialpad->click();
    EXPECT_EQ(Page(), DIALPAD);
    EXPECT_FALSE(ContactsView()->selectionModel()->hasSelection());
    auto* pad = tab->findChild<QWidget*>(QStringLiteral("numpadWidget"));
    QLineEdit* number = pad->findChild<QLineEdit*>();
    QTest::keyClicks(number, QStringLiteral("+44 (20) 7946-0000"));
    EXPECT_TRUE(CallButton()->isEnabled());
    EXPECT_EQ(tab->phoneNumber().value(CLContactPhoneNumber::FieldNumber), QStringLiteral("+442079460000"));
    EXPECT_TRUE(tab->grab().save(rig->Picture("contacts-tab-dialpad.png")));
    QTest::keyClick(number, Qt::Key_Return);
    EXPECT_EQ(calls, 2);

    dialpad->click();
    EXPECT_EQ(Page(), CONTACTS);
    EXPECT_TRUE(number->text().isEmpty());
    EXPECT_FALSE(CallButton()->isEnabled());
    dialpad->click();
    tab->clear();
    EXPECT_FALSE(dialpad->isChecked());
    EXPECT_EQ(Page(), CONTACTS);
}

} // namespace
