#pragma once

#include <QByteArray>

// Whether extracting an entry of this raw name (the bytes the archive holds, before any cleaning
// or conversion) could write outside the destination folder: an empty name, an absolute name
// ("/...", "\..." or a drive letter), or a ".." folder part.
bool IsUnsafeZipEntryName(const QByteArray& name);
