#include "ChallengeRound.h"

#include <utility>

namespace sipua
{

namespace
{

constexpr int kMaxRounds = 3;

} // namespace

bool ChallengeRound::Takes(belle_sip_response_t* response) const
{
    int code = belle_sip_response_get_status_code(response);
    return (code == 401 || code == 407) && rounds_ < kMaxRounds;
}

bool ChallengeRound::Answer(belle_sip_response_t* response, belle_sip_request_t* sent, const char* method,
                            const std::string& uri, ChallengeWorker::Completion answered)
{
    if (!Takes(response))
        return false;
    ++rounds_;
    code_ = belle_sip_response_get_status_code(response);
    const char* reason = belle_sip_response_get_reason_phrase(response);
    reason_ = reason ? reason : "";
    bool authorized = belle_sip_message_get_header(BELLE_SIP_MESSAGE(sent),
                                                   code_ == 401 ? "Authorization" : "Proxy-Authorization");
    DigestChallenge challenge;
    Status status = authenticator_.Prepare(response, method, uri, authorized, &challenge);
    worker_.Answer(
        status, std::move(challenge),
        [this, answered = std::move(answered)](Status outcome, const DigestChallenge& computed)
        {
            ticket_ = 0;
            answered(outcome, computed);
        },
        &ticket_);
    return true;
}

void ChallengeRound::Cancel()
{
    worker_.Cancel(ticket_);
    ticket_ = 0;
}

} // namespace sipua
