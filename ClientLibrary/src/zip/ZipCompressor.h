#pragma once

#include <QString>
#include <QStringList>

// Zip archives of a folder's files, written with deflate by Qt's zip writer and extracted by Qt's
// zip reader. Runs on the caller's thread and blocks it while it reads or writes the files.
class ZipCompressor
{
public:
    // Writes the files of `folder` that match any of the wildcard filters into a new archive at
    // `zipFile` (created or truncated), each under its bare file name, in name order with letter case
    // ignored, hidden files included; with `recursive`, the files of every subfolder follow, depth
    // first (symbolic links to folders are not followed). A file that cannot be read is left out.
    // False when the folder does not exist (no archive is written) or when the archive could not be
    // written completely.
    static bool compressFolder(const QString& folder, const QString& zipFile, const QStringList& nameFilters,
                               bool recursive);

    // Extracts every entry of the archive into `destination`, creating the folders needed. An archive
    // that holds an entry with an absolute name, a ".." folder part or a symbolic link is refused as
    // a whole, before anything is written. False when the archive cannot be read, is refused, or an
    // entry cannot be written.
    static bool decompressFolder(const QString& zipFile, const QString& destination);
};
