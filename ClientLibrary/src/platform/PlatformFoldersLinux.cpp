#include "PlatformFolders.h"

#include "CLBuffer.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace
{

const char* const kInstalledResources = "/../share/korvane-brevon";

// A path from Qt as its UTF-8 bytes one per unit.
CLString PathText(const QString& path)
{
    return path.isEmpty() ? CLString() : CLString(path);
}

// The path's units as bytes; false for a unit that is 0 or does not fit in a byte, which would
// reach the file system as another byte.
bool PathBytes(const CLString& path, std::string& bytes)
{
    bytes.clear();
    bytes.reserve(path.Length());
    for (unsigned long i = 0; i < path.Length(); ++i)
    {
        const auto unit = static_cast<unsigned long>(path[i]);
        if (unit == 0 || unit > 0xFF)
            return false;
        bytes.push_back(static_cast<char>(unit));
    }
    return true;
}

bool IsDirectory(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// mkdir for the path and each missing folder above it, each new one with `mode` (less the umask).
bool CreateFolders(const std::string& path, mode_t mode)
{
    if (path.empty())
        return false;
    for (std::string::size_type end = path.find('/', 1);; end = path.find('/', end + 1))
    {
        const std::string prefix = path.substr(0, end);
        if (!prefix.empty() && prefix.back() != '/' && mkdir(prefix.c_str(), mode) != 0 &&
            (errno != EEXIST || !IsDirectory(prefix)))
            return false;
        if (end == std::string::npos)
            return true;
    }
}

QString ExecutableFolder()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

QString ResourceFolder()
{
    const QString installed = QDir::cleanPath(ExecutableFolder() + QLatin1String(kInstalledResources));
    if (QFileInfo(installed).isDir())
        return installed;
    return QStringLiteral(BREVON_GENERATED_RESOURCES_DIR);
}

} // namespace

CLString MacApplicationPath()
{
    // The first entry is the user's own folder; the system's folders follow it.
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    return folders.size() > 1 ? PathText(folders.at(1)) : CLString();
}

CLString MacDownloadsPath()
{
    return PathText(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}

CLString MacApplicationSupportPath()
{
    return PathText(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

CLString MacDocumentsPath()
{
    return PathText(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

CLString MacTemporaryDirectory()
{
    return PathText(QDir::tempPath());
}

CLString MacFileFromBundle(const CLString& name)
{
    CLString path = PathText(ResourceFolder());
    path.Append(L'/');
    path.Append(name);
    return path;
}

bool MacCreateFolder(const CLString& path)
{
    std::string bytes;
    return PathBytes(path, bytes) && CreateFolders(bytes, 0777);
}

CLString PlatformApplicationDataPath(const CLString& applicationName)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty() || applicationName.IsEmpty() || !QDir::isAbsolutePath(base))
        return CLString();
    const CLString folder = PathText(base + QLatin1Char('/') + applicationName.ToQString());
    std::string bytes;
    if (!PathBytes(folder, bytes) || !CreateFolders(bytes, 0700))
        return CLString();
    // A folder kept from an earlier run may have been left open to others.
    chmod(bytes.c_str(), 0700);
    return folder;
}
