// DTMF on a call line: the digits always sound on the line's DTMF tone generator towards the
// speaker and, as the registration's DTMF mode asks, also in the call's audio, as RFC 2833
// events and as SIP INFO requests.
#include <cwchar>
#include <string>
#include <vector>

#include "ApiScope.h"
#include "WideText.h"
#include "ZsuaInternal.h"
#include "zsua.h"

namespace sipua
{

namespace
{

// Plays a string of digits on one line and sends it in the ways chosen by the mode bits 1, 2 and
// 4, which can be combined: 6 sends RFC 2833 events and SIP INFO without connecting the tones to
// the call. zsua_dial checks the lengths, requires an active line, connects and plays the tone
// generator, and only then sends the signalling. A step that fails returns an error and skips
// those after it, except the speaker connection, whose failure is just logged.
constexpr int kInBand = 1;
constexpr int kRfc2833 = 2;
constexpr int kSipInfo = 4;
constexpr std::size_t kDigitsMax = 256;
constexpr std::size_t kToneDigitsMax = 32;
constexpr short kDigitOnMs = 320;
constexpr short kDigitOffMs = 80;
constexpr int kInfoDurationMs = 160;

// Characters without a DTMF frequency pair are dropped, so the result can be shorter than the
// input or empty. Each kept digit takes 320 + 80 = 400 ms, so "12" lasts 800 ms.
std::vector<pjmedia_tone_desc> DigitTones(const std::string& digits)
{
    std::vector<pjmedia_tone_desc> tones;
    for (char digit : digits)
    {
        pjmedia_tone_desc tone;
        if (!DtmfFrequencies(static_cast<unsigned char>(digit), &tone.freq1, &tone.freq2))
            continue;
        tone.on_msec = kDigitOnMs;
        tone.off_msec = kDigitOffMs;
        tones.push_back(tone);
    }
    return tones;
}

} // namespace

} // namespace sipua

using namespace sipua;

extern "C"
{

    zsua_error zsua_dial(int line, const wchar_t* digits)
    {
        if (!digits || !*digits || !ApiScope::LineInRange(line))
            return ZSUA_ERR_INVALID_PARAMS;
        std::size_t length = std::wcslen(digits);
        if (length >= kDigitsMax)
        {
            log_error("dial: buffer to small to hold dtmfs");
            return ZSUA_ERR_INVALID_PARAMS;
        }
        int mode = internal_data.dtmfMode;
        // In-band or RFC 2833 sending caps the input at 31 characters; with neither bit set, up to
        // 255 pass.
        if (length >= kToneDigitsMax && (mode & (kInBand | kRfc2833)) != 0)
            return ZSUA_ERR_INVALID_PARAMS;
        std::string text = ToNarrow(digits);
        ApiScope api;
        if (zsua_error code = api.ActiveLine(line, "dial: invalid call line"))
            return code;
        sipua::CallInfo info;
        if (internal_data.calls->pjsua_call_get_info(line, &info) != kSuccess)
        {
            log_error("dial: unable to get call information");
            return ZSUA_ERR_NOT_FOUND;
        }
        zsua_line_record& record = internal_data.lines[line];
        if (internal_data.bridge->pjsua_conf_connect(record.dtmf_port, 0) != kSuccess)
            log_warn("dial: unable to connect tone generator to speaker");
        // The slot is tested first, so a call that has no bridge port fails here without a connect
        // attempt.
        if ((mode & kInBand) != 0 && (info.confSlot < 0 || internal_data.bridge->pjsua_conf_connect(
                                                               record.dtmf_port, info.confSlot) != kSuccess))
        {
            log_error("dial: unable to connect tone generator to line %d", line);
            return ZSUA_ERR_NOT_FOUND;
        }
        log_info("dial: playing in band dtmfs");
        if (!record.dtmf || record.dtmf->pjmedia_tonegen_play(DigitTones(text), 0) != kSuccess)
        {
            log_error("dial: unable to play dtmfs on the tone generator of line %d", line);
            return ZSUA_ERR_NOT_FOUND;
        }
        if ((mode & kRfc2833) != 0)
        {
            log_info("dial: sending dtmf request as RFC2833");
            if (internal_data.calls->pjsua_call_dial_dtmf(line, text) != kSuccess)
            {
                log_error("dial: unable to send dtmf request as RFC2833");
                return ZSUA_ERR_SENDING_REQ;
            }
        }
        if ((mode & kSipInfo) != 0)
        {
            // Each character is its own request: "12" sends two, the first with the lines Signal=1
            // and Duration=160. If one fails, the digits before it have already gone out.
            for (char digit : text)
            {
                log_info("dial: sending dtmf request as sip info");
                std::string body =
                    std::string("Signal=") + digit + "\r\nDuration=" + std::to_string(kInfoDurationMs);
                if (internal_data.calls->pjsua_call_send_request(line, "INFO", "application/dtmf-relay",
                                                                 body) != kSuccess)
                {
                    log_error("dial: unable to send dtmf request as sip info");
                    return ZSUA_ERR_SENDING_REQ;
                }
            }
        }
        return ZSUA_SUCCESS;
    }

} // extern "C"
