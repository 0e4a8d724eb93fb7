// The challenge worker, thread "zsua_auth_thread": computes the digest responses that the
// application's credentials callback gives, so that the stack thread, and with it every API
// call, never waits for the application. The answer goes back to the stack thread, where the
// requester sends its authenticated request.
#pragma once

#include <belle-sip/belle-sip.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "DigestAuthenticator.h"
#include "StackStatus.h"
#include "ThreadRecord.h"

namespace sipua
{

class ChallengeWorker
{
public:
    // Stack thread: the outcome of one challenge (kSuccess with every response computed).
    using Completion = std::function<void(Status status, const DigestChallenge& challenge)>;

    explicit ChallengeWorker(belle_sip_main_loop_t* loop) : loop_(loop) {}
    ~ChallengeWorker() { Stop(); }
    ChallengeWorker(const ChallengeWorker&) = delete;
    ChallengeWorker& operator=(const ChallengeWorker&) = delete;

    // Library lock held: hands |challenge| to the worker (started on first use). |done| runs on
    // the stack thread once the answer is there, unless cancelled first. Answers the ticket
    // for Cancel (never 0), or 0 when the worker cannot run: |done| is then not called.
    std::uint64_t Submit(DigestChallenge challenge, Completion done);
    // Library lock held: answers |challenge|, which DigestAuthenticator::Prepare made with the
    // outcome |prepared|: on the worker when a credential's callback computes a response, here
    // otherwise. |*ticket| becomes the ticket of an answer still to come, or 0; then |done| runs
    // with the outcome, now or later on the stack thread (it may destroy the owner of |*ticket|).
    void Answer(Status prepared, DigestChallenge challenge, Completion done, std::uint64_t* ticket);
    // Library lock held: the completion of |ticket| never runs (0 is no ticket).
    void Cancel(std::uint64_t ticket);
    // Without the library lock: drops the challenges not started, waits until a callback in
    // progress has returned and ends the thread. Nothing is delivered afterwards.
    void Stop();

private:
    struct Job
    {
        std::uint64_t ticket = 0;
        DigestChallenge challenge;
        Status status = kSuccess;
    };
    static int ThreadMain(void* self);
    void Run();
    static void DeliverTask(void* self);
    void Deliver();

    belle_sip_main_loop_t* loop_;

    // Library lock: the requesters' completions and the ticket counter.
    std::map<std::uint64_t, Completion> completions_;
    std::uint64_t lastTicket_ = 0;

    // Shared with the worker thread.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> waiting_;
    std::vector<Job> answered_;
    bool deliveryQueued_ = false; // a DeliverTask is queued on the main loop
    bool stopping_ = false;

    alignas(std::max_align_t) unsigned char threadRoom_[256];
    ThreadRecord* thread_ = nullptr; // started on first use
};

} // namespace sipua
