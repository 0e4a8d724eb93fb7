#pragma once

#include "CLFixedString.h"

#include <QByteArray>
#include <QString>

class CLArena;
template <class T> class CLList;
template <class T> class CLArray;

// The owning, changeable text of the core. The unit at index Length() is always 0; an empty
// string may point at the shared empty text, which is never written or freed. Growth allocates
// exactly what is needed. A failed allocation leaves the string unchanged (changing operations)
// or empty (constructors, SetText). No locking: one thread at a time.
//
// A string made in an arena keeps its text in a block of the arena, which it never frees: the
// arena must outlive it. A change that needs more room moves the text into a block of its own, as
// for any string; copies of it are ordinary strings.
//
// The form of the text (code points or UTF-8 bytes, see CLFixedString):
// - The QString and QByteArray forms make UTF-8 bytes; every other constructor and SetText form
//   from units or narrow text makes code points. Copies, assignment from a CLFixedString or a
//   CLString, GetSubString, SubString, Trim and the pieces of Split keep the source's form.
// - Adding text (Append, Insert, operator+=) keeps the string's form when the added text has the
//   same form or is ASCII, and takes the added text's form when the string itself is ASCII (the
//   empty string included). When both hold other than ASCII in different forms the result is code
//   points: the part of bytes is decoded (DecodeUtf8Units). A wide text pointer or a unit is code
//   points, so appending the units of a text of bytes through its pointer adds code points.
// - Units are compared, searched, mapped and replaced as they are, whatever the form.
class CLString : public CLFixedString
{
public:
    CLString();
    CLString(const wchar_t* text);
    // Exactly `count` units, NUL units included, plus the terminator.
    CLString(const wchar_t* text, unsigned long count);
    CLString(const CLFixedString& other);
    CLString(const CLFixedString* other);
    CLString(const CLString& other);
    // Empty, with a zero-filled block for `count` units and the terminator.
    explicit CLString(int count);
    CLString(const char* text, STRING_CONVERSION conversion);
    CLString(const char* text, unsigned long byteCount, STRING_CONVERSION conversion);
    // The buffer's bytes 0 .. position - 1.
    CLString(const CLBuffer& buffer, STRING_CONVERSION conversion);
    // The text's UTF-8 bytes, one unit per byte.
    CLString(const QString& text);
    // Exactly `count` units, as above, in a block of the arena; a copy of `other` (its form kept)
    // in a block of the arena.
    CLString(const wchar_t* text, unsigned long count, CLArena& arena);
    CLString(const CLFixedString& other, CLArena& arena);
    ~CLString() override;

    CLString& operator=(const wchar_t* text);
    CLString& operator=(const CLFixedString& other);
    CLString& operator=(const CLString& other);

    CLString& SetText(const wchar_t* text);
    CLString& SetText(const CLFixedString& other);
    CLString& SetText(const char* text, STRING_CONVERSION conversion);
    CLString& SetText(const char* text, unsigned long byteCount, STRING_CONVERSION conversion);
    CLString& SetText(const CLBuffer& buffer, STRING_CONVERSION conversion);
    CLString& SetText(const QString& text);
    // The bytes up to the first NUL, read as ASCII by Qt, then stored as from a QString.
    CLString& SetText(const QByteArray& bytes);
    // The `count` units / a copy of `other` (its form kept) in a block of the arena.
    CLString& SetText(const wchar_t* text, unsigned long count, CLArena& arena);
    CLString& SetText(const CLFixedString& other, CLArena& arena);

    bool Append(wchar_t unit);
    // count -1: up to the first NUL.
    bool Append(const wchar_t* text, long count = -1);
    bool Append(const CLFixedString& other);
    CLString& operator+=(wchar_t unit);
    CLString& operator+=(const wchar_t* text);
    CLString& operator+=(const CLFixedString& other);

    // The units at and after min(index, length) move up.
    bool Insert(wchar_t unit, unsigned long index);
    bool Insert(const wchar_t* text, unsigned long index, long count = -1);
    bool Insert(const CLFixedString& other, unsigned long index);

    // Length 0, block kept.
    CLString& Empty();
    // In place: at most `count` units from `start`.
    CLString& SubString(unsigned long start, unsigned long count);
    // The `count` units from `start` when they all exist; otherwise an empty string.
    CLString GetSubString(unsigned long start, unsigned long count) const;

    // Removes blanks, CR, LF and TAB at both ends.
    CLString& Trim();
    CLString& ToUpperCase();
    CLString& ToLowerCase();
    CLString& RemoveDiacritics();
    CLString& RemoveChar(wchar_t unit);
    CLString& ReplaceChar(wchar_t from, wchar_t to);

    // Cuts at every separator; empty pieces count, the empty string gives none. The list is not
    // cleared first; answers its count afterwards.
    int Split(CLList<CLString>& list, wchar_t separator) const;
    // Assigns the first min(count, pieces) pieces; answers that number.
    int Split(CLString* array, int count, wchar_t separator) const;
    // Resizes the array to the pieces when asked; surplus slots are emptied, surplus pieces
    // dropped; answers the number stored.
    int Split(CLArray<CLString>& array, wchar_t separator, bool resize) const;
    int Split(CLArray<CLString>& array, const wchar_t* separator, bool resize) const;

    // A read-only reference to the unit at i, or to a 0 unit when i is not below the length.
    const wchar_t& CharAt(int i) const;
    const wchar_t& CharAt(unsigned int i) const;
    const wchar_t& CharAt(unsigned long i) const;
    const wchar_t& operator[](int i) const { return CharAt(i); }
    const wchar_t& operator[](unsigned int i) const { return CharAt(i); }
    const wchar_t& operator[](unsigned long i) const { return CharAt(i); }

    // Bytes reserved for the units including the terminator.
    unsigned long Capacity() const { return m_capacity; }
    // Room for n units plus the terminator / for n more units; the units are kept.
    bool EnsureCapacity(unsigned long n);
    bool EnsureAvailable(unsigned long n);
    // Frees the block; only destruction may follow.
    void ReleaseMemory();
    // The Length() units, without terminator.
    void CopyToNewBuffer(wchar_t* destination) const;

    // A message built from a wide format: %s (const wchar_t*), %d (int), %c (int, one unit),
    // %% and a final % write one '%'; any other unit after '%' drops both. The message is code
    // points: a %s argument is a wide text, so a text that holds UTF-8 bytes is joined with
    // Append instead, which keeps its form.
    static CLString Format(const wchar_t* format, ...);

    // The value in base 2 to 36 (digits 0-9, A-Z, '-' for negatives); other bases append nothing.
    CLString& AppendValue(int value, int base = 10);
    CLString& AppendInt64(long long value, int base = 10);
    // "true" or "false".
    CLString& AppendBool(bool value);

private:
    bool IsShared() const { return m_text == emptyText; }
    // Points the string at the shared empty text (capacity 4) without freeing anything.
    void SetShared();
    // Frees an own block and leaves the empty string on the shared text.
    void FreeBlock();
    // Frees the block when it is the string's own (neither shared nor an arena's), before the
    // string is pointed at a new block of its own.
    void LeaveBlock();
    void CopyIntoArena(const wchar_t* text, unsigned long count, CLArena& arena);
    // Whether `text` points into this string's own block.
    bool Aliases(const wchar_t* text) const;
    // Inserts `count` units at min(index, length), growing to exactly what is needed.
    bool InsertUnits(unsigned long index, const wchar_t* units, unsigned long count);
    // The same for units of the given form, by the rule of the class comment.
    bool InsertText(unsigned long index, const wchar_t* units, unsigned long count, bool utf8Bytes);
    // The string with the units inserted, both turned into code points, in a new block.
    bool InsertAsCodePoints(unsigned long index, const wchar_t* units, unsigned long count, bool utf8Bytes);
    // Adds a new string of the `count` units at `start` with this string's form.
    void AddPiece(CLList<CLString>& pieces, const wchar_t* start, unsigned long count) const;
    // Shortens to `length` units; the shared empty text is left untouched.
    void Truncate(unsigned long length);
    void Decode(const char* text, unsigned long byteCount, bool counted, STRING_CONVERSION conversion);
    void AssignFromQString(const QString& text);
    template <class Sink> int SplitInto(wchar_t separator, Sink sink) const;

    // The block is an arena's: never freed by the string.
    bool m_arenaBlock = false;
    unsigned long m_capacity;
};
