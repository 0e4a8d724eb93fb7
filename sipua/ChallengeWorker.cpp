#include "ChallengeWorker.h"

#include <utility>

namespace sipua
{

std::uint64_t ChallengeWorker::Submit(DigestChallenge challenge, Completion done)
{
    std::uint64_t ticket = ++lastTicket_;
    completions_[ticket] = std::move(done);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        bool running =
            !stopping_ &&
            (thread_ || (zel_pj_thread_record_size() <= sizeof threadRoom_ &&
                         zel_pj_thread_create(threadRoom_, "zsua_auth_thread", &ChallengeWorker::ThreadMain,
                                              this, 0, 0, &thread_) == kSuccess));
        if (!running)
        {
            completions_.erase(ticket);
            return 0;
        }
        waiting_.push_back(Job{ticket, std::move(challenge), kSuccess});
    }
    wake_.notify_one();
    return ticket;
}

void ChallengeWorker::Answer(Status prepared, DigestChallenge challenge, Completion done,
                             std::uint64_t* ticket)
{
    *ticket = 0;
    if (prepared == kSuccess && challenge.NeedsCallback())
    {
        *ticket = Submit(challenge, done);
        if (*ticket != 0)
            return;
        prepared = kNoCredential;
    }
    if (prepared == kSuccess)
        prepared = challenge.Compute();
    done(prepared, challenge);
}

void ChallengeWorker::Cancel(std::uint64_t ticket)
{
    if (ticket == 0)
        return;
    completions_.erase(ticket);
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto job = waiting_.begin(); job != waiting_.end(); ++job)
    {
        if (job->ticket == ticket)
        {
            waiting_.erase(job);
            break;
        }
    }
}

void ChallengeWorker::Stop()
{
    ThreadRecord* thread = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
        waiting_.clear();
        std::swap(thread, thread_);
    }
    wake_.notify_all();
    if (thread)
        zel_pj_thread_join(thread);
}

int ChallengeWorker::ThreadMain(void* self)
{
    static_cast<ChallengeWorker*>(self)->Run();
    return 0;
}

// Worker thread: one challenge at a time, in the order submitted.
void ChallengeWorker::Run()
{
    // The main loop's deferred tasks are stack objects created on this thread.
    belle_sip_object_pool_t* pool = belle_sip_object_pool_push();
    for (;;)
    {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            if (stopping_)
                break;
            job = std::move(waiting_.front());
            waiting_.pop_front();
        }
        job.status = job.challenge.Compute();
        std::lock_guard<std::mutex> guard(mutex_);
        if (stopping_)
            break;
        answered_.push_back(std::move(job));
        if (!deliveryQueued_)
        {
            deliveryQueued_ = true;
            belle_sip_main_loop_do_later(loop_, &ChallengeWorker::DeliverTask, this);
        }
    }
    belle_sip_object_unref(pool);
}

void ChallengeWorker::DeliverTask(void* self)
{
    static_cast<ChallengeWorker*>(self)->Deliver();
}

// Stack thread: hands each answer to its requester, unless it was cancelled meanwhile.
void ChallengeWorker::Deliver()
{
    std::vector<Job> answered;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        answered.swap(answered_);
        deliveryQueued_ = false;
    }
    for (Job& job : answered)
    {
        auto found = completions_.find(job.ticket);
        if (found == completions_.end())
            continue;
        Completion done = std::move(found->second);
        completions_.erase(found);
        done(job.status, job.challenge);
    }
}

} // namespace sipua
