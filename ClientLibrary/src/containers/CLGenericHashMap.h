#pragma once

#include "CLArena.h"
#include "CLCore.h"
#include "CLList.h"

#include <mutex>
#include <new>
#include <type_traits>

// A chained hash map from keys (stored by copy) to owned value pointers. An entry lies in bucket
// (unsigned HashCode of its key) modulo the capacity; a bucket's chain keeps insertion order, and
// iteration walks the buckets in order, so the order follows from the hash codes and the growth
// history.
// The table doubles when the entry count reaches capacity x loadFactor; it never shrinks.
//
// Whatever is put is deleted by the map unless it is taken out with Remove (or the map is emptied
// with RemoveAll). Writers are serialised by the map's owner. Readers of a map that nobody changes
// may run on any number of threads at once: Get only reads, and GetKeys / GetValues rebuild their
// caches under the map's own cache lock.
//
// The table is allocated at the first Put. A map given an arena cuts its table, its entries and
// their keys (when the key type can be copied into an arena) out of it, and the values put into it
// must be objects placed in that arena too: the map destroys them in place instead of deleting
// them, and a value handed back by Remove is destroyed in place by its taker. The arena must
// outlive the map. The readers' caches always come from CLCore, so readers never touch the arena.
template <class K, class V> class CLGenericHashMap
{
public:
    explicit CLGenericHashMap(int initialCapacity = 16, float loadFactor = 0.75f)
        : CLGenericHashMap(nullptr, initialCapacity, loadFactor)
    {
    }
    CLGenericHashMap(CLArena* arena, int initialCapacity, float loadFactor)
        : m_capacity(initialCapacity > 0 ? initialCapacity : 0), m_loadFactor(loadFactor), m_arena(arena)
    {
        m_threshold = ThresholdFor(m_capacity);
    }
    CLGenericHashMap(const CLGenericHashMap&) = delete;
    CLGenericHashMap& operator=(const CLGenericHashMap&) = delete;

    ~CLGenericHashMap()
    {
        m_keys.RemoveAll();
        m_values.RemoveAll();
        Clear();
        FreeBlock(m_buckets);
    }

    // Stores `value` under `key`, or replaces (and deletes) the value already stored there; the map
    // takes ownership. A null value is ignored and stays the caller's.
    void Put(const K& key, V* value)
    {
        if (value == nullptr || !HasBuckets())
            return;
        Entry** link = &m_buckets[BucketOf(key, m_capacity)];
        for (; *link != nullptr; link = &(*link)->next)
        {
            Entry* entry = *link;
            if (entry->key == key)
            {
                if (entry->value != value)
                    DeleteValue(entry->value);
                entry->value = value;
                MarkChanged();
                return;
            }
        }
        Entry* entry = NewEntry(key, value);
        if (entry == nullptr)
            return;
        *link = entry;
        MarkChanged();
        if (++m_count >= m_threshold)
            Rehash();
    }

    // The stored value (still owned by the map), or nullptr when the key is absent.
    V* Get(const K& key) const
    {
        if (m_buckets == nullptr)
            return nullptr;
        for (const Entry* entry = m_buckets[BucketOf(key, m_capacity)]; entry != nullptr; entry = entry->next)
        {
            if (entry->key == key)
                return entry->value;
        }
        return nullptr;
    }

    // Takes the entry out and hands its value to the caller, who then owns it; nullptr when absent.
    V* Remove(const K& key)
    {
        if (m_buckets == nullptr)
            return nullptr;
        for (Entry** link = &m_buckets[BucketOf(key, m_capacity)]; *link != nullptr; link = &(*link)->next)
        {
            Entry* entry = *link;
            if (entry->key == key)
            {
                MarkChanged();
                V* value = entry->value;
                *link = entry->next;
                DeleteEntry(entry);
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
        if (m_keysChanged)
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
        if (m_valuesChanged)
        {
            m_values.RemoveAll();
            ForEachEntry([this](Entry* entry) { m_values.Add(entry->value); });
            m_valuesChanged = false;
        }
        return m_values;
    }

    // Calls visit(key, value) for every entry in iteration order, without the readers' caches.
    template <class F> void ForEach(F visit) const
    {
        ForEachEntry([&visit](const Entry* entry) { visit(entry->key, entry->value); });
    }

    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }

private:
    struct Entry
    {
        K key;
        V* value;
        Entry* next;
    };

    static unsigned int BucketOf(const K& key, int capacity)
    {
        return static_cast<unsigned int>(key.HashCode()) % static_cast<unsigned int>(capacity);
    }

    int ThresholdFor(int capacity) const
    {
        return static_cast<int>(static_cast<float>(capacity) * m_loadFactor);
    }

    void* AllocateBlock(std::size_t size) const
    {
        return m_arena != nullptr ? m_arena->Allocate(size) : CLCore::Allocate(size);
    }

    void FreeBlock(void* block) const
    {
        if (m_arena == nullptr)
            CLCore::Free(block);
    }

    // The table of the first Put; false when it cannot be allocated (or the capacity is 0).
    bool HasBuckets()
    {
        if (m_buckets == nullptr && m_capacity > 0)
            m_buckets = NewBuckets(m_capacity);
        return m_buckets != nullptr;
    }

    // The heads of the bucket chains, all empty.
    Entry** NewBuckets(int capacity) const
    {
        void* block = AllocateBlock(sizeof(Entry*) * static_cast<std::size_t>(capacity));
        if (block == nullptr)
            return nullptr;
        auto* buckets = static_cast<Entry**>(block);
        for (int i = 0; i < capacity; ++i)
            buckets[i] = nullptr;
        return buckets;
    }

    Entry* NewEntry(const K& key, V* value) const
    {
        if (m_arena == nullptr)
            return new (std::nothrow) Entry{key, value, nullptr};
        void* block = m_arena->Allocate(sizeof(Entry));
        if (block == nullptr)
            return nullptr;
        if constexpr (std::is_constructible<K, const K&, CLArena&>::value)
            return new (block) Entry{K(key, *m_arena), value, nullptr};
        else
            return new (block) Entry{key, value, nullptr};
    }

    void DeleteEntry(Entry* entry) const
    {
        if (m_arena == nullptr)
            delete entry;
        else
            entry->~Entry();
    }

    void DeleteValue(V* value) const
    {
        if (m_arena == nullptr)
            delete value;
        else if (value != nullptr)
            value->~V();
    }

    template <class F> void ForEachEntry(F visit) const
    {
        if (m_buckets == nullptr)
            return;
        for (int i = 0; i < m_capacity; ++i)
        {
            for (Entry* entry = m_buckets[i]; entry != nullptr; entry = entry->next)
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
        Entry** newBuckets = NewBuckets(newCapacity);
        if (newBuckets == nullptr)
            return;
        for (int i = 0; i < m_capacity; ++i)
        {
            Entry* entry = m_buckets[i];
            while (entry != nullptr)
            {
                Entry* next = entry->next;
                Entry** link = &newBuckets[BucketOf(entry->key, newCapacity)];
                while (*link != nullptr)
                    link = &(*link)->next;
                entry->next = nullptr;
                *link = entry;
                entry = next;
            }
        }
        FreeBlock(m_buckets);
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
        int left = m_count;
        for (int i = 0; i < m_capacity && m_buckets != nullptr && left > 0; ++i)
        {
            Entry* entry = m_buckets[i];
            m_buckets[i] = nullptr;
            while (entry != nullptr)
            {
                Entry* next = entry->next;
                if (deleteValues)
                    DeleteValue(entry->value);
                DeleteEntry(entry);
                --left;
                entry = next;
            }
        }
        m_count = 0;
    }

    // The heads of the bucket chains; made at the first Put.
    Entry** m_buckets = nullptr;
    int m_capacity = 0;
    mutable bool m_keysChanged = true;
    mutable CLList<K> m_keys;
    mutable CLList<V> m_values;
    mutable bool m_valuesChanged = true;
    int m_threshold = 0;
    float m_loadFactor;
    int m_count = 0;
    mutable std::mutex m_cacheLock;
    CLArena* m_arena;
};
