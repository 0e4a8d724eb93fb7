#include "CLTimer.h"

#include "CLDateTime.h"
#include "CLTimerImplementation.h"

#include <climits>

namespace
{
class WallClock : public CLTimer::Clock
{
public:
    long long Now() const override { return CLDateTime::CurrentTimeMilliseconds(); }
};

const WallClock wallClock;

// now + delay, kept inside the 64-bit range.
long long DueTimeAfter(long long now, long long delay)
{
    if (delay > 0 && now > LLONG_MAX - delay)
        return LLONG_MAX;
    if (delay < 0 && now < LLONG_MIN - delay)
        return LLONG_MIN;
    return now + delay;
}
} // namespace

CLTimer::Task::~Task() = default;

CLTimer::Clock::~Clock() = default;

CLTimer::CLTimer(const CLString& name) : CLTimer(name, wallClock) {}

CLTimer::CLTimer(const CLString& name, const Clock& clock)
    : m_implementation(new CLTimerImplementation(*this, name, clock))
{
}

CLTimer::CLTimer() : CLTimer(CLString(L"CLTimer")) {}

CLTimer::~CLTimer()
{
    Stop(true);
    delete m_implementation;
}

bool CLTimer::Schedule(Task* task, long long delay)
{
    return m_implementation->Schedule(task, DueTimeAfter(m_implementation->Now(), delay));
}

bool CLTimer::Schedule(Task* task, const CLDateTime& dueTime)
{
    return m_implementation->Schedule(task, dueTime.GetTimeMilliseconds());
}

bool CLTimer::CancelTask(Task* task)
{
    return m_implementation->CancelTask(task);
}

void CLTimer::ClearQueue()
{
    m_implementation->ClearQueue();
}

bool CLTimer::IsTaskRunning()
{
    return m_implementation->IsTaskRunning();
}

bool CLTimer::GetNextDueTime(long long& dueTime)
{
    return m_implementation->GetNextDueTime(dueTime);
}

void CLTimer::ClockChanged()
{
    m_implementation->ClockChanged();
}

void CLTimer::Stop(bool wait)
{
    m_implementation->Stop(wait);
}

const CLString& CLTimer::GetName() const
{
    return m_implementation->GetName();
}
