// Test helper: a callback table that records what the SIP user agent reports, with the name of
// the thread each callback ran on.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "zsua.h"

// Turns the user agent's callbacks into records that a test can wait for and inspect later. The
// table's functions run on the agent's threads, fill a record and hand it to one shared recorder,
// which stamps the thread name, stores the record under a mutex and wakes waiting tests. The test
// thread waits until enough matching records exist and then reads copies, so it holds no reference
// into the shared list. Records pile up until a reset, so every count is a total since the last
// one.
struct RecordedEvent
{
    std::string slot; // "connection", "resolver", "credentials", "call", "answermode", "notify", "queue",
                      // "callpark", "mwi", "report", "transfer" (state: the final flag), "blf" (line:
                      // buddy id, status: terminated)
    int state = 0;
    // What this holds depends on the slot: a SIP status for "connection", the number of addresses
    // for "resolver", the terminated flag for "blf".
    int status = 0;
    std::vector<std::wstring> texts;
    std::string thread;
    // -1 marks an event that belongs to no line, because 0 is a real index.
    int line = -1;
    int direction = -1;
    // Tells a null trigger from an empty one, since texts stores both as an empty string.
    bool hasTrigger = false;
    void* userData = nullptr;
};

// Whether the API is closed. zsua_disconnect's shut-down may finish after it returns, on the
// thread "zsua_destroy_on_unregister": a test waits for this before the next zsua_initialize.
inline bool ApiClosed()
{
    int level = 0;
    return zsua_get_log_level(&level) == ZSUA_ERR_NOT_INITIALIZED;
}

// The mutex is not recursive. CallStates, LastCallEvent and Logged go through Events or Logs,
// which lock it themselves, so they must not hold it when they call them.
class ZsuaRecorder
{
public:
    // The callbacks are plain function pointers without captures, so they need one instance they
    // can reach by name. A function-local static is also constructed just once when two threads
    // ask for it first at the same time.
    static ZsuaRecorder& Instance()
    {
        static ZsuaRecorder recorder;
        return recorder;
    }

    // Linux keeps at most 15 characters of a thread name, so "zsua_event_thread" reads back as
    // "zsua_event_thre". Tests must compare with the cut form.
    static std::string ThreadName()
    {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return name;
    }

    // Call this while the API is closed: a callback arriving after the reset would count as an
    // event of the next test.
    void Reset()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.clear();
        logs_.clear();
    }

    void Add(RecordedEvent event)
    {
        // Overwrites whatever the caller put there, so Add has to run on the callback's own thread
        // for the name to mean anything.
        event.thread = ThreadName();
        {
            std::lock_guard<std::mutex> guard(mutex_);
            events_.push_back(std::move(event));
        }
        // Notifying after the lock is released lets a woken test take the mutex without blocking
        // on this thread.
        changed_.notify_all();
    }

    // The agent's question whether to answer the call on |line| automatically.
    void AddAnswerMode(int line, const wchar_t* inReplyTo)
    {
        RecordedEvent event;
        event.slot = "answermode";
        event.line = line;
        // A null pointer is kept as a visible marker, so a test can tell it from an empty string.
        event.texts = {inReplyTo ? inReplyTo : L"<null>"};
        Add(std::move(event));
    }

    // Log lines do not wake the waiting methods. A test first waits for an event and then looks at
    // the log.
    void AddLog(int level, const wchar_t* text)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        logs_.emplace_back(level, text);
    }

    // Returns copies in the order of arrival, so the list stays valid while the agent goes on
    // adding events.
    std::vector<RecordedEvent> Events(const std::string& slot)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<RecordedEvent> found;
        for (const RecordedEvent& event : events_)
            if (event.slot == slot)
                found.push_back(event);
        return found;
    }

    // Waits for a total, not for new events: with two "queue" events already stored, asking for 2
    // returns at once and asking for 3 waits for one more. On timeout the result is that of a last
    // check.
    bool WaitFor(const std::string& slot, std::size_t count, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&]
                                 {
                                     std::size_t n = 0;
                                     for (const RecordedEvent& event : events_)
                                         n += event.slot == slot;
                                     return n >= count;
                                 });
    }

    // The call states reported for |line|, in order.
    std::vector<int> CallStates(int line)
    {
        std::vector<int> states;
        for (const RecordedEvent& event : Events("call"))
            if (event.line == line)
                states.push_back(event.state);
        return states;
    }

    // Waits until |line| reported |state| (the |nth| time, counting from 1).
    bool WaitForCallState(int line, int state, int timeoutMs, int nth = 1)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is checked before the first wait, so a state reported before this call
        // counts too.
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&]
                                 {
                                     int seen = 0;
                                     for (const RecordedEvent& event : events_)
                                         seen += event.slot == "call" && event.line == line &&
                                                 event.state == state;
                                     // With the states 1, 2, 1 on a line, waiting for state 1 with
                                     // nth 2 succeeds at the third event.
                                     return seen >= nth;
                                 });
    }

    // The last call event of |line| with |state|.
    RecordedEvent LastCallEvent(int line, int state)
    {
        // Without a match this default record is returned, recognisable by its line of -1.
        RecordedEvent found;
        for (const RecordedEvent& event : Events("call"))
            if (event.line == line && event.state == state)
                found = event;
        return found;
    }

    std::vector<std::pair<int, std::wstring>> Logs()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return logs_;
    }

    bool Logged(const std::wstring& text)
    {
        // Looks for the text anywhere in a line and at what is logged so far; it does not wait.
        for (const auto& line : Logs())
            if (line.second.find(text) != std::wstring::npos)
                return true;
        return false;
    }

    // A test may replace single entries before it passes the table on, as the queue tests do to
    // read the queue inside the callback.
    static zsua_callbacks Table()
    {
        // Zeroing leaves the entries not set below null, among them the credentials callback.
        zsua_callbacks table{};
        table.on_log = [](zsua_log_level level, const wchar_t* text, void*)
        { Instance().AddLog(level, text); };
        table.on_connection_state = [](zsua_connection_state state, int status, void*)
        {
            RecordedEvent event;
            event.slot = "connection";
            event.state = state;
            event.status = status;
            Instance().Add(event);
        };
        table.on_call_state = [](int line, zsua_call_state state, zsua_call_direction direction,
                                 const wchar_t* remote, const wchar_t* trigger, int status, void* userData)
        {
            RecordedEvent event;
            event.slot = "call";
            event.line = line;
            event.state = state;
            event.direction = direction;
            event.status = status;
            // Copies the strings into the record, so a test can read them after the callback has
            // returned.
            event.texts = {remote ? remote : L"", trigger ? trigger : L""};
            event.hasTrigger = trigger != nullptr;
            event.userData = userData;
            Instance().Add(event);
        };
        table.on_transfer_call_state = [](int line, int status, zsua_boolean final)
        {
            RecordedEvent event;
            event.slot = "transfer";
            event.line = line;
            event.status = status;
            event.state = final;
            Instance().Add(event);
        };
        table.on_blf_state_cb = [](int id, zsua_boolean terminated, zsua_dialog_state state, void* userData)
        {
            RecordedEvent event;
            event.slot = "blf";
            event.line = id;
            event.state = state;
            event.status = terminated;
            event.userData = userData;
            Instance().Add(event);
        };
        table.on_resolver_query_cb = [](zsua_boolean answered, const wchar_t** addresses, unsigned count)
        {
            RecordedEvent event;
            event.slot = "resolver";
            event.state = answered;
            event.status = static_cast<int>(count);
            for (unsigned i = 0; i < count; ++i)
                event.texts.emplace_back(addresses[i]);
            Instance().Add(event);
        };
        table.on_notify_cb = [](const wchar_t* part, zsua_boolean last)
        {
            RecordedEvent event;
            event.slot = "notify";
            event.state = last;
            event.texts = {part ? part : L"<null>"};
            Instance().Add(event);
        };
        table.on_calls_queue_state = [](int queue)
        {
            RecordedEvent event;
            event.slot = "queue";
            event.line = queue;
            Instance().Add(event);
        };
        table.on_callpark_state_cb = []
        {
            RecordedEvent event;
            event.slot = "callpark";
            Instance().Add(event);
        };
        table.on_call_quality_report_cb = [](int line, const wchar_t* path, void*)
        {
            RecordedEvent event;
            event.slot = "report";
            event.line = line;
            // 1 when a report path came with the event, 0 when the pointer was null; the text
            // alone would show both null and empty as empty.
            event.state = path != nullptr;
            event.texts = {path ? path : L""};
            Instance().Add(event);
        };
        table.on_unsolicited_mwi = [](const wchar_t* body)
        {
            RecordedEvent event;
            event.slot = "mwi";
            event.texts = {body ? body : L"<null>"};
            Instance().Add(event);
        };
        return table;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
    std::vector<std::pair<int, std::wstring>> logs_;
};
