// The session timer of an INVITE session (RFC 4028): the interval agreed in each INVITE
// transaction, the refresh re-INVITE of the refresher and the end of a session nobody refreshed.
// Stack thread, or the thread holding the library lock.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "InviteSession.h"

namespace sipua
{

namespace
{

// The interval and refresher of a Session-Expires header ("1800;refresher=uac"); 0 when absent.
unsigned SessionExpiresOf(belle_sip_message_t* message, std::string* refresher)
{
    belle_sip_header_t* header = belle_sip_message_get_header(message, "Session-Expires");
    if (!header)
        header = belle_sip_message_get_header(message, "x"); // the compact form
    const char* value = header ? belle_sip_header_get_unparsed_value(header) : nullptr;
    if (!value)
        return 0;
    std::string text = value;
    std::size_t at = text.find("refresher=");
    if (at != std::string::npos)
        *refresher = text.substr(at + 10, 3);
    return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
}

} // namespace

bool InviteSession::SessionIntervalTooSmall(belle_sip_request_t* invite)
{
    std::string refresher;
    unsigned interval = SessionExpiresOf(BELLE_SIP_MESSAGE(invite), &refresher);
    return interval > 0 && interval < kMinSessionExpires;
}

// |message| is the INVITE or the 2xx that states the interval of one INVITE transaction;
// |localSentInvite| whether this side sent that INVITE. The refresher parameter names the
// transaction's client ("uac") or server ("uas").
void InviteSession::StartSessionTimer(belle_sip_message_t* message, bool localSentInvite)
{
    std::string refresher;
    unsigned interval = SessionExpiresOf(message, &refresher);
    if (!localSentInvite && interval > 0)
    {
        // Answering: this side accepts at most its own interval; without a choice the client refreshes.
        if (acceptedExpires_ == 0)
            interval = 0;
        else if (interval > acceptedExpires_)
            interval = acceptedExpires_;
        if (refresher.empty())
            refresher = "uac";
    }
    if (interval == 0)
    {
        CancelSessionTimer();
        sessionExpires_ = 0;
        return;
    }
    sessionExpires_ = interval;
    refresher_ = localSentInvite ? refresher != "uas" : refresher == "uas";
    ArmSessionTimer();
}

void InviteSession::ArmSessionTimer()
{
    CancelSessionTimer();
    unsigned delay = refresher_ ? sessionExpires_ / 2 : sessionExpires_ - std::min(32u, sessionExpires_ / 3);
    sessionTimer_ = belle_sip_main_loop_create_timeout(stack_.MainLoop(), &InviteSession::OnSessionTimer,
                                                       this, delay * 1000, "session timer");
}

void InviteSession::CancelSessionTimer()
{
    if (!sessionTimer_)
        return;
    belle_sip_main_loop_remove_source(stack_.MainLoop(), sessionTimer_);
    belle_sip_object_unref(sessionTimer_);
    sessionTimer_ = nullptr;
}

// Stack thread: refresh the session, or end it when the peer let it expire.
int InviteSession::OnSessionTimer(void* data, unsigned)
{
    auto* self = static_cast<InviteSession*>(data);
    LibraryLockGuard lock(self->stack_);
    belle_sip_object_unref(self->sessionTimer_);
    self->sessionTimer_ = nullptr;
    if (self->state_ != InviteState::Confirmed)
        return BELLE_SIP_STOP;
    if (self->refresher_)
        self->SendRefresh();
    else
        self->SendBye();
    return BELLE_SIP_STOP;
}

void InviteSession::SendRefresh()
{
    if (reinvite_ || !dialog_)
    {
        ArmSessionTimer();
        return;
    }
    // The unchanged session description: a refresh changes nothing.
    belle_sip_request_t* request = CreateReinvite(localSdp_);
    if (!request)
    {
        ArmSessionTimer();
        return;
    }
    auto* message = BELLE_SIP_MESSAGE(request);
    belle_sip_message_add_header(message, belle_sip_header_create("Supported", "timer"));
    // The refresher sends this INVITE: it is the transaction's client.
    std::string value = std::to_string(sessionExpires_) + ";refresher=uac";
    belle_sip_message_add_header(message, belle_sip_header_create("Session-Expires", value.c_str()));
    refreshing_ = true;
    if (SendInDialog(request, &reinvite_) != kSuccess)
    {
        reinvite_ = nullptr;
        refreshing_ = false;
        ArmSessionTimer();
    }
}

} // namespace sipua
