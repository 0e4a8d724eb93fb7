// The API's event queue and its thread "zsua_event_thread": events posted by stack callbacks are
// delivered to the application one at a time, in the order posted, without the library lock.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include "ThreadRecord.h"
#include "zsua.h"

namespace sipua
{

enum zsua_event_type
{
    ZSUA_EVT_CONNECTION_STATE = 0,
    ZSUA_EVT_CALL_STATE = 1,
    ZSUA_EVT_QUEUE_STATE = 2,
    ZSUA_EVT_CALL_REPORT = 3,
    ZSUA_EVT_NOTIFY = 4,
    ZSUA_EVT_CALLPARK_STATE = 5
};

// One node of the queue; the fields used depend on the type (see the posting helpers).
struct ZsuaEvent
{
    zsua_event_type type = ZSUA_EVT_CONNECTION_STATE;
    int state = 0;     // connection or call state
    int status = 0;    // last SIP status
    int line = -1;     // call line
    int direction = 0; // call direction
    int queueId = -1;
    zsua_boolean last = ZSUA_FALSE;
    std::wstring text;    // remote party, report path or NOTIFY body part
    bool hasText = false; // false: the text is delivered as null
    std::wstring trigger; // trigger-header text of a call state
    bool hasTrigger = false;
    void* callUserData = nullptr;
    // A call state's context as the call had it when the state was posted: zsua_get_call_context
    // answers with it inside that state's callback once the call itself has gone, as a call's
    // information stays readable through its own state callbacks.
    bool hasContext = false;
    std::string callId;
    std::string assertedIdentity;
    std::string remoteInfo;
};

class EventQueue
{
public:
    using Deliver = std::function<void(const ZsuaEvent&)>;

    // Starts the event thread; |deliver| runs on it for each event.
    Status Start(Deliver deliver);
    // Appends an event and wakes the thread; dropped once the queue is stopping.
    bool Post(ZsuaEvent event);
    // Sets the stop flag, wakes the thread and joins it. Events still queued are dropped.
    void Stop();
    bool Running() const { return thread_ != nullptr; }

private:
    static int ThreadMain(void* self);
    void Run();

    Deliver deliver_;
    std::mutex mutex_; // "zsua_event_queue_mutex": guards the list and the wake flag
    std::condition_variable wake_;
    bool signalled_ = false; // manual-reset event "zsua_event"
    bool stopping_ = false;
    std::list<ZsuaEvent> events_;
    alignas(std::max_align_t) unsigned char threadRoom_[256];
    ThreadRecord* thread_ = nullptr;
};

} // namespace sipua
