#include "ZipCompressor.h"

#include "ZipEntryNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGui/private/qzipreader_p.h>
#include <QtGui/private/qzipwriter_p.h>

namespace
{

const QDir::SortFlags kNameOrder = QDir::Name | QDir::IgnoreCase;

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

bool ReadWhole(const QString& path, QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    data = file.readAll();
    return file.error() == QFileDevice::NoError;
}

bool WriteWhole(const QString& path, const QByteArray& data, QFile::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(data) == data.size();
    file.close();
    if (permissions != QFile::Permissions())
        file.setPermissions(permissions | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return written && file.error() == QFileDevice::NoError;
}

// The raw names of the archive's entries, one for each entry Qt's reader lists, when none of them is
// unsafe and no entry is a symbolic link; false otherwise.
bool ReadSafeEntryNames(const QString& zipFile, const QVector<QZipReader::FileInfo>& entries,
                        QByteArrayList& names)
{
    QFile archive(zipFile);
    if (!archive.open(QIODevice::ReadOnly) || !ReadZipEntryNames(archive, names) ||
        names.size() != entries.size())
        return false;
    for (const QByteArray& name : names)
    {
        if (IsUnsafeZipEntryName(name))
            return false;
    }
    for (const QZipReader::FileInfo& entry : entries)
    {
        if (entry.isSymLink)
            return false;
    }
    return true;
}

} // namespace

bool ZipCompressor::compressFolder(const QString& folder, const QString& zipFile,
                                   const QStringList& nameFilters, bool recursive)
{
    const QFileInfo source(folder);
    if (!source.isDir())
        return false;
    QFile archive(zipFile);
    if (!archive.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QZipWriter writer(&archive);

    QStringList folders;
    CollectFolders(source.absoluteFilePath(), recursive, folders);
    for (const QString& path : folders)
    {
        const QFileInfoList files = QDir(path).entryInfoList(
            nameFilters, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, kNameOrder);
        for (const QFileInfo& file : files)
        {
            QByteArray data;
            if (ReadWhole(file.absoluteFilePath(), data))
                writer.addFile(file.fileName(), data);
        }
    }
    writer.close();
    return writer.status() == QZipWriter::NoError && archive.error() == QFileDevice::NoError;
}

bool ZipCompressor::decompressFolder(const QString& zipFile, const QString& destination)
{
    QZipReader reader(zipFile);
    if (!reader.isReadable() || reader.status() != QZipReader::NoError)
        return false;
    const QVector<QZipReader::FileInfo> entries = reader.fileInfoList();
    QByteArrayList names;
    if (!ReadSafeEntryNames(zipFile, entries, names))
        return false;

    QDir target(destination);
    if (!target.mkpath(QStringLiteral(".")))
        return false;
    for (int i = 0; i < entries.size(); ++i)
    {
        const QZipReader::FileInfo& entry = entries.at(i);
        if (entry.filePath.isEmpty())
            continue;
        const QString path = target.absoluteFilePath(entry.filePath);
        // A name that ends in "/" is a folder, whatever attributes the archive gives it.
        if (entry.isDir || names.at(i).endsWith('/'))
        {
            if (!target.mkpath(entry.filePath))
                return false;
            continue;
        }
        if (!target.mkpath(QFileInfo(path).path()))
            return false;
        const QByteArray data = reader.fileData(entry.filePath);
        if (reader.status() != QZipReader::NoError || !WriteWhole(path, data, entry.permissions))
            return false;
    }
    reader.close();
    return true;
}
