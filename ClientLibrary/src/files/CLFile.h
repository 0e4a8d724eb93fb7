#pragma once

#include "CLObject.h"
#include "CLString.h"

#include <cstdio>

class CLBuffer;
template <class T> class CLArray;

// A file over the C standard I/O library and the POSIX file calls. The path reaches the file
// system as the low byte of each unit, so a path made from Qt text arrives as its UTF-8 bytes.
// A file and its streams belong to one thread at a time; every failure is an answer of false
// (or -1 for Size), nothing throws or logs. Operations that need the open stream fail on a
// closed file; the path operations (Exists, IsDirectory, Delete, Rename, MakeDirectory,
// ListDirectoryEntries) work on the path alone.
class CLFile : public CLObject
{
public:
    enum Mode
    {
        MODE_READ = 0,              // "rb": read an existing file
        MODE_WRITE = 1,             // "wb": create or truncate, write
        MODE_APPEND = 2,            // "ab": create or append
        MODE_READ_WRITE = 3,        // "rb+": read and write an existing file
        MODE_CREATE_READ_WRITE = 4, // "wb+": create or truncate, read and write
        MODE_APPEND_READ = 5,       // "ab+": create or append, read anywhere
    };

    enum SeekOrigin
    {
        ORIGIN_START = 0,
        ORIGIN_CURRENT = 1,
        ORIGIN_END = 2,
    };

    // Closed.
    explicit CLFile(const CLString& path);
    // Closes the file when open.
    ~CLFile() override;
    CLFile(const CLFile&) = delete;
    CLFile& operator=(const CLFile&) = delete;

    // Only while closed; false, the path unchanged, while open.
    bool SetFilename(const CLString& path);
    const CLString& GetFileName() const { return m_path; }

    // Closes an open file first (failing when that close reports an error).
    bool Open(Mode mode);
    // False when not open or when the close reported an error; closed afterwards either way.
    bool Close();

    // Writes the buffer's bytes 0 .. position - 1 as one item; true only when all were written,
    // so an empty buffer gives false.
    bool Write(const CLBuffer& buffer);
    // Appends at most `count` bytes at the buffer's position. True when all came (count 0: false)
    // or when fewer came because the end of the file was reached.
    bool Read(CLBuffer& buffer, unsigned long count);
    // Appends the whole file, including what was added after its size was taken.
    bool ReadAll(CLBuffer& buffer);
    bool Seek(long long offset, SeekOrigin origin);
    bool Flush();
    bool IsEOF();
    // The size in bytes; the position is kept. -1 when closed or unknown.
    long Size();

    bool Exists() const;
    bool IsDirectory() const;
    // Removes the file or empty folder at the path.
    bool Delete();
    // On success the object's path becomes the new path.
    bool Rename(const CLFixedString newPath);
    // Creates the folder at the path with all missing parent folders; an existing folder is fine.
    bool MakeDirectory();
    // Fills an empty array with one closed CLFile per entry of the folder at the path (the current
    // and parent entries included, in the system's order), each path being the folder path, one
    // "/" and the entry name. False, the array untouched, when the folder cannot be read.
    bool ListDirectoryEntries(CLArray<CLFile>& entries) const;

    // Another CLFile with an equal path, open or not.
    bool operator==(const CLObject& other) const override;
    using CLObject::operator!=;
    // The path's hash code.
    int HashCode() const override;

private:
    friend class CLFileOutputStream;
    friend class CLFileInputStream;

    // Writes `length` bytes as one item; true only when complete (length 0: false).
    bool WriteBytes(const void* data, unsigned long length);

    FILE* m_stream = nullptr;
    CLString m_path;
};
