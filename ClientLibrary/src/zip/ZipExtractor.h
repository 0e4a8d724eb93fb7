#pragma once

#include <QString>
#include <QtGlobal>

// Extracts an archive from outside into a folder with libzip, refusing it as a whole when any of
// its entries is unsafe, too large or damaged. Runs on the caller's thread and blocks it.
class ZipExtractor
{
public:
    struct Limits
    {
        // Uncompressed bytes of one entry and of all entries together, as the archive declares them.
        quint64 largestEntry;
        quint64 largestTotal;
        // Uncompressed bytes per compressed byte of one entry.
        quint64 largestRatio;
    };

    // Generous for a diagnostics or update archive: 512 MiB, for one entry and in all, and
    // deflate's own ceiling of 1032 to 1, which no real deflate data passes.
    static const Limits kLimits;

    // Extracts every entry into `destination`, creating the folders needed. Before anything is
    // written the archive is refused as a whole when an entry has an absolute name or a ".." folder
    // part, is a symbolic link, is encrypted or compressed with a method libzip cannot read, or when
    // the declared sizes or a ratio pass the limits. Each file is streamed into a staging folder
    // inside the destination, its length and CRC checked, and put in place only once every entry
    // has been read and every folder checked: a damaged entry, a folder in the way of a file or a
    // folder that leads outside the destination writes nothing there (folders this call made are
    // removed again, and so are files it placed should putting one in place fail). Files get the
    // mode 0666 less the umask, whatever the archive says; a file of an entry's name is replaced.
    // False when the archive cannot be read, is refused, or an entry cannot be written.
    static bool Extract(const QString& zipFile, const QString& destination, const Limits& limits);
};
