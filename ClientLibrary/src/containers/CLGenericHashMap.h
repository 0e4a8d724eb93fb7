#pragma once

#include "CLCore.h"
#include "CLList.h"

#include <mutex>
#include <new>

// A chained hash map from keys (stored by copy) to owned value pointers. An entry lies in bucket
// (unsigned HashCode of its key) modulo the capacity; a bucket keeps insertion order, and iteration
// walks the buckets in order, so the order follows from the hash codes and the growth history.
// The table doubles when the entry count reaches capacity x loadFactor; it never shrinks.
//
// Whatever is put is deleted by the map unless it is taken out with Remove (or the map is emptied
// with RemoveAll). Writers are serialised by the map's owner. Readers of a map that nobody changes
// may run on any number of threads at once: Get only reads, and GetKeys / GetValues rebuild their
// caches under the map's own cache lock.
template <class K, class V> class CLGenericHashMap
{
public:
    explicit CLGenericHashMap(int initialCapacity = 16, float loadFactor = 0.75f) : m_loadFactor(loadFactor)
    {
        if (initialCapacity > 0)
        {
            m_buckets = NewBuckets(initialCapacity);
            if (m_buckets != nullptr)
                m_capacity = initialCapacity;
        }
        m_threshold = ThresholdFor(m_capacity);
    }
    CLGenericHashMap(const CLGenericHashMap&) = delete;
    CLGenericHashMap& operator=(const CLGenericHashMap&) = delete;

    ~CLGenericHashMap()
    {
        m_keys.RemoveAll();
        m_values.RemoveAll();
        Clear();
        FreeBuckets(m_buckets, m_capacity);
    }

    // Stores `value` under `key`, or replaces (and deletes) the value already stored there; the map
    // takes ownership. A null value is ignored and stays the caller's.
    void Put(const K& key, V* value)
    {
        if (value == nullptr || m_capacity == 0)
            return;
        CLList<Entry>& bucket = m_buckets[BucketOf(key, m_capacity)];
        for (Entry* entry : bucket)
        {
            if (entry->key == key)
            {
                if (entry->value != value)
                    delete entry->value;
                entry->value = value;
                MarkChanged();
                return;
            }
        }
        Entry* entry = new (std::nothrow) Entry{key, value};
        if (entry == nullptr)
            return;
        if (!bucket.Add(entry))
        {
            delete entry;
            return;
        }
        MarkChanged();
        if (++m_count >= m_threshold)
            Rehash();
    }

    // The stored value (still owned by the map), or nullptr when the key is absent.
    V* Get(const K& key) const
    {
        if (m_capacity == 0)
            return nullptr;
        for (const Entry* entry : m_buckets[BucketOf(key, m_capacity)])
        {
            if (entry->key == key)
                return entry->value;
        }
        return nullptr;
    }

    // Takes the entry out and hands its value to the caller, who then owns it; nullptr when absent.
    V* Remove(const K& key)
    {
        if (m_capacity == 0)
            return nullptr;
        CLList<Entry>& bucket = m_buckets[BucketOf(key, m_capacity)];
        CLListIterator<Entry> position(bucket);
        while (Entry* entry = position.Next())
        {
            if (entry->key == key)
            {
                MarkChanged();
                V* value = entry->value;
                bucket.Remove(position);
                delete entry;
                --m_count;
                return value;
            }
        }
        return nullptr;
    }

    // Removes every entry and deletes every key and value.
    void Clear() { RemoveEntries(true); }
    // Removes every entry and deletes the keys but not the values (owned elsewhere).
    void RemoveAll() { RemoveEntries(false); }

    // Every stored key in iteration order. The list points into the map and stays valid until the
    // next Put, Remove, Clear, RemoveAll or destruction.
    const CLList<K>& GetKeys() const
    {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        if (m_capacity != 0 && m_keysChanged)
        {
            m_keys.RemoveAll();
            ForEachEntry([this](Entry* entry) { m_keys.Add(&entry->key); });
            m_keysChanged = false;
        }
        return m_keys;
    }

    // Every stored value in iteration order; valid as long as the key list.
    const CLList<V>& GetValues() const
    {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        if (m_capacity != 0 && m_valuesChanged)
        {
            m_values.RemoveAll();
            ForEachEntry([this](Entry* entry) { m_values.Add(entry->value); });
            m_valuesChanged = false;
        }
        return m_values;
    }

    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }

private:
    struct Entry
    {
        K key;
        V* value;
    };

    static unsigned int BucketOf(const K& key, int capacity)
    {
        return static_cast<unsigned int>(key.HashCode()) % static_cast<unsigned int>(capacity);
    }

    int ThresholdFor(int capacity) const
    {
        return static_cast<int>(static_cast<float>(capacity) * m_loadFactor);
    }

    static CLList<Entry>* NewBuckets(int capacity)
    {
        void* block = CLCore::Allocate(sizeof(CLList<Entry>) * static_cast<std::size_t>(capacity));
        if (block == nullptr)
            return nullptr;
        auto* buckets = static_cast<CLList<Entry>*>(block);
        for (int i = 0; i < capacity; ++i)
            new (&buckets[i]) CLList<Entry>();
        return buckets;
    }

    // Frees the bucket lists' nodes (never their entries) and the array.
    static void FreeBuckets(CLList<Entry>* buckets, int capacity)
    {
        if (buckets == nullptr)
            return;
        for (int i = 0; i < capacity; ++i)
        {
            buckets[i].RemoveAll();
            buckets[i].~CLList<Entry>();
        }
        CLCore::Free(buckets);
    }

    template <class F> void ForEachEntry(F visit) const
    {
        for (int i = 0; i < m_capacity; ++i)
        {
            for (Entry* entry : m_buckets[i])
                visit(entry);
        }
    }

    void MarkChanged()
    {
        m_keysChanged = true;
        m_valuesChanged = true;
    }

    // Doubles the table, moving each entry object in old bucket and chain order. When the new array
    // cannot be allocated the table keeps its size.
    void Rehash()
    {
        const int newCapacity = m_capacity * 2;
        CLList<Entry>* newBuckets = NewBuckets(newCapacity);
        if (newBuckets == nullptr)
            return;
        ForEachEntry([&](Entry* entry) { newBuckets[BucketOf(entry->key, newCapacity)].Add(entry); });
        FreeBuckets(m_buckets, m_capacity);
        m_buckets = newBuckets;
        m_capacity = newCapacity;
        m_threshold = ThresholdFor(newCapacity);
    }

    void RemoveEntries(bool deleteValues)
    {
        {
            std::lock_guard<std::mutex> lock(m_cacheLock);
            m_keys.RemoveAll();
            m_values.RemoveAll();
            m_keysChanged = false;
            m_valuesChanged = false;
        }
        for (int i = 0; i < m_capacity; ++i)
        {
            CLList<Entry>& bucket = m_buckets[i];
            if (deleteValues)
            {
                for (Entry* entry : bucket)
                    delete entry->value;
            }
            bucket.Clear();
        }
        m_count = 0;
    }

    CLList<Entry>* m_buckets = nullptr;
    int m_capacity = 0;
    mutable bool m_keysChanged = true;
    mutable CLList<K> m_keys;
    mutable CLList<V> m_values;
    mutable bool m_valuesChanged = true;
    int m_threshold = 0;
    float m_loadFactor;
    int m_count = 0;
    mutable std::mutex m_cacheLock;
};
