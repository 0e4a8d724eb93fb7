// The current-calls model on a logged-in demo program under ZO-RU: the demo calls service's calls
// and events, the user's own contacts and a directory that answers late through the real contacts
// service, and the calls controller's "ts-callto" URLs. The model runs under a fatal
// QAbstractItemModelTester throughout. A do-not-disturb request to a feature server that stays
// silent runs through the calls service's own rig: alice registered through kamailio.
#include "CallsModel.h"
#include "CallsController.h"
#include "DemoCallsProgram.h"

#include "AddressBookModel.h"
#include "CallEvents.h"
#include "ConfigurationManager.h"
#include "ContactOperations.h"
#include "LateDirectory.h"
#include "ZsuaCallsServiceRig.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDesktopServices>
#include <QSignalSpy>

#include <memory>
#include <vector>

namespace
{

using CallsTestSupport::Person;

class CallsModelTest : public ::testing::Test, protected DemoCallsProgram
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start());
        ASSERT_EQ(core().Contacts().registerBackend(&directory), CLStatusCode());
        MakeControllers();
        Watch(model());
        model().setInDemoMode(true);
        QObject::connect(&model(), &QAbstractItemModel::dataChanged, &model(),
                         [this](const QModelIndex& topLeft, const QModelIndex&) {
                             states.push_back({topLeft.row(), int(model().callState(topLeft))});
                         });
        QObject::connect(&model(), &QAbstractItemModel::rowsAboutToBeRemoved, &model(),
                         [this](const QModelIndex&, int first, int last)
                         {
                             for (int row = first; row <= last; ++row)
                                 removedStates.push_back(int(model().callState(model().index(row, 0))));
                         });
        ASSERT_TRUE(rig.LogIn("kiosk", "x"));
    }

    void TearDown() override
    {
        Finish();
        core().Contacts().unregisterBackend(&directory);
    }

    CallsModel& model() { return *controller->callsListModel(); }
    CallsOperations& calls() { return core().CallsAndQueues(); }

    int liveCalls()
    {
        CLList<ActiveCallInfo> live;
        return calls().GetCalls(live);
    }
    bool reaches(const QModelIndex& index, CallsModel::CallState state)
    {
        return RunEventsUntil([&] { return model().callState(index) == state; });
    }
    // The states the row's data changes reported, in order.
    std::vector<int> statesOf(int row) const
    {
        std::vector<int> seen;
        for (const auto& [changed, state] : states)
            if (changed == row)
                seen.push_back(state);
        return seen;
    }
    // Runs until the address book lists a contact of that name.
    bool listed(const QString& name)
    {
        return RunEventsUntil(
            [&]
            {
                AddressBookModel& book = *addressBook->addressBookModel();
                for (int row = 0; row < book.rowCount(); ++row)
                    if (book.index(row, 0).data(AbstractContactsModel::DisplayNameRole).toString() == name)
                        return true;
                return false;
            });
    }
    void set(Properties::Property id, const QString& value)
    {
        ASSERT_EQ(core().Configuration()->SetPropertyValue(id, CLString(value), false),
                  ConfigurationManager::RESULT_OK);
    }

    LateDirectory directory;
    std::vector<std::pair<int, int>> states;
    std::vector<int> removedStates;
};

// A placed call shows "Calling..." until the services report it, then moves through connecting to
// active; a second call to the number reuses its row unless the first is on hold or a new call is
// forced, and with four rows no fifth call starts.
TEST_F(CallsModelTest, PlacedCallsReuseTheirRowsUpToFourCalls)
{
    QSignalSpy busy(&model(), &CallsModel::lyncBusyChanged);
    EXPECT_FALSE(model().makeCall(QString()).isValid());
    EXPECT_EQ(liveCalls(), 0) << "an empty number asks nothing";

    bool existed = true;
    const QModelIndex first = model().makeCall(QStringLiteral("123"), &existed);
    ASSERT_TRUE(first.isValid());
    EXPECT_FALSE(existed);
    EXPECT_EQ(model().callDirection(first), CallsModel::CALL_DIRECTION_OUTGOING);
    EXPECT_EQ(first.data(CallsModel::StateTextRole).toString(), QStringLiteral("Calling..."));
    EXPECT_EQ(first.data().toString(), QStringLiteral("123 (Calling...)"));
    EXPECT_EQ(first.data(CallsModel::CallIdRole).toString(), QString()) << "not reported yet";
    ASSERT_EQ(busy.size(), 1);
    EXPECT_TRUE(busy.at(0).at(0).toBool());
    ASSERT_TRUE(reaches(first, CallsModel::CALL_STATE_CONNECTED));
    EXPECT_EQ(statesOf(0), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(first.data(CallsModel::StateTextRole).toString(), QStringLiteral("Active"));
    const CLString id = model().callId(first);
    EXPECT_EQ(first.data(CallsModel::CallIdRole).toString(), id.ToQStringExact());
    EXPECT_EQ(model().indexOf(id), first);
    const QDateTime started = first.data(CallsModel::StartTimeRole).toDateTime();
    EXPECT_LE(qAbs(started.secsTo(QDateTime::currentDateTime())), 60);

    EXPECT_EQ(model().makeCall(QStringLiteral("123"), &existed), first);
    EXPECT_TRUE(existed);
    EXPECT_EQ(model().rowCount(), 1);
    EXPECT_EQ(liveCalls(), 1) << "the call that exists is not placed again";

    // On hold, the call is no longer the number's call.
    ASSERT_TRUE(calls().HoldCall(id, true));
    ASSERT_TRUE(reaches(first, CallsModel::CALL_STATE_HOLD));
    EXPECT_EQ(first.data(CallsModel::StateTextRole).toString(), QStringLiteral("On hold"));
    const QModelIndex second = model().makeCall(QStringLiteral("123"), &existed);
    EXPECT_EQ(second.row(), 1);
    EXPECT_FALSE(existed);
    const QModelIndex third = model().makeCall(QStringLiteral("123"), &existed, true);
    EXPECT_EQ(third.row(), 2);
    EXPECT_TRUE(existed) << "forced while the number's call exists";
    EXPECT_EQ(model().makeCall(QStringLiteral("456")).row(), 3);
    EXPECT_FALSE(model().makeCall(QStringLiteral("789")).isValid()) << "four rows refuse a fifth";
    EXPECT_FALSE(model().canStartNewCall());
    ASSERT_TRUE(RunEventsUntil([&] { return liveCalls() == 4; }));

    for (int row = 3; row >= 0; --row)
        ASSERT_TRUE(reaches(model().index(row, 0),
                            row == 0 ? CallsModel::CALL_STATE_HOLD : CallsModel::CALL_STATE_CONNECTED));
    for (int row = 3; row >= 0; --row)
        EXPECT_TRUE(model().hangupCall(model().index(row, 0)));
    ASSERT_TRUE(RunEventsUntil([&] { return model().rowCount() == 0; }));
    EXPECT_EQ(busy.size(), 2);
    EXPECT_FALSE(busy.last().at(0).toBool());
    EXPECT_EQ(CallsTestSupport::HistoryEntries(core()), 4);
}

// The demo's sample call rings in a row of its own; answered here it keeps the row through the
// ringing call's end; a refused ringing call's row goes as disconnected.
TEST_F(CallsModelTest, RingingCallsAreAnsweredOrRefusedInTheirRows)
{
    QSignalSpy added(&model(), &CallsModel::incomingCallAdded);
    calls().ResetCalls();
    ASSERT_TRUE(RunEventsUntil([&] { return added.size() == 1; }));
    const QModelIndex ringing = added.at(0).at(0).toModelIndex();
    EXPECT_EQ(ringing.row(), 0);
    EXPECT_EQ(model().callDirection(ringing), CallsModel::CALL_DIRECTION_INCOMING);
    EXPECT_EQ(model().callState(ringing), CallsModel::CALL_STATE_RINGING);
    EXPECT_EQ(ringing.data(CallsModel::StateTextRole).toString(), QStringLiteral("Ringing..."));
    EXPECT_EQ(ringing.data(CallsModel::RemoteNumberRole).toString(), QStringLiteral("+351211234567"));
    EXPECT_EQ(ringing.data(AbstractContactsModel::DisplayNameRole).toString(), QStringLiteral("Joana Silva"));
    EXPECT_FALSE(ringing.data(CallsModel::StartTimeRole).isValid()) << "no live call yet";

    const QModelIndex placed = model().makeCall(QStringLiteral("123"));
    EXPECT_FALSE(model().answerCall(placed)) << "only incoming calls are answered";
    EXPECT_TRUE(model().answerCall(ringing));
    EXPECT_EQ(model().callState(ringing), CallsModel::CALL_STATE_CONNECTING);
    ASSERT_TRUE(reaches(ringing, CallsModel::CALL_STATE_CONNECTED));
    EXPECT_EQ(model().rowCount(), 2);
    EXPECT_EQ(statesOf(0), (std::vector<int>{2, 3}));
    EXPECT_TRUE(ringing.data(CallsModel::StartTimeRole).toDateTime().isValid());
    EXPECT_TRUE(model().hangupCall(ringing));
    ASSERT_TRUE(RunEventsUntil([&] { return model().rowCount() == 1; }));
    EXPECT_EQ(removedStates, (std::vector<int>{CallsModel::CALL_STATE_CONNECTED}))
        << "an ended live call is removed as it is";
    EXPECT_TRUE(model().hangupCall(model().index(0, 0)));
    ASSERT_TRUE(RunEventsUntil([&] { return model().rowCount() == 0; }));

    calls().ResetCalls();
    ASSERT_TRUE(RunEventsUntil([&] { return added.size() == 2; }));
    EXPECT_TRUE(model().hangupCall(model().index(0, 0)));
    ASSERT_TRUE(RunEventsUntil([&] { return model().rowCount() == 0; }));
    EXPECT_EQ(removedStates.back(), CallsModel::CALL_STATE_DISCONNECTED) << "a refused call as disconnected";
    EXPECT_EQ(CallsTestSupport::HistoryEntries(core()), 3);
}

// Hung up before the services reported the call, the call is hung up as soon as they do.
TEST_F(CallsModelTest, AHangupBeforeTheCallIsReportedEndsTheCall)
{
    const QModelIndex placed = model().makeCall(QStringLiteral("123"));
    ASSERT_TRUE(placed.isValid());
    ASSERT_TRUE(model().callId(placed).IsEmpty());
    EXPECT_TRUE(model().hangupCall(placed));
    EXPECT_TRUE(RunEventsUntil([&] { return model().rowCount() == 0; })) << "the call goes on";
    EXPECT_EQ(liveCalls(), 0);
    EXPECT_EQ(CallsTestSupport::HistoryEntries(core()), 1);
}

// The calls services drop their calls at the logout without a word: the rows go with them, as
// ended, and the next login starts with none.
TEST_F(CallsModelTest, TheLogoutRemovesEveryRowAsEnded)
{
    QSignalSpy busy(&model(), &CallsModel::lyncBusyChanged);
    const QModelIndex placed = model().makeCall(QStringLiteral("123"));
    ASSERT_TRUE(reaches(placed, CallsModel::CALL_STATE_CONNECTED));
    calls().ResetCalls();
    ASSERT_TRUE(RunEventsUntil([&] { return model().rowCount() == 2; }));
    ASSERT_TRUE(rig.LogOut());
    ASSERT_TRUE(RunEventsUntil([&] { return model().rowCount() == 0; }));
    EXPECT_EQ(removedStates,
              (std::vector<int>{CallsModel::CALL_STATE_DISCONNECTED, CallsModel::CALL_STATE_DISCONNECTED}));
    ASSERT_EQ(busy.size(), 2);
    EXPECT_FALSE(busy.last().at(0).toBool());

    ASSERT_TRUE(rig.LogIn("kiosk", "x"));
    EXPECT_EQ(model().rowCount(), 0);
    for (const char* number : {"1", "2", "3", "4"})
        EXPECT_TRUE(model().makeCall(QString::fromLatin1(number)).isValid()) << number;
}

// The voicemail number and the pickup codes are named without asking any contacts.
TEST_F(CallsModelTest, SpecialNumbersAreNamedWithoutASearch)
{
    set(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER, QStringLiteral("123"));
    const struct
    {
        const char* number;
        const char* name;
    } cases[] = {{"123", "Voicemail"}, {"*11", "My Call Pickup"}, {"*12", "Group Call Pickup"}};
    const int searches = directory.Searches();
    for (const auto& c : cases)
    {
        const QModelIndex placed = model().makeCall(QString::fromLatin1(c.number));
        ASSERT_TRUE(placed.isValid()) << c.number;
        EXPECT_EQ(placed.data(AbstractContactsModel::DisplayNameRole).toString(),
                  QString::fromLatin1(c.name));
        EXPECT_EQ(placed.data().toString(), QStringLiteral("%1 (Calling...)").arg(QLatin1String(c.name)));
    }
    EXPECT_EQ(directory.Searches(), searches);
    const QModelIndex other = model().makeCall(QStringLiteral("124"));
    EXPECT_EQ(other.data(AbstractContactsModel::DisplayNameRole).toString(), QString());
    EXPECT_GT(directory.Searches(), searches) << "other numbers are looked for";
}

// The call of a contact keeps its name when the contact is deleted, but no longer its match; a
// contact added or changed with a call's number names the call.
TEST_F(CallsModelTest, AddressBookChangesMatchAndUnmatchTheCalls)
{
    QSignalSpy updated(&model(), &CallsModel::contactUpdated);
    CLContact ana = Person(QStringLiteral("Ana"), QStringLiteral("Costa"), QStringLiteral("+351210000001"));
    ASSERT_EQ(core().Contacts().saveContact(ana), CLStatusCode());
    ASSERT_TRUE(listed(QStringLiteral("Ana Costa")));
    const QModelIndex anaCall = model().makeCall(QStringLiteral("+351210000001"));
    EXPECT_EQ(anaCall.data(AbstractContactsModel::DisplayNameRole).toString(), QStringLiteral("Ana Costa"));
    EXPECT_EQ(model().contact(anaCall).id(), ana.id());

    ASSERT_EQ(core().Contacts().removeContact(ana.id()), CLStatusCode());
    ASSERT_TRUE(RunEventsUntil([&] { return !updated.isEmpty(); }));
    EXPECT_EQ(updated.takeFirst().at(0).toModelIndex(), anaCall);
    EXPECT_FALSE(model().contact(anaCall).id().isValid());
    EXPECT_EQ(anaCall.data(AbstractContactsModel::DisplayNameRole).toString(), QStringLiteral("Ana Costa"));

    const QModelIndex ruiCall = model().makeCall(QStringLiteral("+351210000002"));
    EXPECT_EQ(ruiCall.data().toString(), QStringLiteral("+351210000002 (Calling...)"));
    CLContact rui = Person(QStringLiteral("Rui"), QStringLiteral("Sousa"), QStringLiteral("+351210000002"));
    ASSERT_EQ(core().Contacts().saveContact(rui), CLStatusCode());
    ASSERT_TRUE(RunEventsUntil([&] { return !updated.isEmpty(); }));
    EXPECT_EQ(updated.takeFirst().at(0).toModelIndex(), ruiCall);
    EXPECT_EQ(model().contact(ruiCall).id(), rui.id());
    EXPECT_EQ(ruiCall.data(AbstractContactsModel::DisplayNameRole).toString(), QStringLiteral("Rui Sousa"));
    EXPECT_FALSE(model().contact(anaCall).id().isValid()) << "an unmatched call with another number stays so";

    // The contact's number changes: the call is no longer its call, and keeps its name.
    CLContactPhoneNumber phone = CLContactPhoneNumber::preferredVoiceNumber(rui);
    phone.setValue(CLContactPhoneNumber::FieldNumber, QStringLiteral("+351210000003"));
    rui.saveDetail(&phone);
    ASSERT_EQ(core().Contacts().saveContact(rui), CLStatusCode());
    ASSERT_TRUE(RunEventsUntil([&] { return !model().contact(ruiCall).id().isValid(); }));
    EXPECT_EQ(ruiCall.data(AbstractContactsModel::DisplayNameRole).toString(), QStringLiteral("Rui Sousa"));
}

// A directory that answers late names the call when its answer comes: one contact as well as the
// last of several.
TEST_F(CallsModelTest, ALateDirectoryAnswerNamesTheCall)
{
    directory.add(Person(QStringLiteral("Marta"), QStringLiteral("Lopes"), QStringLiteral("+351219000001")));
    directory.add(Person(QStringLiteral("Nuno"), QStringLiteral("Reis"), QStringLiteral("+351219000002")));
    directory.add(Person(QStringLiteral("Olga"), QStringLiteral("Reis"), QStringLiteral("+351219000002")));
    const struct
    {
        const char* number;
        const char* name;
    } cases[] = {{"+351219000001", "Marta Lopes"}, {"+351219000002", "Olga Reis"}};
    for (const auto& c : cases)
    {
        QSignalSpy updated(&model(), &CallsModel::contactUpdated);
        const QModelIndex placed = model().makeCall(QString::fromLatin1(c.number));
        EXPECT_EQ(placed.data(AbstractContactsModel::DisplayNameRole).toString(), QString()) << c.number;
        EXPECT_TRUE(RunEventsUntil([&] { return !updated.isEmpty(); })) << c.number;
        EXPECT_EQ(placed.data(AbstractContactsModel::DisplayNameRole).toString(),
                  QString::fromLatin1(c.name));
    }
}

// A number opened as the program's own URL is called without a row; the row comes with the
// services' report, as a call the model did not place.
TEST_F(CallsModelTest, CallUrlsPlaceCallsThatComeBackAsSpontaneousRows)
{
    QSignalSpy spontaneous(&model(), &CallsModel::spontaneousCallAdded);
    EXPECT_FALSE(controller->call(QUrl(QStringLiteral("tel:123"))));
    EXPECT_FALSE(controller->call(QUrl(QStringLiteral("ts-callto:"))));
    EXPECT_EQ(liveCalls(), 0);
    EXPECT_TRUE(controller->call(QUrl(QStringLiteral("ts-callto:%2B351%20555"))));
    EXPECT_EQ(model().rowCount(), 0);
    ASSERT_TRUE(RunEventsUntil([&] { return spontaneous.size() == 1; }));
    const QModelIndex row = spontaneous.at(0).at(0).toModelIndex();
    EXPECT_EQ(row.data(CallsModel::RemoteNumberRole).toString(), QStringLiteral("+351 555"));
    EXPECT_EQ(model().callDirection(row), CallsModel::CALL_DIRECTION_OUTGOING);
    ASSERT_TRUE(QDesktopServices::openUrl(QUrl(QStringLiteral("ts-callto:556"))));
    ASSERT_TRUE(RunEventsUntil([&] { return spontaneous.size() == 2; }));
    EXPECT_EQ(model().rowCount(), 2);
}

// Do-not-disturb requests are pending until the services answer; one for the state already on
// asks nothing; a forwarding notice alone leaves the state.
TEST_F(CallsModelTest, DoNotDisturbRequestsArePendingUntilTheServicesAnswer)
{
    std::vector<int> seen;
    QObject::connect(&model(), &CallsModel::dndStateChanged, &model(),
                     [&](CallsModel::DndState state) { seen.push_back(int(state)); });
    QSignalSpy forwarding(&model(), &CallsModel::cfwSettingsChanged);
    EXPECT_EQ(model().dndState(), CallsModel::DND_UNKNOWN);
    EXPECT_EQ(model().setDndEnabled(true), CLStatusCode());
    ASSERT_TRUE(RunEventsUntil([&] { return model().dndState() == CallsModel::DND_ON; }));
    EXPECT_EQ(model().setDndEnabled(true), CLStatusCode()) << "already on";
    EXPECT_EQ(model().setDndEnabled(false), CLStatusCode());
    ASSERT_TRUE(RunEventsUntil([&] { return model().dndState() == CallsModel::DND_OFF; }));
    EXPECT_EQ(seen, (std::vector<int>{0x81, 1, 0x82, 2}));

    // The demo offers no forwarding: nothing is pending.
    CallsForwardingSettings settings;
    settings.enabled = true;
    settings.forwardTo = QStringLiteral("123");
    EXPECT_EQ(model().SetCallsForwardingSettings(CALLS_FORWARDING_IMMEDIATE, settings).code(), 13);
    EXPECT_EQ(model().dndState(), CallsModel::DND_OFF);
    core().Events().SendEvent(CallsForwardingEvent());
    ASSERT_TRUE(RunEventsUntil([&] { return forwarding.size() == 1; }));
    EXPECT_EQ(model().dndState(), CallsModel::DND_OFF);
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(CallsModelTest, OnlyRowsOfTheTopLevelHoldData)
{
    const QModelIndex placed = model().makeCall(QStringLiteral("123"));
    ASSERT_TRUE(reaches(placed, CallsModel::CALL_STATE_CONNECTED));
    EXPECT_EQ(model().rowCount(placed), 0);
    for (int role : {1, 100, 255})
        EXPECT_FALSE(placed.data(role).isValid()) << role;
    EXPECT_FALSE(model().data(QModelIndex(), Qt::DisplayRole).isValid());
    EXPECT_EQ(model().callId(QModelIndex()), CLString());
    EXPECT_EQ(model().callState(QModelIndex()), CallsModel::CALL_STATE_NULL);
    model().setUserData(placed, QStringLiteral("key"), 7);
    EXPECT_EQ(model().userData(placed, QStringLiteral("key")).toInt(), 7);
    EXPECT_FALSE(model().userData(placed, QStringLiteral("other")).isValid());
}

// A do-not-disturb request the feature server never reports on ends after the shortened interval
// in the unknown state, with one error-log entry for the call features.
class CallsModelSilentServerTest : public ZsuaCallsServiceTest
{
};

TEST_F(CallsModelSilentServerTest, AnUnansweredDoNotDisturbRequestTimesOut)
{
    LogIn();
    if (HasFatalFailure())
        return;
    SippProcess server;
    server.SetTimeoutSeconds(40);
    ASSERT_TRUE(server.Start(std::string(BREVON_TEST_DATA_DIR) + "/feature-event-silent.xml", {"-m", "1"},
                             rig.base.environment.MakeDirectory("as")));
    StartKamailio(server.Port());
    if (HasFatalFailure())
        return;
    auto model = std::make_unique<CallsModel>(&Core(), nullptr);
    model->setDndStateTimeout(1000);
    std::vector<int> seen;
    QObject::connect(model.get(), &CallsModel::dndStateChanged, model.get(),
                     [&](CallsModel::DndState state) { seen.push_back(int(state)); });
    Register();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(RunEventsUntil([&] { return model->dndState() == CallsModel::DND_OFF; }, 15000))
        << server.ErrorTrace();
    const auto errorsBefore = CallsTestSupport::ErrorLog(Core()).size();

    EXPECT_EQ(model->setDndEnabled(true), CLStatusCode());
    EXPECT_EQ(int(model->dndState()), CallsModel::DND_ON | CallsModel::DND_PENDING);
    ASSERT_TRUE(RunEventsUntil([&] { return model->dndState() == CallsModel::DND_UNKNOWN; }, 10000))
        << server.ErrorTrace();
    EXPECT_EQ(seen, (std::vector<int>{2, 0x81, 0}));
    const auto errors = CallsTestSupport::ErrorLog(Core());
    ASSERT_EQ(errors.size(), errorsBefore + 1);
    EXPECT_EQ(errors.back(), (std::pair<int, long long>{ErrorLogEntry::ACTION_CALL_FEATURES, 480}));
    // The request reached the server, which accepted it: the logout's un-SUBSCRIBE comes after it.
    EXPECT_TRUE(RunEventsUntil(
        [&]
        {
            return server.MessageTrace().find("<SetDoNotDisturb><doNotDisturbOn>true</doNotDisturbOn>") !=
                   std::string::npos;
        },
        15000))
        << server.MessageTrace();
    model.reset();
}

} // namespace
