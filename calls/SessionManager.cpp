#include "SessionManager.h"

#include "AsyncTask.h"
#include "AsyncTaskRunner.h"
#include "CallsText.h"
#include "Communicator.h"
#include "CommunicatorStatusCategory.h"
#include "ConfigurationManager.h"
#include "DNSResolver.h"
#include "EventDispatcher.h"
#include "LoggerFacade.h"
#include "LoginManager.h"
#include "OperatorManager.h"
#include "ServiceResultEvent.h"
#include "SessionStateEvent.h"
#include "SipCoordinator.h"
#include "zsua.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QStringList>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

LoggerFacade logger(L"SessionManager");

// The SIP layer's status for a digest it could not answer.
constexpr unsigned int refusedDigestStatus = 171100;

unsigned int Diagnostic(unsigned int status, unsigned int kind)
{
    return (status << 8) | kind;
}

std::wstring Wide(const QString& text)
{
    return text.toStdWString();
}

bool IsFailover(int status)
{
    return status == 503 || status == 408;
}

} // namespace

// One reconnect attempt on the core's task thread. Destroying it waits for a running attempt.
class ReconnectTask : public AsyncTask
{
public:
    ReconnectTask(SessionManager* owner, EventDispatcher* events) : m_owner(owner), m_events(events) {}
    ~ReconnectTask() override { QMutexLocker wait(&m_mutex); }

    bool ExecuteTask() override;

private:
    SessionManager* m_owner;
    EventDispatcher* m_events;
    QMutex m_mutex;
};

// The registration state. One mutex guards every field; it is never held while the SIP layer is
// called, an event is sent or a task is waited for.
class SessionManagerImpl : public Connection::StateCallback
{
public:
    struct Proxy
    {
        QString host;
        int port;
    };

    explicit SessionManagerImpl(SessionManager* owner) : m_owner(owner) {}
    ~SessionManagerImpl() override
    {
        if (SipCoordinator* coordinator = SipCoordinator::Instance())
        {
            Connection::StateCallback* self = this;
            coordinator->m_connectionCallback.compare_exchange_strong(self, nullptr);
        }
        TakeReconnectTask(nullptr);
    }

    void OnConnectionState(zsua_connection_state state, int lastStatus, const void* userData) override;

    // True once after a failed REGISTER of the start sent the next proxy's attempt.
    bool TakeStartFailover()
    {
        QMutexLocker lock(&m_mutex);
        const bool taken = m_startFailover;
        m_startFailover = false;
        return taken;
    }

    // Replaces the pending reconnect task; the replaced one is taken out of the runner (or waited
    // for when it runs) before it is freed.
    void TakeReconnectTask(ReconnectTask* task)
    {
        ReconnectTask* replaced = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            replaced = m_reconnect;
            m_reconnect = task;
        }
        if (replaced == nullptr)
            return;
        if (Communicator* communicator = m_owner->GetCommunicator())
            communicator->AsyncTasks().CancelTask(replaced);
        delete replaced;
    }

    SessionManager* m_owner;
    mutable QMutex m_mutex;
    SessionManager::State m_state = SessionManager::STATE_INITIAL;
    std::vector<Proxy> m_proxies;
    ReconnectTask* m_reconnect = nullptr;
    int m_startIndex = -1;
    int m_currentIndex = -1;
    CLString m_hostAddress;
    // Set by Stop until the next start: an answer that arrives after it only completes the stop.
    bool m_stopping = false;
    // A failed REGISTER of the start moved to the next proxy; the start's result is still owed.
    bool m_startFailover = false;

private:
    void UpdateHostIpAddress();
    void SendResult(const CLStatusCode& status, unsigned int diagnostic);
    void SendState(SessionManager::State state, const CLStatusCode& status);
    // Moves to the next proxy; true when it did not come back to the start proxy. Mutex held.
    bool AdvanceLocked(bool* wrapped);
};

bool SessionManagerImpl::AdvanceLocked(bool* wrapped)
{
    const int count = static_cast<int>(m_proxies.size());
    if (count == 0)
        return false;
    m_currentIndex = (m_currentIndex + 1) % count;
    *wrapped = m_currentIndex == m_startIndex;
    return !*wrapped;
}

void SessionManagerImpl::SendResult(const CLStatusCode& status, unsigned int diagnostic)
{
    m_owner->DiagnosedResult(status, diagnostic);
    m_owner->GetCommunicator()->Events().SendEvent(ServiceResultEvent(m_owner, status));
}

void SessionManagerImpl::SendState(SessionManager::State state, const CLStatusCode& status)
{
    SessionManager::State previous;
    {
        QMutexLocker lock(&m_mutex);
        previous = m_state;
        m_state = state;
    }
    m_owner->GetCommunicator()->Events().SendEvent(SessionStateEvent(state, previous, status));
}

void SessionManagerImpl::UpdateHostIpAddress()
{
    wchar_t* address = nullptr;
    if (get_current_ip_addr(&address) == ZSUA_SUCCESS && address != nullptr)
    {
        logger.Info("UpdateHostIpAddress", CLString::Format(L"IP Address: '%s'", address));
        QMutexLocker lock(&m_mutex);
        m_hostAddress = CLString(address);
    }
    std::free(address);
}

void SessionManagerImpl::OnConnectionState(zsua_connection_state state, int lastStatus, const void*)
{
    const bool connected = state != DEVICE_DISCONNECTED;
    const unsigned int status = static_cast<unsigned int>(lastStatus);
    const int kind = m_owner->GetDiagnostic() & 0xff;
    Communicator* communicator = m_owner->GetCommunicator();

    bool stopping;
    {
        QMutexLocker lock(&m_mutex);
        stopping = m_stopping;
    }

    // An answer to a REGISTER sent before the logout: a success is taken back, a failure leaves
    // nothing registered; the stop ends with that outcome.
    if (stopping && kind == SessionManager::KIND_REGISTERING)
    {
        if (!connected)
        {
            {
                QMutexLocker lock(&m_mutex);
                m_state = SessionManager::STATE_DISCONNECTED;
            }
            SendResult(CLStatusCode(), Diagnostic(status, SessionManager::KIND_NOT_REGISTERED));
            return;
        }
        logger.Debug("OnConnectionState", CLString(L"Registered after the stop request, unregistering"));
        m_owner->DiagnosedResult(CLStatusCode(), SessionManager::KIND_UNREGISTERING);
        const zsua_error error = zsua_unregister();
        if (error == ZSUA_SUCCESS)
            return;
        {
            QMutexLocker lock(&m_mutex);
            m_state = SessionManager::STATE_DISCONNECTED;
        }
        SendResult(zel::makeCLStatusCode(zel::SC_UNKNOWN),
                   Diagnostic(error, SessionManager::KIND_NOT_REGISTERED));
        return;
    }

    if (communicator->GetStatus().state == Communicator::COMMUNICATOR_STARTED && !stopping)
    {
        if (connected)
        {
            {
                QMutexLocker lock(&m_mutex);
                m_startIndex = m_currentIndex;
            }
            m_owner->DiagnosedResult(CLStatusCode(), Diagnostic(status, SessionManager::KIND_REGISTERED));
            SendState(SessionManager::STATE_REGISTERED, CLStatusCode());
            UpdateHostIpAddress();
            return;
        }
        m_owner->DiagnosedResult(CLStatusCode(),
                                 Diagnostic(status, SessionManager::KIND_REGISTRATION_FAILED));
        bool next = false;
        bool wrapped = false;
        {
            QMutexLocker lock(&m_mutex);
            if (IsFailover(lastStatus))
                next = AdvanceLocked(&wrapped);
            else
                m_currentIndex = m_startIndex;
        }
        if (wrapped)
            DNSResolver::rotateNameServer();
        if (next)
        {
            m_owner->OpenSession();
            return;
        }
        SendState(SessionManager::STATE_DISCONNECTED, zel::makeCLStatusCode(zel::SC_UNKNOWN));
        return;
    }

    switch (kind)
    {
    case SessionManager::KIND_UNREGISTERING:
    {
        {
            QMutexLocker lock(&m_mutex);
            m_state = SessionManager::STATE_DISCONNECTED;
        }
        const CLStatusCode result = connected ? zel::makeCLStatusCode(zel::SC_UNKNOWN) : CLStatusCode();
        SendResult(result, Diagnostic(static_cast<unsigned int>(state), SessionManager::KIND_NOT_REGISTERED));
        break;
    }
    case SessionManager::KIND_REGISTERED:
        if (!connected)
        {
            m_owner->DiagnosedResult(CLStatusCode(),
                                     Diagnostic(status, SessionManager::KIND_REGISTRATION_FAILED));
            SendState(SessionManager::STATE_DISCONNECTED, zel::makeCLStatusCode(zel::SC_UNKNOWN));
        }
        break;
    case SessionManager::KIND_REGISTERING:
        if (connected)
        {
            {
                QMutexLocker lock(&m_mutex);
                m_startIndex = m_currentIndex;
                m_state = SessionManager::STATE_REGISTERED;
                m_startFailover = false;
            }
            m_owner->DiagnosedResult(CLStatusCode(), Diagnostic(status, SessionManager::KIND_REGISTERED));
            UpdateHostIpAddress();
            SendResult(CLStatusCode(), Diagnostic(status, SessionManager::KIND_REGISTERED));
        }
        else
        {
            bool next = false;
            {
                QMutexLocker lock(&m_mutex);
                m_state = SessionManager::STATE_DISCONNECTED;
                bool wrapped = false;
                if (IsFailover(lastStatus))
                    next = AdvanceLocked(&wrapped);
                if (!next)
                    m_currentIndex = m_startIndex;
                m_startFailover = next;
            }
            // The failed start keeps its SIP status, so that the walk can name the cause and a
            // later stop knows that nothing is pending.
            if (next)
                m_owner->OpenSession();
            else
                SendResult(zel::makeCLStatusCode(zel::SC_UNKNOWN),
                           Diagnostic(status, SessionManager::KIND_REGISTERING));
        }
        break;
    default:
        break;
    }
}

bool ReconnectTask::ExecuteTask()
{
    QMutexLocker running(&m_mutex);
    const CLStatusCode status = m_owner->Start();
    logger.Debug("ReconnectTask", CLString::Format(L"Reconnect attempt returned: %s",
                                                   Text(status.getDescription()).ToUnicode()));
    if (status.code() != 0 && !status.isNonError())
    {
        // The next proxy of a start that awaits its result: the start fails with this attempt.
        if (m_owner->m_impl->TakeStartFailover())
        {
            m_events->SendEvent(ServiceResultEvent(m_owner, status));
            return true;
        }
        DNSResolver::rotateNameServer();
        m_events->SendEvent(SessionStateEvent(SessionManager::STATE_DISCONNECTED,
                                              SessionManager::STATE_DISCONNECTED, status));
    }
    return true;
}

SessionManager::SessionManager(ServiceManager* manager) : CommunicatorService(CLInteger(8), manager, -1) {}

SessionManager::~SessionManager()
{
    delete m_impl;
}

bool SessionManager::Setup()
{
    if (m_impl == nullptr)
        m_impl = new SessionManagerImpl(this);
    if (SipCoordinator* coordinator = SipCoordinator::Instance())
        coordinator->m_connectionCallback = m_impl;
    DiagnosedResult(CLStatusCode(), KIND_NOT_REGISTERED);
    return true;
}

CLStatusCode SessionManager::Start()
{
    if (m_impl == nullptr)
        return zel::makeCLStatusCode(zel::SC_BUG);
    SessionManagerImpl& impl = *m_impl;
    {
        QMutexLocker lock(&impl.m_mutex);
        if (impl.m_state == STATE_REGISTERED && impl.m_currentIndex == impl.m_startIndex)
            return DiagnosedResult(zel::makeCLStatusCode(zel::SC_PENDING), KIND_REGISTERED);
        impl.m_stopping = false;
    }

    Communicator* communicator = GetCommunicator();
    LoginManager* login = communicator->Login();
    QString loginName;
    QString sipIdentity;
    QString sipPassword;
    if (login != nullptr)
    {
        loginName = login->GetUserName().ToQStringExact();
        sipIdentity = login->GetSipIdentity().ToQStringExact();
        sipPassword = login->GetSipPassword().ToQStringExact();
    }
    SipCoordinator* coordinator = SipCoordinator::Instance();
    if (loginName.isEmpty() && (coordinator == nullptr || coordinator->m_digestCalculator == nullptr))
    {
        logger.Error("Start", CLString(L"No valid credentials found!"));
        return zel::makeCLStatusCode(zel::ERR_LOGIN);
    }

    // The demo account registers nowhere; the login service names it by its SIP identity
    // whatever letter case the user typed.
    if (sipIdentity == QString::fromWCharArray(LoginManager::DEMO_USER))
    {
        if (sipPassword == QString::fromWCharArray(LoginManager::DEMO_REFUSAL))
            return DiagnosedResult(zel::makeCLStatusCode(zel::SC_UNKNOWN),
                                   Diagnostic(403, KIND_NOT_REGISTERED));
        return DiagnosedResult(CLStatusCode(), KIND_NOT_REGISTERED);
    }

    ConfigurationManager* configuration = communicator->Configuration();
    const QString domain = configuration->getString(Properties::CM_PROP_SIP_CONFIG_DOMAIN, nullptr);
    // A name that already names its domain keeps it: a second one would make an address that no
    // registrar accepts.
    if (!domain.isEmpty() && !domain.contains(QLatin1Char('@')))
    {
        if (!loginName.contains(QLatin1Char('@')))
            loginName += QLatin1Char('@') + domain;
        if (!sipIdentity.contains(QLatin1Char('@')))
            sipIdentity += QLatin1Char('@') + domain;
    }
    const QString realm = configuration->getString(Properties::CM_PROP_SIP_CONFIG_REALM, nullptr);

    bool needList;
    {
        QMutexLocker lock(&impl.m_mutex);
        needList = impl.m_proxies.empty();
    }
    if (needList)
    {
        const QString route = configuration->getString(Properties::CM_PROP_SIP_CONFIG_ROUTE, nullptr);
        const QString altRoute = configuration->getString(Properties::CM_PROP_SIP_CONFIG_ALTROUTE, nullptr);
        const QString resolveType =
            configuration->getString(Properties::CM_PROP_SIP_CONFIG_ROUTE_RESOLVE_TYPE, nullptr);
        const int port = configuration->getInt(Properties::CM_PROP_SIP_CONFIG_PORT, 0, nullptr);
        const int altPort = configuration->getInt(Properties::CM_PROP_SIP_CONFIG_ALTPORT, 0, nullptr);
        std::vector<SessionManagerImpl::Proxy> proxies;
        if (resolveType.compare(QLatin1String("SRV"), Qt::CaseInsensitive) == 0)
        {
            logger.Debug("Start",
                         CLString::Format(L"Fetching DNS SRV records for %s", Text(route).ToUnicode()));
            CLList<CLString> hosts;
            CLList<CLInteger> ports;
            if (DNSResolver::GetServiceRecords(Text(route), hosts, ports))
            {
                for (int i = 0; i < hosts.Count(); ++i)
                {
                    const int targetPort = i < ports.Count() ? ports.Get(i)->Value() : port;
                    const QString host = hosts.Get(i)->ToQStringExact();
                    logger.Debug("Start",
                                 CLString::Format(L"-- Found: <%s:%d>", Text(host).ToUnicode(), targetPort));
                    proxies.push_back({host, targetPort});
                }
            }
        }
        else
        {
            proxies.push_back({route, port});
            if (!altRoute.isEmpty())
                proxies.push_back({altRoute, altPort});
        }
        {
            QMutexLocker lock(&impl.m_mutex);
            impl.m_proxies = proxies;
            impl.m_startIndex = 0;
            impl.m_currentIndex = 0;
        }
        const int regTimeout = configuration->getInt(Properties::CM_PROP_SIP_CONFIG_REGTIMEOUT, 0, nullptr);
        zsua_set_reg_timeout(
            static_cast<unsigned>(qMax(regTimeout, 0)),
            configuration->getBool(Properties::CM_PROP_SIP_CONFIG_HALFTIMEREREGISTER, false, nullptr));
        const int sessExpires =
            configuration->getInt(Properties::CM_PROP_SIP_CONFIG_SESSION_EXPIRES, 0, nullptr);
        zsua_set_sess_expires(static_cast<unsigned>(qMax(sessExpires, 0)));
        if (proxies.empty())
        {
            logger.Error("Start", CLString(L"No outbound proxies found!"));
            return DiagnosedResult(zel::makeCLStatusCode(zel::SC_UNKNOWN),
                                   Diagnostic(500, KIND_NOT_REGISTERED));
        }
    }

    SessionManagerImpl::Proxy proxy;
    int index;
    int count;
    {
        QMutexLocker lock(&impl.m_mutex);
        if (impl.m_proxies.empty())
            return DiagnosedResult(zel::makeCLStatusCode(zel::SC_UNKNOWN),
                                   Diagnostic(500, KIND_NOT_REGISTERED));
        index = impl.m_currentIndex;
        count = static_cast<int>(impl.m_proxies.size());
        proxy = impl.m_proxies[static_cast<size_t>(index)];
    }

    DNSResolver resolver;
    CLString resolved;
    const CLStatusCode lookup = resolver.lookup(Text(proxy.host), resolved);
    if (lookup.code() != 0 && !lookup.isNonError())
    {
        logger.Error("Start", CLString::Format(L"Unable to resolve '%s'!", Text(proxy.host).ToUnicode()));
        return DiagnosedResult(lookup, KIND_NOT_REGISTERED);
    }
    const QString address = resolved.ToQStringExact();
    logger.Debug("Start", CLString::Format(L"Registering towards outbound-proxy <%s:%d> (%d/%d)",
                                           Text(address).ToUnicode(), proxy.port, index + 1, count));

    CLList<CLString> codecs;
    communicator->Operators()->GetCurrentOperatorAudioCodecList(codecs);
    QStringList codecNames;
    for (int i = 0; i < codecs.Count(); ++i)
    {
        const QString codec = codecs.Get(i)->ToQStringExact();
        if (codec.startsWith(QLatin1String("g729"), Qt::CaseInsensitive))
        {
            zsua_set_g729_vad(codec.compare(QLatin1String("g729-annexb=no"), Qt::CaseInsensitive) != 0);
            codecNames << QStringLiteral("g729");
        }
        else
            codecNames << codec;
    }
    const QString codecList = codecNames.join(QLatin1Char('\t'));
    configuration->SetPropertyValue(Properties::CM_PROP_SIP_AUDIO_CODECS_CODEC, Text(codecList), false);

    QString stackLog = configuration->getString(Properties::CM_PROP_SIP_STACK_LOG, nullptr);
    if (stackLog.startsWith(QLatin1String("${")))
    {
        const QString appData = communicator->GetAppDataPath().ToQStringExact();
        if (stackLog.startsWith(QLatin1String("${AppDataDir}")))
            stackLog = appData + stackLog.mid(13);
        else if (stackLog.startsWith(QLatin1String("${UserDataDir}")))
            stackLog = appData + QLatin1Char('/') + loginName + stackLog.mid(14);
    }
    if (!stackLog.isEmpty() &&
        !configuration->getBool(Properties::CM_PROP_SIP_STACK_LOG_CREATE, false, nullptr) &&
        !QFileInfo::exists(stackLog))
        stackLog.clear();
    if (stackLog.isEmpty())
        zsua_set_sip_stack_log(L"", -1);
    else
        zsua_set_sip_stack_log(Wide(QDir::toNativeSeparators(stackLog)).c_str(),
                               configuration->getInt(Properties::CM_PROP_SIP_STACK_LOG_LEVEL, -1, nullptr));

    const int dtmf = configuration->getInt(Properties::CM_PROP_SIP_DTMF_SUPPORT, 1, nullptr);
    int transport = 0;
    if (configuration->getBool(Properties::CM_PROP_SIP_CONFIG_USE_TLS, false, nullptr))
        transport = 2;
    else if (configuration->getBool(Properties::CM_PROP_SIP_CONFIG_USE_TCP, false, nullptr))
        transport = 1;

    // The answer may arrive on the event thread before zsua_register returns: the pending state
    // is in place first.
    State before;
    {
        QMutexLocker lock(&impl.m_mutex);
        before = impl.m_state;
        if (impl.m_currentIndex == impl.m_startIndex)
            impl.m_state = STATE_REGISTERING;
    }
    DiagnosedResult(CLStatusCode(), KIND_REGISTERING);
    const zsua_error error = zsua_register(
        Wide(sipIdentity).c_str(), Wide(loginName).c_str(), Wide(sipPassword).c_str(), Wide(realm).c_str(),
        Wide(address).c_str(), static_cast<unsigned>(proxy.port), dtmf, transport, Wide(codecList).c_str(), 0,
        nullptr, static_cast<unsigned>(-1), nullptr, nullptr);
    if (error != ZSUA_SUCCESS)
    {
        {
            QMutexLocker lock(&impl.m_mutex);
            impl.m_state = before;
        }
        return DiagnosedResult(zel::makeCLStatusCode(zel::SC_UNKNOWN),
                               Diagnostic(static_cast<unsigned int>(error), KIND_REGISTRATION_FAILED));
    }
    zsua_set_auto_answer(
        configuration->getInt(Properties::CM_PROP_FAC_3PCC_PICKUP_OPTIONS, 0, nullptr) >= 2 ? 3 : 0);
    zsua_set_xfer_refresh_supression(
        configuration->getBool(Properties::CM_PROP_MISC_SUPRESS_XFER_REFRESH, false, nullptr) ? 1 : 0);
    return zel::makeCLStatusCode(zel::SC_PENDING);
}

CLStatusCode SessionManager::Stop()
{
    if (m_impl == nullptr)
        return CLStatusCode();
    {
        QMutexLocker lock(&m_impl->m_mutex);
        m_impl->m_proxies.clear();
        m_impl->m_stopping = true;
    }
    // No reconnect may start once the logout has begun.
    m_impl->TakeReconnectTask(nullptr);

    switch (GetDiagnostic() & 0xff)
    {
    case KIND_NOT_REGISTERED:
    case KIND_REGISTRATION_FAILED:
        return CLStatusCode();
    case KIND_REGISTERING:
        // A start whose failure has been reported carries its SIP status: nothing is pending.
        if ((GetDiagnostic() >> 8) != 0)
            return CLStatusCode();
        logger.Debug("Stop", CLString(L"Stop requested while registering"));
        return zel::makeCLStatusCode(zel::SC_PENDING);
    case KIND_UNREGISTERING:
        return zel::makeCLStatusCode(zel::SC_PENDING);
    default:
        break;
    }
    // The answer may arrive on the event thread before zsua_unregister returns: the pending
    // state is in place first, so that the answer ends the stop.
    DiagnosedResult(CLStatusCode(), KIND_UNREGISTERING);
    const zsua_error error = zsua_unregister();
    if (error == ZSUA_SUCCESS)
        return zel::makeCLStatusCode(zel::SC_PENDING);
    if (error == ZSUA_ERR_NOT_REGISTERED)
        return DiagnosedResult(zel::makeCLStatusCode(zel::SC_UNKNOWN), Diagnostic(408, KIND_NOT_REGISTERED));
    return DiagnosedResult(zel::makeCLStatusCode(zel::SC_UNKNOWN),
                           Diagnostic(static_cast<unsigned int>(error), KIND_NOT_REGISTERED));
}

SessionManager::State SessionManager::GetState() const
{
    if (m_impl == nullptr)
        return STATE_INITIAL;
    QMutexLocker lock(&m_impl->m_mutex);
    return m_impl->m_state;
}

CLString SessionManager::GetHostIp() const
{
    if (m_impl == nullptr)
        return CLString();
    QMutexLocker lock(&m_impl->m_mutex);
    return m_impl->m_hostAddress;
}

CLStatusCode SessionManager::OpenSession()
{
    if (m_impl == nullptr)
        return zel::makeCLStatusCode(zel::SC_BUSY);
    Communicator* communicator = GetCommunicator();
    auto* task = new ReconnectTask(this, &communicator->Events());
    m_impl->TakeReconnectTask(task);
    return communicator->AsyncTasks().RunTask(task) ? CLStatusCode() : zel::makeCLStatusCode(zel::SC_BUSY);
}
bool SessionManager::ConvertDiagnosticValue(unsigned int diagnostic, CommunicatorDiagnosticValue& value) const
{
    const unsigned int status = diagnostic >> 8;
    const unsigned int kind = diagnostic & 0xff;
    if (kind == KIND_REGISTERING || kind == KIND_REGISTERED)
    {
        if (status == 401 || status == 403 || status == 404 || status == refusedDigestStatus)
        {
            value = zel::ERR_LOGIN;
            return true;
        }
    }
    else if (kind != KIND_REGISTRATION_FAILED)
        return false;
    if (status == 408)
        value = zel::ERR_NO_NETWORK_CONNECTION;
    else if (status >= 400)
        value = zel::ERR_SERVICE_UNAVAILABLE;
    else
        return false;
    return true;
}

int SessionManager::GetAutoReconnectTimer() const
{
    ConfigurationManager* configuration = GetCommunicator()->Configuration();
    const int timer = configuration->getInt(Properties::CM_PROP_AUTO_RECONNECT_TIMER, 30, nullptr);
    const int deviation =
        configuration->getInt(Properties::CM_PROP_AUTO_RECONNECT_TIMER_DEVIATION, 10, nullptr);
    if (deviation <= 0)
        return timer;
    const quint32 spread = 2u * static_cast<quint32>(deviation);
    return timer - deviation + static_cast<int>(QRandomGenerator::global()->generate() % spread);
}

SessionManager* Communicator::Session()
{
    return ServiceAs<SessionManager>(8);
}
