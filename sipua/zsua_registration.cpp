// Registration of the API's single account: transport, account configuration, REGISTER and
// its outcome through slot 3, un-registration, the digest hook.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>

#include "ApiScope.h"
#include "CallReport.h"
#include "SocksStackHost.h"
#include "WideText.h"
#include "ZsuaInternal.h"
#include "zsua.h"

namespace sipua
{

namespace
{

// Bounds the account address and also the finished proxy text, with scheme, port and transport
// parameter counted in.
constexpr std::size_t kUriMax = 254;
// Applied to the account address as the application passed it, before a missing scheme is put in
// front.
constexpr std::size_t kUriMin = 7;
// A shorter proxy text adds no proxy to the account.
constexpr std::size_t kProxyMin = 5;
constexpr int kResponseChars = 32;

bool HasSipScheme(const std::string& text)
{
    // A search with start position 0 can only match at the beginning, so a scheme later in the
    // text does not count. The comparison is case-sensitive.
    return text.rfind("sip:", 0) == 0 || text.rfind("sips:", 0) == 0;
}

// The challenge worker "zsua_auth_thread", which answers a challenge without holding the stack
// thread. The credential of type 16 asks slot 1 for the response. Nothing here logs: the API's
// log settings belong to the threads of the library lock; a refusal is logged with the failure
// it causes.
Status credentials_callback(const DigestFields& challenge, const Credential& credential,
                            const std::string& method, DigestFields* digest)
{
    auto* slot = internal_data.callbacks.on_credentials_cb;
    // A credential that carries its own data is answered here without the application. The same
    // path is taken when no slot is set, since there is then nobody to ask.
    if (credential.dataType != Credential::kExternal || !slot)
    {
        pjsip_auth_create_digest(digest, credential.data);
        return kSuccess;
    }
    // The wide texts are kept in locals because the slot receives bare pointers into them, which
    // must stay valid until it returns.
    std::wstring user = ToWide(challenge.userName);
    std::wstring nonce = ToWide(challenge.nonce);
    std::wstring nc = ToWide(challenge.nc);
    std::wstring cnonce = ToWide(challenge.cnonce);
    std::wstring qop = L"auth";
    std::wstring uri = ToWide(challenge.uri);
    std::wstring realm = ToWide(challenge.realm);
    std::wstring wideMethod = ToWide(method);
    // Zeroed and one character longer than the response, so a slot that writes less than the full
    // length still leaves a terminated text.
    wchar_t response[kResponseChars + 1] = {};
    // Zero from the slot means that the application has no response. The digest then stays without
    // one and the challenge is refused with kNoCredential.
    if (slot(response, kResponseChars + 1, user.c_str(), nonce.c_str(), nc.c_str(), cnonce.c_str(),
             qop.c_str(), uri.c_str(), realm.c_str(), wideMethod.c_str()) == 0)
        return kNoCredential;
    // A slot that fills the whole buffer leaves no terminator, and ToNarrow would then read past
    // the end.
    response[kResponseChars] = L'\0';
    digest->response = ToNarrow(response);
    return kSuccess;
}

// The IPv4 address of the SIP server that every request goes to: the proxy's host, or the
// account's domain without a proxy.
Status SipServerAddress(const std::string& proxy, unsigned port, const std::string& domain,
                        sockaddr_in* address)
{
    std::string host = proxy.empty() ? domain : proxy;
    // Each scheme is compared with its colon, so "sip:" cannot match the start of "sips:" and the
    // order of the two does not matter.
    for (const char* scheme : {"sips:", "sip:"})
        if (host.rfind(scheme, 0) == 0)
            host = host.substr(std::strlen(scheme));
    // Cuts off port, parameters and a closing bracket: "sip:pbx:5070;transport=TCP" has become
    // "pbx:5070;transport=TCP" above and becomes "pbx" here. A port in the text is thus ignored,
    // and the one used comes from the argument.
    host = host.substr(0, host.find_first_of(":;>"));
    *address = sockaddr_in{};
    address->sin_family = AF_INET;
    // Port 0 stands for the SIP default 5060. The socket address needs the port in network byte
    // order.
    address->sin_port = htons(static_cast<std::uint16_t>(port ? port : 5060));
    // A numeric address is taken as it is. Only a name goes on to the lookup below, which can
    // block while the library lock is held.
    if (inet_pton(AF_INET, host.c_str(), &address->sin_addr) == 1)
        return kSuccess;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // With one socket type requested, getaddrinfo does not repeat each address for every type.
    // Only the first result is used.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return kNotFound;
    // Only the host part is copied, so the family and port set above stay. The copy has to come
    // before the list is freed.
    address->sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return kSuccess;
}

// Library lock held: the SOCKS activation of a registration. On success the account's transport
// is the SOCKS manager's; the UDP transport it replaces is closed.
Status activate_socks(TransportType type, const wchar_t* proxy, unsigned proxyPort, const std::string& domain,
                      const wchar_t* server, unsigned port, const wchar_t* user, const wchar_t* password)
{
    // TLS learns its destination from each connection the stack opens.
    sockaddr_in destination{};
    Status status = type == TransportType::Tls
                        ? kSuccess
                        : SipServerAddress(ToNarrow(proxy), proxyPort, domain, &destination);
    if (status != kSuccess)
        return status;
    std::unique_ptr<SocksManager> manager;
    int socksId = -1;
    // Handed to the SOCKS activation as a callback. The centrex object is looked up when the
    // callback runs, not now, so it may be absent at that time.
    auto presenceShutdown = []
    {
        if (internal_data.centrex)
            internal_data.centrex->pjsua_quillon_pres_shutdown();
    };
    status = zsua_activate_socks(*internal_data.stack, internal_data.calls, internal_data.accounts,
                                 presenceShutdown, ToNarrow(server), port ? port : SocksManager::kDefaultPort,
                                 ToNarrow(user), ToNarrow(password), type, internal_data.transportId,
                                 destination, &socksId, &manager);
    // Nothing in internal_data has been assigned by this function yet. The caller can therefore
    // still close the transport it created through internal_data.transportId.
    if (status != kSuccess)
        return status;
    // The activation may hand back the id it was given. Closing it in that case would close the
    // transport the account is about to use.
    if (socksId != internal_data.transportId)
    {
        internal_data.stack->CloseTransport(internal_data.transportId);
        internal_data.transportId = socksId;
    }
    // Ownership passes from the local pointer to internal_data, and deactivate_socks deletes the
    // manager. The manager and the active flag are set together.
    internal_data.socksManager = manager.release();
    internal_data.socksActive = true;
    return kSuccess;
}

// Library lock held: SOCKS off and its manager destroyed, before the account's transport closes.
void deactivate_socks()
{
    // Does nothing without active SOCKS, so the clean-up paths can call it without a check of
    // their own.
    if (!internal_data.socksActive)
        return;
    if (internal_data.socksManager->pjsua_socks_set_enabled(false) != kSuccess)
        log_warn("on_reg_state_cb: unable to disable SOCKS");
    // The manager goes even when switching it off failed. Flag and pointer are cleared with it, so
    // a second call returns at the top.
    delete internal_data.socksManager;
    internal_data.socksManager = nullptr;
    internal_data.socksActive = false;
}

} // namespace

// The address is written only on success, so on an error the caller's text is unchanged. With
// several suitable interfaces, the order in which the system lists them decides.
Status pjsua_get_host_ip(std::string* address)
{
    // The first IPv4 address of an interface that is up and not loopback, else loopback's.
    ifaddrs* list = nullptr;
    // The system's error number is shifted by a base, which lets it travel as a Status.
    if (getifaddrs(&list) != 0)
        return kSystemErrorBase + errno;
    std::string found;
    std::string loopback;
    for (ifaddrs* item = list; item; item = item->ifa_next)
    {
        // An interface may be listed without an address, so the pointer is tested before the
        // family is read through it. Interfaces that are down are skipped even if they still have
        // an address.
        if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET || !(item->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(item->ifa_addr)->sin_addr, text, sizeof text);
        if (item->ifa_flags & IFF_LOOPBACK)
        {
            // Loopback is only remembered here. It is used after the loop if no other interface
            // has given an address, as on a machine without a network.
            if (loopback.empty())
                loopback = text;
        }
        else if (found.empty())
        {
            found = text;
        }
    }
    freeifaddrs(list);
    if (found.empty())
        found = loopback;
    if (found.empty())
        return kNotFound;
    *address = found;
    return kSuccess;
}

// Finds the host's current address and publishes it, for use after the network has changed. When
// no address is found, the published one stays as it was.
Status zel_pjsua_transport_refresh_address_name()
{
    std::string address;
    Status status = pjsua_get_host_ip(&address);
    if (status != kSuccess)
        return status;
    return zel_pjsua_transport_publish_address(address);
}

// Puts the address into both signalling and media, so that the two do not announce different
// hosts.
Status zel_pjsua_transport_publish_address(const std::string& address)
{
    ApiScope api;
    // The API's own error code is not a Status, so every refusal to enter becomes
    // kInvalidOperation.
    if (api.Entered() != ZSUA_SUCCESS)
        return kInvalidOperation;
    // Transport ids are slots that may have gaps, so the whole range is walked and each id is
    // tested before use.
    for (int id = 0; id < SipStack::kMaxTransports; ++id)
    {
        if (internal_data.stack->TransportExists(id))
            internal_data.stack->SetPublishedHost(id, address);
    }
    internal_data.calls->PublishRtpAddress(address);
    return kSuccess;
}

// Stack thread, library lock held.
void on_reg_state_cb(int accountId)
{
    if (!initialized || !internal_data.callbacks.on_connection_state)
        return;
    Accounts& accounts = *internal_data.accounts;
    // The information is taken before the account is deleted further down, because the log and the
    // event at the end still need its status and last error.
    AccountInfo info;
    if (accounts.pjsua_acc_get_info(accountId, &info) != kSuccess)
        log_warn("on_reg_state_cb: unable to get account information");
    // A positive expiry together with a status means that the registration stands. Everything
    // else, be it a refusal, a failure to send or a finished un-registration, takes the path below
    // that dismantles the account.
    if (info.expires > 0 && info.status != 0)
    {
        log_info("on_reg_state_cb: account connected (%d sec to re-register)", info.expires);
        // Each refresh of the registration reports here too. With an expiry of 3600 and status
        // 200, the first report sets the flag and posts DEVICE_CONNECTED, and the later ones only
        // log.
        if (!internal_data.registered)
        {
            internal_data.registered = true;
            post_connection_state_evt(DEVICE_CONNECTED, info.status);
        }
        return;
    }
    log_info("on_reg_state_cb: deleting account");
    if (accounts.pjsua_acc_del(accountId) != kSuccess)
        log_warn("on_reg_state_cb: unable to delete account");
    internal_data.accountId = -1;
    deactivate_socks();
    // This runs on the stack thread and uses the deferred close, where zsua_register closes a
    // transport directly.
    if (internal_data.stack->CloseTransportLater(internal_data.transportId) != kSuccess)
        log_warn("on_reg_state_cb: unable to destroy transport");
    internal_data.transportId = -1;
    internal_data.registered = false;
    if (info.lastError != kSuccess)
        log_error("on_reg_state_cb: registration failed with status %d (error_code=%d)", info.status,
                  info.lastError);
    // The event goes out after the ids and the registered flag are reset, so an application that
    // reacts with a new zsua_register is not turned away as already registered.
    post_connection_state_evt(DEVICE_DISCONNECTED, info.status);
    // When the stack is to go down with the registration, the shutdown starts only here, after the
    // account is gone and the event has been posted.
    if (internal_data.destroyOnUnregister && start_destroy_on_unregister() != kSuccess)
        log_warn("on_reg_state_cb: unable to destroy sip stack on unregister");
}

} // namespace sipua

using namespace sipua;

extern "C"
{

    // Checks the arguments, builds the account from them and sends the REGISTER. Success means
    // only that the request is on its way: the registered flag stays false until on_reg_state_cb
    // sees the server's answer, and that callback also reports the result to the application. Each
    // failure after the transport is created closes it again.
    zsua_error zsua_register(const wchar_t* user_name, const wchar_t* account_uri, const wchar_t* password,
                             const wchar_t* realm, const wchar_t* proxy, unsigned proxy_port, int dtmf_mode,
                             int transport, const wchar_t* codecs, int socks, const wchar_t* socks_server,
                             unsigned socks_port, const wchar_t* socks_user, const wchar_t* socks_password)
    {
        ApiScope api(ApiScope::kLockLater);
        if (zsua_error code = api.Entered())
            return code;
        log_info("register: registering user %s", ToNarrow(user_name).c_str());
        bool digestHook = internal_data.callbacks.on_credentials_cb != nullptr;
        if (!user_name)
            return ZSUA_ERR_INVALID_PARAMS;
        // With a credentials slot the application can compute the response itself, so password and
        // realm may be null. Without the slot both are needed. The account address is required
        // either way and is tested next for the case with the slot.
        if (digestHook ? !proxy : (!proxy || !password || !account_uri || !realm))
            return ZSUA_ERR_INVALID_PARAMS;
        if (!account_uri)
            return ZSUA_ERR_INVALID_PARAMS;
        // The port matters only with a proxy text, so an empty proxy lets any port value through.
        if (*proxy && proxy_port > 65535)
            return ZSUA_ERR_INVALID_PARAMS;
        if (!codecs || socks < 0 || socks >= 2)
            return ZSUA_ERR_INVALID_PARAMS;
        // The range has to hold because the value is later cast to TransportType and used as an
        // index into the transport parameters.
        if (transport < ZSUA_TRANSPORT_UDP || transport > ZSUA_TRANSPORT_TLS)
            return ZSUA_ERR_INVALID_PARAMS;
        // User and password may be empty but not null. A SOCKS port of 0 is accepted, and
        // activate_socks replaces it with the default port.
        if (socks == 1 &&
            (!socks_server || !*socks_server || socks_port > 65535 || !socks_user || !socks_password))
            return ZSUA_ERR_INVALID_PARAMS;
        if (*proxy && proxy_port == 0)
            proxy_port = 5060;
        // The argument checks above ran without the library lock. It is taken here, before the
        // shared registration state is read or changed.
        api.Lock();
        if (internal_data.registered)
            return ZSUA_ERR_ALREADY_REGISTERED;
        internal_data.socks = socks;
        internal_data.dtmfMode = dtmf_mode;
        if (zsua_set_codecs(codecs) != ZSUA_SUCCESS)
        {
            log_error("register: unable to set codec list");
            return ZSUA_ERR_INVALID_PARAMS;
        }

        // The texts are checked before the transport is created, so that a refused text leaves no
        // transport behind.
        std::string uri = ToNarrow(account_uri);
        // The length is tested on the bare address, so the 7 characters need not include a scheme.
        if (uri.size() < kUriMin || uri.size() > kUriMax)
        {
            log_error("register: invalid username size");
            return ZSUA_ERR_INVALID_PARAMS;
        }
        if (!HasSipScheme(uri))
        {
            // The 4 is the length of "sip:". A bare address of 250 characters grows to 254 and
            // fits, while one of 251 would reach 255 and is refused.
            if (uri.size() + 4 > kUriMax)
            {
                log_error("register: buffer to small to hold username");
                return ZSUA_ERR_INVALID_PARAMS;
            }
            uri = "sip:" + uri;
        }
        std::size_t at = uri.find('@', 1);
        // At least two characters must follow the @. In "sip:a@b" the @ is at 5 and 7 - 5 - 1
        // leaves 1, which is refused; "sip:a@bc" leaves 2 and passes.
        if (at == std::string::npos || uri.size() - at - 1 < 2)
        {
            log_error("register: empty domain");
            return ZSUA_ERR_INVALID_PARAMS;
        }
        // The registrar address below is built with the account's own scheme, so a sips account
        // registers with a sips registrar.
        std::string scheme = uri.rfind("sips:", 0) == 0 ? "sips:" : "sip:";

        log_info("register: adding proxy");
        std::string proxyText = ToNarrow(proxy);
        std::vector<std::string> proxies;
        if (proxyText.size() >= kProxyMin && proxyText.size() <= kUriMax)
        {
            // The port is appended before the scheme and the transport. With port 5070 and
            // transport 1, "proxy" becomes "proxy:5070", then "sip:proxy:5070" and finally
            // "sip:proxy:5070;transport=TCP".
            if (proxy_port >= 1 && proxy_port <= 65534)
                proxyText += ":" + std::to_string(proxy_port);
            if (!HasSipScheme(proxyText))
                proxyText = "sip:" + proxyText;
            // Indexed by the transport argument, so the order has to follow the values of the
            // ZSUA_TRANSPORT constants.
            static const char* const kTransportParams[] = {";transport=UDP", ";transport=TCP",
                                                           ";transport=TLS"};
            proxyText += kTransportParams[transport];
            if (proxyText.size() > kUriMax)
            {
                log_error("register: buffer to small to hold proxy");
                return ZSUA_ERR_INVALID_PARAMS;
            }
            proxies.push_back(proxyText);
        }

        log_info("register: configuring account credentials");
        Credential credential;
        credential.scheme = "Digest";
        credential.userName = ToNarrow(user_name);
        // The realm can be null here only when a credentials slot is set. An empty realm is
        // refused in both cases.
        if (realm)
        {
            if (!*realm)
            {
                log_error("register: realm is empty");
                return ZSUA_ERR_INVALID_PARAMS;
            }
            credential.realm = ToNarrow(realm);
        }
        credential.dataType = Credential::kPlainText;
        credential.data = ToNarrow(password);
        // The application's slot is used only when no password was given. A password takes
        // precedence even if the slot is set.
        if ((!password || !*password) && digestHook)
        {
            credential.dataType = Credential::kExternal;
            credential.callback = &credentials_callback;
        }

        int transportId = -1;
        Status status =
            internal_data.stack->CreateTransport(static_cast<TransportType>(transport), &transportId);
        if (status != kSuccess)
        {
            log_error("zsua_register: unable to create sip transport");
            return ZSUA_ERR_TRANSPORT_CREATION;
        }
        // Stored at once because activate_socks reads it there as the transport to replace.
        internal_data.transportId = transportId;

        if (socks == 1)
        {
            log_info("register: activating SOCKS");
            // The part after the @ is the domain, which serves as the SIP server's host when the
            // proxy is empty.
            if (activate_socks(static_cast<TransportType>(transport), proxy, proxy_port, uri.substr(at + 1),
                               socks_server, socks_port, socks_user, socks_password) != kSuccess)
            {
                log_error("register: unable to activate SOCKS");
                // A failed activation has not replaced the transport, so this closes the one
                // created above.
                internal_data.stack->CloseTransport(internal_data.transportId);
                internal_data.transportId = -1;
                return ZSUA_ERR_TRANSPORT_CREATION;
            }
            // SOCKS may have put its own transport in place of the first one, and the account must
            // be bound to the one that is open now.
            transportId = internal_data.transportId;
        }

        AccountConfig& config = internal_data.accountConfig;
        // Starts from defaults, so that no setting of an earlier registration carries over.
        config = AccountConfig{};
        config.id = uri;
        // The registrar is the address without its user part: "sip:42@pbx" registers at "sip:pbx".
        config.registrarUri = scheme + uri.substr(at + 1);
        config.proxies = proxies;
        config.credentials = {credential};
        config.regTimeout = internal_data.regTimeout;
        config.regOptions = internal_data.regOptions;
        config.transportId = transportId;
        config.allowContactRewrite = false;
        config.keepAliveInterval = 0;
        config.sessionExpires = internal_data.sessionExpires;
        config.srtpRequiresSecureSignalling = false;

        internal_data.answerMode = 0;

        log_info("register: sending register request");
        status = internal_data.accounts->pjsua_acc_add(config, true, &internal_data.accountId);
        if (status != kSuccess)
        {
            log_error("register: unable to send register request");
            internal_data.accountId = -1;
            // Undone in reverse order: SOCKS is taken down while its transport still exists, and
            // then the transport is closed.
            deactivate_socks();
            internal_data.stack->CloseTransport(internal_data.transportId);
            internal_data.transportId = -1;
            return ZSUA_ERR_SENDING_REQ;
        }
        return ZSUA_SUCCESS;
    }

    // Only asks the server to end the registration. The account, the transport and SOCKS are
    // released in on_reg_state_cb when the outcome arrives, so the registered flag is still true
    // when this returns.
    zsua_error zsua_unregister(void)
    {
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        // Comes before the registration check, so active calls are hung up even when the function
        // then answers ZSUA_ERR_NOT_REGISTERED.
        if (internal_data.calls->pjsua_call_get_count() > 0)
        {
            log_info("unregister: disconnecting any active calls");
            internal_data.calls->pjsua_call_hangup_all();
        }
        if (!internal_data.registered)
            return ZSUA_ERR_NOT_REGISTERED;
        call_report_disable();
        // The account's subscriptions end with it: the centrex ones and the feature events.
        internal_data.centrex->pjsua_quillon_pres_reset();
        internal_data.features->pjsua_quillon_features_monitor(internal_data.accountId, 0);
        // Sent last, since the steps above still work with the account and its id.
        if (internal_data.accounts->pjsua_acc_set_registration(internal_data.accountId, false) != kSuccess)
        {
            log_error("unregister: unable to send unregister request");
            return ZSUA_ERR_SENDING_REQ;
        }
        return ZSUA_SUCCESS;
    }

    // Both values are copied into the account configuration by zsua_register, so a change takes
    // effect with the next registration and not on a current one.
    void zsua_set_reg_timeout(unsigned timeout, int half_time_refresh)
    {
        internal_data.regTimeout = timeout;
        // Only the one flag is switched, and other bits of the options keep their value.
        if (half_time_refresh)
            internal_data.regOptions |= RegistrationClient::kRefreshAtHalf;
        else
            internal_data.regOptions &= ~RegistrationClient::kRefreshAtHalf;
    }

    void zsua_set_sess_expires(unsigned seconds)
    {
        // A value below the minimum is raised to it without an error.
        internal_data.sessionExpires = seconds < kMinSessionExpires ? kMinSessionExpires : seconds;
    }

    // Changes the configuration of the live account. Because zsua_register starts from a default
    // configuration, the choice has to be made again after each new registration.
    zsua_error zsua_set_srtp(int mandatory)
    {
        if (mandatory < 0 || mandatory > 1)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        AccountConfig* config = internal_data.accounts->Config(internal_data.accountId);
        // The account exists as soon as its REGISTER is sent, so the flag is tested as well: the
        // setting is accepted only once the server has confirmed.
        if (!internal_data.registered || !config)
            return ZSUA_ERR_NOT_REGISTERED;
        if (mandatory)
        {
            config->srtp = SrtpUse::Mandatory;
            log_info("set_srtp: SRTP mandatory");
        }
        else
        {
            config->srtp = SrtpUse::Disabled;
            log_info("set_srtp: SRTP disabled");
        }
        return ZSUA_SUCCESS;
    }

    // Gives the application the same address that zel_pjsua_transport_refresh_address_name would
    // publish. The text is a new allocation that passes to the caller.
    zsua_error get_current_ip_addr(wchar_t** address)
    {
        if (!address)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiCall api;
        if (!api)
            return ZSUA_ERR_NOT_INITIALIZED;
        register_thread();
        std::string found;
        if (pjsua_get_host_ip(&found) != kSuccess)
            return ZSUA_SUCCESS;
        log_warn("get_current_ip_addr: host ip address: %s", found.c_str());
        *address = NewWideText(found);
        return ZSUA_SUCCESS;
    }

} // extern "C"
