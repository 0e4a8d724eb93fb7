/*
 * Passes events from the posting threads to one event thread through a list guarded by a mutex.
 * Post refuses events until Start has created the thread. Run takes the whole list under the mutex
 * and delivers it after letting go, so a delivery callback may itself post. Stop waits until the
 * thread has ended.
 */
#include "EventQueue.h"

namespace sipua
{

Status EventQueue::Start(Deliver deliver)
{
    if (zel_pj_thread_record_size() > sizeof(threadRoom_))
        return kNoMemory;
    deliver_ = std::move(deliver);
    stopping_ = false;
    signalled_ = false;
    return zel_pj_thread_create(threadRoom_, "zsua_event_thread", &EventQueue::ThreadMain, this, 0, 0,
                                &thread_);
}

bool EventQueue::Post(ZsuaEvent event)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (stopping_ || !thread_)
            return false;
        events_.push_back(std::move(event));
        signalled_ = true;
    }
    wake_.notify_one();
    return true;
}

void EventQueue::Stop()
{
    if (!thread_)
        return;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
        signalled_ = true;
    }
    wake_.notify_one();
    // Stop must not be called from a delivery callback, where the event thread would join itself.
    zel_pj_thread_join(thread_);
    std::lock_guard<std::mutex> guard(mutex_);
    thread_ = nullptr;
    events_.clear();
}

int EventQueue::ThreadMain(void* self)
{
    static_cast<EventQueue*>(self)->Run();
    return 0;
}

// Event thread: takes every queued node at once and delivers them in arrival order; the nodes
// queued before the stop flag was set are still delivered.
void EventQueue::Run()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (stopping_)
            return;
    }
    std::list<ZsuaEvent> batch;
    for (;;)
    {
        bool stop = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The flag carries the wake-up, so an event posted during a delivery, when nobody
            // waits, is found on the next round.
            wake_.wait(lock, [&] { return signalled_; });
            batch.splice(batch.end(), events_);
            signalled_ = false;
            stop = stopping_;
        }
        for (const ZsuaEvent& event : batch)
            deliver_(event);
        batch.clear();
        if (stop)
            return;
    }
}

} // namespace sipua
