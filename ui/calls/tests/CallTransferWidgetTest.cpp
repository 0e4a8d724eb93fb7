// The transfer picker of a logged-in demo program under ZO-RU in English, with two saved contacts:
// alone as the number picker of call forwarding, and inside the call windows as a user transfers a
// call to another call or to a typed number. Pictures go under the build's test-artifacts/calls/.
#include "CallTransferWidget.h"

#include "AbstractContactsModel.h"
#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "CallWindowsFixture.h"
#include "CallsTestSupport.h"
#include "ContactOperations.h"
#include "HistoryEntry.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

namespace
{

using CallsTestSupport::Person;

class CallTransferWidgetTest : public CallWindowsFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(logInToTheDemo());
        for (const CLContact& person :
             {Person(QStringLiteral("Ana"), QStringLiteral("Costa"), QStringLiteral("+351210000001")),
              Person(QStringLiteral("Rui"), QStringLiteral("Sousa"), QStringLiteral("+351210000002"))})
        {
            CLContact saved = person;
            ASSERT_EQ(rig.Core().Contacts().saveContact(saved), CLStatusCode());
        }
        ASSERT_TRUE(RunEventsUntil([this] { return addressBook()->rowCount() >= 2; }));
    }
    void TearDown() override
    {
        testers.clear();
        CallWindowsFixture::TearDown();
    }

    AddressBookModel* addressBook() { return rig.app->addressBookController()->addressBookModel(); }

    // The picker's own models under fatal testers.
    void watch(CallTransferWidget* picker)
    {
        for (QListView* list : {calls(picker), contacts(picker)})
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal));
    }
    static QListView* calls(CallTransferWidget* picker)
    {
        return picker->findChild<QListView*>(QStringLiteral("callsListView"));
    }
    static QListView* contacts(CallTransferWidget* picker)
    {
        return picker->findChild<QListView*>(QStringLiteral("contactsListView"));
    }
    static QGroupBox* group(CallTransferWidget* picker, const char* name)
    {
        return picker->findChild<QGroupBox*>(QString::fromLatin1(name));
    }
    static QPushButton* transferButton(CallTransferWidget* picker)
    {
        return picker->findChild<QPushButton*>(QStringLiteral("transferButton"));
    }
    // The names a list shows, top to bottom.
    static QStringList shown(QListView* list)
    {
        QStringList names;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            names << list->model()->index(row, 0).data(AbstractContactsModel::DisplayNameRole).toString();
        return names;
    }
    CallTransferWidget* openPicker(SingleCallWidget* window)
    {
        CallTransferWidget* found = openTransferPicker(window);
        if (found)
            watch(found);
        return found;
    }
    // Connected calls to the numbers, each in its window.
    std::vector<SingleCallWidget*> connectedCalls(const QStringList& numbers)
    {
        std::vector<SingleCallWidget*> placed;
        for (const QString& number : numbers)
        {
            SingleCallWidget* window = placeCall(number);
            if (!window || !titleStarts(window, QStringLiteral("Active")))
                return {};
            placed.push_back(window);
        }
        return placed;
    }
    // The rows the calls list offers, by remote number.
    static QStringList offeredNumbers(CallTransferWidget* picker)
    {
        QStringList numbers;
        QAbstractItemModel* model = calls(picker)->model();
        for (int row = 0; row < model->rowCount(); ++row)
            numbers << model->index(row, 0).data(CallsModel::RemoteNumberRole).toString();
        return numbers;
    }

    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

// Without a calls model the picker chooses contacts only: "OK", no calls group, a contact or a
// typed number nobody has picked without any transfer source, with the caller's data kept.
TEST_F(CallTransferWidgetTest, AsANumberPickerItOffersContactsAndTypedNumbers)
{
    CallTransferWidget forwarding;
    forwarding.setAddressBookModel(addressBook());
    forwarding.setUserData(42);
    watch(&forwarding);
    forwarding.resize(320, 420);
    forwarding.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&forwarding));
    EXPECT_EQ(transferButton(&forwarding)->text(), QStringLiteral("OK"));
    EXPECT_FALSE(transferButton(&forwarding)->isEnabled());
    EXPECT_TRUE(group(&forwarding, "activeCallsGroupBox")->isHidden());
    EXPECT_EQ(group(&forwarding, "contactsGroupBox")->title(), QStringLiteral("All contacts (2)"));
    EXPECT_EQ(forwarding.findChild<QLineEdit*>(QStringLiteral("searchFilterLineEdit"))->placeholderText(),
              QStringLiteral("Filter contacts by name or number"));
    EXPECT_EQ(forwarding.userData(), QVariant(42));

    QSignalSpy triggered(&forwarding, &CallTransferWidget::callTransferTriggered);
    ASSERT_TRUE(click(contacts(&forwarding), QStringLiteral("Rui Sousa")));
    ASSERT_TRUE(transferButton(&forwarding)->isEnabled());
    grab(&forwarding, QStringLiteral("transfer-picker-contacts"), true);
    QTest::mouseClick(transferButton(&forwarding), Qt::LeftButton);
    ASSERT_EQ(triggered.count(), 1);
    const QModelIndex rui = triggered.at(0).at(0).toModelIndex();
    EXPECT_EQ(rui.model(), addressBook()) << "an index of the shown contact model";
    EXPECT_EQ(rui.data(AbstractContactsModel::PreferredNumberRole).toString(),
              QStringLiteral("+351210000002"));
    EXPECT_EQ(triggered.at(0).at(1).value<CallTransferWidget::TransferType>(),
              CallTransferWidget::BlindTransfer);

    // The contacts are searched after a pause in the typing; a number nobody has is a result too.
    auto* search = forwarding.findChild<QLineEdit*>(QStringLiteral("searchFilterLineEdit"));
    QTest::keyClicks(search, QStringLiteral("999"));
    EXPECT_EQ(contacts(&forwarding)->model()->rowCount(), 2) << "not at once";
    ASSERT_TRUE(RunEventsUntil([&] { return shown(contacts(&forwarding)).contains(QStringLiteral("999")); }));
    EXPECT_EQ(group(&forwarding, "contactsGroupBox")->title(), QStringLiteral("All contacts (1)"));
    EXPECT_FALSE(transferButton(&forwarding)->isEnabled()) << "the earlier choice is gone";
    ASSERT_TRUE(click(contacts(&forwarding), QStringLiteral("999")));
    grab(&forwarding, QStringLiteral("transfer-picker-number"), true);
    QTest::keyClick(contacts(&forwarding), Qt::Key_Return);
    ASSERT_EQ(triggered.count(), 2);
    EXPECT_EQ(
        triggered.at(1).at(0).toModelIndex().data(AbstractContactsModel::PreferredNumberRole).toString(),
        QStringLiteral("999"));

    // Clearing the text brings the whole address book back.
    for (int typed = 0; typed < 3; ++typed)
        QTest::keyClick(search, Qt::Key_Backspace);
    ASSERT_TRUE(RunEventsUntil([&] { return contacts(&forwarding)->model()->rowCount() == 2; }));
    EXPECT_TRUE(shown(contacts(&forwarding)).contains(QStringLiteral("Ana Costa")));

    QSignalSpy canceled(&forwarding, &CallTransferWidget::callTransferCanceled);
    QTest::mouseClick(forwarding.findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    EXPECT_EQ(canceled.count(), 1);
}

// "Transfer" from a connected window offers the other calls and the contacts; choosing the other
// call joins the two, and both windows close.
TEST_F(CallTransferWidgetTest, AWindowsCallGoesToAnotherCall)
{
    const std::vector<SingleCallWidget*> placed =
        connectedCalls({QStringLiteral("123"), QStringLiteral("456")});
    ASSERT_EQ(placed.size(), 2u);
    QPointer<SingleCallWidget> first(placed[0]);
    QPointer<SingleCallWidget> second(placed[1]);
    CallTransferWidget* transfer = openPicker(placed[1]);
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(group(transfer, "activeCallsGroupBox")->title(), QStringLiteral("Active calls (1)"));
    EXPECT_FALSE(group(transfer, "activeCallsGroupBox")->isHidden());
    EXPECT_EQ(offeredNumbers(transfer), QStringList{QStringLiteral("123")}) << "not the call itself";
    EXPECT_EQ(group(transfer, "contactsGroupBox")->title(), QStringLiteral("All contacts (2)"));
    EXPECT_EQ(transferButton(transfer)->text(), QStringLiteral("Transfer"));
    EXPECT_FALSE(transferButton(transfer)->isEnabled());

    // A contact, then the call: the button follows the last choice and the lists one selection.
    ASSERT_TRUE(click(contacts(transfer), QStringLiteral("Ana Costa")));
    EXPECT_TRUE(transferButton(transfer)->isEnabled());
    const QModelIndex call = calls(transfer)->model()->index(0, 0);
    QTest::mouseClick(calls(transfer)->viewport(), Qt::LeftButton, Qt::NoModifier,
                      calls(transfer)->visualRect(call).center());
    EXPECT_TRUE(contacts(transfer)->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_TRUE(transferButton(transfer)->isEnabled());
    grab(transfer, QStringLiteral("transfer-picker-calls"), true);

    QTest::mouseClick(transferButton(transfer), Qt::LeftButton);
    ASSERT_TRUE(gone(first) && gone(second));
    expectTransferred(2, 0, QStringLiteral("456"), QStringLiteral("123"));
}

// A typed number is listed after a pause in the typing and Return sends the call there.
TEST_F(CallTransferWidgetTest, AWindowsCallGoesBlindToATypedNumber)
{
    const std::vector<SingleCallWidget*> placed =
        connectedCalls({QStringLiteral("123"), QStringLiteral("456")});
    ASSERT_EQ(placed.size(), 2u);
    QPointer<SingleCallWidget> transferred(placed[0]);
    CallTransferWidget* transfer = openPicker(placed[0]);
    ASSERT_NE(transfer, nullptr);
    auto* search = transfer->findChild<QLineEdit*>(QStringLiteral("searchFilterLineEdit"));
    QTest::keyClicks(search, QStringLiteral("999"));
    EXPECT_TRUE(group(transfer, "activeCallsGroupBox")->isHidden()) << "no call matches the text";
    ASSERT_TRUE(
        RunEventsUntil([&] { return shown(contacts(transfer)) == QStringList{QStringLiteral("999")}; }));
    ASSERT_TRUE(click(contacts(transfer), QStringLiteral("999")));
    grab(transfer, QStringLiteral("transfer-picker-typed"), true);
    QTest::keyClick(contacts(transfer), Qt::Key_Return);
    ASSERT_TRUE(gone(transferred));
    EXPECT_TRUE(placed[1]->isVisible()) << "the other call goes on";
    expectTransferred(1, 0, QStringLiteral("123"), QStringLiteral("999"));
}

// Calls ending before the transferred one move it and the chosen call up a row: the list still
// hides the call itself and the transfer still goes to the call the user chose; when the call
// itself ends, nothing can be transferred any more.
TEST_F(CallTransferWidgetTest, EarlierCallsEndingKeepTheSourceAndTheChoice)
{
    const std::vector<SingleCallWidget*> placed = connectedCalls(
        {QStringLiteral("111"), QStringLiteral("222"), QStringLiteral("333"), QStringLiteral("444")});
    ASSERT_EQ(placed.size(), 4u);
    QPointer<SingleCallWidget> chosenWindow(placed[2]);
    QPointer<SingleCallWidget> sourceWindow(placed[3]);
    CallTransferWidget* transfer = openPicker(placed[3]);
    ASSERT_NE(transfer, nullptr);
    ASSERT_EQ(offeredNumbers(transfer), (QStringList{"111", "222", "333"}));
    const int row333 = offeredNumbers(transfer).indexOf(QStringLiteral("333"));
    const QModelIndex call = calls(transfer)->model()->index(row333, 0);
    QTest::mouseClick(calls(transfer)->viewport(), Qt::LeftButton, Qt::NoModifier,
                      calls(transfer)->visualRect(call).center());
    ASSERT_TRUE(transferButton(transfer)->isEnabled());

    QPointer<SingleCallWidget> firstWindow(placed[0]);
    ASSERT_TRUE(rig.Calls().hangupCall(rig.Calls().index(0, 0)));
    ASSERT_TRUE(gone(firstWindow));
    EXPECT_EQ(offeredNumbers(transfer), (QStringList{"222", "333"})) << "the call itself stays hidden";
    EXPECT_EQ(group(transfer, "activeCallsGroupBox")->title(), QStringLiteral("Active calls (2)"));
    EXPECT_TRUE(transferButton(transfer)->isEnabled());

    QTest::mouseClick(transferButton(transfer), Qt::LeftButton);
    ASSERT_TRUE(gone(sourceWindow) && gone(chosenWindow));
    expectTransferred(3, 1, QStringLiteral("444"), QStringLiteral("333"));

    // A picker of the remaining call, then the call ends under it.
    CallTransferWidget standalone;
    standalone.setCallsModel(&rig.Calls());
    standalone.setAddressBookModel(addressBook());
    standalone.setTransferSourceIndex(rig.Calls().index(0, 0));
    watch(&standalone);
    standalone.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&standalone));
    ASSERT_TRUE(click(contacts(&standalone), QStringLiteral("Ana Costa")));
    ASSERT_TRUE(transferButton(&standalone)->isEnabled());
    ASSERT_TRUE(rig.Calls().hangupCall(rig.Calls().index(0, 0)));
    ASSERT_TRUE(RunEventsUntil([&] { return rig.Calls().rowCount() == 0; }));
    EXPECT_FALSE(transferButton(&standalone)->isEnabled());
}

} // namespace
