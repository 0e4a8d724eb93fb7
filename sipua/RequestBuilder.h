// The requests a client sends outside any dialog (REGISTER, the initial INVITE, the initial
// SUBSCRIBE, PUBLISH): one Call-ID and From tag for all of them, the CSeq counted up, the addresses parsed
// once, the Route set of the account's proxies, its automatic Contact and the first hop they are
// sent to. Every function runs with the library lock held.
#pragma once

#include <belle-sip/belle-sip.h>

#include <string>
#include <vector>

#include "HeldRef.h"
#include "ParsedAddresses.h"
#include "SipStack.h"

namespace sipua
{

class RequestBuilder
{
public:
    // A new Call-ID and From tag for the requests that follow.
    void NewCallId();
    const std::string& CallId() const { return callId_; }
    const std::string& FromTag() const { return fromTag_; }
    // The CSeq number of the next request.
    unsigned NextCseq() { return ++cseq_; }
    ParsedAddresses& Parsed() { return parsed_; }

    // A request of |method| to |requestUri|: Via, From (|from| with the tag), To (|to|), CSeq (the
    // next number), Call-ID, Max-Forwards 70, then a loose-routing Route header for each of |routes|
    // that parses. Null when |from| or |to| does not parse.
    belle_sip_request_t* Build(const char* method, const std::string& requestUri, const std::string& from,
                               const std::string& to, const std::vector<std::string>& routes);
    // The same to the URI |requestUri| (which the request takes a reference to).
    belle_sip_request_t* Build(const char* method, belle_sip_uri_t* requestUri, const std::string& from,
                               const std::string& to, const std::vector<std::string>& routes);

    // A copy of the URI of |text| (a name-address or a URI) as written; empty when it does not parse.
    HeldRef<belle_sip_uri_t> AddressUri(const std::string& text);
    // Where a request to |target| goes first: its first route, or |target| itself, over |transport|
    // unless the URI names a transport of its own.
    HeldRef<belle_sip_uri_t> FirstHop(const std::string& target, const std::vector<std::string>& routes,
                                      TransportType transport);

    // Gives |message| an automatic Contact (with |expires| when it is 0 or more), unless it has a
    // Contact already; the stack fills in the address it publishes for |transport|.
    static void AddContact(const SipStack& stack, belle_sip_message_t* message, TransportType transport,
                           int expires = -1);

private:
    ParsedAddresses parsed_;
    std::string callId_;
    std::string fromTag_;
    unsigned cseq_ = 0;
};

} // namespace sipua
