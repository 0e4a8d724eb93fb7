/*
 * Wraps one C stream together with the path it is opened from. m_stream is null exactly while the
 * file is closed; Open sets it, Close clears it, and the stream operations test it first. The path
 * operations convert m_path afresh through NarrowPath and hand it to the system without using the
 * stream. Reads append at the buffer's position, so that repeated calls gather the content in one
 * buffer, and writes take the bytes before that position.
 */
#include "CLFile.h"

#include "CLArray.h"
#include "CLBuffer.h"
#include "CLList.h"

#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace
{
// Indexed by Mode, so the order must match the enum: MODE_READ_WRITE is 3 and selects "rb+".
const char* const kModeStrings[] = {"rb", "wb", "ab", "rb+", "wb+", "ab+"};

// The path as NUL-terminated narrow text, one byte per unit. A unit that is 0 or does not fit in
// a byte would reach the file system as another byte (U+012F as "/") and cut or redirect the
// path, so such a path is refused.
bool NarrowPath(const CLFixedString& path, CLBuffer& narrow)
{
    for (unsigned long i = 0; i < path.Length(); ++i)
    {
        const wchar_t unit = path.CharAt(i);
        // Where wchar_t is signed, the cast turns a negative unit into a huge value, so it is
        // refused too.
        if (unit == 0 || static_cast<unsigned long>(unit) > 0xFF)
            return false;
    }
    return path.ToMultiByte(narrow, CLFixedString::CONVERSION_LATIN1, true);
}

// The pointer leads into the buffer's storage and holds only while `narrow` lives unchanged.
const char* Text(const CLBuffer& narrow)
{
    return reinterpret_cast<const char*>(narrow.GetData());
}
} // namespace

CLFile::CLFile(const CLString& path) : m_path(path) {}

CLFile::~CLFile()
{
    if (m_stream != nullptr)
        Close();
}

bool CLFile::SetFilename(const CLString& path)
{
    if (m_stream != nullptr)
        return false;
    m_path = path;
    return true;
}

bool CLFile::Open(Mode mode)
{
    // The old file is closed before the mode and path are checked, so a refused Open leaves the
    // object closed.
    if (m_stream != nullptr && !Close())
        return false;
    // Keeps the index into kModeStrings within 0 to 5.
    if (mode < MODE_READ || mode > MODE_APPEND_READ)
        return false;
    CLBuffer narrow;
    if (!NarrowPath(m_path, narrow))
        return false;
    m_stream = std::fopen(Text(narrow), kModeStrings[mode]);
    return m_stream != nullptr;
}

bool CLFile::Close()
{
    if (m_stream == nullptr)
        return false;
    // The member is cleared first because a stream must not be used after fclose, even when fclose
    // reports an error.
    FILE* stream = m_stream;
    m_stream = nullptr;
    return std::fclose(stream) == 0;
}

bool CLFile::Write(const CLBuffer& buffer)
{
    return WriteBytes(buffer.GetData(), buffer.GetPosition());
}

bool CLFile::WriteBytes(const void* data, unsigned long length)
{
    if (m_stream == nullptr || length == 0)
        return false;
    // With one item of `length` bytes the answer is 1 or 0. After a failure, part of the data may
    // still have been written.
    return std::fwrite(data, length, 1, m_stream) == 1;
}

bool CLFile::Read(CLBuffer& buffer, unsigned long count)
{
    // fread writes directly behind the buffer's position, so the room must exist beforehand.
    if (m_stream == nullptr || !buffer.EnsureAvailable(count))
        return false;
    if (count == 0)
        return false;
    const std::size_t position = buffer.GetPosition();
    const std::size_t got = std::fread(buffer.GetData() + position, 1, count, m_stream);
    // Moved by what really came, even after an error: with 100 bytes left and a count of 256, the
    // position grows by 100.
    buffer.SetPosition(position + got);
    if (got == count)
        return true;
    // A read that stops exactly at the last byte does not set the end-of-file flag. The next one
    // adds nothing, sets the flag and answers true.
    return std::feof(m_stream) != 0;
}

bool CLFile::ReadAll(CLBuffer& buffer)
{
    if (m_stream == nullptr)
        return false;
    // One read of the whole size, then small reads for whatever was added meanwhile.
    if (fseeko(m_stream, 0, SEEK_END) == 0)
    {
        const off_t size = ftello(m_stream);
        // The answer can be ignored, because the loop below finds out whether the end was reached
        // or reading fails.
        if (size > 0 && fseeko(m_stream, 0, SEEK_SET) == 0)
            Read(buffer, static_cast<unsigned long>(size));
    }
    for (;;)
    {
        // A successful fseeko clears the end-of-file flag, so a file that was already read to its
        // end is read again from the start.
        if (std::feof(m_stream))
            return true;
        if (!Read(buffer, 512))
            return false;
    }
}

bool CLFile::Seek(long long offset, SeekOrigin origin)
{
    if (m_stream == nullptr || origin < ORIGIN_START || origin > ORIGIN_END)
        return false;
    // The origins have the C library's numbers.
    return fseeko(m_stream, static_cast<off_t>(offset), static_cast<int>(origin)) == 0;
}

bool CLFile::Flush()
{
    return m_stream != nullptr && std::fflush(m_stream) == 0;
}

bool CLFile::IsEOF()
{
    return m_stream != nullptr && std::feof(m_stream) != 0;
}

long CLFile::Size()
{
    if (m_stream == nullptr)
        return -1;
    // Remembered because the size is found by seeking to the end. Seeking writes out pending
    // output first, so the size includes it, and it clears the end-of-file flag.
    const off_t position = ftello(m_stream);
    if (position < 0)
        return -1;
    long size = -1;
    if (fseeko(m_stream, 0, SEEK_END) == 0)
        size = static_cast<long>(ftello(m_stream));
    fseeko(m_stream, position, SEEK_SET);
    return size;
}

bool CLFile::Exists() const
{
    CLBuffer narrow;
    // stat follows symbolic links, so a link whose target is missing counts as not existing.
    struct stat status;
    return NarrowPath(m_path, narrow) && stat(Text(narrow), &status) == 0;
}

bool CLFile::IsDirectory() const
{
    CLBuffer narrow;
    struct stat status;
    return NarrowPath(m_path, narrow) && stat(Text(narrow), &status) == 0 && S_ISDIR(status.st_mode);
}

bool CLFile::Delete()
{
    CLBuffer narrow;
    return NarrowPath(m_path, narrow) && std::remove(Text(narrow)) == 0;
}

bool CLFile::Rename(const CLFixedString newPath)
{
    CLBuffer from;
    CLBuffer to;
    if (!NarrowPath(m_path, from) || !NarrowPath(newPath, to))
        return false;
    // POSIX rename replaces an existing file at the new path. An open stream stays attached to the
    // renamed file.
    if (std::rename(Text(from), Text(to)) != 0)
        return false;
    m_path = newPath;
    return true;
}

bool CLFile::MakeDirectory()
{
    CLBuffer narrow;
    if (m_path.IsEmpty() || !NarrowPath(m_path, narrow))
        return false;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(Text(narrow)), error);
    // create_directories returns false for a folder that already exists, so only the error code
    // tells success from failure.
    return !error;
}

bool CLFile::ListDirectoryEntries(CLArray<CLFile>& entries) const
{
    CLString folder(m_path);
    if (!folder.EndsWith(L'/', false))
        folder.Append(L'/');
    CLBuffer narrow;
    if (!NarrowPath(folder, narrow))
        return false;
    DIR* directory = opendir(Text(narrow));
    if (directory == nullptr)
        return false;

    // Owns the new objects until the hand-over below, so the early returns free them.
    CLList<CLFile> found;
    bool complete = true;
    while (const dirent* entry = readdir(directory))
    {
        CLString path(folder);
        // Latin-1 maps each byte of the name to one unit, and NarrowPath later gives the same
        // bytes back.
        path.Append(CLString(entry->d_name, CLFixedString::CONVERSION_LATIN1));
        CLFile* file = new CLFile(path);
        if (file == nullptr || !found.Add(file))
        {
            delete file;
            complete = false;
            break;
        }
    }
    closedir(directory);
    if (!complete)
        return false;

    if (!entries.SetSize(static_cast<unsigned long long>(found.Count())))
        return false; // the list deletes the new objects
    unsigned long long index = 0;
    for (CLFile* file : found)
        entries.Set(index++, file);
    // Only empties the list: the objects now belong to `entries` and must not be deleted twice.
    found.RemoveAll();
    return true;
}

bool CLFile::operator==(const CLObject& other) const
{
    const CLFile* file = dynamic_cast<const CLFile*>(&other);
    // Paths are compared as text, so "a" and "./a" differ although they name the same file.
    return file != nullptr && static_cast<const CLFixedString&>(file->m_path) == m_path;
}

int CLFile::HashCode() const
{
    return m_path.HashCode();
}
