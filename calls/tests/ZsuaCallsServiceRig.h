// The calls service's test rig: a login through the operator's login service that registers
// through kamailio and starts the calls service manager, the call events and call reports as they
// reach the GUI thread, sipp and baresip far ends, calls connected and ended, and a feature-event
// variant with pickup and park codes. alice's login step serves the other calls tests as well.
#pragma once

#include "AccountInfo.h"
#include "BaresipPeer.h"
#include "CallEvents.h"
#include "CallsManager.h"
#include "CallsStatusCategory.h"
#include "DialPlan.h"
#include "ErrorLogEntry.h"
#include "ErrorLogManager.h"
#include "FreePort.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "KamailioServer.h"
#include "KvptCallsService.h"
#include "Operator.h"
#include "OperatorManager.h"
#include "PeerFiles.h"
#include "SessionManager.h"
#include "SipCoordinator.h"
#include "SippProcess.h"
#include "SoxAudio.h"
#include "StorageManager.h"
#include "WaitFor.h"
#include "zsua.h"

#include "LoginTestRig.h"
#include "ServiceTestSteps.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace LoginTestRig;

namespace
{
const std::string servicePath = "/KV-UK/LoginService";

// alice's login through the login service, the answer naming her SIP identity and password, and
// the audio codecs her calls offer.
inline void LogInAlice(Rig& rig, const std::vector<const wchar_t*>& codecs = {L"PCMU", L"PCMA"})
{
    HttpsServer::Response login;
    login.body = SoapAnswer("<StatusCode>0</StatusCode><Results><LoginPCClientTO><SIPIdentity>alice@sip.test"
                            "</SIPIdentity><SIPPassword>sip-pw</SIPPassword></LoginPCClientTO></Results>");
    rig.server.SetResponse("POST", servicePath, login);
    ASSERT_EQ(rig.Start("alice", "web-pw"), CLStatusCode());
    CLList<CLString> offered;
    for (const wchar_t* codec : codecs)
        offered.Add(new CLString(codec));
    ASSERT_TRUE(rig.base.communicator->Operators()->SetCurrentOperatorAudioCodecList(offered));
}

// The call events and service results as they reach the GUI thread.
class CallRecorder : public EventListener
{
public:
    struct Active
    {
        int cause;
        int reason;
        int state;
        int media;
        int direction;
        CLString id;
        bool onGuiThread;
    };
    struct Incoming
    {
        int cause;
        int reason;
        int type;
        CLString id;
        CLString caller;
        unsigned int priority;
        CLInteger queueId;
    };

    void OnEvent(const CommunicatorEvent& event) override
    {
        const bool gui = QThread::currentThread() == QCoreApplication::instance()->thread();
        if (event.GetType() == ActiveCallEvent::EventType)
        {
            const ActiveCallInfo& info = ActiveCallEvent::GetInfo(event);
            active.push_back({ActiveCallEvent::GetCause(event), ActiveCallEvent::GetReasonCode(event),
                              info.GetState(), info.GetMediaStatus(), info.GetDirection(), info.GetId(),
                              gui});
        }
        else if (event.GetType() == IncomingCallEvent::EventType)
        {
            const IncomingCallInfo& info = IncomingCallEvent::GetInfo(event);
            incoming.push_back({IncomingCallEvent::GetCause(event), IncomingCallEvent::GetReasonCode(event),
                                info.GetType(), info.GetId(), info.GetRemotePeer(), info.GetPriority(),
                                info.GetQueueId()});
        }
        else if (event.GetType() == CallTransferStatusEvent::EventType)
        {
            transfers.push_back({CallTransferStatusEvent::GetInfo(event).GetId(),
                                 CallTransferStatusEvent::GetStatusCode(event),
                                 CallTransferStatusEvent::IsFinal(event)});
        }
        else if (event.GetType() == DoNotDisturbEvent::EventType)
        {
            dnd.push_back(DoNotDisturbEvent::GetStatus(event));
        }
        else if (event.GetType() == CallsForwardingEvent::EventType)
        {
            ++forwarding;
        }
        else if (event.GetType() == VoicemailEvent::EventType)
        {
            voicemail.push_back(VoicemailEvent::GetMessagesNumber(event));
        }
        else if (event.GetType() == QueueMonitoringEvent::EventType)
        {
            monitoring.push_back(QueueMonitoringEvent::GetInfo(event));
        }
        else if (event.GetType() == CallReportEvent::EventType)
        {
            reports.push_back(Str(CallReportEvent::GetFileName(event)));
            reportsOnGuiThread = reportsOnGuiThread && gui;
        }
        else if (event.GetType() == ServiceResultEvent::EventType)
        {
            results.push_back({ServiceResultEvent::GetServiceID(event).Value(),
                               ServiceResultEvent::GetServiceResult(event)});
        }
    }

    struct Transfer
    {
        CLString id;
        int status;
        bool final;
    };

    std::vector<Active> active;
    std::vector<Transfer> transfers;
    std::vector<Incoming> incoming;
    ServiceTestSteps::ServiceResults results;
    std::vector<bool> dnd;
    int forwarding = 0;
    std::vector<int> voicemail;
    std::vector<QueueInfo> monitoring;
    // The files of the written call reports, and whether each announcement came on the GUI thread.
    std::vector<std::string> reports;
    bool reportsOnGuiThread = true;
};

// The feature-event variant with pickup codes: a parked call is taken by dialling the pattern
// with the park-pickup code in it.
class PickupCallsService : public KvptCallsService
{
public:
    // Without codes the variant is as the calls service manager creates it.
    explicit PickupCallsService(ServiceManager* manager, bool withCodes = true) : KvptCallsService(manager)
    {
        if (!withCodes)
            return;
        parkPickupCodeType2 = CLString(L"pickup");
        pickupFormat = CLString(L"queue-%s");
    }

    // A parked call of type 2 whose pickup pattern is a SIP address at the callee.
    void Park(const CLString& id, const CLString& peer, const std::string& pattern)
    {
        CLDateTime now;
        now.SetTimeNow();
        auto* parked = new IncomingCall(id, InvalidQueueId, now, peer, IncomingCallInfo::STATE_RINGING,
                                        IncomingCallInfo::TYPE_PARKED, 0, CLString());
        parked->pickupFAC = CLString(QString::fromStdString(pattern).toStdWString().c_str());
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        incomingCalls.Put(id, parked);
    }

    void SetParkCode(const CLString& code) { parkCode = code; }

    void AddQueue(int id, const CLString& number)
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        queues.Put(CLInteger(id), new QueueInfo(QueueInfoBuilder(CLInteger(id), CLString(L"Sales"), number)));
    }
};

class ZsuaCallsServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServiceManager::SetServiceCreator(
            8, [](ServiceManager& manager) -> Service* { return new SessionManager(&manager); });
        ServiceTestSteps::CreateCallsServices();

        ASSERT_TRUE(rig.Run("KV-UK"));
        for (const CommunicatorEventType* type : RecordedTypes())
            Events().ConnectEvent(&recorder, *type);
        rig.Set(Properties::CM_PROP_SIP_CONFIG_REALM, "sip.test");
        rig.Configuration().RemoveProperty(Properties::CM_PROP_SIP_CONFIG_DOMAIN, false);
    }

    void TearDown() override
    {
        if (!rig.base.communicator)
            return;
        LogOut();
        for (const CommunicatorEventType* type : RecordedTypes())
            Events().DisconnectEvent(&recorder, *type);
    }

    static const std::vector<const CommunicatorEventType*>& RecordedTypes()
    {
        static const std::vector<const CommunicatorEventType*> types{
            &ActiveCallEvent::EventType,      &IncomingCallEvent::EventType,
            &ServiceResultEvent::EventType,   &DoNotDisturbEvent::EventType,
            &CallsForwardingEvent::EventType, &VoicemailEvent::EventType,
            &QueueMonitoringEvent::EventType, &CallTransferStatusEvent::EventType,
            &CallReportEvent::EventType};
        return types;
    }

    EventDispatcher& Events() { return rig.base.communicator->Events(); }
    Communicator& Core() { return *rig.base.communicator; }
    CallsOperations& Calls() { return Core().CallsAndQueues(); }

    CLStatusCode Finish(int service, const CLStatusCode& started)
    {
        return ServiceTestSteps::Finish(recorder.results, service, started);
    }

    // The login walk's steps of these services: the login answer with alice's SIP password, the
    // user's storage, configuration, history and error log; then the registration through kamailio
    // and the calls service.
    // With an application server port, alice's centrex and feature-event requests go to it. Each
    // further user's password is the user's name with "pw".
    void StartKamailio(int applicationServerPort = 0, const std::vector<std::string>& furtherUsers = {})
    {
        KamailioServer::Options options;
        options.users = {{"alice", "sip-pw"}, {"bob", "bobpw"}};
        for (const std::string& user : furtherUsers)
            options.users.push_back({user, user + "pw"});
        if (applicationServerPort != 0)
            options.applicationServer = "127.0.0.1:" + std::to_string(applicationServerPort);
        ASSERT_TRUE(kamailio.Start(options, rig.base.environment.MakeDirectory("kamailio")))
            << kamailio.LogText();
    }

    void LogIn()
    {
        LogInAlice(rig);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Core().Storage()->Start(), CLStatusCode());
        ASSERT_EQ(rig.Configuration().Start(), CLStatusCode());
        ASSERT_EQ(Finish(11, Core().History()->Start()), CLStatusCode());
        ASSERT_EQ(Core().ErrorLog()->Start(), CLStatusCode());
    }

    void RegisterOnly()
    {
        rig.Set(Properties::CM_PROP_SIP_CONFIG_ROUTE, "127.0.0.1");
        rig.Set(Properties::CM_PROP_SIP_CONFIG_PORT, std::to_string(kamailio.UdpPort()));
        ASSERT_EQ(Finish(8, Core().Session()->Start()), CLStatusCode());
        loggedIn = true;
    }

    void Register()
    {
        RegisterOnly();
        ASSERT_EQ(Manager().Start(), CLStatusCode());
    }

    // The common start of a test: logged in, kamailio up, registered, and with the calls service
    // started when asked.
    void LogInAndRegister(bool startCalls)
    {
        LogIn();
        if (HasFatalFailure())
            return;
        StartKamailio();
        if (HasFatalFailure())
            return;
        if (startCalls)
            Register();
        else
            RegisterOnly();
    }

    // Logged in and registered, then bob (answering by hand) calls and the call rings here.
    void RingFromBob(BaresipPeer& bob)
    {
        LogIn();
        if (HasFatalFailure())
            return;
        StartKamailio();
        BaresipPeer::Options peer;
        peer.proxyPort = kamailio.UdpPort();
        peer.answerMode = "manual";
        ASSERT_TRUE(bob.Start(peer, rig.base.environment.MakeDirectory("baresip"))) << bob.LogText();
        Register();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(bob.Dial("sip:alice@sip.test"));
        ASSERT_TRUE(WaitIncoming(1)) << bob.LogText();
    }

    CallsManager& Manager() { return *Core().ServiceAs<CallsManager>(13); }

    std::vector<std::pair<int, long long>> ErrorLog() { return ServiceTestSteps::ErrorLog(Core()); }

    // A sipp callee with one of the SIP layer's call scenarios, or a shared peer scenario.
    static std::string CallScenario(const std::string& name)
    {
        return PeerFile("../../sipua/tests/data/" + name);
    }
    // The sipp far end with the scenario and its keys, answering one call unless they say otherwise.
    void StartCallee(SippProcess& sipp, const std::string& scenario, const std::string& folder,
                     std::vector<std::string> keys = {})
    {
        sipp.SetTimeoutSeconds(30);
        std::vector<std::string> arguments = keys;
        if (std::find(keys.begin(), keys.end(), "-m") == keys.end())
            arguments.insert(arguments.end(), {"-m", "1"});
        ASSERT_TRUE(sipp.Start(scenario, arguments, rig.base.environment.MakeDirectory(folder)));
        ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(sipp.Port()); }, 5000)) << sipp.LogText();
    }
    // A baresip far end registered through kamailio as that user of the kamailio (its password
    // the name with "pw"), answering at once; with a tone, its microphone plays it.
    void StartPeer(BaresipPeer& peer, const std::string& user, int toneHz = 0)
    {
        BaresipPeer::Options options;
        options.user = user;
        options.password = user + "pw";
        options.proxyPort = kamailio.UdpPort();
        options.answerMode = "auto";
        if (toneHz != 0)
        {
            options.sourceWav = rig.base.environment.File(user + "-tone.wav");
            ASSERT_TRUE(MakeToneWav(options.sourceWav, toneHz, 60));
        }
        ASSERT_TRUE(peer.Start(options, rig.base.environment.MakeDirectory(user))) << peer.LogText();
    }
    static CLString Uri(const std::string& user, const SippProcess& sipp)
    {
        return CLString(QString::fromStdString("sip:" + user + "@127.0.0.1:" + std::to_string(sipp.Port()))
                            .toStdWString()
                            .c_str());
    }
    bool WaitEnded()
    {
        return RunEventsUntil([&] { return !recorder.active.empty() && recorder.active.back().cause == 3; },
                              15000);
    }
    // Hangs up the newest call unless it ended by itself, and waits for its end.
    void EndLastCall() { EndLastCall(Calls()); }
    void EndLastCall(CallsOperations& calls)
    {
        ASSERT_TRUE(RunEventsUntil([&] { return !recorder.active.empty(); }, 10000));
        const CLString id = recorder.active.back().id;
        calls.HangUpCall(id);
        ASSERT_TRUE(WaitGone(calls, id));
    }
    // Whether the call is gone from the service within the time a hang-up takes at most.
    static bool WaitGone(CallsOperations& calls, const CLString& id)
    {
        return RunEventsUntil(
            [&]
            {
                ActiveCallInfo info;
                return !calls.GetCallInfo(id, info);
            },
            40000);
    }

    // Dials and waits until the new call is connected with active media; its id.
    CLString Connect(CallsOperations& calls, const CLString& number)
    {
        const size_t before = recorder.active.size();
        EXPECT_TRUE(calls.MakeCall(number, nullptr));
        CLString id;
        RunEventsUntil(
            [&]
            {
                for (size_t i = before; i < recorder.active.size(); ++i)
                    if (recorder.active[i].cause == ActiveCallEvent::CAUSE_NEW)
                        id = recorder.active[i].id;
                // Its connected event has reached the GUI thread.
                for (size_t i = before; !id.IsEmpty() && i < recorder.active.size(); ++i)
                    if (recorder.active[i].id == id &&
                        recorder.active[i].state == ActiveCallInfo::STATE_CONNECTED &&
                        recorder.active[i].media == ActiveCallInfo::MEDIA_ACTIVE)
                        return HasState(calls, id, ActiveCallInfo::STATE_CONNECTED,
                                        ActiveCallInfo::MEDIA_ACTIVE);
                return false;
            },
            15000);
        return id;
    }

    static bool HasState(CallsOperations& calls, const CLString& id, int state, int media)
    {
        ActiveCallInfo info;
        return calls.GetCallInfo(id, info) && info.GetState() == state && info.GetMediaStatus() == media;
    }

    bool HasFailure(int action, long long code)
    {
        for (const auto& entry : ErrorLog())
            if (entry.first == action && entry.second == code)
                return true;
        return false;
    }

    std::vector<std::string> InvitedUsers()
    {
        std::vector<std::string> users;
        for (const auto& request : kamailio.Requests("INVITE"))
            if (users.empty() || users.back() != request.toUser)
                users.push_back(request.toUser);
        return users;
    }

    void LogOut()
    {
        if (!loggedIn)
            return;
        loggedIn = false;
        EXPECT_EQ(Manager().Stop(), CLStatusCode());
        recorder.results.clear();
        EXPECT_EQ(Finish(8, Core().Session()->Stop()), CLStatusCode());
        Core().History()->Stop();
    }

    bool WaitActive(size_t count)
    {
        return RunEventsUntil([&] { return recorder.active.size() >= count; }, 15000);
    }
    bool WaitIncoming(size_t count)
    {
        return RunEventsUntil([&] { return recorder.incoming.size() >= count; }, 15000);
    }

    std::vector<HistoryEntry> HistoryEntries()
    {
        std::vector<HistoryEntry> entries;
        CLList<CLInt64> ids;
        if (!Core().History()->GetEntries(ids))
            return entries;
        CLListIterator<CLInt64> it(ids);
        while (const CLInt64* id = it.Next())
            if (HistoryEntry* entry = Core().History()->GetEntry(*id))
                entries.push_back(*entry);
        return entries;
    }

    Rig rig;
    KamailioServer kamailio;
    CallRecorder recorder;
    bool loggedIn = false;
};

} // namespace
