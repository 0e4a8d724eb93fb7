#include "DNSResolver.h"

#include "CommunicatorStatusCategory.h"
#include "DNSResolverImpl.h"
#include "DnsLookup.h"
#include "LoggerFacade.h"
#include "NetworkUtils.h"
#include "SipCoordinator.h"

#include <cstdint>
#include <mutex>

namespace
{
LoggerFacade logger(L"DNSResolver");

// The process-wide state of the resolver (method, servers, current index).
std::recursive_mutex stateLock;
// One lookup at a time in the process.
std::mutex lookupLock;

// The permanent listener of the SIP coordinator's resolver slot.
class AnswerRouter : public AddressResolver::AddressResolverCallback
{
public:
    // Before posting: the lookup waits for the next query's answer.
    void Expect(DNSResolverImpl* resolver)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting = resolver;
        m_expected = ++m_posted;
    }
    // The query was not posted: no answer will come for it.
    void Refused()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_posted;
        m_waiting = nullptr;
    }
    // The lookup stops waiting (answered or given up).
    void Forget()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting = nullptr;
    }

    // SIP-layer thread.
    void OnAddressResolved(zsua_boolean success, const wchar_t** addresses, unsigned count) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_delivered;
        if (m_delivered != m_expected || m_waiting == nullptr)
        {
            logger.Warning("OnAddressResolved", L"Dropped a late DNS answer");
            return;
        }
        m_waiting->OnAddressResolved(success, addresses, count);
        m_waiting = nullptr;
    }

private:
    std::mutex m_mutex;
    DNSResolverImpl* m_waiting = nullptr;
    std::uint64_t m_posted = 0;
    std::uint64_t m_delivered = 0;
    std::uint64_t m_expected = 0;
};

AnswerRouter& Router()
{
    static AnswerRouter router;
    return router;
}

// The system's resolver, or the one server chosen in its place.
DnsLookup SystemResolver();
} // namespace

DNSResolver::Method DNSResolverImpl::s_method = DNSResolver::METHOD_SYSTEM;
std::vector<DNSResolverImpl::NameServer> DNSResolverImpl::s_nameServers;
int DNSResolverImpl::s_currentNameServer = -1;
bool DNSResolverImpl::s_isNameServerSet = false;
DNSResolverImpl::NameServer DNSResolverImpl::s_systemResolverServer{CLString(), 53};

namespace
{
DnsLookup SystemResolver()
{
    DNSResolverImpl::NameServer server;
    {
        std::lock_guard<std::recursive_mutex> lock(stateLock);
        server = DNSResolverImpl::s_systemResolverServer;
    }
    if (server.host.IsEmpty())
        return DnsLookup();
    return DnsLookup(server.host.ToQString().toStdString(), server.port);
}
} // namespace

void DNSResolverImpl::OnAddressResolved(zsua_boolean success, const wchar_t** addresses, unsigned count)
{
    answers.Clear();
    if (success != ZSUA_FALSE && count > 0 && addresses != nullptr)
    {
        for (unsigned i = 0; i < count; ++i)
            answers.Add(new CLString(addresses[i] != nullptr ? addresses[i] : L""));
    }
    else if (success != ZSUA_FALSE)
        answers.Add(new CLString());
    completion.Notify();
}

DNSResolverImpl::QueryOutcome DNSResolverImpl::Query(const CLString& name)
{
    answers.Clear();
    completion.Reset();
    Router().Expect(this);
    if (zsua_resolver_query(name.ToUnicode()) != ZSUA_SUCCESS)
    {
        Router().Refused();
        return QUERY_REFUSED;
    }
    completion.Wait(answerWaitMilliseconds);
    Router().Forget();
    return QUERY_DONE;
}

bool DNSResolverImpl::commitNameServer()
{
    if (s_nameServers.empty() || s_currentNameServer < 0)
        return false;
    const NameServer& server = s_nameServers[static_cast<std::size_t>(s_currentNameServer)];
    if (server.host.IsEmpty())
        return true;
    const wchar_t* hosts[] = {server.host.ToUnicode()};
    const int ports[] = {server.port};
    s_isNameServerSet = zsua_resolver_set_ns(hosts, ports, 1, 0) == ZSUA_SUCCESS;
    if (!s_isNameServerSet)
        s_currentNameServer = -1;
    return s_isNameServerSet;
}

DNSResolver::DNSResolver() : m_impl(new DNSResolverImpl())
{
    if (SipCoordinator* coordinator = SipCoordinator::Instance(false))
        coordinator->m_resolverCallback = &Router();
    else
        logger.Warning("DNSResolver", L"Unable to set DNS resolver Callback!");
}

DNSResolver::~DNSResolver()
{
    delete m_impl;
}

bool DNSResolver::setNameServers(const CLList<CLString>& hosts, const CLList<CLInteger>& ports)
{
    if (hosts.Count() != ports.Count())
        return false;
    std::lock_guard<std::recursive_mutex> lock(stateLock);
    DNSResolverImpl::s_isNameServerSet = false;
    DNSResolverImpl::s_currentNameServer = -1;
    DNSResolverImpl::s_nameServers.clear();
    for (int i = 0; i < hosts.Count(); ++i)
        DNSResolverImpl::s_nameServers.push_back({*hosts.Get(i), ports.Get(i)->Value()});
    return rotateNameServer();
}

bool DNSResolver::rotateNameServer()
{
    std::lock_guard<std::recursive_mutex> lock(stateLock);
    if (DNSResolverImpl::s_nameServers.empty())
        return false;
    const int count = static_cast<int>(DNSResolverImpl::s_nameServers.size());
    DNSResolverImpl::s_currentNameServer = (DNSResolverImpl::s_currentNameServer + 1) % count;
    const DNSResolverImpl::NameServer server =
        DNSResolverImpl::s_nameServers[static_cast<std::size_t>(DNSResolverImpl::s_currentNameServer)];
    if (!DNSResolverImpl::commitNameServer())
    {
        logger.Error("rotateNameServer", L"Unable to rotate nameservers!");
        return false;
    }
    logger.Info("rotateNameServer",
                CLString::Format(L"Nameserver changed to %s:%d!", server.host.ToUnicode(), server.port));
    return true;
}

void DNSResolver::setMethod(Method method)
{
    std::lock_guard<std::recursive_mutex> lock(stateLock);
    DNSResolverImpl::s_method = method;
}

DNSResolver::Method DNSResolver::getMethod()
{
    std::lock_guard<std::recursive_mutex> lock(stateLock);
    return DNSResolverImpl::s_method;
}

bool DNSResolver::isNameServerSet()
{
    std::lock_guard<std::recursive_mutex> lock(stateLock);
    return DNSResolverImpl::s_isNameServerSet;
}

bool DNSResolver::GetServiceRecords(const CLString& name, CLList<CLString>& hosts, CLList<CLInteger>& ports)
{
    return NetworkUtils::ResolveSrvRecords(name, hosts, ports, SystemResolver());
}

void DNSResolver::setSystemResolverServer(const CLString& host, int port)
{
    std::lock_guard<std::recursive_mutex> lock(stateLock);
    DNSResolverImpl::s_systemResolverServer = {host, port};
}

CLStatusCode DNSResolver::lookup(const CLString& name, CLString& address)
{
    const CLString method = CLString::Format(L"lookup '%s'", name.ToUnicode());
    std::lock_guard<std::mutex> oneLookup(lookupLock);
    if (getMethod() == METHOD_SYSTEM || name.Equals(L"localhost", true))
    {
        address = name;
        return CLStatusCode();
    }
    if (!isNameServerSet() || name.IsEmpty())
        return zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT);
    if (NetworkUtils::IsIpV4Address(name))
    {
        logger.Debug(method, L"IpV4 route address detected, skiping dns lookup...");
        address = name;
        return CLStatusCode();
    }

    logger.Debug(method, L"Performing dns lookup...");
    if (m_impl->Query(name) == DNSResolverImpl::QUERY_REFUSED)
    {
        logger.Error(method, L"DNS query failed!");
        return zel::makeCLStatusCode(zel::ERR_DNS_SERVER_FAILED);
    }
    if (m_impl->answers.Count() > 0 && !m_impl->answers.Get(0)->IsEmpty())
    {
        address = *m_impl->answers.Get(0);
        return CLStatusCode();
    }

    int start;
    {
        std::lock_guard<std::recursive_mutex> lock(stateLock);
        start = DNSResolverImpl::s_currentNameServer;
    }
    bool retryAnswered = false;
    for (;;)
    {
        int previous, current;
        bool rotated;
        {
            std::lock_guard<std::recursive_mutex> lock(stateLock);
            previous = DNSResolverImpl::s_currentNameServer;
            rotated = rotateNameServer();
            current = DNSResolverImpl::s_currentNameServer;
        }
        if (!rotated || current == previous || current == start)
        {
            logger.Warning(method, L"DNS query failed!");
            return zel::makeCLStatusCode(retryAnswered ? zel::ERR_NAME_NOT_RESOLVED
                                                       : zel::ERR_DNS_SERVER_FAILED);
        }
        if (m_impl->Query(name) == DNSResolverImpl::QUERY_REFUSED)
            continue;
        if (m_impl->answers.Count() > 0)
        {
            retryAnswered = true;
            if (!m_impl->answers.Get(0)->IsEmpty())
            {
                address = *m_impl->answers.Get(0);
                return CLStatusCode();
            }
        }
    }
}

bool DNSResolver::resolveDomain(const CLString& name, CLString& address)
{
    CLStatusCode code = lookup(name, address);
    return code.code() == 0 || code.isNonError();
}

bool DNSResolver::resolveForConnection(const CLString& name, CLString& address)
{
    CLString found;
    if (!resolveDomain(name, found))
        return false;
    if (NetworkUtils::IsIpV4Address(found))
    {
        address = found;
        return true;
    }
    // The name came back unresolved: an address pinned in its place must be a real one.
    std::vector<std::string> addresses;
    if (!SystemResolver().Addresses(found.ToQString().toStdString(), addresses))
    {
        logger.Warning(CLString::Format(L"lookup '%s'", name.ToUnicode()),
                       L"The system's resolver gave no address!");
        return false;
    }
    address = CLString(addresses.front().c_str(), CLFixedString::CONVERSION_LATIN1);
    return true;
}
