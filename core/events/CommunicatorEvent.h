#pragma once

#include "CLGenericHashMap.h"
#include "CLInteger.h"
#include "CLPointer.h"
#include "CommunicatorEventType.h"

// A notification between components: its type, an event id and a data map from small integer
// keys to owned values. Copies share one data map, freed with the last copy, so an event built on
// any thread can be queued for the GUI thread without copying its data. The producer fills the
// map before sending the event; afterwards it is only read.
//
// Event classes derive from it, add no fields and keep all their data in the map, so a plain
// CommunicatorEvent copy carries everything their getters read.
class CommunicatorEvent
{
public:
    using DataMap = CLGenericHashMap<CLInteger, CLObject>;

    // Boxes a value that is not a CLObject so that it can be stored in the data map.
    template <class T> class EventDataWrapper : public CLObject
    {
    public:
        explicit EventDataWrapper(const T& value) : m_value(value) {}
        const T& GetValue() const { return m_value; }

    private:
        T m_value;
    };

    // The null event: type TYPE_NULL, no data map.
    CommunicatorEvent();
    // An event of `type` with a new, empty data map.
    explicit CommunicatorEvent(const CommunicatorEventType& type);
    // Shares the other's data map.
    CommunicatorEvent(const CommunicatorEvent& other);
    CommunicatorEvent& operator=(const CommunicatorEvent& other);
    // With 0: becomes the null event and gives up its data. Any other value changes nothing.
    CommunicatorEvent& operator=(int value);
    virtual ~CommunicatorEvent();

    // With 0: whether this is the null event. Any other value: false.
    bool operator==(int value) const;

    const CommunicatorEventType& GetType() const { return m_type; }
    void SetEventId(unsigned int id) { m_eventId = id; }
    unsigned int GetEventId() const { return m_eventId; }

    // Stores an owned value under the key (replacing and deleting an earlier one); no effect on
    // the null event, which then deletes the value.
    void PutData(int key, CLObject* value);
    // The value under the key, or nullptr.
    const CLObject* GetData(int key) const;
    // The value under the key when it is of type T, else nullptr.
    template <class T> const T* GetDataAs(int key) const { return dynamic_cast<const T*>(GetData(key)); }
    // The wrapped value under the key, or `fallback` when missing or of another type.
    template <class T> T GetWrapped(int key, const T& fallback) const
    {
        const auto* wrapper = GetDataAs<EventDataWrapper<T>>(key);
        return wrapper != nullptr ? wrapper->GetValue() : fallback;
    }
    // The CLInteger under the key, or `fallback`.
    int GetInteger(int key, int fallback) const;

private:
    CommunicatorEventType m_type;
    unsigned int m_eventId = 0;
    CLSyncPointer<DataMap> m_payload;
};
