#include "DatabaseLocation.h"

#include "CLBuffer.h"
#include "CLSqliteValues.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool KeepsItsName(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '.' || byte == '_' || byte == '-' || byte == '@' || byte == '+';
}

void AppendEncoded(CLString& name, unsigned char byte)
{
    static const wchar_t hex[] = L"0123456789ABCDEF";
    name.Append(L'%');
    name.Append(hex[byte >> 4]);
    name.Append(hex[byte & 0x0F]);
}

// The bytes of the login: each unit one byte, a wider unit as UTF-8.
void LoginBytes(const CLString& login, CLBuffer& bytes)
{
    for (unsigned long i = 0; i < login.Length(); ++i)
    {
        const wchar_t unit = login.ToUnicode()[i];
        if (static_cast<unsigned long>(unit) <= 0xFF)
        {
            bytes.Write(static_cast<unsigned char>(unit));
            continue;
        }
        const wchar_t single[] = {unit, 0};
        CLString(single).ToMultiByte(bytes, CLFixedString::CONVERSION_UTF8, false);
    }
}

} // namespace

CLString DatabaseLocation::NameFor(const CLString& login)
{
    CLBuffer bytes;
    LoginBytes(login, bytes);
    bool onlyDots = bytes.GetPosition() > 0;
    for (std::size_t i = 0; i < bytes.GetPosition(); ++i)
        onlyDots = onlyDots && bytes[i] == '.';
    CLString name;
    for (std::size_t i = 0; i < bytes.GetPosition(); ++i)
    {
        const unsigned char byte = bytes[i];
        if (KeepsItsName(byte) && !onlyDots)
            name.Append(static_cast<wchar_t>(byte));
        else
            AppendEncoded(name, byte);
    }
    return name;
}

bool DatabaseLocation::Ensure(const CLString& path)
{
    CLBuffer bytes;
    if (!CLSqliteValues::PathBytes(path, bytes))
        return false;
    const char* narrow = reinterpret_cast<const char*>(bytes.GetData());
    struct stat info;
    if (stat(narrow, &info) == 0)
    {
        // A folder kept from an earlier run may have been left open to others.
        if (S_ISDIR(info.st_mode) && (info.st_mode & 07777) != 0700)
            chmod(narrow, 0700);
        return S_ISDIR(info.st_mode);
    }
    if (mkdir(narrow, 0700) != 0 && errno != EEXIST)
        return false;
    return stat(narrow, &info) == 0 && S_ISDIR(info.st_mode);
}

bool DatabaseLocation::Exists(const CLString& path)
{
    CLBuffer bytes;
    if (!CLSqliteValues::PathBytes(path, bytes))
        return false;
    struct stat info;
    return lstat(reinterpret_cast<const char*>(bytes.GetData()), &info) == 0;
}

bool DatabaseLocation::CreateFile(const CLString& path)
{
    CLBuffer bytes;
    if (!CLSqliteValues::PathBytes(path, bytes))
        return false;
    const int fd =
        open(reinterpret_cast<const char*>(bytes.GetData()), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

DatabaseLocation::Existing DatabaseLocation::Examine(const CLString& path)
{
    CLBuffer bytes;
    if (!CLSqliteValues::PathBytes(path, bytes))
        return EXISTING_NOT_FILE;
    const char* narrow = reinterpret_cast<const char*>(bytes.GetData());
    struct stat target;
    if (stat(narrow, &target) != 0 || !S_ISREG(target.st_mode))
        return EXISTING_NOT_FILE;
    // The owner's write permission decides, also for a user whom the system lets write anyway.
    if ((target.st_mode & S_IWUSR) == 0)
        return EXISTING_READ_ONLY;
    const int fd = open(narrow, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return EXISTING_FILE;
    struct stat opened;
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == target.st_dev &&
        opened.st_ino == target.st_ino && opened.st_uid == geteuid() && (opened.st_mode & 07777) != 0600)
        fchmod(fd, 0600);
    close(fd);
    return EXISTING_FILE;
}

bool DatabaseLocation::RemoveFile(const CLString& path)
{
    CLBuffer bytes;
    if (!CLSqliteValues::PathBytes(path, bytes))
        return false;
    return unlink(reinterpret_cast<const char*>(bytes.GetData())) == 0;
}
