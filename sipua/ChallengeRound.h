// The digest challenge step of one client: a 401 or 407 to its request is read with the client's
// credentials, answered (on the challenge worker when the application's callback computes the
// response) and handed back on the stack thread, where the client sends its authenticated retry.
// At most three challenges are answered in a row. Every function runs with the library lock held.
#pragma once

#include <belle-sip/belle-sip.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ChallengeWorker.h"
#include "DigestAuthenticator.h"

namespace sipua
{

class ChallengeRound
{
public:
    explicit ChallengeRound(ChallengeWorker& worker) : worker_(worker) {}
    ~ChallengeRound() { Cancel(); }
    ChallengeRound(const ChallengeRound&) = delete;
    ChallengeRound& operator=(const ChallengeRound&) = delete;

    void SetCredentials(std::vector<Credential> credentials)
    {
        authenticator_.SetCredentials(std::move(credentials));
    }

    // Whether |response| is a challenge that gets an answer: a 401 or 407 within the rounds.
    bool Takes(belle_sip_response_t* response) const;
    // Answers |response| to |sent| when it Takes it, with the digest of |method| and |uri|:
    // |answered| runs with the outcome now or later on the stack thread (unless cancelled first),
    // and may destroy the owner of this round. False when it is no challenge to answer.
    bool Answer(belle_sip_response_t* response, belle_sip_request_t* sent, const char* method,
                const std::string& uri, ChallengeWorker::Completion answered);
    // The answer still to come never arrives.
    void Cancel();
    // A new request counts its challenges from the first again.
    void Restart() { rounds_ = 0; }

    bool Pending() const { return ticket_ != 0; }
    // The status and reason phrase of the last challenge.
    int Code() const { return code_; }
    const std::string& Reason() const { return reason_; }

private:
    ChallengeWorker& worker_;
    DigestAuthenticator authenticator_;
    int rounds_ = 0;
    int code_ = 0;
    std::string reason_;
    std::uint64_t ticket_ = 0; // of the challenge worker, 0: none
};

} // namespace sipua
