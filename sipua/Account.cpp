#include "Account.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "PerfMetrics.h"
#include "ZsuaInternal.h"

namespace sipua
{

namespace
{

std::int64_t NowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

Accounts::Accounts(SipStack& stack, RegStateCallback onRegState)
    : stack_(stack), onRegState_(std::move(onRegState))
{
    LibraryLockGuard lock(stack_);
    stack_.SetConnectionLostHandler([this](TransportType type) { OnConnectionLost(type); });
}

Accounts::~Accounts()
{
    stack_.SetConnectionLostHandler(nullptr);
    for (int id = 0; id < kMaxAccounts; ++id)
    {
        if (accounts_[id])
            pjsua_acc_del(id);
    }
}

// Stack thread.
void Accounts::OnConnectionLost(TransportType type)
{
    for (auto& account : accounts_)
    {
        if (account && account->regc)
            account->regc->OnConnectionLost(type);
    }
}

Status Accounts::pjsua_acc_add(const AccountConfig& config, bool isDefault, int* id)
{
    int slot = 0;
    while (slot < kMaxAccounts && accounts_[slot])
        ++slot;
    if (slot == kMaxAccounts)
        return kTooMany;
    if (config.id.empty())
        return kInvalidArgument;
    auto account = std::make_unique<Account>();
    account->config = config;
    if (account->config.regTimeout == 0 && !config.registrarUri.empty())
        account->config.regTimeout = kDefaultRegTimeout;
    accounts_[slot] = std::move(account);
    if (isDefault || defaultAccount_ < 0)
        defaultAccount_ = slot;
    if (id)
        *id = slot;
    if (pjsip_perf_metrics_init() != kSuccess)
        log_error("Error initiating QoE module");
    else if (pjsip_perf_metrics_init_acc(stack_, slot, accounts_[slot]->config) != kSuccess)
        log_error("Error adding QoE account");
    if (config.registrarUri.empty())
        return kSuccess;

    Account& added = *accounts_[slot];
    Status status = pjsip_regc_create2(
        stack_, added.config.regOptions,
        [this, slot](const RegistrationResult& result) { OnRegistration(slot, result); }, &added.regc);
    if (status == kSuccess)
        status = added.regc->Init(added.config.registrarUri, added.config.id, added.config.regTimeout);
    if (status == kSuccess)
    {
        added.regc->SetRoute(added.config.proxies);
        added.regc->SetCredentials(added.config.credentials);
        if (stack_.TransportExists(added.config.transportId))
            added.regc->SetTransport(stack_.TransportTypeOf(added.config.transportId));
        status = added.regc->Register(true);
    }
    if (status != kSuccess)
        pjsua_acc_del(slot);
    return status;
}

Status Accounts::pjsua_acc_del(int id)
{
    if (!pjsua_acc_is_valid(id))
        return kInvalidArgument;
    pjsip_perf_metrics_delete_acc(id);
    if (accounts_[id]->regc)
        accounts_[id]->regc->Destroy();
    accounts_[id].reset();
    if (defaultAccount_ == id)
    {
        defaultAccount_ = -1;
        for (int other = 0; other < kMaxAccounts; ++other)
        {
            if (accounts_[other])
            {
                defaultAccount_ = other;
                break;
            }
        }
    }
    return kSuccess;
}

Status Accounts::pjsua_acc_set_registration(int id, bool renew)
{
    if (!pjsua_acc_is_valid(id))
        return kInvalidArgument;
    Account& account = *accounts_[id];
    if (!account.regc)
        return kInvalidOperation;
    return renew ? account.regc->Register(true) : account.regc->Unregister();
}

Status Accounts::pjsua_acc_get_info(int id, AccountInfo* info) const
{
    if (!info)
        return kInvalidArgument;
    if (!pjsua_acc_is_valid(id))
        return kInvalidArgument;
    const Account& account = *accounts_[id];
    info->id = id;
    info->uri = account.config.id;
    info->status = account.status;
    info->statusText = account.statusText;
    info->lastError = account.lastError;
    info->expires = -1;
    if (account.expires > 0)
    {
        std::int64_t left = account.registeredAt + account.expires - NowSeconds();
        info->expires = left > 0 ? static_cast<int>(left) : 0;
    }
    return kSuccess;
}

bool Accounts::pjsua_acc_is_valid(int id) const
{
    return id >= 0 && id < kMaxAccounts && accounts_[id];
}

AccountConfig* Accounts::Config(int id)
{
    return pjsua_acc_is_valid(id) ? &accounts_[id]->config : nullptr;
}

// Library lock held (the registration client reports from the stack thread).
void Accounts::OnRegistration(int id, const RegistrationResult& result)
{
    if (!pjsua_acc_is_valid(id))
        return;
    Account& account = *accounts_[id];
    account.status = result.code;
    account.statusText = result.reason;
    account.lastError = result.status;
    account.expires = result.status == kSuccess && result.code / 100 == 2 ? result.expiration : -1;
    account.registeredAt = NowSeconds();
    if (onRegState_)
        onRegState_(id);
}

Status Accounts::pjsua_acc_set_online_status3(int id, bool online, const RpidElement* rpid,
                                              const CipidElement* cipid)
{
    return pjsua_acc_set_online_status4(id, online, rpid, cipid, 0, nullptr);
}

Status Accounts::pjsua_acc_set_online_status4(int id, bool online, const RpidElement* rpid,
                                              const CipidElement* cipid, unsigned count,
                                              const PresenceInfo* info)
{
    if (id < 0 || id >= kMaxAccounts || !rpid || !cipid || (count > 0 && !info))
        return kInvalidArgument;
    if (!accounts_[id])
        return kInvalidOperation;
    AccountPresence& presence = accounts_[id]->presence;
    presence.online = online;
    presence.rpid = *rpid;
    presence.cipid = *cipid;
    if (online && count > 0)
    {
        const unsigned kept = std::min(count, static_cast<unsigned>(kMaxPresenceInfo));
        presence.info.assign(info, info + kept);
        presence.infoSet = true;
    }
    UpdatePresence(*accounts_[id]);
    return kSuccess;
}

const AccountPresence* Accounts::Presence(int id) const
{
    return pjsua_acc_is_valid(id) ? &accounts_[id]->presence : nullptr;
}

void Accounts::ClearPresence()
{
    for (auto& account : accounts_)
    {
        if (!account)
            continue;
        account->presence.online = false;
        account->presence.rpid = RpidElement();
        account->presence.cipid = CipidElement();
        UpdatePresence(*account);
    }
}

void Accounts::UpdatePresence(Account& account)
{
    AccountPresence& presence = account.presence;
    if (presence.infoSet)
    {
        presence.document = pjsip_pres_create_pidf(account.config.id, presence.info);
        return;
    }
    PresenceInfo own;
    own.basicOpen = presence.online;
    own.rpid = presence.rpid;
    own.cipid = presence.cipid;
    own.contact = account.config.id;
    presence.document = pjsip_pres_create_pidf(account.config.id, {own});
}

} // namespace sipua
