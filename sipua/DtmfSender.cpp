/*
 * Spaces out telephone digits with a repeating main-loop timer that lives while a digit's slot is
 * running. Send puts out the first digit itself when idle, and OnTimer sends the rest through
 * SendNext. For "12" the digits go out at 0 and 400 ms, and the timer ends at 800 ms.
 */
#include "DtmfSender.h"

#include <utility>

namespace sipua
{

DtmfSender::DtmfSender(SipStack& stack, std::function<bool(char)> send)
    : stack_(stack), send_(std::move(send))
{
}

DtmfSender::~DtmfSender()
{
    if (timer_)
    {
        belle_sip_main_loop_remove_source(stack_.MainLoop(), timer_);
        belle_sip_object_unref(timer_);
    }
}

bool DtmfSender::Send(const std::string& digits)
{
    // A live timer with an empty queue means that the last digit's slot is still running, so new
    // digits wait for it.
    bool idle = queue_.empty() && !timer_;
    queue_ += digits;
    if (!idle)
        return true;
    return SendNext();
}

bool DtmfSender::SendNext()
{
    if (queue_.empty())
        return true;
    char digit = queue_.front();
    queue_.erase(0, 1);
    if (!send_(digit))
    {
        queue_.clear();
        return false;
    }
    if (!timer_)
    {
        timer_ = belle_sip_main_loop_create_timeout(stack_.MainLoop(), &DtmfSender::OnTimer, this,
                                                    kDigitPeriodMs, "dtmf digit");
    }
    return true;
}

int DtmfSender::OnTimer(void* data, unsigned)
{
    auto* self = static_cast<DtmfSender*>(data);
    LibraryLockGuard lock(self->stack_);
    if (self->queue_.empty())
    {
        // The last digit's slot is over.
        belle_sip_object_unref(self->timer_);
        self->timer_ = nullptr;
        return BELLE_SIP_STOP;
    }
    self->SendNext();
    return BELLE_SIP_CONTINUE;
}

} // namespace sipua
