#include "AvatarImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QSize>

namespace AvatarImage
{

QImage read(QImageReader& reader, QString* error)
{
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > MAXIMUM_SIDE || size.height() > MAXIMUM_SIDE)
    {
        if (error != nullptr)
            *error = size.isValid()
                         ? QStringLiteral("The image is larger than %1 pixels a side").arg(MAXIMUM_SIDE)
                         : reader.errorString();
        return QImage();
    }
    QImage image = reader.read();
    if (image.isNull() && error != nullptr)
        *error = reader.errorString();
    return image;
}

QImage fromData(const QByteArray& bytes)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer);
    return read(reader);
}

} // namespace AvatarImage
