#pragma once

// A manual-reset event: once signalled it stays signalled until Reset, and signalling releases
// every thread that waits. When the system objects could not be created every call answers false.
// Any thread.
class CLEvent
{
public:
    CLEvent();
    ~CLEvent();
    CLEvent(const CLEvent&) = delete;
    CLEvent& operator=(const CLEvent&) = delete;

    // Sets the event and wakes every waiting thread.
    bool Notify();
    // Clears the event.
    bool Reset();
    // Returns once the event is set (at once when it already is).
    bool Wait();
    // Returns once the event is set or the wall-clock deadline now + `milliseconds` has passed
    // (a negative time-out counts as 0). True in both cases, false only when the system cannot
    // wait: callers that must know which happened test their own state.
    bool Wait(long milliseconds);

private:
    struct Block;
    Block* m_block;
};
