// Call transfer on the API's lines: the blind transfer with REFER, its progress to the
// application, and the call state posted again when the far end refuses the REFER.
#include <strings.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "ApiScope.h"
#include "WideText.h"
#include "ZsuaInternal.h"
#include "zsua.h"

namespace sipua
{

namespace
{

constexpr std::size_t kTargetMax = 256;
constexpr std::size_t kUriMax = 254;
constexpr std::size_t kPrintedUriMax = 255;

// The host of the account's identity ("sip:alice@sip.test" gives "sip.test").
std::string AccountDomain()
{
    AccountInfo account;
    if (internal_data.accounts->pjsua_acc_get_info(internal_data.accountId, &account) != kSuccess)
        return std::string();
    std::string text = account.uri;
    std::size_t lt = text.find('<');
    if (lt != std::string::npos)
        text = text.substr(lt + 1, text.find('>', lt) - lt - 1);
    belle_sip_uri_t* uri = belle_sip_uri_parse(text.c_str());
    std::string host = uri && belle_sip_uri_get_host(uri) ? belle_sip_uri_get_host(uri) : "";
    if (uri)
        belle_sip_object_unref(uri);
    return host;
}

} // namespace

// Stack thread: a REFER received in a call. Only a sip: or sips: target in the account's own
// domain is followed; any other far end could otherwise make this phone call anywhere.
int on_call_transfer_request_cb(int, const std::string& target, int* accountId)
{
    if (!initialized || !internal_data.registered)
        return 403;
    belle_sip_uri_t* uri = target.rfind("sip:", 0) == 0 || target.rfind("sips:", 0) == 0
                               ? belle_sip_uri_parse(target.c_str())
                               : nullptr;
    std::string host = uri && belle_sip_uri_get_host(uri) ? belle_sip_uri_get_host(uri) : "";
    if (uri)
        belle_sip_object_unref(uri);
    std::string domain = AccountDomain();
    if (host.empty() || domain.empty() || strcasecmp(host.c_str(), domain.c_str()) != 0)
    {
        log_warn("on_call_transfer_request_cb: refused incoming transfer request to another domain");
        return 403;
    }
    log_info("on_call_transfer_request_cb: accepted incoming transfer request");
    *accountId = internal_data.accountId;
    return 202;
}

// Stack thread: the sipfrag status of a transfer goes to slot 5.
void on_call_transfer_status_cb(int callId, int code, bool final)
{
    if (!initialized || !internal_data.callbacks.on_transfer_call_state)
        return;
    internal_data.callbacks.on_transfer_call_state(callId, code, final ? 1 : 0);
}

// Stack thread: a refused REFER posts the line's current state again with the refusal's status.
void on_refer_refused_cb(int callId, int code)
{
    if (!initialized)
        return;
    CallInfo info;
    if (!internal_data.calls->pjsua_call_is_active(callId) ||
        internal_data.calls->pjsua_call_get_info(callId, &info) != kSuccess)
    {
        log_warn("on_call_tsx_state_cb: invalid call line");
        return;
    }
    if (!refused_request_code(code) || info.state != InviteState::Confirmed)
        return;
    log_info("on_call_tsx_state_cb: received error response to a REFER request");
    if (!internal_data.callbacks.on_call_state)
        return;
    zsua_call_state state;
    if (!confirmed_call_state(callId, info, &state))
        return;
    post_call_state_evt(callId, state, info.role == InviteRole::Uac ? ZSUA_CALL_OUTGOING : ZSUA_CALL_INCOMING,
                        build_address(info.remoteInfo), code,
                        internal_data.calls->pjsua_call_get_user_data(callId));
}

} // namespace sipua

using namespace sipua;

extern "C"
{

    zsua_error zsua_unattended_transfer(int line, const wchar_t* target)
    {
        if (!target || !*target || !ApiScope::LineInRange(line))
            return ZSUA_ERR_INVALID_PARAMS;
        if (std::wcslen(target) >= kTargetMax)
        {
            log_error("unattended_transfer: buffer to small to hold address");
            return ZSUA_ERR_INVALID_PARAMS;
        }
        std::string uri = ToNarrow(target);
        if (uri.rfind("sip:", 0) != 0 && uri.rfind("sips:", 0) != 0)
        {
            if (uri.size() + 4 > kUriMax)
                return ZSUA_ERR_INVALID_PARAMS;
            uri = "sip:" + uri;
        }
        ApiScope api;
        if (zsua_error code = api.ActiveLine(line, "unattended_transfer: invalid call line"))
            return code;
        if (zsua_error code = complete_destination("unattended_transfer", &uri))
            return code;
        belle_sip_uri_t* parsed = belle_sip_uri_parse(uri.c_str());
        if (!parsed)
        {
            log_error("unattended_transfer: invalid dest_uri");
            return ZSUA_ERR_INVALID_PARAMS;
        }
        char* printed = belle_sip_object_to_string(parsed);
        std::string destination = printed ? printed : "";
        bctbx_free(printed);
        belle_sip_object_unref(parsed);
        if (destination.size() > kPrintedUriMax)
            destination.resize(kPrintedUriMax);
        log_info("unattended_transfer: sending transfer request");
        if (internal_data.calls->pjsua_call_xfer2(
                line, destination, internal_data.xferRefreshSuppression.load() ? 1u : 0u) != kSuccess)
        {
            log_error("unattended_transfer: unable to send transfer request");
            return ZSUA_ERR_SENDING_REQ;
        }
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_transfer(int line, int other_line)
    {
        if (!ApiScope::LineInRange(line) || !ApiScope::LineInRange(other_line))
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.Registered())
            return code;
        if (api.CallOnLine(line) != ZSUA_SUCCESS || api.CallOnLine(other_line) != ZSUA_SUCCESS)
        {
            log_error("transfer: invalid call line");
            return ZSUA_ERR_BAD_LINE;
        }
        if (internal_data.calls->pjsua_call_xfer_replaces(line, other_line) != kSuccess)
        {
            log_error("transfer: unable to send replace request");
            return ZSUA_ERR_SENDING_REQ;
        }
        return ZSUA_SUCCESS;
    }

} // extern "C"
