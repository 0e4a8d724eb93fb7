#include "AbstractCallsOperations.h"

#include <vector>

namespace
{

// Copies of the values' infos, after the caller's list was emptied.
template <class Info, class K, class V, class Read>
int CopyInfos(const CLGenericHashMap<K, V>& map, CLList<Info>& list, Read read)
{
    list.Clear();
    CLListIterator<V> it(map.GetValues());
    while (const V* value = it.Next())
        list.Add(new Info(read(*value)));
    return list.Count();
}

// The values of a map, taken out of it without deleting them.
template <class K, class V> std::vector<V*> TakeValues(CLGenericHashMap<K, V>& map)
{
    std::vector<V*> taken;
    CLListIterator<V> it(map.GetValues());
    while (V* value = it.Next())
        taken.push_back(value);
    map.RemoveAll();
    return taken;
}

} // namespace

AbstractCallsOperations::~AbstractCallsOperations()
{
    // The derived service is gone by now: its callbacks are not told any more.
    std::lock_guard<std::recursive_mutex> lock(callsLock);
    CLListIterator<ActiveCall> it(activeCalls.GetValues());
    while (ActiveCall* call = it.Next())
        call->destructorCallback = nullptr;
    queues.Clear();
    activeCalls.Clear();
    incomingCalls.Clear();
}

int AbstractCallsOperations::GetCalls(CLList<ActiveCallInfo>& calls) const
{
    std::lock_guard<std::recursive_mutex> lock(callsLock);
    return CopyInfos(activeCalls, calls, [](const ActiveCall& call) { return call.info; });
}

int AbstractCallsOperations::GetCalls(CLList<IncomingCallInfo>& calls) const
{
    std::lock_guard<std::recursive_mutex> lock(callsLock);
    return CopyInfos(incomingCalls, calls, [](const IncomingCall& call) { return call.info; });
}

int AbstractCallsOperations::GetQueues(CLList<QueueInfo>& list) const
{
    std::lock_guard<std::recursive_mutex> lock(callsLock);
    return CopyInfos(queues, list, [](const QueueInfo& queue) { return queue; });
}

bool AbstractCallsOperations::GetCallInfo(const CLString& callId, ActiveCallInfo& info) const
{
    std::lock_guard<std::recursive_mutex> lock(callsLock);
    const ActiveCall* call = activeCalls.Get(callId);
    if (call == nullptr)
        return false;
    info = call->info;
    return true;
}

bool AbstractCallsOperations::GetCallInfo(const CLString& callId, IncomingCallInfo& info) const
{
    std::lock_guard<std::recursive_mutex> lock(callsLock);
    const IncomingCall* call = incomingCalls.Get(callId);
    if (call == nullptr)
        return false;
    info = call->info;
    return true;
}

bool AbstractCallsOperations::GetQueueInfo(const CLInteger& queueId, QueueInfo& info) const
{
    std::lock_guard<std::recursive_mutex> lock(callsLock);
    const QueueInfo* queue = queues.Get(queueId);
    if (queue == nullptr)
        return false;
    info = *queue;
    return true;
}

void AbstractCallsOperations::ClearAllCalls()
{
    std::vector<QueueInfo*> oldQueues;
    std::vector<ActiveCall*> oldActive;
    std::vector<IncomingCall*> oldIncoming;
    {
        std::lock_guard<std::recursive_mutex> lock(callsLock);
        oldQueues = TakeValues(queues);
        oldActive = TakeValues(activeCalls);
        oldIncoming = TakeValues(incomingCalls);
    }
    for (QueueInfo* queue : oldQueues)
        delete queue;
    for (ActiveCall* call : oldActive)
        delete call;
    for (IncomingCall* call : oldIncoming)
        delete call;
}
