// The stack callbacks of the calls: the answer of an incoming INVITE, the call and media states
// reported to slot 4, the local ring-back and busy tones, and the undo of a refused hold or
// resume. Each runs on the stack thread (or on the thread holding the library lock when the
// stack reports at once).
#include <algorithm>
#include <cstring>
#include <cwctype>

#include "WideText.h"
#include "ZsuaInternal.h"
#include "zsua.h"

namespace sipua
{

namespace
{

// Longest reply-to text handed to eval_answermode_cb, counted in narrow characters before
// widening.
constexpr std::size_t kInReplyToMax = 255;

zsua_call_direction DirectionOf(const CallInfo& info)
{
    return info.role == InviteRole::Uas ? ZSUA_CALL_INCOMING : ZSUA_CALL_OUTGOING;
}

// The value of the last |name| header of |message|, or nothing.
bool LastHeaderValue(belle_sip_message_t* message, const char* name, std::string* value)
{
    // The list is walked to its end because the last header of that name counts. When there is
    // none, the function returns false and leaves |value| untouched, which lets a caller try a
    // second name with the same string.
    const belle_sip_list_t* headers = belle_sip_message_get_headers(message, name);
    const belle_sip_list_t* last = headers;
    for (; last && last->next; last = last->next)
    {
    }
    if (!last)
        return false;
    auto* header = BELLE_SIP_HEADER(last->data);
    const char* text = belle_sip_header_get_unparsed_value(header);
    if (text)
    {
        *value = text;
        return true;
    }
    // Without an unparsed value, the header is printed whole and the value is what follows the
    // first colon and its blanks: "Name: Auto" gives "Auto". A header with nothing after the colon
    // gives an empty value but still returns true, since the header is there.
    char* printed = belle_sip_object_to_string(header);
    std::string whole = printed ? printed : "";
    bctbx_free(printed);
    std::size_t colon = whole.find(':');
    std::size_t start =
        colon == std::string::npos ? std::string::npos : whole.find_first_not_of(" \t", colon + 1);
    *value = start == std::string::npos ? std::string() : whole.substr(start);
    return true;
}

bool ContainsNoCase(const std::string& text, const std::string& part)
{
    auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                          [](char a, char b) {
                              // The casts matter: std::tolower is undefined for a negative char,
                              // which bytes above 127 can be.
                              return std::tolower(static_cast<unsigned char>(a)) ==
                                     std::tolower(static_cast<unsigned char>(b));
                          });
    return it != text.end();
}

// Picks the cadence by the remote address. With ".co.uk" in it, 400 and 450 Hz sound together for
// 400 ms, pause 200 ms, sound 400 ms and pause 2000 ms, a cycle of 3 seconds; otherwise 400 Hz
// sounds for 2 seconds in every 6. The tone loops until StopRingback().
void StartRingback(int line, const CallInfo& info)
{
    zsua_line_record& record = internal_data.lines[line];
    std::vector<pjmedia_tone_desc> tones;
    if (info.remoteInfo.find(".co.uk") != std::string::npos)
        tones = {{400, 450, 400, 200, 0}, {400, 450, 400, 2000, 0}};
    else
        tones = {{400, 0, 2000, 4000, 0}};
    Status status = record.ringback->pjmedia_tonegen_play(tones, PJMEDIA_TONEGEN_LOOP);
    if (status != kSuccess)
        log_warn("on_call_state_cb: unable to play ringback tone (error_code=%d)", status);
    // Connected once it plays: the bridge's clock starts for a connected tone that plays.
    if (internal_data.bridge->pjsua_conf_connect(record.ringback_port, 0) != kSuccess)
        log_warn("on_call_state_cb: unable to connect ringback tone generator to speaker");
}

// Runs for each confirmed or disconnected call, even when no ring-back was started for it, hence
// the test before the stop.
void StopRingback(int line)
{
    zsua_line_record& record = internal_data.lines[line];
    if (record.ringback->pjmedia_tonegen_is_busy())
        record.ringback->pjmedia_tonegen_stop();
    internal_data.bridge->pjsua_conf_disconnect(record.ringback_port, 0);
}

// Three bursts of 450 Hz, each 500 ms on and 500 ms off, so about 3 seconds in all. No loop option
// is given, so the tone ends by itself.
void PlayBusyTone(int line)
{
    zsua_line_record& record = internal_data.lines[line];
    std::vector<pjmedia_tone_desc> tones(3, pjmedia_tone_desc{450, 0, 500, 500, 0});
    Status status = record.busy->pjmedia_tonegen_play(tones, 0);
    if (status != kSuccess)
        log_warn("on_call_tsx_state_cb: unable to play busy tone (error_code=%d)", status);
    if (internal_data.bridge->pjsua_conf_connect(record.busy_port, 0) != kSuccess)
        log_warn("on_call_tsx_state_cb: unable to connect busy tone generator to speaker");
}

void PostCallState(int line, const CallInfo& info, zsua_call_state state)
{
    post_call_state_evt(line, state, DirectionOf(info), build_address(info.remoteInfo), info.lastStatus,
                        internal_data.calls->pjsua_call_get_user_data(line));
}

} // namespace

// Derives the state to report from the media status and the line's conference flag. It returns
// false for other media statuses and leaves |state| unset, so the caller must test the result
// before using it.
bool confirmed_call_state(int line, const CallInfo& info, zsua_call_state* state)
{
    bool conference = internal_data.lines[line].in_conference != 0;
    switch (info.mediaStatus)
    {
    // A hold by the remote side still counts as connected; only a local hold or a call without
    // media is reported as held.
    case CallMediaStatus::Active:
    case CallMediaStatus::RemoteHold:
        *state = conference ? ZSUA_CALL_IN_CONFERENCE : ZSUA_CALL_CONNECTED;
        return true;
    case CallMediaStatus::None:
    case CallMediaStatus::LocalHold:
        *state = conference ? ZSUA_CALL_HOLD_IN_CONFERENCE : ZSUA_CALL_HOLD;
        return true;
    default:
        return false;
    }
}

// The answers after which on_call_tsx_state_cb() takes a hold or resume back. For example 488 and
// 503 qualify, but 486 and 505 do not.
bool refused_request_code(int code)
{
    switch (code)
    {
    case 400:
    case 403:
    case 406:
    case 408:
    case 488:
    case 491:
    case 603:
    case 606:
        return true;
    default:
        return code >= 500 && code <= 504;
    }
}

void on_incoming_call_cb(int, int callId, belle_sip_request_t* invite)
{
    if (!initialized)
        return;
    const zsua_callbacks& cb = internal_data.callbacks;
    auto* message = BELLE_SIP_MESSAGE(invite);
    log_debug("on_incoming_call_cb: received call in line %d from %s", callId,
              [&]
              {
                  CallInfo info;
                  internal_data.calls->pjsua_call_get_info(callId, &info);
                  return info.remoteInfo;
              }()
                  .c_str());
    // The line may have been in a conference with an earlier call; a flag left set would make this
    // call report conference states.
    internal_data.lines[callId].in_conference = 0;
    int code = internal_data.answerMode;
    // Only the outbound proxy may ask for an automatic answer or name a hunt-group trigger; a
    // call from anywhere else rings.
    CallInfo origin;
    // When the call information cannot be read, the call is treated as not coming from the proxy.
    bool fromProxy =
        internal_data.calls->pjsua_call_get_info(callId, &origin) == kSuccess && origin.fromOutboundProxy;
    if (!fromProxy)
        log_info("on_incoming_call_cb: call in line %d not from the outbound proxy", callId);
    // A stored code of 200 or more, such as 486, is sent as it is and no callback is asked.
    // kAnswerModeAsk therefore has to lie below 200, or the question to the application would
    // never be reached.
    if (code < 200)
    {
        // 1 lets the call ring with 180, 2 answers it with 200 and any other value refuses it with
        // 403. It stays 1 unless a branch below changes it.
        int decision = 1;
        std::string answerMode;
        if (fromProxy && LastHeaderValue(message, "Priv-Answer-Mode", &answerMode))
        {
            // A case-sensitive prefix test: "Auto;x" matches as well as "Auto", while another
            // value leaves the decision at 1 and the call rings.
            if (answerMode.rfind("Auto", 0) == 0)
            {
                if (!cb.eval_answermode_cb)
                {
                    // An automatic answer needs the application's consent; with no callback to
                    // give it, the call is refused with 403.
                    decision = 0;
                }
                else
                {
                    std::string replyTo;
                    // X-In-Reply-To is preferred and In-Reply-To is read only when it is absent.
                    // The placeholder is used only when neither header exists, so a header with an
                    // empty value is passed on empty.
                    if (!LastHeaderValue(message, "X-In-Reply-To", &replyTo) &&
                        !LastHeaderValue(message, "In-Reply-To", &replyTo))
                        replyTo = "<unknown>";
                    if (replyTo.size() > kInReplyToMax)
                        replyTo.resize(kInReplyToMax);
                    decision = cb.eval_answermode_cb(callId, ToWide(replyTo).c_str());
                }
            }
        }
        else if (fromProxy && code == kAnswerModeAsk && cb.eval_answermode_cb)
        {
            // The ask mode without a Priv-Answer-Mode header: the application decides with an
            // empty reply-to text.
            decision = cb.eval_answermode_cb(callId, L"");
        }
        if (decision == 1)
        {
            code = 180;
            if (cb.on_call_state)
            {
                CallInfo info;
                if (internal_data.calls->pjsua_call_get_info(callId, &info) != kSuccess)
                {
                    log_warn("on_incoming_call_cb: unable to get call information");
                    return;
                }
                std::wstring remote = build_address(info.remoteInfo);
                // The quotes are part of the match, so only a display name that is exactly
                // "anonymous", in either case, hides the caller; the same word inside the address
                // does not. The application then gets an empty remote address.
                if (ContainsNoCase(info.remoteInfo, "\"anonymous\""))
                {
                    log_info("on_incoming_call_cb: incoming anonymous call");
                    remote.clear();
                }
                std::string triggerName;
                {
                    // zsua_set_muhg_trigger_hname() writes the name under the same mutex. It is
                    // copied so that the mutex is not held while the header is looked up and the
                    // event is posted.
                    std::lock_guard<std::mutex> guard(internal_data.triggerMutex);
                    triggerName = internal_data.triggerHeader;
                }
                std::string triggerValue;
                std::wstring trigger;
                bool hasTrigger = fromProxy && !triggerName.empty() &&
                                  LastHeaderValue(message, triggerName.c_str(), &triggerValue);
                if (hasTrigger)
                    trigger = ToWide(triggerValue);
                // A null trigger tells the receiver that the header was absent, while an empty
                // string means that it was there without a value. The ringing state is posted
                // before the 180 is sent below.
                post_call_state_evt2(callId, ZSUA_CALL_RINGING, ZSUA_CALL_INCOMING, remote,
                                     hasTrigger ? &trigger : nullptr, info.lastStatus,
                                     internal_data.calls->pjsua_call_get_user_data(callId));
            }
        }
        else if (decision == 2)
        {
            code = 200;
        }
        else
        {
            code = 403;
        }
    }
    // The chosen code is sent here, whether it came from the mode or from the decision. 180 is
    // only provisional, so the call then waits for zsua_answer() or zsua_end_call().
    if (internal_data.calls->pjsua_call_answer(callId, code) != kSuccess)
        log_warn("on_incoming_call_cb: unable send %d response", code);
}

void on_call_state_cb(int callId, const CallStateEvent& event)
{
    if (!initialized || !internal_data.callbacks.on_call_state)
        return;
    CallInfo info;
    if (internal_data.calls->pjsua_call_get_info(callId, &info) != kSuccess)
    {
        log_warn("on_call_state_cb: unable to get call information");
        return;
    }
    switch (info.state)
    {
    case InviteState::Calling:
        PostCallState(callId, info, ZSUA_CALL_DIALING);
        break;
    case InviteState::Early:
        if (info.lastStatus == 180)
        {
            PostCallState(callId, info, ZSUA_CALL_CONNECTING);
            // The tone is local, so it is played only for an outgoing call whose 180 brought no
            // body and which has no media yet; otherwise it could sound over audio from the remote
            // side.
            if (info.role == InviteRole::Uac && !event.hasBody && info.mediaStatus == CallMediaStatus::None)
                StartRingback(callId, info);
        }
        else if (info.lastStatus == 183)
        {
            // 183 reports the same state as 180 but starts no local tone. Other provisional codes
            // post nothing.
            PostCallState(callId, info, ZSUA_CALL_CONNECTING);
        }
        break;
    case InviteState::Connecting:
        PostCallState(callId, info, ZSUA_CALL_CONNECTING);
        break;
    case InviteState::Confirmed:
    {
        StopRingback(callId);
        zsua_call_state state;
        if (confirmed_call_state(callId, info, &state))
            PostCallState(callId, info, state);
        break;
    }
    case InviteState::Disconnected:
    {
        StopRingback(callId);
        // Cleared before the count, so that the ended line is not counted as a member.
        internal_data.lines[callId].in_conference = 0;
        int left = -1;
        int members = 0;
        for (int line = 0; line < kMaxCalls; ++line)
        {
            if (internal_data.lines[line].in_conference)
            {
                left = line;
                ++members;
            }
        }
        if (members == 1)
        {
            // The flag must go before the nested call, which then reports the remaining line as
            // connected or held, without the conference. With no flags left, that call cannot find
            // another single member and so goes no deeper.
            internal_data.lines[left].in_conference = 0;
            log_info("on_call_state_cb: no longer in conference call");
            on_call_state_cb(left, CallStateEvent{});
        }
        // Posted last, so the application hears of the remaining line's change before the end of
        // this call.
        PostCallState(callId, info, ZSUA_CALL_DISCONNECTED);
        break;
    }
    default:
        break;
    }
}

void on_call_media_state_cb(int callId)
{
    if (!initialized || !internal_data.callbacks.on_call_state)
        return;
    CallInfo info;
    if (internal_data.calls->pjsua_call_get_info(callId, &info) != kSuccess)
        return;
    ConferenceBridge& bridge = *internal_data.bridge;
    zsua_line_record& record = internal_data.lines[callId];
    bool conference = record.in_conference != 0;
    zsua_call_state state;
    if (info.mediaStatus == CallMediaStatus::Active || info.mediaStatus == CallMediaStatus::RemoteHold)
    {
        // Slot 0 is the sound device: as a source it is the microphone, as a sink the speaker.
        // Each connection runs one way, so speech needs both.
        if (bridge.pjsua_conf_connect(0, info.confSlot) != kSuccess)
            log_warn("on_call_media_state_cb: unable to reconnect microphone to media");
        if (bridge.pjsua_conf_connect(info.confSlot, 0) != kSuccess)
            log_warn("on_call_media_state_cb: unable to reconnect media to speaker");
        if (bridge.pjsua_conf_connect(record.dtmf_port, 0) != kSuccess)
            log_warn("on_call_media_state_cb: unable to reconnect tone generator to speaker");
        for (int other = 0; conference && other < kMaxCalls; ++other)
        {
            int port = internal_data.calls->pjsua_call_get_conf_port(other);
            if (other == callId || !internal_data.lines[other].in_conference || port < 0)
                continue;
            bridge.pjsua_conf_connect(info.confSlot, port);
            bridge.pjsua_conf_connect(port, info.confSlot);
        }
        state = conference ? ZSUA_CALL_IN_CONFERENCE : ZSUA_CALL_CONNECTED;
    }
    else if (info.mediaStatus == CallMediaStatus::None || info.mediaStatus == CallMediaStatus::LocalHold)
    {
        // The reverse for a held member: its links to the others are cut, while the others stay
        // linked among themselves.
        for (int other = 0; conference && other < kMaxCalls; ++other)
        {
            int port = internal_data.calls->pjsua_call_get_conf_port(other);
            if (other == callId || !internal_data.lines[other].in_conference || port < 0)
                continue;
            bridge.pjsua_conf_disconnect(info.confSlot, port);
            bridge.pjsua_conf_disconnect(port, info.confSlot);
        }
        state = conference ? ZSUA_CALL_HOLD_IN_CONFERENCE : ZSUA_CALL_HOLD;
    }
    else
    {
        return;
    }
    // The bridge work above is done before the call is confirmed too, but the state is posted only
    // for a confirmed call; until then on_call_state_cb() does the reporting.
    if (info.state == InviteState::Confirmed)
        PostCallState(callId, info, state);
}

void on_call_tsx_state_cb(int callId, int code, bool reinvite)
{
    if (!initialized)
        return;
    if (!internal_data.calls->pjsua_call_is_active(callId))
    {
        log_warn("on_call_tsx_state_cb: invalid call line");
        return;
    }
    // Stands before the re-INVITE test, so that the tone also plays when the first INVITE of a
    // call is answered busy.
    if (code == 486)
        PlayBusyTone(callId);
    CallInfo info;
    // The undo applies only to a refused re-INVITE in a confirmed call. The call information is
    // read last, after the cheap tests, and |info| is used further down.
    if (!reinvite || !refused_request_code(code) ||
        internal_data.calls->pjsua_call_get_info(callId, &info) != kSuccess ||
        info.state != InviteState::Confirmed)
        return;
    log_info("on_call_tsx_state_cb: received error response to an INVITE request");
    // The flag holds the state that was asked for, so inverting it gives back the former one. If a
    // hold is refused with 488, the flag goes from true to false and the line is reported
    // connected again.
    bool held = !internal_data.calls->LocalHold(callId);
    internal_data.calls->SetLocalHold(callId, held);
    bool conference = internal_data.lines[callId].in_conference != 0;
    zsua_call_state state = held ? ZSUA_CALL_HOLD : ZSUA_CALL_CONNECTED;
    if (conference)
        state = held ? ZSUA_CALL_HOLD_IN_CONFERENCE : ZSUA_CALL_IN_CONFERENCE;
    // Posts |code| instead of the call's last status, so that the application sees the refusal.
    // The flag has been put back even when no callback is set.
    if (internal_data.callbacks.on_call_state)
        post_call_state_evt(callId, state, DirectionOf(info), build_address(info.remoteInfo), code,
                            internal_data.calls->pjsua_call_get_user_data(callId));
}

} // namespace sipua
