#pragma once

#include "CLObject.h"

#include <QString>

class CLBuffer;

// The shared empty text: one read-only unit, the terminator. Never written, never freed.
extern const wchar_t* const emptyText;
extern const wchar_t* const CLEmptyString;

// A read-only view of a NUL-terminated text of 32-bit units. The viewed units must outlive the
// view and are never freed by it. No locking: one thread at a time.
//
// A text holds its characters in one of two forms, carried with it: code points (text from wide
// literals, narrow conversions, XML, HTTP and the databases) or, when it was made from a QString,
// the text's UTF-8 bytes one per unit (HoldsUtf8Bytes). ASCII text reads the same in both forms. A
// copy or view of a text has its form; a bare wide text pointer is code points.
class CLFixedString : public CLObject
{
public:
    // The narrow encodings between text and bytes.
    enum STRING_CONVERSION
    {
        CONVERSION_LATIN1 = 0,
        CONVERSION_UTF8 = 2,
        CONVERSION_TWO_BYTE = 3,
        CONVERSION_WIDE = 5,
    };

    CLFixedString();
    CLFixedString(const wchar_t* text);
    CLFixedString(const CLFixedString& other);
    CLFixedString& operator=(const CLFixedString& other);
    ~CLFixedString() override;

    const wchar_t* ToUnicode() const { return m_text; }
    operator const wchar_t*() const { return m_text; }
    unsigned long Length() const { return m_length; }
    bool IsEmpty() const { return m_length == 0; }
    // Whether the units are the UTF-8 bytes of the text, one per unit, rather than code points.
    // Every writer of UTF-8 (the log, the databases, HTTP bodies) asks this instead of reading the
    // units.
    bool HoldsUtf8Bytes() const { return m_utf8Bytes; }

    // The unit at i, or 0 when i is not below the length.
    wchar_t CharAt(int i) const;
    wchar_t CharAt(unsigned int i) const;
    wchar_t CharAt(unsigned long i) const;
    wchar_t operator[](int i) const { return CharAt(i); }
    wchar_t operator[](unsigned int i) const { return CharAt(i); }
    wchar_t operator[](unsigned long i) const { return CharAt(i); }

    // The number of units before the first NUL.
    static unsigned long CharLength(const wchar_t* text);

    // Unit by unit up to and including either terminator; a null pointer is never equal. The form
    // is not compared: a text of bytes and one of code points are equal when their units are, so
    // "é" from a QString (units C3 A9) differs from the literal L"é" (unit E9) and ASCII text of
    // either form is equal.
    bool operator==(const CLFixedString& other) const;
    bool operator==(const wchar_t* other) const;
    bool operator!=(const CLFixedString& other) const { return !(*this == other); }
    bool operator!=(const wchar_t* other) const { return !(*this == other); }
    // Equal only to a CLString (or derived) with the same units.
    bool operator==(const CLObject& other) const override;
    bool operator!=(const CLObject& other) const { return !(*this == other); }
    // h = 31 * h + unit over the units, unsigned 32-bit arithmetic.
    int HashCode() const override;

    // This unit minus the other's at the first difference; 0 when equal.
    int Compare(const CLFixedString& other) const;
    int Compare(const wchar_t* other) const;
    bool Equals(const CLFixedString& other, bool ignoreCase = false) const;
    bool Equals(const wchar_t* other, bool ignoreCase = false) const;

    bool StartsWith(const wchar_t* prefix, bool ignoreCase = false) const;
    bool StartsWith(const CLFixedString& prefix, bool ignoreCase = false) const;
    bool StartsWith(wchar_t unit, bool ignoreCase = false) const;
    bool EndsWith(const wchar_t* suffix, bool ignoreCase = false) const;
    bool EndsWith(const CLFixedString& suffix, bool ignoreCase = false) const;
    bool EndsWith(wchar_t unit, bool ignoreCase = false) const;

    int Find(wchar_t unit) const { return IndexOf(unit, 0); }
    // The first index at or after `from` holding the unit, or -1.
    int IndexOf(wchar_t unit, unsigned long from = 0) const;
    // The first start at or after `from` of the text, or -1 (also for a null or empty text).
    int IndexOf(const wchar_t* text, unsigned long from = 0) const;
    // The largest start index of the whole text, or -1 (also for an empty text).
    int LastIndexOf(const wchar_t* text) const;

    // Appends the encoded units to the buffer at its position, then a terminator when asked.
    // False, with nothing written, when the buffer cannot make room.
    bool ToMultiByte(CLBuffer& buffer, STRING_CONVERSION conversion, bool addTerminator) const;

    // Each unit taken as a code point (text from literals, XML, HTTP, databases), whatever the
    // text's form.
    QString ToQString() const;
    // The low byte of each unit decoded as UTF-8 (text that came from Qt), whatever the text's
    // form.
    QString ToQStringFromUtf8() const;
    QString ToQStringFromNative() const { return ToQStringFromUtf8(); }
    // The text's own characters, whichever form it holds: its UTF-8 bytes decoded when it holds
    // them (HoldsUtf8Bytes), its units as code points otherwise. The conversion for a text whose
    // source the reader does not know.
    QString ToQStringExact() const { return m_utf8Bytes ? ToQStringFromUtf8() : ToQString(); }

    // Number reading. Optional blanks (space, CR, LF, TAB) at both ends and one sign '+' or '-'
    // in front of the digits; digits are 0-9 and letters of either case (10 to 35) below the
    // base. Any other text reads 0; ToInt wraps in 32 bits, ToInt64 in 64 bits.
    int ToInt(int base = 10) const;
    long long ToInt64(int base = 10) const;
    // Whether ToInt / ToInt64 read the text as a number that fits their range.
    bool IsInt(int base = 10) const;
    bool IsInt64(int base = 10) const;
    // "true" ignoring case; everything else is false.
    bool ToBool() const;
    // "true" or "false" ignoring case.
    bool IsBool() const;

protected:
    // The case mapping of the library: ASCII letters and 25 Latin-1 letters.
    static wchar_t ToUpper(wchar_t unit);
    static wchar_t ToLower(wchar_t unit);

    wchar_t* m_text;
    unsigned long m_length;
    bool m_utf8Bytes;
};
