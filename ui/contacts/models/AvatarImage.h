#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class QImageReader;

// Contact pictures read with a bound: Qt 5 decodes any size a picture declares, so a small file
// can claim a huge image and take gigabytes. The declared size is read first, and a picture with a
// side above MAXIMUM_SIDE pixels (or one whose size cannot be told before decoding) is refused.
namespace AvatarImage
{
constexpr int MAXIMUM_SIDE = 8192;

// The picture the reader is set up for, or a null image with the reason in error (when given).
QImage read(QImageReader& reader, QString* error = nullptr);
// The picture in the bytes, its format detected from them; a null image when refused or broken.
QImage fromData(const QByteArray& bytes);
} // namespace AvatarImage
