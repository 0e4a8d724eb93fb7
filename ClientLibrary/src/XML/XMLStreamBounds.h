#pragma once

#include "XMLLimits.h"

#include <QByteArray>
#include <QString>

class QIODevice;
class QXmlStreamReader;

// The bounds of XMLLimits for the readers built on Qt's stream reader. A document is looked at
// once, whole, before the reader gets it: a refused one never reaches the reader, which is left
// with the reason as its error, so that each reader's own error path (hasError, errorString)
// reports it. Any thread.
namespace XMLStreamBounds
{

// Null when the document keeps to both bounds, else the reason (XMLLimits::kTooLarge or
// kTooDeep). A document that is not well-formed is left to the reader to refuse.
const char* Refusal(const QByteArray& document);
const char* Refusal(const QString& document);

// Hands the document to the reader when it keeps to the bounds; otherwise raises the reason as
// the reader's error. Whether it was handed over.
bool Admit(QXmlStreamReader& reader, const QByteArray& document);
bool Admit(QXmlStreamReader& reader, const QString& document);
// Reads the device to its end, at most one byte past the size bound, and admits what it read.
bool Admit(QXmlStreamReader& reader, QIODevice& device);

} // namespace XMLStreamBounds
