// A one-shot timer on the stack's main loop, owned by the object whose work it schedules: starting
// it again replaces the pending expiry, and stopping it (or destroying it) cancels that. Library
// lock held for Start and Stop; the action runs on the stack thread with the library lock taken.
#pragma once

#include <belle-sip/belle-sip.h>

#include <functional>
#include <string>
#include <utility>

#include "SipStack.h"

namespace sipua
{

class MainLoopTimer
{
public:
    MainLoopTimer(SipStack& stack, std::string name) : stack_(stack), name_(std::move(name)) {}
    ~MainLoopTimer() { Stop(); }
    MainLoopTimer(const MainLoopTimer&) = delete;
    MainLoopTimer& operator=(const MainLoopTimer&) = delete;

    // |action| may destroy the timer's owner.
    void Start(unsigned milliseconds, std::function<void()> action)
    {
        Stop();
        action_ = std::move(action);
        source_ = belle_sip_main_loop_create_timeout(stack_.MainLoop(), &MainLoopTimer::Fire, this,
                                                     milliseconds, name_.c_str());
    }

    void Stop()
    {
        if (!source_)
            return;
        belle_sip_main_loop_remove_source(stack_.MainLoop(), source_);
        belle_sip_object_unref(source_);
        source_ = nullptr;
    }

    bool Running() const { return source_ != nullptr; }

private:
    static int Fire(void* data, unsigned)
    {
        auto* self = static_cast<MainLoopTimer*>(data);
        LibraryLockGuard lock(self->stack_);
        belle_sip_object_unref(self->source_);
        self->source_ = nullptr;
        std::function<void()> action = std::move(self->action_);
        action();
        return BELLE_SIP_STOP;
    }

    SipStack& stack_;
    std::string name_;
    belle_sip_source_t* source_ = nullptr;
    std::function<void()> action_;
};

} // namespace sipua
