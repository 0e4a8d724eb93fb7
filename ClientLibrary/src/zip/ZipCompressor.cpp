#include "ZipCompressor.h"

#include "ZipExtractor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <minizip/zip.h>

namespace
{

const QDir::SortFlags kNameOrder = QDir::Name | QDir::IgnoreCase;
const int kChunkSize = 64 * 1024;
// Made on Unix (version 2.0 of the format); a regular file readable by all, writable by the owner.
const uLong kMadeBy = (3u << 8) | 20u;
const uLong kRegularFileAttributes = 0100644u << 16;
// General purpose flag: the entry's name is UTF-8.
const uLong kUtf8NameFlag = 1u << 11;
const ZPOS64_T kLargestWithoutZip64 = 0xffffffffu;

// The folder itself, then, when asked, each subfolder depth first.
void CollectFolders(const QString& folder, bool recursive, QStringList& folders)
{
    folders.append(folder);
    if (!recursive)
        return;
    const QFileInfoList subfolders = QDir(folder).entryInfoList(
        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, kNameOrder);
    for (const QFileInfo& subfolder : subfolders)
        CollectFolders(subfolder.absoluteFilePath(), true, folders);
}

zip_fileinfo EntryInfo(const QFileInfo& file)
{
    zip_fileinfo info = {};
    const QDateTime modified = file.lastModified();
    info.tmz_date.tm_sec = static_cast<uInt>(modified.time().second());
    info.tmz_date.tm_min = static_cast<uInt>(modified.time().minute());
    info.tmz_date.tm_hour = static_cast<uInt>(modified.time().hour());
    info.tmz_date.tm_mday = static_cast<uInt>(modified.date().day());
    info.tmz_date.tm_mon = static_cast<uInt>(modified.date().month() - 1);
    info.tmz_date.tm_year = static_cast<uInt>(modified.date().year());
    info.external_fa = kRegularFileAttributes;
    return info;
}

bool IsAscii(const QByteArray& bytes)
{
    for (const char byte : bytes)
    {
        if (static_cast<unsigned char>(byte) > 0x7f)
            return false;
    }
    return true;
}

// Streams the open file into a new deflated entry under its bare name; false when the archive
// could not take it.
bool AddFile(zipFile archive, QFile& in, const QFileInfo& file)
{
    const QByteArray name = file.fileName().toUtf8();
    const zip_fileinfo info = EntryInfo(file);
    const int zip64 = static_cast<ZPOS64_T>(file.size()) >= kLargestWithoutZip64 ? 1 : 0;
    if (zipOpenNewFileInZip4_64(archive, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                nullptr, 0, kMadeBy, IsAscii(name) ? 0 : kUtf8NameFlag, zip64) != ZIP_OK)
        return false;
    QByteArray chunk(kChunkSize, Qt::Uninitialized);
    bool good = true;
    for (;;)
    {
        const qint64 read = in.read(chunk.data(), chunk.size());
        if (read <= 0)
        {
            good = read == 0;
            break;
        }
        if (zipWriteInFileInZip(archive, chunk.constData(), static_cast<unsigned>(read)) != ZIP_OK)
        {
            good = false;
            break;
        }
    }
    return zipCloseFileInZip(archive) == ZIP_OK && good;
}

} // namespace

bool ZipCompressor::compressFolder(const QString& folder, const QString& zipFile,
                                   const QStringList& nameFilters, bool recursive)
{
    const QFileInfo source(folder);
    if (!source.isDir())
        return false;
    ::zipFile archive = zipOpen64(QFile::encodeName(zipFile).constData(), APPEND_STATUS_CREATE);
    if (archive == nullptr)
        return false;

    bool written = true;
    QStringList folders;
    CollectFolders(source.absoluteFilePath(), recursive, folders);
    for (const QString& path : folders)
    {
        const QFileInfoList files = QDir(path).entryInfoList(
            nameFilters, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, kNameOrder);
        for (const QFileInfo& file : files)
        {
            QFile in(file.absoluteFilePath());
            if (written && in.open(QIODevice::ReadOnly))
                written = AddFile(archive, in, file);
        }
    }
    return zipClose(archive, nullptr) == ZIP_OK && written;
}

bool ZipCompressor::decompressFolder(const QString& zipFile, const QString& destination)
{
    return ZipExtractor::Extract(zipFile, destination, ZipExtractor::kLimits);
}
