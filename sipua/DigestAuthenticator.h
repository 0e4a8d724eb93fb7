// Answers SIP digest challenges (401 WWW-Authenticate, 407 Proxy-Authenticate) with the
// account's credentials: the stack's own MD5 digest from a plain-text password, or a response
// computed outside the stack by the credential's callback. Reading a challenge and building the
// headers run on the stack thread; computing the responses touches no stack object, so that the
// application's callback can run on the challenge worker.
#pragma once

#include <belle-sip/belle-sip.h>

#include <string>
#include <vector>

#include "StackStatus.h"

namespace sipua
{

// The digest credential being built for one challenge.
struct DigestFields
{
    std::string scheme = "Digest";
    std::string userName;
    std::string realm;
    std::string nonce;
    std::string nc = "00000001";
    std::string cnonce;
    std::string qop; // "auth" when the challenge offers it, empty otherwise
    std::string uri;
    std::string algorithm;
    std::string opaque;
    std::string method;
    std::string response; // 32 hexadecimal digits once computed
};

struct Credential;

// Called for each challenge when the credential's data type is kCredentialExternal.
using CredentialCallback = Status (*)(const DigestFields& challenge, const Credential& credential,
                                      const std::string& method, DigestFields* digest);

struct Credential
{
    static constexpr int kPlainText = 0;
    static constexpr int kExternal = 16; // the response is computed by |callback|
    std::string scheme = "Digest";
    std::string realm; // empty or "*": any realm
    std::string userName;
    int dataType = kPlainText;
    std::string data; // the password for kPlainText
    CredentialCallback callback = nullptr;
};

// The stack's own MD5 digest response of |digest| with |password|.
void pjsip_auth_create_digest(DigestFields* digest, const std::string& password);

// The answer to every digest challenge of one 401 or 407 response, with a copy of the
// credential that answers each.
struct DigestChallenge
{
    struct Entry
    {
        DigestFields fields;
        Credential credential;
    };
    bool proxy = false; // 407: the answers go into Proxy-Authorization headers
    std::string uri;
    std::vector<Entry> entries;

    // Whether a response comes from the application's callback (computed on the challenge worker).
    bool NeedsCallback() const;
    // Computes every response; any thread. kNoCredential when a callback gave none.
    Status Compute();
    // Adds the Authorization or Proxy-Authorization headers of the computed responses.
    void AddHeaders(belle_sip_request_t* request) const;
};

class DigestAuthenticator
{
public:
    void SetCredentials(std::vector<Credential> credentials) { credentials_ = std::move(credentials); }

    // Reads the digest challenges of |response| to a request with |method| and |uri| into
    // |challenge|, each with the credential for its realm.
    // Errors: kNoCredential (no credential for the realm), kFailedCredential (|alreadyAuthorized|
    // and the challenge is not stale).
    Status Prepare(belle_sip_response_t* response, const std::string& method, const std::string& uri,
                   bool alreadyAuthorized, DigestChallenge* challenge) const;

private:
    const Credential* Find(const std::string& realm) const;
    std::vector<Credential> credentials_;
};

} // namespace sipua
