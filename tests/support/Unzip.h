#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A zip archive as Info-ZIP's unzip reads it, the way a user opens what the program wrote.
namespace Unzip
{
// The names of the entries, sorted; empty when unzip cannot read the archive.
QStringList Names(const QString& archive);
// The bytes of one entry; empty when it is missing or unreadable.
QByteArray Content(const QString& archive, const QString& name);
} // namespace Unzip
