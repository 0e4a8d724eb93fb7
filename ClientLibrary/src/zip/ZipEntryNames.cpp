#include "ZipEntryNames.h"

#include <QChar>
#include <QIODevice>

namespace
{

const quint32 kEndOfDirectorySignature = 0x06054b50;
const quint32 kCentralHeaderSignature = 0x02014b50;
const int kEndOfDirectorySize = 22;
const int kCentralHeaderSize = 46;
const int kLongestComment = 65535;

quint16 ReadUShort(const QByteArray& bytes, int at)
{
    return static_cast<quint16>(static_cast<quint8>(bytes[at]) | static_cast<quint8>(bytes[at + 1]) << 8);
}

quint32 ReadUInt(const QByteArray& bytes, int at)
{
    return static_cast<quint32>(ReadUShort(bytes, at)) | static_cast<quint32>(ReadUShort(bytes, at + 2))
                                                             << 16;
}

bool FindEndOfDirectory(QIODevice& archive, QByteArray& record)
{
    for (qint64 back = 0; back <= kLongestComment; ++back)
    {
        const qint64 position = archive.size() - kEndOfDirectorySize - back;
        if (position < 0 || !archive.seek(position))
            return false;
        record = archive.read(kEndOfDirectorySize);
        if (record.size() == kEndOfDirectorySize && ReadUInt(record, 0) == kEndOfDirectorySignature)
            return true;
    }
    return false;
}

} // namespace

bool ReadZipEntryNames(QIODevice& archive, QByteArrayList& names)
{
    names.clear();
    QByteArray end;
    if (!FindEndOfDirectory(archive, end))
        return false;
    const int count = ReadUShort(end, 10);
    if (!archive.seek(ReadUInt(end, 16)))
        return false;
    for (int i = 0; i < count; ++i)
    {
        const QByteArray header = archive.read(kCentralHeaderSize);
        if (header.size() != kCentralHeaderSize || ReadUInt(header, 0) != kCentralHeaderSignature)
            return false;
        const int nameLength = ReadUShort(header, 28);
        const int skipped = ReadUShort(header, 30) + ReadUShort(header, 32);
        const QByteArray name = archive.read(nameLength);
        if (name.size() != nameLength || archive.read(skipped).size() != skipped)
            return false;
        names.append(name);
    }
    return true;
}

bool IsUnsafeZipEntryName(const QByteArray& name)
{
    if (name.isEmpty() || name.startsWith('/') || name.startsWith('\\'))
        return true;
    if (name.size() >= 2 && name[1] == ':' && QChar::isLetter(static_cast<uchar>(name[0])))
        return true;
    QByteArray part;
    for (int i = 0; i <= name.size(); ++i)
    {
        if (i == name.size() || name[i] == '/' || name[i] == '\\')
        {
            if (part == "..")
                return true;
            part.clear();
        }
        else
        {
            part.append(name[i]);
        }
    }
    return false;
}
