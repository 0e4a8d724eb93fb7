#pragma once

#include <QByteArrayList>

class QIODevice;

// The entry names of a zip archive's central directory, as raw bytes and in directory order, read
// the way Qt's zip reader reads them (the end-of-directory record is searched for backwards over at
// most 64 KiB of trailing comment). Qt's reader cleans leading "." and "/" from the names it hands
// out, so a check for unsafe names must look at these. False when the directory cannot be read.
// The device must be open for reading; its position is changed.
bool ReadZipEntryNames(QIODevice& archive, QByteArrayList& names);

// Whether extracting an entry of this raw name could write outside the destination folder: an
// empty name, an absolute name ("/...", "\..." or a drive letter), or a ".." folder part.
bool IsUnsafeZipEntryName(const QByteArray& name);
