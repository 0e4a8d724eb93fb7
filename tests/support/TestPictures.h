#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <zlib.h>

// PNG files made byte by byte, for the readers of pictures: any size a picture may declare, and
// any length of file. The including program links zlib.
namespace TestPictures
{

// Appends one chunk: its length, type, data and CRC.
inline void AppendPngChunk(QByteArray& png, const char* type, const QByteArray& data)
{
    const QByteArray body = QByteArray(type, 4) + data;
    const quint32 length = static_cast<quint32>(data.size());
    const quint32 crc = static_cast<quint32>(
        crc32(0, reinterpret_cast<const Bytef*>(body.constData()), static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8)
        png.append(static_cast<char>((length >> shift) & 0xFF));
    png.append(body);
    for (int shift = 24; shift >= 0; shift -= 8)
        png.append(static_cast<char>((crc >> shift) & 0xFF));
}

// A real PNG of width x height black pixels (8-bit grey), its rows deflated one at a time: a
// huge picture in a small file.
inline QByteArray GreyPng(quint32 width, quint32 height)
{
    QByteArray header;
    for (quint32 value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.append(static_cast<char>((value >> shift) & 0xFF));
    header.append(QByteArray::fromHex("0800000000"));
    QByteArray compressed;
    z_stream stream{};
    deflateInit(&stream, 9);
    const QByteArray row(static_cast<int>(width) + 1, '\0');
    QByteArray out(1 << 16, '\0');
    for (quint32 y = 0; y <= height; ++y)
    {
        const bool last = y == height;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do
        {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(out.constData(), out.size() - static_cast<int>(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    QByteArray png = QByteArray::fromHex("89504e470d0a1a0a");
    AppendPngChunk(png, "IHDR", header);
    AppendPngChunk(png, "IDAT", compressed);
    AppendPngChunk(png, "IEND", QByteArray());
    return png;
}

// The PNG grown to exactly `size` bytes by an ancillary chunk of its own before IEND, which readers
// skip; the PNG unchanged when it is already that long or longer (a chunk takes 12 bytes at least).
inline QByteArray PaddedPng(const QByteArray& png, qint64 size)
{
    const int end = png.size() - 12;
    const qint64 padding = size - png.size() - 12;
    if (padding < 0 || end < 8)
        return png;
    QByteArray padded = png.left(end);
    AppendPngChunk(padded, "teSt", QByteArray(static_cast<int>(padding), '\0'));
    return padded + png.mid(end);
}

} // namespace TestPictures
