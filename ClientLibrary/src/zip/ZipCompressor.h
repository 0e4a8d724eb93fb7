#pragma once

#include <QString>
#include <QStringList>

// Zip archives of a folder's files, written with deflate by minizip and extracted by libzip with the
// checks of ZipExtractor. Runs on the caller's thread and blocks it while it reads or writes the
// files.
class ZipCompressor
{
public:
    // Writes the files of `folder` that match any of the wildcard filters into a new archive at
    // `zipFile` (created or truncated), each under its bare file name, in name order with letter case
    // ignored, hidden files included; with `recursive`, the files of every subfolder follow, depth
    // first (symbolic links to folders are not followed). Each file is streamed into the archive; a
    // file that cannot be opened is left out. False when the folder does not exist (no archive is
    // written) or when the archive could not be written completely (a file that fails while it is
    // read included).
    static bool compressFolder(const QString& folder, const QString& zipFile, const QStringList& nameFilters,
                               bool recursive);

    // Extracts every entry of the archive into `destination`, creating the folders needed, with
    // ZipExtractor's limits: an archive with an entry of an absolute name, a ".." folder part or a
    // symbolic link, an entry or a total larger than 512 MiB, an absurd compression ratio or a
    // failed CRC is refused as a whole, and nothing of it is left in the destination. Entry modes
    // are not applied. False when the archive cannot be read, is refused, or an entry cannot be
    // written.
    static bool decompressFolder(const QString& zipFile, const QString& destination);
};
