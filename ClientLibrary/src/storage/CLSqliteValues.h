#pragma once

#include <QVariant>

class CLObject;
class CLString;
class CLBuffer;
struct sqlite3_stmt;

// Moving values between SQLite statements and the library's boxed values. Integers are always read
// as 64 bits: a value that fits in 32 bits becomes a CLInteger (an int variant), a larger one a
// CLInt64 (a qlonglong variant).
namespace CLSqliteValues
{

// The value of result column `column` of the current row as a new object (CLInteger, CLInt64,
// CLDouble, CLString decoded from UTF-8, CLBuffer with a copy of the bytes), or nullptr for NULL
// (and when memory runs out).
CLObject* ReadObject(sqlite3_stmt* statement, int column);

// The same value as a Qt variant: int or qlonglong, double, QString from UTF-8, QByteArray; an
// invalid variant for NULL.
QVariant ReadVariant(sqlite3_stmt* statement, int column);

// How BindObject treats a value it has no SQL type for.
enum OtherKinds
{
    REFUSE_OTHER_KINDS,   // answer SQLITE_MISMATCH and bind nothing
    NULL_FOR_OTHER_KINDS, // bind NULL
};

// Binds parameter `index` (from 1) to the value: a CLString as its UTF-8 form (ToUtf8) copied by
// SQLite, a CLInteger as 32 bits, a CLInt64 as 64 bits, a CLDouble as a double, a CLBuffer as a blob
// of its written bytes (not copied: the buffer must outlive the statement's run), nullptr as NULL.
// Answers SQLite's code of the bind (SQLITE_NOMEM when the text cannot be converted).
int BindObject(sqlite3_stmt* statement, int index, const CLObject* value, OtherKinds others);

// The zero-terminated UTF-8 form of the text (a value or a statement) into `utf8`, made once from
// the form the text carries: text made from a QString gives its UTF-8 bytes as they are, text of
// code points is encoded (CLTextCodec::AppendUtf8Once). False when memory runs out.
bool ToUtf8(const CLString& text, CLBuffer& utf8);

// The zero-terminated bytes of a file path, as the library's files take them: a path whose units
// are all bytes (the UTF-8 bytes of a Qt or system path, one per unit) is passed byte for byte, so
// that it is not encoded twice, even when the bytes are no UTF-8 (a system file name in another
// encoding); a path holding wider code points is encoded as UTF-8.
bool PathBytes(const CLString& path, CLBuffer& bytes);

// The text with "\", "%" and "_" escaped, so that LIKE ... ESCAPE '\' takes it literally.
QString LikeEscaped(const QString& text);

} // namespace CLSqliteValues
