#include "KvitCallsService.h"

#include "CLObjectHashMap.h"
#include "CallEvents.h"
#include "CallsStatusCategory.h"
#include "CallsText.h"
#include "Communicator.h"
#include "CommunicatorStatusCategory.h"
#include "ConfigurationManager.h"
#include "DNSResolver.h"
#include "ErrorLogEntry.h"
#include "ErrorLogManager.h"
#include "EventDispatcher.h"
#include "HTTPHelper.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "LoggerFacade.h"
#include "OcapiMsgLogger.h"
#include "OcpConfiguration.h"
#include "OperatorFileKey.h"
#include "PlatformFolders.h"
#include "StorageManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QUuid>

#include <vector>

namespace
{

LoggerFacade logger(L"KvitCallsService");
OcapiMsgLogger ocapiLogger;

const char* const AppDataPlaceholder = "${AppDataDir}";
// How long a stop waits for the server to confirm the end of the session.
const qint64 CloseWaitMs = 3000;

// The incoming-call type of a queued call's status; status 3 as an update reports it.
IncomingCallInfo::Type TypeOfStatus(ocp::QueuedCall::Status status)
{
    switch (status)
    {
    case 1:
        return IncomingCallInfo::TYPE_PARKED;
    case 2:
        return IncomingCallInfo::TYPE_LOCAL_REFERENCED;
    case 3:
        return IncomingCallInfo::TYPE_CALL_CENTRE_3;
    default:
        // 0, and statuses the server does not define.
        return IncomingCallInfo::TYPE_QUEUED;
    }
}

// The format with its lowest-numbered place marker made the call id's "%s"; empty without value.
CLString FacFormat(ConfigurationManager* configuration, Properties::Property property, const char* method,
                   const wchar_t* missing, const wchar_t* found)
{
    const QString value = configuration->getString(property, nullptr);
    if (value.isEmpty())
    {
        logger.Error(method, CLString(missing));
        return CLString();
    }
    // QString::arg on a value without place marker leaves it as it is (and warns).
    const bool marked = value.contains(QRegularExpression(QStringLiteral("%[0-9]")));
    const CLString format = Text(marked ? value.arg(QStringLiteral("%s")) : value);
    logger.Info(method, CLString::Format(found, W(format)));
    return format;
}

} // namespace

KvitCallsService::KvitCallsService(ServiceManager* manager) : ZsuaCallsService(manager)
{
    ocp::addLogMsgCallback(&ocapiLogger);
    Communicator* communicator = GetCommunicator();
    ConfigurationManager* configuration = communicator->Configuration();

    QString hostId = configuration->getString(Properties::CM_PROP_INSTALATION_UUID, nullptr);
    if (hostId.isEmpty())
    {
        hostId = QUuid::createUuid().toString().remove('{').remove('-').remove('}');
        configuration->SetPropertyValue(Properties::CM_PROP_INSTALATION_UUID, Text(hostId), true);
    }

    // Both configuration files are encrypted with the key of the remote-settings cache. The key is
    // built into the program: it keeps the files from casual reading, it keeps nothing secret.
    QMap<QString, QString> base;
    base["configFileEncryption"] = QStringLiteral("AES");
    base["configFileEncryptionKey"] = OperatorFileKey::Get(communicator).ToQStringExact();
    base["hostId"] = hostId;
    const QString caFile = HTTPHelper::CaFile(communicator).ToQStringExact();
    if (!caFile.isEmpty())
        base["tlsCaFile"] = caFile;

    QString cache = configuration->getString(Properties::CM_PROP_REMOTE_SETTINGS_CACHE, nullptr).trimmed();
    if (cache.startsWith(QLatin1String(AppDataPlaceholder)))
        cache.replace(0, int(qstrlen(AppDataPlaceholder)), communicator->GetAppDataPath().ToQStringExact());
    if (!cache.isEmpty())
    {
        QMap<QString, QString> fromCache = base;
        fromCache["configFile"] = cache;
        if (ocp::loadRawConfiguration(fromCache))
            CreateSession(fromCache, false);
    }

    if (ocpSession == nullptr || !ocpSession->isValid())
    {
        const bool required =
            configuration->getBool(Properties::CM_PROP_REMOTE_SETTINGS_REQUIRED, true, nullptr);
        if (!required && ocpSession != nullptr)
        {
            ocp::OcpSession* dropped = ocpSession;
            ocpSession = nullptr;
            OnSessionThread([dropped] { delete dropped; });
        }
        if (ocpSession == nullptr)
        {
            // The shipped configuration, from the program's resource folder.
            QMap<QString, QString> shipped = base;
            shipped["configFile"] = MacFileFromBundle(CLString(L"ocp-config.cfg")).ToQStringExact();
            const bool loaded = ocp::loadRawConfiguration(shipped);
            CreateSession(shipped, !loaded);
        }
    }

    if (ocpSession->isValid())
    {
        OnSessionThread(
            [this]
            {
                ocpSession->setStateListener(this);
                ocpSession->setQueuesListener(this);
                ocpSession->setCallsListener(this);
            });
    }
}

KvitCallsService::~KvitCallsService()
{
    ocp::OcpSession* session = ocpSession;
    ocpSession = nullptr;
    OnSessionThread([session] { delete session; });
    ocp::removeLogMsgCallback(&ocapiLogger);
}

void KvitCallsService::CreateSession(QMap<QString, QString> configuration, bool fallback)
{
    if (!fallback)
        ResolveHost(configuration);
    const QString type = fallback ? QStringLiteral("ocp-config") : QStringLiteral(":raw:");
    ocp::OcpSession* made = nullptr;
    OnSessionThread([&] { made = new ocp::OcpSession(type, configuration); });
    ocpSession = made;
}

void KvitCallsService::ResolveHost(QMap<QString, QString>& configuration) const
{
    const QString host = configuration.value("/ocp/@host");
    DNSResolver resolver;
    CLString address;
    const CLStatusCode status = resolver.lookup(Text(host), address);
    if (status == CLStatusCode() || status.isNonError())
    {
        // The connection goes to the address; a TLS certificate is still checked against the name.
        configuration["/ocp/@host"] = address.ToQStringExact();
        configuration["tlsPeerName"] = host;
        logger.Trace("KvitCallsService", CLString::Format(L"OCP host resolved to '%s'", W(address)));
    }
    else
    {
        logger.Error("KvitCallsService",
                     CLString::Format(L"Failed to resolve OCP host: '%s'", W(Text(host))));
    }
}

void KvitCallsService::OnSessionThread(const std::function<void()>& call)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() == application->thread())
    {
        call();
        return;
    }
    QMetaObject::invokeMethod(application, call, Qt::BlockingQueuedConnection);
}

void KvitCallsService::SendEvent(const CommunicatorEvent& event) const
{
    GetCommunicator()->Events().SendEvent(event);
}

CLInteger KvitCallsService::QueueIdOf(const QString& number)
{
    bool ok = false;
    const qint64 value = number.toLongLong(&ok, 10);
    const qint64 remainder = (ok ? value : 0) % 1000000000LL;
    return CLInteger(static_cast<int>(remainder & 0x7FFFFFFF));
}

int KvitCallsService::ReasonOfError(int error)
{
    switch (static_cast<unsigned int>(error))
    {
    case ocp::OcpSession::ERR_NONE:
        return 0;
    case ocp::OcpSession::ERR_UNAUTHORIZED:
    case ocp::OcpSession::ERR_PASSWORD_EXPIRED:
        return zel::ERR_LOGIN_FAILED_CREDENTIALS;
    case ocp::OcpSession::ERR_SOCKET:
        return zel::ERR_SERVICE_UNAVAILABLE;
    case ocp::OcpSession::ERR_SESSION_EXPIRED:
    case ocp::OcpSession::ERR_OTHER:
        return zel::ERR_NO_NETWORK_CONNECTION;
    default:
        return zel::ERR_UNKNOWN;
    }
}

// ---- Start and stop ----

CLStatusCode KvitCallsService::Start()
{
    if (ocpSession == nullptr || !ocpSession->isValid())
        return zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_INVALID_OCP_CONFIG);
    const CLStatusCode started = ZsuaCallsService::Start();
    if (started != CLStatusCode())
        return started;

    ConfigurationManager* configuration = GetCommunicator()->Configuration();
    pickupFacFormat = FacFormat(configuration, Properties::CM_PROP_FAC_3PCC_PICKUP, "Start",
                                L"Could not build pickup FAC formater!", L"Pickup FAC formater is '%s'");
    parkFacFormat = FacFormat(configuration, Properties::CM_PROP_FAC_3PCC_PARK, "Start",
                              L"Could not build park FAC formater!", L"Park FAC formater is '%s'");
    const QString conference =
        configuration->getString(Properties::CM_PROP_SIP_CONFIG_CONFERENCE_FAC, nullptr);
    conferenceFac = Text(conference);
    if (conference.isEmpty())
        logger.Error("Start", CLString(L"Could not get conference FAC!"));
    else
        logger.Info("Start", CLString::Format(L"Conference FAC is '%s'", W(conferenceFac)));
    return started;
}

CLStatusCode KvitCallsService::Stop()
{
    OnSessionThread(
        [this]
        {
            ocpSession->setStateListener(nullptr);
            ocpSession->setQueuesListener(nullptr);
            ocpSession->setCallsListener(nullptr);
            if (ocpSession->state() == ocp::OcpSession::STATE_CLOSED)
                return;
            if (ocpSession->close() != 0)
            {
                logger.Error("Stop", CLString(L"Could not close open session!"));
                return;
            }
            // The end of the session reaches the server before the session is deleted; an
            // unanswered end disconnects by itself.
            QElapsedTimer waited;
            waited.start();
            QEventLoop loop;
            while (ocpSession->state() != ocp::OcpSession::STATE_CLOSED && waited.elapsed() < CloseWaitMs)
                loop.processEvents(QEventLoop::AllEvents, 20);
        });
    ZsuaCallsService::Stop();
    return CLStatusCode();
}

// ---- Feature codes and conference ----

// The call id takes the place of the format's "%s" as text: a configured format is never read as
// a printf format.
bool KvitCallsService::CreatePickupFAC(const CLString& callId, CLString& dialString)
{
    if (pickupFacFormat.IsEmpty())
        return false;
    QString code = pickupFacFormat.ToQStringExact();
    const int at = code.indexOf(QLatin1String("%s"));
    if (at >= 0)
        code.replace(at, 2, callId.ToQStringExact());
    dialString = Text(code);
    return true;
}

bool KvitCallsService::CreateParkFAC(const CLString& callId, CLString& dialString)
{
    if (parkFacFormat.IsEmpty())
        return false;
    QString code = parkFacFormat.ToQStringExact();
    const int at = code.indexOf(QLatin1String("%s"));
    if (at >= 0)
        code.replace(at, 2, callId.ToQStringExact());
    dialString = Text(code);
    return true;
}

bool KvitCallsService::StartConference()
{
    if (conferenceFac.IsEmpty())
        return ZsuaCallsService::StartConference();
    return DialFac(conferenceFac, nullptr);
}

bool KvitCallsService::RemoveFromConference(const CLString&, void*)
{
    return false;
}

// ---- Queue management ----

bool KvitCallsService::EnableQueuesManagement(const CLString& agent, const CLString& password)
{
    QString user = agent.ToQStringExact();
    if (user.startsWith('+'))
        user.remove(0, 1);
    if (ocpSession->setUserCredentials(user, password.ToQStringExact()) != 0)
        return false;
    return ocpSession->open() == 0;
}

bool KvitCallsService::ChangeQueuesManagementPassword(const CLString& password)
{
    return ocpSession->changePassword(password.ToQStringExact()) == 0;
}

bool KvitCallsService::DisableQueuesManagement()
{
    return ocpSession->close() == 0;
}

bool KvitCallsService::IsQueuesManagementEnabled() const
{
    return ocpSession != nullptr && ocpSession->state() == ocp::OcpSession::STATE_OPEN;
}

bool KvitCallsService::SetQueuesMonitoring(const CLList<CLInteger>& queueIds, bool on)
{
    return SetSessionQueuesMonitoring(ocpSession, queueIds, on);
}

bool KvitCallsService::ChangeQueueDisplayName(const CLInteger& queueId, const CLString& name)
{
    CLString number;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        const QueueInfo* stored = queues.Get(queueId);
        if (stored == nullptr)
            return false;
        number = stored->GetQueueNumber();
    }
    SetQueueDisplayNameSetting(number, name);
    QueueInfo changed;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        auto* stored = static_cast<QueueInfoBuilder*>(queues.Get(queueId));
        if (stored == nullptr)
            return false;
        stored->SetDisplayName(name);
        changed = *stored;
    }
    SendEvent(QueueNameChangeEvent(changed));
    return true;
}

void KvitCallsService::UpdateQueuesDisplayNameAndMonitoring()
{
    CLGenericHashMap<CLString, CLString> names;
    CLGenericHashMap<CLString, CLBoolean> wishes;
    GetQueuesDisplayNames(names);
    GetQueueSettings(wishes);
    QSet<ocp::CallsQueue> available;
    ocpSession->availableQueues(available);
    std::lock_guard<std::recursive_mutex> lock(callsLock);
    for (const ocp::CallsQueue& queue : available)
    {
        const CLInteger id = QueueIdOf(queue.number());
        const CLString number(queue.number());
        const CLString* stored = names.Get(number);
        auto* info =
            new QueueInfoBuilder(id, stored != nullptr && !stored->IsEmpty() ? *stored : CLString(), number);
        QueueInfo::MonitoringState state = QueueInfo::MONITORING_OFF;
        if (queue.monitoringActive())
            state = queue.state() == 1 ? QueueInfo::MONITORING_ON_FALLBACK : QueueInfo::MONITORING_ON;
        else
        {
            bool wanted = false;
            if (const CLBoolean* wish = wishes.Get(number))
                wish->GetValue(wanted);
            state = wanted ? QueueInfo::MONITORING_OFF_WANTED : QueueInfo::MONITORING_OFF;
        }
        info->SetMonitoringState(state);
        queues.Put(id, info);
    }
}

// ---- The session's reports ----

void KvitCallsService::stateChanged(ocp::OcpSession::State state)
{
    logger.Debug("stateChanged", CLString::Format(L"State changed to '%d'", int(state)));
    switch (state)
    {
    case ocp::OcpSession::STATE_CLOSED:
    {
        logger.Debug("stateChanged", CLString(L"OcpSession::STATE_CLOSED"));
        {
            std::lock_guard<std::recursive_mutex> lock(callsLock);
            queues.Clear();
        }
        const int error = ocpSession->error();
        const int reason = ReasonOfError(error);
        logger.Debug("stateChanged",
                     CLString::Format(L"Sending event [sessionError: '%d' / reason: '%d']", error, reason));
        SendEvent(QueuesManagementStateEvent(QueuesManagementStateEvent::STATE_OFF, reason));
        break;
    }
    case ocp::OcpSession::STATE_WAITING_PASSWORD_CHANGE:
        SendEvent(QueuesManagementStateEvent(QueuesManagementStateEvent::STATE_PASSWORD_CHANGE_REQUIRED, 0));
        break;
    case ocp::OcpSession::STATE_OPEN:
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        queues.Clear();
    }
        UpdateQueuesDisplayNameAndMonitoring();
        SendEvent(QueuesManagementStateEvent(QueuesManagementStateEvent::STATE_ON, 0));
        break;
    default:
        break;
    }
}

// `previous` is a null queue when the queue was not known before.
void KvitCallsService::queueUpdated(const ocp::CallsQueue& queue, const ocp::CallsQueue& previous)
{
    const CLInteger id = QueueIdOf(queue.number());
    const bool active = queue.monitoringActive();
    const bool wasActive = !previous.isNull() && previous.monitoringActive();
    const int previousState = previous.isNull() ? 0 : previous.state();
    std::vector<IncomingCallInfo> ended;
    QueueInfo changed;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        auto* stored = static_cast<QueueInfoBuilder*>(queues.Get(id));
        if (stored == nullptr)
            return;
        if (!active)
        {
            std::vector<CLString> leaving;
            CLListIterator<IncomingCall> it(incomingCalls.GetValues());
            while (const IncomingCall* call = it.Next())
            {
                if (call->info.GetQueueId() != id)
                    continue;
                leaving.push_back(call->info.GetId());
                if (!call->endReported)
                    ended.push_back(call->info);
            }
            for (const CLString& callId : leaving)
                delete incomingCalls.Remove(callId);
        }
        stored->SetMonitoringState(active ? QueueInfo::MONITORING_ON : QueueInfo::MONITORING_OFF);
        stored->SetMonitoringMandatory(queue.state() == 1);
        changed = *stored;
    }
    for (const IncomingCallInfo& call : ended)
        SendEvent(IncomingCallEvent(call, IncomingCallEvent::CAUSE_ENDED, 0));
    if (queue.error() != 0)
    {
        if (ErrorLogManager* errors = GetCommunicator()->ErrorLog())
            errors->LogError(wasActive ? ErrorLogEntry::ACTION_DEACTIVATE_QUEUE_MONITORING
                                       : ErrorLogEntry::ACTION_ACTIVATE_QUEUE_MONITORING,
                             queue.error(), CLString());
        logger.Error("queueUpdated",
                     CLString::Format(L"Failed to toggle monitoring on queue '%s'", W(Text(queue.number()))));
    }
    const bool fallbackToggled =
        active && (queue.state() != previousState || (queue.state() == 1 && !wasActive));
    SendEvent(QueueMonitoringEvent(changed, fallbackToggled));
}

void KvitCallsService::callAdded(const QString& queue, const ocp::QueuedCall& call)
{
    const CLInteger queueId = QueueIdOf(queue);
    IncomingCallInfo::Type type = TypeOfStatus(call.status());
    if (call.status() == 3)
    {
        type = IncomingCallInfo::TYPE_QUEUED;
        const ocp::UserProfile profile = ocpSession->currentUserProfile();
        if (!profile.isNull() && call.agent() == profile.getUserDn())
        {
            logger.Error("callAdded",
                         CLString::Format(L"Failed to pickup call with id '%s'", W(Text(call.id()))));
            LogFailure(ErrorLogEntry::ACTION_ANSWER_CALL, -1);
        }
    }
    auto* added = new IncomingCall(
        CLString(call.id()), queueId, CLDateTime(static_cast<long long>(call.established()) * 1000),
        CLString(call.callingParty()), IncomingCallInfo::STATE_RINGING, type, 0, CLString());
    const IncomingCallInfo info = added->info;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        incomingCalls.Put(info.GetId(), added);
    }
    SendEvent(IncomingCallEvent(info, IncomingCallEvent::CAUSE_NEW, 0));
}

void KvitCallsService::callUpdated(const QString&, const ocp::QueuedCall& call)
{
    const CLString id(call.id());
    IncomingCallInfo info;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        const IncomingCall* stored = incomingCalls.Get(id);
        if (stored == nullptr)
        {
            logger.Error("callUpdated", CLString::Format(L"Call with id '%s' not found", W(Text(call.id()))));
            return;
        }
        if (stored->endReported)
            return;
        auto* updated = new IncomingCall(stored->info.GetId(), stored->info.GetQueueId(),
                                         CLDateTime(static_cast<long long>(call.established()) * 1000),
                                         stored->info.GetRemotePeer(), IncomingCallInfo::STATE_RINGING,
                                         TypeOfStatus(call.status()), 0, CLString());
        info = updated->info;
        incomingCalls.Put(id, updated);
    }
    SendEvent(IncomingCallEvent(info, IncomingCallEvent::CAUSE_CHANGED, 0));
}

void KvitCallsService::callRemoved(const QString& queue, const QString& callId, CallRemovalReason reason)
{
    const CLString id(callId);
    IncomingCallInfo call;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        const IncomingCall* stored = incomingCalls.Get(id);
        if (stored == nullptr)
        {
            logger.Error("callRemoved", CLString::Format(L"Call with id '%s' not found", W(Text(callId))));
            return;
        }
        if (stored->endReported)
        {
            delete incomingCalls.Remove(id);
            return;
        }
        call = stored->info;
    }
    SendEvent(IncomingCallEvent(call, IncomingCallEvent::CAUSE_ENDED, reason));

    HistoryEntry::Type type = HistoryEntry::TYPE_CALL;
    HistoryEntry::TerminationReason termination = HistoryEntry::ERROR;
    bool record = true;
    switch (reason)
    {
    case 3:
    case 4:
        termination = HistoryEntry::IGNORED;
        break;
    case 2:
        termination = HistoryEntry::ABANDONED;
        break;
    case 1:
        termination = HistoryEntry::ANSWERED_ELSEWHERE;
        record = call.GetState() != IncomingCallInfo::STATE_PICKING_UP;
        if (call.GetType() == IncomingCallInfo::TYPE_PARKED)
            type = HistoryEntry::TYPE_CALL_PICKED_UP;
        else if (call.GetType() == IncomingCallInfo::TYPE_PARKED_KIND_10)
            type = HistoryEntry::TYPE_CALL_UNMONITORED_QUEUE;
        else
            type = HistoryEntry::TYPE_CALL_MONITORED_QUEUE;
        break;
    default:
        logger.Error("callRemoved", CLString::Format(L"Call removed with reason: %d", reason));
        break;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        delete incomingCalls.Remove(id);
    }
    if (!record)
        return;
    auto* entry = new HistoryEntry(call.GetRemotePeer(), call.GetRemoteDisplayName(), type, true);
    entry->SetTerminationReason(termination);
    entry->AddDestination(new HistoryEntry::Destination(CLString(), CLString(QStringLiteral("+") + queue)));
    HistoryManager* history = GetCommunicator()->History();
    CLInt64 entryId(0LL);
    if (history == nullptr)
        delete entry;
    else if (!history->AddEntry(entry, entryId))
        logger.Warning("callRemoved", CLString(L"Could not add the call to the history"));
}
