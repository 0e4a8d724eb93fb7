// Operations on calls that exist, through the SIP-based calls service against real far ends:
// DTMF into a baresip call and the key tone without a call, blind and consultative transfer with
// their progress reports, a call the SIP layer places as transferee, the local conference of two
// baresips, and parking a call with a feature code that sipp answers.
#include "TestSoundCards.h"
#include "ZsuaCallsServiceRig.h"
#include "ZsuaInternal.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace
{

class ZsuaInCallOperationsTest : public ZsuaCallsServiceTest
{
protected:
    struct Peer
    {
        BaresipPeer& baresip;
        std::string user;
        int toneHz;
    };
    // alice logged in, kamailio with the peers' users, each peer's baresip up, and alice
    // registered with the calls service started.
    void StartWithPeers(const std::vector<Peer>& peers)
    {
        LogIn();
        if (HasFatalFailure())
            return;
        std::vector<std::string> users;
        for (const Peer& peer : peers)
            if (peer.user != "bob")
                users.push_back(peer.user);
        StartKamailio(0, users);
        if (HasFatalFailure())
            return;
        for (const Peer& peer : peers)
            StartPeer(peer.baresip, peer.user, peer.toneHz);
        if (HasFatalFailure())
            return;
        Register();
    }

    static std::string Data(const std::string& name)
    {
        return std::string(BREVON_TEST_DATA_DIR) + "/" + name;
    }

    bool WaitState(CallsOperations& calls, const CLString& id, int state, int media)
    {
        return RunEventsUntil([&] { return HasState(calls, id, state, media); }, 15000);
    }

    // Hangs up every live call and waits until none is left.
    bool HangUpAll(CallsOperations& calls)
    {
        CLList<ActiveCallInfo> live;
        calls.GetCalls(live);
        CLListIterator<ActiveCallInfo> it(live);
        while (const ActiveCallInfo* call = it.Next())
            calls.HangUpCall(call->GetId());
        return RunEventsUntil([&] { return calls.GetCalls(live) == 0; }, 40000);
    }

    // The history entry of the call to or from |number|.
    bool FindHistory(const std::string& number, HistoryEntry& found)
    {
        const CLString wanted(QString::fromStdString(number).toStdWString().c_str());
        for (const HistoryEntry& entry : HistoryEntries())
        {
            if (entry.GetFromNumber() == wanted)
            {
                found = entry;
                return true;
            }
        }
        return false;
    }

    bool WaitHistory(const std::string& number, HistoryEntry& found)
    {
        return RunEventsUntil([&] { return FindHistory(number, found); }, 10000);
    }

    std::vector<std::pair<int, bool>> TransferReports(const CLString& id)
    {
        std::vector<std::pair<int, bool>> reports;
        for (const auto& transfer : recorder.transfers)
        {
            EXPECT_EQ(transfer.id, id);
            reports.emplace_back(transfer.status, transfer.final);
        }
        return reports;
    }

    static std::string Narrow(const CLString& text)
    {
        return QString::fromWCharArray(text.ToUnicode()).toStdString();
    }
};

// The SIP layer calls the target of the far end's REFER by itself: the call is shown as a new live
// call, and its end is recorded in the history.
TEST_F(ZsuaInCallOperationsTest, ACallPlacedAsTransfereeBecomesALiveCallWithItsHistory)
{
    LogInAndRegister(true);
    if (HasFatalFailure())
        return;
    SippProcess transferor;
    StartCallee(transferor, CallScenario("uas-refer-in.xml"), "transferor",
                {"-key", "refer_target", "sip:1003@sip.test"});
    if (HasFatalFailure())
        return;
    const CLString first = Connect(Calls(), Uri("bob", transferor));
    ASSERT_FALSE(first.IsEmpty()) << transferor.LogText();

    CLString placed;
    ASSERT_TRUE(RunEventsUntil(
        [&]
        {
            for (const auto& event : recorder.active)
                if (event.cause == ActiveCallEvent::CAUSE_NEW && event.id != first)
                    placed = event.id;
            return !placed.IsEmpty();
        },
        15000))
        << transferor.MessageTrace();
    // Nobody answers 1003: the call ends and is recorded as a dialled call.
    const auto ended = [&]
    {
        return std::find_if(recorder.active.begin(), recorder.active.end(),
                            [&](const CallRecorder::Active& event)
                            { return event.id == placed && event.cause == ActiveCallEvent::CAUSE_ENDED; });
    };
    ASSERT_TRUE(RunEventsUntil([&] { return ended() != recorder.active.end(); }, 15000));
    ActiveCallInfo gone;
    EXPECT_FALSE(Calls().GetCallInfo(placed, gone));
    EXPECT_EQ(ended()->direction, ActiveCallInfo::DIRECTION_OUTGOING);
    HistoryEntry entry;
    ASSERT_TRUE(WaitHistory("1003", entry));
    EXPECT_FALSE(entry.IsIncoming());

    ASSERT_TRUE(RunEventsUntil(
        [&] { return transferor.MessageTrace().find("Subscription-State: terminated") != std::string::npos; },
        15000))
        << transferor.MessageTrace();
    EXPECT_TRUE(HangUpAll(Calls()));
    EXPECT_EQ(transferor.Wait(15000), 0) << transferor.ErrorTrace();
}

struct BlindCase
{
    const char* scenario;
    // The service holds the call before it transfers it.
    bool holdFirst;
    int finalStatus;
    std::vector<std::pair<int, bool>> reports;
    // The error-log entry of a failed transfer; 0 for none.
    long long failure;
    const char* name;
};

void PrintTo(const BlindCase& c, std::ostream* out)
{
    *out << c.name;
}

class ZsuaBlindTransferTest : public ZsuaInCallOperationsTest, public ::testing::WithParamInterface<BlindCase>
{
};

// The far end reports its progress: each rising status arrives as a transfer event, a failure goes
// to the error log, and the call is recorded as transferred to the number given. When transfers
// need a held call, the active call is held first and the transfer follows the held state.
TEST_P(ZsuaBlindTransferTest, ReportsEachRisingStatusAndRecordsTheDestination)
{
    const BlindCase& c = GetParam();
    LogInAndRegister(true);
    if (HasFatalFailure())
        return;
    SippProcess transferor;
    if (c.holdFirst)
        rig.Set(Properties::CM_PROP_CAPABILITIES_BCT_REQUIRES_HOLD, "true");
    StartCallee(transferor, Data(c.scenario), "transferor",
                {"-key", "final_status", std::to_string(c.finalStatus)});
    if (HasFatalFailure())
        return;
    const CLString id = Connect(Calls(), Uri("bob", transferor));
    ASSERT_FALSE(id.IsEmpty()) << transferor.LogText();

    ASSERT_TRUE(Calls().TransferCall(id, static_cast<const CLFixedString&>(CLString(L"1003"))));
    ASSERT_TRUE(RunEventsUntil([&] { return recorder.transfers.size() >= c.reports.size(); }, 15000))
        << transferor.MessageTrace();
    RunEventsFor(300);
    EXPECT_EQ(TransferReports(id), c.reports);
    const std::string trace = transferor.MessageTrace();
    if (c.holdFirst)
    {
        EXPECT_LT(trace.find("a=sendonly"), trace.find("REFER sip:")) << trace;
        EXPECT_TRUE(HasState(Calls(), id, ActiveCallInfo::STATE_CONNECTED, ActiveCallInfo::MEDIA_HELD));
    }
    EXPECT_NE(trace.find("Refer-To: <sip:1003@sip.test;user=phone>"), std::string::npos) << trace;
    EXPECT_EQ(HasFailure(ErrorLogEntry::ACTION_BLIND_TRANSFER, c.failure), c.failure != 0);

    EXPECT_TRUE(HangUpAll(Calls()));
    EXPECT_EQ(transferor.Wait(15000), 0) << transferor.ErrorTrace();
    HistoryEntry entry;
    ASSERT_TRUE(WaitHistory(Narrow(Uri("bob", transferor)), entry));
    EXPECT_EQ(entry.GetTerminationReason(), HistoryEntry::TRANSFERRED);
    EXPECT_EQ(entry.GetTransferredTo(), CLString(L"1003"));
}

INSTANTIATE_TEST_SUITE_P(
    FinalStatus, ZsuaBlindTransferTest,
    ::testing::Values(
        BlindCase{"uas-refer-progress.xml", false, 200, {{100, false}, {200, true}}, 0, "Accepted"},
        BlindCase{"uas-refer-progress.xml", false, 603, {{100, false}, {603, true}}, 603, "Declined"},
        BlindCase{"uas-hold-refer.xml", true, 200, {{200, true}}, 0, "HeldFirst"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZsuaInCallOperationsTest, TransfersOfUnknownCallsOrToNobodyAreRefused)
{
    LogInAndRegister(true);
    if (HasFatalFailure())
        return;
    const CLString unknown(L"nobody@example.invalid");
    EXPECT_FALSE(Calls().TransferCall(unknown, static_cast<const CLFixedString&>(CLString())));
    EXPECT_FALSE(Calls().TransferCall(unknown, static_cast<const CLFixedString&>(CLString(L"1003"))));
    EXPECT_FALSE(Calls().TransferCall(unknown, CLString(L"other@example.invalid")));
    EXPECT_FALSE(Calls().DialDtmf(unknown, CLString(L"1")));
    EXPECT_FALSE(Calls().RemoveFromConference(unknown, nullptr));
    EXPECT_FALSE(Calls().StartConference());
    EXPECT_EQ(ErrorLog(), (std::vector<std::pair<int, long long>>{
                              {ErrorLogEntry::ACTION_BLIND_TRANSFER, 2},
                              {ErrorLogEntry::ACTION_BLIND_TRANSFER, 1},
                              {ErrorLogEntry::ACTION_ASSISTED_TRANSFER, 1},
                              {ErrorLogEntry::ACTION_SEND_DTMF, 1},
                              {ErrorLogEntry::ACTION_REMOVE_FROM_CONFERENCE, 1},
                              {ErrorLogEntry::ACTION_START_CONFERENCE, ZSUA_ERR_NOT_ENOUGH_CALLS},
                          }));
}

struct AttendedCase
{
    int finalStatus;
    long long failure;
    const char* name;
};

void PrintTo(const AttendedCase& c, std::ostream* out)
{
    *out << c.name;
}

class ZsuaAttendedTransferTest : public ZsuaInCallOperationsTest,
                                 public ::testing::WithParamInterface<AttendedCase>
{
};

// A held by the second call, B active: the REFER goes on A's dialog and replaces B; A is recorded
// as transferred to B's number, and the progress of a consultative transfer raises no event.
TEST_P(ZsuaAttendedTransferTest, ReferGoesOnTheHeldCallsDialog)
{
    const AttendedCase& c = GetParam();
    LogInAndRegister(true);
    if (HasFatalFailure())
        return;
    SippProcess first;
    SippProcess second;
    StartCallee(first, Data("uas-hold-refer.xml"), "first",
                {"-key", "final_status", std::to_string(c.finalStatus)});
    StartCallee(second, PeerFile("uas.xml"), "second");
    if (HasFatalFailure())
        return;
    const CLString a = Connect(Calls(), Uri("bob", first));
    ASSERT_FALSE(a.IsEmpty()) << first.LogText();
    const CLString b = Connect(Calls(), Uri("carol", second));
    ASSERT_FALSE(b.IsEmpty()) << second.LogText();
    ASSERT_TRUE(HasState(Calls(), a, ActiveCallInfo::STATE_CONNECTED, ActiveCallInfo::MEDIA_HELD));

    ASSERT_TRUE(Calls().TransferCall(a, b));
    ASSERT_TRUE(RunEventsUntil(
        [&] { return first.MessageTrace().find("Subscription-State: terminated") != std::string::npos; },
        15000))
        << first.MessageTrace();
    RunEventsFor(500);
    const std::string refer = first.MessageTrace();
    // B's address with the Replaces of B's dialog, whose Call-ID is B's id.
    EXPECT_NE(refer.find("Refer-To: <sip:carol@127.0.0.1"), std::string::npos) << refer;
    EXPECT_NE(refer.find("?Replaces=" + Narrow(b) + "%3"), std::string::npos) << refer;
    EXPECT_TRUE(recorder.transfers.empty());
    EXPECT_EQ(HasFailure(ErrorLogEntry::ACTION_ASSISTED_TRANSFER, c.failure), c.failure != 0);

    EXPECT_TRUE(HangUpAll(Calls()));
    EXPECT_EQ(first.Wait(15000), 0) << first.ErrorTrace();
    HistoryEntry entry;
    ASSERT_TRUE(WaitHistory(Narrow(Uri("bob", first)), entry));
    EXPECT_EQ(entry.GetTerminationReason(), HistoryEntry::TRANSFERRED);
    EXPECT_EQ(entry.GetTransferredTo(), Uri("carol", second));
}

INSTANTIATE_TEST_SUITE_P(FinalStatus, ZsuaAttendedTransferTest,
                         ::testing::Values(AttendedCase{200, 0, "Accepted"},
                                           AttendedCase{603, 603, "Declined"}),
                         [](const auto& info) { return std::string(info.param.name); });

// RFC 2833 digits reach baresip as DTMF events in order.
TEST_F(ZsuaInCallOperationsTest, DtmfOfTheActiveCallReachesTheFarEnd)
{
    LogIn();
    if (HasFatalFailure())
        return;
    StartKamailio();
    BaresipPeer bob;
    StartPeer(bob, "bob");
    if (HasFatalFailure())
        return;
    rig.Set(Properties::CM_PROP_SIP_DTMF_SUPPORT, "2");
    Register();
    if (HasFatalFailure())
        return;
    const CLString id = Connect(Calls(), CLString(L"bob"));
    ASSERT_FALSE(id.IsEmpty()) << bob.LogText();
    RunEventsFor(500);
    // The digits without a call id go to the call with active media.
    ASSERT_TRUE(Calls().DialDtmf(CLString(L"12")));
    ASSERT_TRUE(Calls().DialDtmf(id, CLString(L"3#")));
    std::vector<std::string> digits;
    ASSERT_TRUE(RunEventsUntil(
        [&]
        {
            digits.clear();
            for (const BaresipPeer::Message& message : bob.Events())
            {
                if (message.type != "CALL_DTMF_START")
                    continue;
                const std::size_t at = message.json.find("\"param\":\"");
                if (at != std::string::npos)
                    digits.push_back(message.json.substr(at + 9, 1));
            }
            return digits.size() >= 4;
        },
        15000))
        << digits.size();
    EXPECT_EQ(digits, (std::vector<std::string>{"1", "2", "3", "#"}));
    EXPECT_TRUE(HangUpAll(Calls()));
}

// Samples of a 16-bit mono WAV file.
std::vector<short> Samples(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<short> samples;
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2)
        samples.push_back(static_cast<short>(static_cast<unsigned char>(bytes[at]) |
                                             static_cast<unsigned char>(bytes[at + 1]) << 8));
    return samples;
}

// Goertzel power of one frequency at 8 kHz.
double Power(const std::vector<short>& samples, double frequency)
{
    const double k = 2 * std::cos(2 * M_PI * frequency / 8000);
    double s1 = 0;
    double s2 = 0;
    for (short sample : samples)
    {
        const double s = sample + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / samples.size();
}

// The SIP layer with two sound cards: "Desk" records what it plays into desk-N.wav.
class ZsuaKeyToneTest : public ZsuaInCallOperationsTest
{
protected:
    void SetUp() override
    {
        sipua::SetTestSoundCards({{"Desk", true, true, rig.base.environment.File("desk.wav"), false},
                                  {"Other", true, true, "", false}});
        ZsuaInCallOperationsTest::SetUp();
    }
    void TearDown() override
    {
        ZsuaInCallOperationsTest::TearDown();
        sipua::SetTestSoundCards({});
    }
};

// Without a call the first digit sounds as a key tone on the speaker: "5" is 770 and 1336 Hz.
TEST_F(ZsuaKeyToneTest, DtmfWithoutACallPlaysTheKeyTone)
{
    LogInAndRegister(true);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(zsua_set_speaker_device(L"Desk"), ZSUA_SUCCESS);
    EXPECT_TRUE(Calls().DialDtmf(CLString(L"5")));
    // The card's file holds no samples until it is closed: the tone (120 ms on, 80 ms off) has
    // reached the card once the generator, which the bridge's clock drives, is idle again.
    ASSERT_TRUE(
        RunEventsUntil([] { return !sipua::internal_data.keytone->pjmedia_tonegen_is_busy(); }, 10000));
    ASSERT_EQ(zsua_set_speaker_device(L"Other"), ZSUA_SUCCESS); // closes the recording
    // Each opening of the card records a file of its own.
    std::vector<short> key;
    for (int n = 1; n <= 4; ++n)
    {
        const std::vector<short> part =
            Samples(rig.base.environment.File("desk-" + std::to_string(n) + ".wav"));
        key.insert(key.end(), part.begin(), part.end());
    }
    ASSERT_GT(key.size(), 800u);
    EXPECT_GT(Power(key, 770), 20 * Power(key, 852));
    EXPECT_GT(Power(key, 1336), 20 * Power(key, 1209));
    EXPECT_GT(Power(key, 770), 1000.0);
}

// Two baresips with their own tones: the second call holds the first; the conference takes both,
// removing one leaves the other held, and hanging up a member ends the whole conference.
TEST_F(ZsuaInCallOperationsTest, LocalConferenceOfTwoCalls)
{
    BaresipPeer bob;
    BaresipPeer carol;
    StartWithPeers({{bob, "bob", 600}, {carol, "carol", 1400}});
    if (HasFatalFailure())
        return;
    const CLString first = Connect(Calls(), CLString(L"bob"));
    ASSERT_FALSE(first.IsEmpty()) << bob.LogText();
    EXPECT_FALSE(Calls().CanStartConference());
    const CLString second = Connect(Calls(), CLString(L"carol"));
    ASSERT_FALSE(second.IsEmpty()) << carol.LogText();
    EXPECT_TRUE(HasState(Calls(), first, ActiveCallInfo::STATE_CONNECTED, ActiveCallInfo::MEDIA_HELD));
    EXPECT_TRUE(Calls().CanStartConference());
    rig.Set(Properties::CM_PROP_SIP_CONFIG_CONFERENCE_MAX_SIZE, "2");
    EXPECT_FALSE(Calls().CanStartConference());
    rig.Set(Properties::CM_PROP_SIP_CONFIG_CONFERENCE_MAX_SIZE, "4");

    const size_t before = recorder.active.size();
    ASSERT_TRUE(Calls().StartConference());
    std::set<std::string> joined;
    const std::set<std::string> both{Narrow(first), Narrow(second)};
    EXPECT_TRUE(RunEventsUntil(
        [&]
        {
            for (size_t i = before; i < recorder.active.size(); ++i)
            {
                const CallRecorder::Active& event = recorder.active[i];
                if (event.cause == ActiveCallEvent::CAUSE_CHANGED &&
                    event.state == ActiveCallInfo::STATE_CONFERENCE &&
                    event.media == ActiveCallInfo::MEDIA_ACTIVE)
                    joined.insert(Narrow(event.id));
            }
            return joined == both;
        },
        15000));
    EXPECT_EQ(joined, both);

    int data = 3;
    ASSERT_TRUE(Calls().RemoveFromConference(first, &data));
    ASSERT_TRUE(WaitState(Calls(), second, ActiveCallInfo::STATE_CONNECTED, ActiveCallInfo::MEDIA_HELD));
    ASSERT_TRUE(RunEventsUntil(
        [&]
        {
            ActiveCallInfo info;
            return Calls().GetCallInfo(first, info) && info.GetState() == ActiveCallInfo::STATE_CONNECTED;
        },
        15000));
    EXPECT_EQ(Calls().GetCallUserData(first), &data);

    ASSERT_TRUE(Calls().StartConference());
    ASSERT_TRUE(WaitState(Calls(), first, ActiveCallInfo::STATE_CONFERENCE, ActiveCallInfo::MEDIA_ACTIVE));
    ASSERT_TRUE(WaitState(Calls(), second, ActiveCallInfo::STATE_CONFERENCE, ActiveCallInfo::MEDIA_ACTIVE));
    ASSERT_TRUE(Calls().HangUpCall(second));
    CLList<ActiveCallInfo> live;
    EXPECT_TRUE(RunEventsUntil([&] { return Calls().GetCalls(live) == 0; }, 20000));
}

// With a third call active, a member taken out of the conference waits until that call is held;
// it then leaves with its sound resumed, and the member left alone is held.
TEST_F(ZsuaInCallOperationsTest, ARemovalWaitsUntilTheActiveCallIsHeld)
{
    BaresipPeer bob;
    BaresipPeer carol;
    BaresipPeer dave;
    StartWithPeers({{bob, "bob", 0}, {carol, "carol", 0}, {dave, "dave", 0}});
    if (HasFatalFailure())
        return;
    const CLString first = Connect(Calls(), CLString(L"bob"));
    const CLString second = Connect(Calls(), CLString(L"carol"));
    ASSERT_FALSE(second.IsEmpty()) << carol.LogText();
    ASSERT_TRUE(Calls().StartConference());
    ASSERT_TRUE(WaitState(Calls(), first, ActiveCallInfo::STATE_CONFERENCE, ActiveCallInfo::MEDIA_ACTIVE));
    ASSERT_TRUE(WaitState(Calls(), second, ActiveCallInfo::STATE_CONFERENCE, ActiveCallInfo::MEDIA_ACTIVE));
    // The third call is placed once every member of the conference reported its hold, whichever
    // member reports first.
    const CLString third = Connect(Calls(), CLString(L"dave"));
    ASSERT_FALSE(third.IsEmpty()) << dave.LogText();
    EXPECT_TRUE(HasState(Calls(), first, ActiveCallInfo::STATE_CONFERENCE, ActiveCallInfo::MEDIA_HELD));
    EXPECT_TRUE(HasState(Calls(), second, ActiveCallInfo::STATE_CONFERENCE, ActiveCallInfo::MEDIA_HELD));

    int data = 7;
    ASSERT_TRUE(Calls().RemoveFromConference(first, &data));
    EXPECT_TRUE(WaitState(Calls(), third, ActiveCallInfo::STATE_CONNECTED, ActiveCallInfo::MEDIA_HELD));
    EXPECT_TRUE(WaitState(Calls(), first, ActiveCallInfo::STATE_CONNECTED, ActiveCallInfo::MEDIA_ACTIVE));
    EXPECT_TRUE(WaitState(Calls(), second, ActiveCallInfo::STATE_CONNECTED, ActiveCallInfo::MEDIA_HELD));
    EXPECT_EQ(Calls().GetCallUserData(first), &data);
    EXPECT_TRUE(HangUpAll(Calls()));
}

// A live call parked by the variant's code: sipp answers the code call, the call stays parked to
// its end and is recorded as parked. Taking a call back is answering it.
TEST_F(ZsuaInCallOperationsTest, AParkedCallStaysParkedToItsEnd)
{
    LogInAndRegister(false);
    if (HasFatalFailure())
        return;
    SippProcess callee;
    SippProcess park;
    StartCallee(callee, PeerFile("uas.xml"), "callee");
    StartCallee(park, PeerFile("uas.xml"), "park", {"-m", "2"});
    if (HasFatalFailure())
        return;
    PickupCallsService service(Manager().GetServiceManager());
    ASSERT_EQ(service.Start(), CLStatusCode());
    // However the test ends, the service is stopped before it goes.
    struct StopAtEnd
    {
        ZsuaCallsService& service;
        ~StopAtEnd() { service.Stop(); }
    } stopAtEnd{service};
    CallsOperations& calls = service;
    EXPECT_FALSE(calls.ParkCall(CLString(L"nobody@example.invalid"), true));
    service.SetParkCode(CLString(
        QString::fromStdString("sip:park@127.0.0.1:" + std::to_string(park.Port())).toStdWString().c_str()));
    const CLString id = Connect(calls, Uri("bob", callee));
    ASSERT_FALSE(id.IsEmpty()) << callee.LogText();

    const size_t parkedAt = recorder.active.size();
    ASSERT_TRUE(calls.ParkCall(id, true));
    EXPECT_TRUE(HasState(calls, id, ActiveCallInfo::STATE_PARKED, ActiveCallInfo::MEDIA_ACTIVE));
    ASSERT_TRUE(RunEventsUntil([&] { return park.MessageTrace().find("ACK") != std::string::npos; }, 10000))
        << park.LogText();
    RunEventsFor(300);
    ASSERT_TRUE(calls.HangUpCall(id));
    const auto ended = [&]
    {
        return std::find_if(recorder.active.begin(), recorder.active.end(),
                            [&](const CallRecorder::Active& event)
                            { return event.id == id && event.cause == ActiveCallEvent::CAUSE_ENDED; });
    };
    EXPECT_TRUE(RunEventsUntil([&] { return ended() != recorder.active.end(); }, 15000));
    // Every report after the park, the end included, keeps the parked state.
    for (size_t i = parkedAt; i < recorder.active.size(); ++i)
    {
        if (recorder.active[i].id != id)
            continue;
        EXPECT_EQ(recorder.active[i].state, ActiveCallInfo::STATE_PARKED)
            << "cause " << recorder.active[i].cause;
    }
    HistoryEntry entry;
    ASSERT_TRUE(WaitHistory(Narrow(Uri("bob", callee)), entry));
    EXPECT_EQ(entry.GetTerminationReason(), HistoryEntry::PARKED);

    // Taking a parked call back dials its pickup code, as answering it does.
    const CLString parkedId(L"parked-5@example.invalid");
    service.Park(parkedId, CLString(L"201"), "sip:%s@127.0.0.1:" + std::to_string(park.Port()));
    ASSERT_TRUE(calls.ParkCall(parkedId, false));
    IncomingCallInfo picking;
    ASSERT_TRUE(calls.GetCallInfo(parkedId, picking));
    EXPECT_EQ(picking.GetState(), IncomingCallInfo::STATE_PICKING_UP);
    EXPECT_TRUE(RunEventsUntil(
        [&] { return park.MessageTrace().find("INVITE sip:pickup@") != std::string::npos; }, 10000))
        << park.MessageTrace();
    EXPECT_FALSE(calls.ParkCall(CLString(L"nobody@example.invalid"), false));
    EXPECT_EQ(ErrorLog(), (std::vector<std::pair<int, long long>>{{ErrorLogEntry::ACTION_PARK_CALL, 9},
                                                                  {ErrorLogEntry::ACTION_ANSWER_CALL, 1}}));
    EXPECT_EQ(service.Stop(), CLStatusCode());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
