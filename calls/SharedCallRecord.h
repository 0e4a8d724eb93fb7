#pragma once

#include <atomic>

// The implicitly shared record of a call or queue value: copies share it under an atomic count,
// and a writer detaches first, so a record is never changed while another value sees it.
// Record types derive from SharedCallRecordCount and are copyable field by field.
struct SharedCallRecordCount
{
    SharedCallRecordCount() = default;
    // A copied record starts with its own count.
    SharedCallRecordCount(const SharedCallRecordCount&) : refs(1) {}
    SharedCallRecordCount& operator=(const SharedCallRecordCount&) = delete;

    std::atomic<int> refs{1};
};

template <class Record> class SharedCallRecord
{
public:
    SharedCallRecord() = default;
    explicit SharedCallRecord(Record* record) : m_record(record) {}
    SharedCallRecord(const SharedCallRecord& other) : m_record(other.m_record) { Retain(); }
    SharedCallRecord& operator=(const SharedCallRecord& other)
    {
        if (other.m_record != m_record)
        {
            Record* old = m_record;
            m_record = other.m_record;
            Retain();
            Release(old);
        }
        return *this;
    }
    ~SharedCallRecord() { Release(m_record); }

    const Record* Get() const { return m_record; }
    // The record made private to this value before a change; an empty value gets a default one.
    Record* Detach()
    {
        if (m_record == nullptr)
            m_record = new Record();
        else if (m_record->refs.load() != 1)
        {
            Record* copy = new Record(*m_record);
            Release(m_record);
            m_record = copy;
        }
        return m_record;
    }

private:
    void Retain()
    {
        if (m_record != nullptr)
            m_record->refs.fetch_add(1);
    }
    static void Release(Record* record)
    {
        if (record != nullptr && record->refs.fetch_sub(1) == 1)
            delete record;
    }

    Record* m_record = nullptr;
};
