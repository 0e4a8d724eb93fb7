#pragma once

#include "CLArena.h"
#include "CLCore.h"

#include <new>

template <class T> class CLList;

// One node of a CLList: the element and the link to the next node. Allocated through CLCore, or
// out of the list's arena.
template <class T> struct CLListNode
{
    T* element;
    CLListNode* next;
};

// A position inside one CLList: the current node (none before the first node), the node before it
// (none at the head) and the node after it. A new iterator lies before the first node; Next steps
// onto the following node. Used to walk a list and to insert and remove in the middle.
template <class T> class CLListIterator
{
public:
    explicit CLListIterator(const CLList<T>& list) : m_next(list.m_head) {}

    // Whether a node follows the current position.
    bool HasNext() const { return m_next != nullptr; }
    // Steps onto the next node and returns its element; nullptr (position unchanged) at the end.
    T* Next()
    {
        if (m_next == nullptr)
            return nullptr;
        m_previous = m_current;
        m_current = m_next;
        m_next = m_current->next;
        return m_current->element;
    }
    // The element of the current node, or nullptr before the first node.
    T* Current() const { return m_current != nullptr ? m_current->element : nullptr; }

private:
    friend class CLList<T>;

    CLListNode<T>* m_current = nullptr;
    CLListNode<T>* m_previous = nullptr;
    CLListNode<T>* m_next;
};

// A singly linked list of owned element pointers with head, tail and count. Whatever is added is
// deleted by the list (Clear, Delete, destructor) unless it is taken out first (Remove, RemoveAll,
// RemoveAt). Not copyable. No locking: a list belongs to one thread at a time.
template <class T> class CLList
{
public:
    CLList() = default;
    // A list whose nodes are cut out of the arena (never given back one by one); the arena must
    // outlive the list. Null: nodes from CLCore.
    explicit CLList(CLArena* arena) : m_arena(arena) {}
    CLList(const CLList&) = delete;
    CLList& operator=(const CLList&) = delete;
    ~CLList() { Clear(); }

    // Appends at the tail and takes ownership. False, the caller keeping the element, when no node
    // can be allocated.
    bool Add(T* element)
    {
        CLListNode<T>* node = NewNode(element, nullptr);
        if (node == nullptr)
            return false;
        if (m_tail == nullptr)
            m_head = node;
        else
            m_tail->next = node;
        m_tail = node;
        ++m_count;
        return true;
    }

    // Inserts after the iterator's current node (at the head when it has none) and takes ownership;
    // the new node becomes the iterator's current node. False when no node can be allocated.
    bool Insert(CLListIterator<T>& position, T* element)
    {
        CLListNode<T>* after = position.m_current;
        CLListNode<T>* node = NewNode(element, after != nullptr ? after->next : m_head);
        if (node == nullptr)
            return false;
        if (after == nullptr)
            m_head = node;
        else
            after->next = node;
        if (node->next == nullptr)
            m_tail = node;
        ++m_count;
        position.m_previous = after;
        position.m_current = node;
        position.m_next = node->next;
        return true;
    }

    // Unlinks the iterator's current node and hands its element to the caller (nullptr when there is
    // no current node). The iterator steps back onto the previous node; its next node stays the one
    // that followed the removed node.
    T* Remove(CLListIterator<T>& position)
    {
        CLListNode<T>* node = position.m_current;
        if (node == nullptr)
            return nullptr;
        CLListNode<T>* previous = PreviousOf(node, position.m_previous);
        if (previous == nullptr)
            m_head = node->next;
        else
            previous->next = node->next;
        if (m_tail == node)
            m_tail = previous;
        --m_count;
        // The node before the new current one is found again only if another Remove needs it.
        position.m_current = previous;
        position.m_previous = nullptr;
        position.m_next = node->next;
        T* element = node->element;
        FreeNode(node);
        return element;
    }

    // As Remove, but deletes the element.
    void Delete(CLListIterator<T>& position) { delete Remove(position); }

    // The element at `index` (0 <= index < Count()), walking from the head.
    T* Get(int index) const
    {
        CLListNode<T>* node = m_head;
        for (int i = 0; i < index; ++i)
            node = node->next;
        return node->element;
    }

    // Unlinks and frees the node at `index` (0 <= index < Count()); the element is not deleted.
    void RemoveAt(int index)
    {
        CLListNode<T>* previous = nullptr;
        CLListNode<T>* node = m_head;
        for (int i = 0; i < index; ++i)
        {
            previous = node;
            node = node->next;
        }
        if (previous == nullptr)
            m_head = node->next;
        else
            previous->next = node->next;
        if (m_tail == node)
            m_tail = previous;
        --m_count;
        FreeNode(node);
    }

    // Deletes every element and empties the list.
    void Clear() { Unlink(true); }
    // Frees every node without deleting the elements.
    void RemoveAll() { Unlink(false); }

    int Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    // Walking with a range-based for: for (T* element : list).
    class ConstIterator
    {
    public:
        explicit ConstIterator(const CLListNode<T>* node) : m_node(node) {}
        T* operator*() const { return m_node->element; }
        ConstIterator& operator++()
        {
            m_node = m_node->next;
            return *this;
        }
        bool operator!=(const ConstIterator& other) const { return m_node != other.m_node; }

    private:
        const CLListNode<T>* m_node;
    };
    ConstIterator begin() const { return ConstIterator(m_head); }
    ConstIterator end() const { return ConstIterator(nullptr); }

private:
    friend class CLListIterator<T>;

    CLListNode<T>* NewNode(T* element, CLListNode<T>* next)
    {
        void* block = m_arena != nullptr ? m_arena->Allocate(sizeof(CLListNode<T>))
                                         : CLCore::Allocate(sizeof(CLListNode<T>));
        if (block == nullptr)
            return nullptr;
        return new (block) CLListNode<T>{element, next};
    }

    void FreeNode(CLListNode<T>* node)
    {
        if (m_arena == nullptr)
            CLCore::Free(node);
    }

    // The node before `node`: `hint` when it still links to it, otherwise found from the head.
    CLListNode<T>* PreviousOf(CLListNode<T>* node, CLListNode<T>* hint) const
    {
        if (node == m_head)
            return nullptr;
        if (hint != nullptr && hint->next == node)
            return hint;
        CLListNode<T>* previous = m_head;
        while (previous->next != node)
            previous = previous->next;
        return previous;
    }

    void Unlink(bool deleteElements)
    {
        CLListNode<T>* node = m_head;
        m_head = nullptr;
        m_tail = nullptr;
        m_count = 0;
        // Nodes of an arena go with the arena: none needs visiting.
        if (m_arena != nullptr && !deleteElements)
            return;
        while (node != nullptr)
        {
            CLListNode<T>* next = node->next;
            if (deleteElements)
                delete node->element;
            FreeNode(node);
            node = next;
        }
    }

    CLListNode<T>* m_head = nullptr;
    CLListNode<T>* m_tail = nullptr;
    int m_count = 0;
    CLArena* m_arena = nullptr;
};
