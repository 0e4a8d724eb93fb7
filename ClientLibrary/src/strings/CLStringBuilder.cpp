/*
 * Gathers pieces in a singly linked list and puts off joining until the text is asked for, so
 * adding at either end never moves the text gathered so far. Both ways of adding go through
 * NewNode(), which settles ownership before the links change, and AsString() folds the list into
 * one node that later additions can extend. Head, tail and count change together: an empty list
 * has null, null and 0. The iterator borrows the nodes, so a walk must end before the builder is
 * joined or cleared.
 */
#include "CLStringBuilder.h"

#include "CLCore.h"

#include <new>

CLStringBuilder::CLStringBuilder() : m_head(nullptr), m_tail(nullptr), m_count(0) {}

CLStringBuilder::~CLStringBuilder()
{
    Clear();
}

// Takes over the piece even on failure: without a node it is deleted, so callers must not touch it
// after a null answer. CLCore::Free alone gives the block back later, as Node has no destructor
// work.
CLStringBuilder::Node* CLStringBuilder::NewNode(CLString* piece)
{
    void* block = CLCore::Allocate(sizeof(Node));
    if (block == nullptr)
    {
        delete piece;
        return nullptr;
    }
    return new (block) Node{piece, nullptr};
}

CLStringBuilder& CLStringBuilder::Prepend(CLString* piece)
{
    if (piece == nullptr)
    {
        return *this;
    }
    Node* node = NewNode(piece);
    if (node == nullptr)
    {
        return *this;
    }
    node->next = m_head;
    m_head = node;
    if (m_tail == nullptr)
    {
        m_tail = node;
    }
    ++m_count;
    return *this;
}

CLStringBuilder& CLStringBuilder::Prepend(const CLFixedString& piece)
{
    return Prepend(new CLString(piece));
}

CLStringBuilder& CLStringBuilder::Append(CLString* piece)
{
    if (piece == nullptr)
    {
        return *this;
    }
    Node* node = NewNode(piece);
    if (node == nullptr)
    {
        return *this;
    }
    if (m_tail == nullptr)
    {
        m_head = node;
    }
    else
    {
        m_tail->next = node;
    }
    m_tail = node;
    ++m_count;
    return *this;
}

CLStringBuilder& CLStringBuilder::Append(const CLFixedString& piece)
{
    return Append(new CLString(piece));
}

unsigned long CLStringBuilder::Length() const
{
    unsigned long length = 0;
    for (const Node* node = m_head; node != nullptr; node = node->next)
    {
        length += node->piece->Length();
    }
    return length;
}

CLString* CLStringBuilder::AsString()
{
    if (m_count == 0)
    {
        // Stored as a real node, so the empty text handed out belongs to the builder too.
        Append(new CLString());
        return m_head != nullptr ? m_head->piece : nullptr;
    }
    if (m_count == 1)
    {
        return m_head->piece;
    }
    auto* joined = new CLString();
    // Reserving the sum first (pieces of 2, 3 and 4 units: 9) spares a reallocation per piece. The
    // nodes are still untouched here, so a null answer leaves the builder as it was.
    if (joined == nullptr || !joined->EnsureCapacity(Length()))
    {
        delete joined;
        return nullptr;
    }
    for (const Node* node = m_head; node != nullptr; node = node->next)
    {
        joined->Append(*node->piece);
    }
    // The first node carries the joined text; the others go with their pieces.
    Node* node = m_head->next;
    while (node != nullptr)
    {
        Node* next = node->next;
        delete node->piece;
        CLCore::Free(node);
        node = next;
    }
    delete m_head->piece;
    m_head->piece = joined;
    m_head->next = nullptr;
    m_tail = m_head;
    m_count = 1;
    return joined;
}

CLStringBuilder& CLStringBuilder::Clear()
{
    Node* node = m_head;
    while (node != nullptr)
    {
        Node* next = node->next;
        delete node->piece;
        CLCore::Free(node);
        node = next;
    }
    m_head = nullptr;
    m_tail = nullptr;
    m_count = 0;
    return *this;
}

CLStringBuilderIterator::CLStringBuilderIterator(const CLStringBuilder& builder) : m_next(builder.m_head) {}

CLString* CLStringBuilderIterator::Next()
{
    if (m_next == nullptr)
    {
        return nullptr;
    }
    CLString* piece = m_next->piece;
    m_next = m_next->next;
    return piece;
}
