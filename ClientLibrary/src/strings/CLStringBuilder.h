#pragma once

#include "CLString.h"

// Collects pieces of text and joins them once. Owns its pieces: they are deleted when joined,
// cleared or when the builder is destroyed. No locking: one thread at a time.
class CLStringBuilder
{
public:
    CLStringBuilder();
    CLStringBuilder(const CLStringBuilder&) = delete;
    CLStringBuilder& operator=(const CLStringBuilder&) = delete;
    ~CLStringBuilder();

    // Takes ownership of the heap string.
    CLStringBuilder& Prepend(CLString* piece);
    // Puts an owned copy first.
    CLStringBuilder& Prepend(const CLFixedString& piece);
    CLStringBuilder& Append(CLString* piece);
    CLStringBuilder& Append(const CLFixedString& piece);

    // The sum of the pieces' lengths.
    unsigned long Length() const;
    // All pieces joined into the builder's only piece, owned by the builder; valid until the
    // builder is changed, cleared or destroyed.
    CLString* AsString();
    CLStringBuilder& Clear();

private:
    friend class CLStringBuilderIterator;

    struct Node
    {
        CLString* piece;
        Node* next;
    };
    Node* NewNode(CLString* piece);

    Node* m_head;
    Node* m_tail;
    int m_count;
};

// Walks the pieces of a builder in order; only reads the builder.
class CLStringBuilderIterator
{
public:
    explicit CLStringBuilderIterator(const CLStringBuilder& builder);

    bool HasNext() const { return m_next != nullptr; }
    // The next piece, still owned by the builder, or nullptr when none remains.
    CLString* Next();

private:
    const CLStringBuilder::Node* m_next;
};
