#pragma once

#include "CLEvent.h"
#include "CLList.h"
#include "CLString.h"
#include "DNSResolver.h"
#include "SipCoordinatorListeners.h"

#include <vector>

// The private part of DNSResolver and the process-wide state of the resolver. The state is
// guarded by one lock; a second, process-wide lock lets one lookup run at a time.
//
// The SIP coordinator's resolver slot holds one permanent answer router, never a resolver: the
// router hands each answer to the lookup that posted the matching query (answers arrive in the
// order the queries were posted), so an answer that comes after its lookup gave up is dropped
// instead of reaching a resolver that no longer exists or a later query.
class DNSResolverImpl : public AddressResolver::AddressResolverCallback
{
public:
    enum QueryOutcome
    {
        QUERY_REFUSED,
        QUERY_DONE,
    };

    // The longest wait for one answer of the SIP layer.
    static const long answerWaitMilliseconds = 15000;

    struct NameServer
    {
        CLString host;
        int port;
    };

    // SIP-layer thread, through the router: stores the answer and wakes the lookup.
    void OnAddressResolved(zsua_boolean success, const wchar_t** addresses, unsigned count) override;

    // Posts one query and waits for its answer (or gives up after the bound). The answers are
    // then in `answers`: none when the server failed, one empty text when the name does not exist.
    QueryOutcome Query(const CLString& name);

    // Under the state lock.
    static bool commitNameServer();

    static DNSResolver::Method s_method;
    static std::vector<NameServer> s_nameServers;
    static int s_currentNameServer;
    static bool s_isNameServerSet;
    // The one server the system's resolver is asked (SRV records, connection addresses); empty:
    // the system's own configuration.
    static NameServer s_systemResolverServer;

    CLEvent completion;
    CLList<CLString> answers;
};
