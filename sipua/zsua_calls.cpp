// Calls on the API's lines: placing calls with the target normalisation, answering, hanging
// up, hold and resume, the call context and user data, the answer mode and trigger header.
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "ApiScope.h"
#include "WideText.h"
#include "ZsuaInternal.h"
#include "zsua.h"

namespace sipua
{

namespace
{

// Bounds the target as the application passes it, in wide characters; kUriMax bounds the address
// once it is completed.
constexpr std::size_t kTargetMax = 256;
constexpr std::size_t kUriMax = 254;
constexpr std::size_t kCallInfoText = 128; // the call information's text buffers, NUL included
constexpr const char* kUserPhone = ";user=phone";

// Whether the stack takes |text| as a SIP URL.
bool pjsua_verify_sip_url(const std::string& text)
{
    // The scheme is required in lower case before the parser is asked, so a bare number or a
    // "tel:" address is refused here and zsua_make_call2() puts "sip:" in front of it.
    if (text.rfind("sip:", 0) != 0 && text.rfind("sips:", 0) != 0)
        return false;
    belle_sip_uri_t* uri = belle_sip_uri_parse(text.c_str());
    if (!uri)
        return false;
    belle_sip_object_unref(uri);
    return true;
}

// True when the text between the first ':' and the first '@' is digits, after optional blanks and
// one '+'. "sip:+4420@host" passes; "sip:bob@host" and "sip:*72@host" do not. An '@' before the
// colon, as in "a@b:5060", means there is no scheme, and the answer is false.
bool PhoneNumber(const std::string& uri)
{
    std::size_t colon = uri.find(':');
    std::size_t at = uri.find('@');
    if (colon == std::string::npos || at == std::string::npos || at < colon)
        return false;
    std::size_t i = colon + 1;
    while (i < at && (uri[i] == ' ' || uri[i] == '\t'))
        ++i;
    if (i < at && uri[i] == '+')
        ++i;
    for (; i < at; ++i)
    {
        if (uri[i] < '0' || uri[i] > '9')
            return false;
    }
    return true;
}

// '#' is not allowed as such in a URI's user part: it goes on the wire escaped.
std::string EscapeHash(const std::string& uri)
{
    // "sip:*72#@host" becomes "sip:*72%23@host". A '%' passes through unchanged, so escaping a
    // second time alters nothing.
    std::string escaped;
    for (char c : uri)
        escaped += c == '#' ? std::string("%23") : std::string(1, c);
    return escaped;
}

wchar_t* NewWideCut(const std::string& text)
{
    // A text of 127 characters is kept whole and one of 128 is cut to 127, leaving room for the
    // NUL. The count is taken on the narrow text.
    std::string cut = text.size() >= kCallInfoText ? text.substr(0, kCallInfoText - 1) : text;
    return NewWideText(cut);
}

// Puts every other conference line on hold (or resumes it) after |line|; false on the first
// failure.
bool ForConferenceMembers(int line, bool hold)
{
    // A line outside a conference has no one to take along, which counts as success.
    if (!internal_data.lines[line].in_conference)
        return true;
    for (int other = 0; other < kMaxCalls; ++other)
    {
        if (other == line || !internal_data.lines[other].in_conference)
            continue;
        if (hold)
            log_info("hold_call: sending hold call request to line %d", other);
        else
            log_info("resume_call: sending resume call request to line %d", other);
        Status status = hold ? internal_data.calls->pjsua_call_set_hold(other)
                             : internal_data.calls->pjsua_call_reinvite(other, true);
        // The loop ends at the first failure: later members are not asked, and those already asked
        // are not put back.
        if (status != kSuccess)
            return false;
    }
    return true;
}

// zsua_hold_call (|hold|) and zsua_resume_call: the line's media must not already be in the
// asked state; the line's conference members follow it.
zsua_error ChangeHold(int line, bool hold)
{
    if (!ApiScope::LineInRange(line))
        return ZSUA_ERR_INVALID_PARAMS;
    ApiScope api;
    if (zsua_error code = api.ActiveLine(line))
        return code;
    CallInfo info;
    if (internal_data.calls->pjsua_call_get_info(line, &info) != kSuccess)
        return ZSUA_ERR_NOT_FOUND;
    // A line without media counts as held, so holding it is refused while resuming it is allowed.
    if (hold && (info.mediaStatus == CallMediaStatus::None || info.mediaStatus == CallMediaStatus::LocalHold))
    {
        log_error("hold_call: line already held");
        return ZSUA_ERR_LINE_ALREADY_HELD;
    }
    if (!hold &&
        (info.mediaStatus == CallMediaStatus::Active || info.mediaStatus == CallMediaStatus::RemoteHold))
    {
        log_error("resume_call: line already connected");
        return ZSUA_ERR_LINE_ALREADY_CONNECTED;
    }
    Status status = hold ? internal_data.calls->pjsua_call_set_hold(line)
                         : internal_data.calls->pjsua_call_reinvite(line, true);
    // The members are asked only once the line's own request has gone out, since the || stops at
    // the first failure.
    if (status != kSuccess || !ForConferenceMembers(line, hold))
        return ZSUA_ERR_SENDING_REQ;
    return ZSUA_SUCCESS;
}

} // namespace

// Adds the account's domain and, for a number, ";user=phone". With the account "sip:200@host",
// "sip:5551234" becomes "sip:5551234@host;user=phone". The caller must hold the library lock, as
// the account is read here.
zsua_error complete_destination(const char* operation, std::string* uri)
{
    if (uri->find('@') == std::string::npos)
    {
        AccountInfo account;
        if (internal_data.accounts->pjsua_acc_get_info(internal_data.accountId, &account) != kSuccess)
        {
            log_error("%s: unable to get account information to retrieve the domain", operation);
            return ZSUA_ERR_NOT_FOUND;
        }
        std::size_t at = account.uri.find('@');
        if (at == std::string::npos)
        {
            log_error("%s: unable to get domain from the registered account", operation);
            return ZSUA_ERR_NOT_FOUND;
        }
        // The part from the '@' on is what gets added: for "sip:200@host", 12 characters with the
        // '@' at 7, that is 5. The test comes before the append, so a text that is too long stays
        // as it was.
        if (uri->size() + account.uri.size() - at > kUriMax)
        {
            log_error("%s: buffer too small to hold address", operation);
            return ZSUA_ERR_INVALID_PARAMS;
        }
        *uri += account.uri.substr(at);
    }
    // Has to follow the domain step, because PhoneNumber() is false for a text without an '@'. The
    // search keeps the parameter from being added twice.
    if (PhoneNumber(*uri) && uri->find(kUserPhone) == std::string::npos)
    {
        if (uri->size() + std::strlen(kUserPhone) > kUriMax)
        {
            log_error("%s: buffer too small to hold address", operation);
            return ZSUA_ERR_INVALID_PARAMS;
        }
        *uri += kUserPhone;
    }
    return ZSUA_SUCCESS;
}

} // namespace sipua

using namespace sipua;

extern "C"
{

    zsua_error zsua_make_call2(const wchar_t* target, void* call_user_data, int fac)
    {
        if (!target || !*target)
            return ZSUA_ERR_INVALID_PARAMS;
        if (std::wcslen(target) >= kTargetMax)
        {
            log_error("make_call: buffer too small to hold address");
            return ZSUA_ERR_INVALID_PARAMS;
        }
        std::string uri = ToNarrow(target);
        ApiScope api(ApiScope::kLockLater);
        if (zsua_error code = api.Entered())
            return code;
        // The escaped form is tried as well, because a '#' in a dialled code can make the parser
        // refuse an otherwise complete address. Only when both fail is the target taken as lacking
        // its scheme.
        if (!pjsua_verify_sip_url(uri) && !pjsua_verify_sip_url(EscapeHash(uri)))
        {
            // The 4 is the length of "sip:".
            if (uri.size() + 4 > kUriMax)
            {
                log_error("make_call: buffer too small to hold address");
                return ZSUA_ERR_INVALID_PARAMS;
            }
            uri = "sip:" + uri;
        }
        // The checks on the text need no lock; the registration test, the account's domain and the
        // call itself do.
        api.Lock();
        if (zsua_error code = api.Registered())
            return code;
        if (zsua_error code = complete_destination("make_call", &uri))
            return code;
        log_info("make_call: sending make call request");
        std::vector<std::pair<std::string, std::string>> headers;
        // Looks at the unescaped text: EscapeHash() is applied only in the call below, and after
        // it no '#' would be left to find.
        if (uri.find('#') != std::string::npos)
            headers.emplace_back("Centrex-Service", "ResultTracking;expires=30");
        int line = -1;
        Status status = internal_data.calls->pjsua_call_make_call2(
            internal_data.accountId, EscapeHash(uri), 0, call_user_data, headers, &line, nullptr, fac != 0);
        // Success also needs a line number, because it is used as an index below.
        if (status != kSuccess || line < 0)
        {
            log_error("make_call: unable to send make call request (error_code=%d)", status);
            return ZSUA_ERR_SENDING_REQ;
        }
        // A reused line must not keep the conference flag of an earlier call.
        internal_data.lines[line].in_conference = 0;
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_make_call(const wchar_t* target, void* call_user_data)
    {
        return zsua_make_call2(target, call_user_data, 0);
    }

    zsua_error zsua_dial_fac(const wchar_t* target, void* call_user_data)
    {
        return zsua_make_call2(target, call_user_data, 1);
    }

    zsua_error zsua_answer(int line)
    {
        if (!ApiScope::LineInRange(line))
            return ZSUA_ERR_INVALID_PARAMS;
        // ActiveLine() is asked under the same scope in which the answer is sent, so the line is
        // checked and used without giving up the scope between.
        ApiScope api;
        if (zsua_error code = api.ActiveLine(line, "answer: invalid call line"))
            return code;
        if (internal_data.calls->pjsua_call_answer(line, 200) != kSuccess)
            return ZSUA_ERR_SENDING_REQ;
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_end_call(int line)
    {
        if (!ApiScope::LineInRange(line))
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        CallInfo info;
        if (internal_data.calls->pjsua_call_get_info(line, &info) != kSuccess)
        {
            log_error("end_call: invalid call line");
            return ZSUA_ERR_BAD_LINE;
        }
        // An incoming call not yet answered is refused; every other call is hung up.
        bool unanswered = info.role == InviteRole::Uas &&
                          (info.state == InviteState::Incoming || info.state == InviteState::Early);
        // A ringing incoming call is refused with 486 while the account is registered and with 410
        // when it is not. An answered or outgoing call is ended with 200.
        int code = unanswered ? (internal_data.registered ? 486 : 410) : 200;
        if (internal_data.calls->pjsua_call_hangup(line, code) != kSuccess)
            return ZSUA_ERR_SENDING_REQ;
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_hold_call(int line)
    {
        return ChangeHold(line, true);
    }

    zsua_error zsua_resume_call(int line)
    {
        return ChangeHold(line, false);
    }

    // Gives the caller a new context to be released with zsua_free_call_context(). |context| is
    // written only on success.
    zsua_error zsua_get_call_context(int line, zsua_call_context** context)
    {
        if (!context)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.Entered())
            return code;
        CallInfo info;
        Status status = internal_data.calls->pjsua_call_get_info(line, &info);
        void* userData = internal_data.calls->pjsua_call_get_user_data(line);
        // Used only when the lookup failed, and only if the event being delivered is for this very
        // line and carries a context; a live call is always read from the call table.
        const ZsuaEvent* delivered = delivered_call_state;
        if (status != kSuccess && delivered && delivered->line == line && delivered->hasContext)
        {
            // The call ended before its state reached the application: inside that state's
            // callback its context is still the one it had.
            info.callId = delivered->callId;
            info.p_asserted_identity = delivered->assertedIdentity;
            info.remoteInfo = delivered->remoteInfo;
            userData = delivered->callUserData;
            status = kSuccess;
        }
        if (status != kSuccess)
        {
            // A line of the call table without a session reads as a terminated session.
            if (line >= 0 && line < kMaxCalls)
                status = kSessionTerminated;
            log_warn("get_call_context: unable to get call information (error %d)", status);
            // A table line without a session gives ZSUA_ERR_BAD_LINE. A number outside the table
            // keeps the status of the lookup, which gives ZSUA_ERR_NOT_FOUND unless it is
            // kSessionTerminated.
            return status == kSessionTerminated ? ZSUA_ERR_BAD_LINE : ZSUA_ERR_NOT_FOUND;
        }
        // Zeroed memory matters: if one of the texts below cannot be allocated, the pointers can
        // all still be passed to std::free.
        auto* created = static_cast<zsua_call_context*>(std::calloc(1, sizeof(zsua_call_context)));
        if (!created)
        {
            log_error("get_call_context: unable to allocate the call context");
            return ZSUA_ERR_UNKNOWN;
        }
        created->call_id = NewWideCut(info.callId);
        created->p_asserted_identity = NewWideCut(info.p_asserted_identity);
        created->from = NewWideCut(info.remoteInfo);
        if (!created->call_id || !created->p_asserted_identity || !created->from)
        {
            zsua_free_call_context(created);
            log_error("get_call_context: unable to allocate the call context");
            return ZSUA_ERR_UNKNOWN;
        }
        // The application's own pointer is handed over as it is; zsua_free_call_context() does not
        // release it.
        created->user_data = userData;
        *context = created;
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_free_call_context(zsua_call_context* context)
    {
        if (!context)
            return ZSUA_ERR_INVALID_PARAMS;
        // The three texts must come from the malloc family, as they are released with std::free; a
        // null one is ignored.
        std::free(context->call_id);
        std::free(context->p_asserted_identity);
        std::free(context->from);
        std::free(context);
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_calls_set_user_data(int line, void* call_user_data)
    {
        if (!ApiScope::LineInRange(line))
            return ZSUA_ERR_INVALID_PARAMS;
        ApiScope api;
        if (zsua_error code = api.ActiveLine(line))
            return code;
        if (internal_data.calls->pjsua_call_set_user_data(line, call_user_data) != kSuccess)
        {
            log_warn("calls_set_user_data: unable to set call user data");
            return ZSUA_ERR_NOT_FOUND;
        }
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_set_auto_answer(int mode)
    {
        ApiScope api(ApiScope::kLockLater);
        if (zsua_error code = api.Entered())
            return code;
        // Indexed by |mode|: 0 rings, 1 and 2 refuse with 480 and 486, and 3 asks the application.
        // The range test has to come before the lookup.
        static const int kCodes[] = {180, 480, 486, kAnswerModeAsk};
        if (mode < 0 || mode > 3)
            return ZSUA_ERR_INVALID_PARAMS;
        // on_incoming_call_cb() reads the mode on the stack thread, so the change is made under
        // the library lock.
        api.Lock();
        internal_data.answerMode = kCodes[mode];
        return ZSUA_SUCCESS;
    }

    zsua_error zsua_set_muhg_trigger_hname(const wchar_t* header_name)
    {
        if (!header_name)
            return ZSUA_ERR_INVALID_PARAMS;
        ApiCall api;
        if (!api)
            return ZSUA_ERR_NOT_INITIALIZED;
        std::string name = ToNarrow(header_name);
        // The limit applies to the name before trimming, so surrounding blanks count. An empty
        // name is accepted and turns the trigger lookup off.
        if (name.size() > kTriggerHeaderMax)
            return ZSUA_ERR_INVALID_PARAMS;
        name = Trimmed(name);
        // Shared with on_incoming_call_cb(), which copies the name under this mutex.
        std::lock_guard<std::mutex> guard(internal_data.triggerMutex);
        internal_data.triggerHeader = name;
        return ZSUA_SUCCESS;
    }

    void zsua_set_xfer_refresh_supression(int on)
    {
        internal_data.xferRefreshSuppression = on != 0 ? 1 : 0;
    }

    void zsua_set_g729_vad(int on)
    {
        // Set before the scope is entered, so the choice is passed on even when the library is not
        // initialised; the codec parameters are refreshed only when it is.
        zel_pjsua_call_use_vad_with_g729(on);
        ApiScope api;
        if (api.Entered() != ZSUA_SUCCESS)
            return;
        internal_data.media->RefreshCodecParameters();
    }

    int is_phone_number(const char* uri, size_t length)
    {
        // The text is taken by its length, so it needs no NUL. A null |uri| gives 0.
        return uri && PhoneNumber(std::string(uri, length)) ? 1 : 0;
    }

    // Returns 1 when the parameter is there already or was appended, and 0 with the buffer
    // unchanged otherwise. The suffix has 11 characters: a text of 20 fits a capacity of 31 but
    // not of 30.
    int make_tel_uri_compatible(char* uri, size_t* length, size_t capacity)
    {
        if (!uri || !length)
            return 0;
        std::string text(uri, *length);
        if (text.find(kUserPhone) != std::string::npos)
            return 1;
        if (text.size() + std::strlen(kUserPhone) > capacity)
            return 0;
        // Only the suffix is copied, without a NUL; the end of the text is given by |length|,
        // which grows by 11.
        std::memcpy(uri + text.size(), kUserPhone, std::strlen(kUserPhone));
        *length += std::strlen(kUserPhone);
        return 1;
    }

} // extern "C"
