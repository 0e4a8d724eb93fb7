// The stack's accounts: at most two, each with its identity, registrar, outbound proxies,
// credentials and registration client. Every function runs with the library lock held.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DigestAuthenticator.h"
#include "PresenceDocuments.h"
#include "RegistrationClient.h"
#include "SipStack.h"

namespace sipua
{

enum class SrtpUse
{
    Disabled = 0,
    Optional = 1,
    Mandatory = 2
};

struct AccountConfig
{
    std::string id; // the account URI
    std::string registrarUri;
    std::vector<std::string> proxies;
    std::vector<Credential> credentials;
    unsigned regTimeout = 0; // 0: the stack's default of 300 seconds
    unsigned regOptions = 0; // bit 0: refresh at half the granted expiry
    int transportId = -1;
    bool allowContactRewrite = false;
    unsigned keepAliveInterval = 0;
    unsigned sessionExpires = 1800;
    SrtpUse srtp = SrtpUse::Disabled;
    bool srtpRequiresSecureSignalling = false;
    std::string metricsCollectorUri; // empty: no quality-metrics publisher
};

struct AccountInfo
{
    int id = -1;
    std::string uri;
    int status = 0; // SIP status of the last registration answer (0: none yet)
    std::string statusText;
    int expires = -1; // seconds until the registration expires; -1 when not registered
    Status lastError = kSuccess;
};

// The account's own presence: what it would publish or serve to its watchers.
struct AccountPresence
{
    bool online = false;
    RpidElement rpid;
    CipidElement cipid;
    std::vector<PresenceInfo> info; // the presence-information list, at most kMaxPresenceInfo
    bool infoSet = false;
    std::string document; // the PIDF document of the state above
};

class Accounts
{
public:
    static constexpr int kMaxAccounts = 2;
    static constexpr unsigned kDefaultRegTimeout = 300;
    // Stack thread (or the caller's thread when the stack reports at once), library lock held.
    using RegStateCallback = std::function<void(int accountId)>;

    Accounts(SipStack& stack, RegStateCallback onRegState);
    ~Accounts();

    // Adds the account and, with a registrar, starts its registration. kTooMany beyond two.
    Status pjsua_acc_add(const AccountConfig& config, bool isDefault, int* id);
    Status pjsua_acc_del(int id);
    // renew: REGISTER again; otherwise send the un-REGISTER.
    Status pjsua_acc_set_registration(int id, bool renew);
    Status pjsua_acc_get_info(int id, AccountInfo* info) const;
    bool pjsua_acc_is_valid(int id) const;
    int DefaultAccount() const { return defaultAccount_; }
    AccountConfig* Config(int id);

    // Set the account's online status with its RPID and CIPID elements; status4 also takes |count|
    // presence-information records (at most kMaxPresenceInfo are kept) when online and |count| is
    // not 0. Each builds the PIDF document of the account's presence; nothing in this system
    // publishes it or serves it to watchers. kInvalidArgument (id outside 0..1, null elements or
    // records), kInvalidOperation (no account with that id).
    Status pjsua_acc_set_online_status3(int id, bool online, const RpidElement* rpid,
                                        const CipidElement* cipid);
    Status pjsua_acc_set_online_status4(int id, bool online, const RpidElement* rpid,
                                        const CipidElement* cipid, unsigned count, const PresenceInfo* info);
    const AccountPresence* Presence(int id) const;
    // Shut-down: every account offline with its RPID and CIPID elements cleared.
    void ClearPresence();

private:
    struct Account
    {
        AccountConfig config;
        RegistrationClient* regc = nullptr;
        int status = 0;
        std::string statusText;
        Status lastError = kSuccess;
        int expires = -1;
        std::int64_t registeredAt = 0; // monotonic seconds of the last granted expiry
        AccountPresence presence;
    };
    void UpdatePresence(Account& account);
    void OnRegistration(int id, const RegistrationResult& result);
    void OnConnectionLost(TransportType type);

    SipStack& stack_;
    RegStateCallback onRegState_;
    std::unique_ptr<Account> accounts_[kMaxAccounts];
    int defaultAccount_ = -1;
};

} // namespace sipua
