#pragma once

#include <QByteArray>
#include <QXmlContentHandler>

// Qt marks its SAX classes deprecated; the operator's documents are read with them on purpose.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

// Runs Qt's SAX reader over a document from outside (an operator file, a file it includes, a
// remote-settings document) within the bounds of XMLLimits. The reader descends the call stack
// once per open element, so a deep document would overflow it: a document larger than the size
// bound is refused before reading, and the reader is stopped at the first element too deep, the
// handler seeing nothing of that element or after it. Whether the document was read to its end;
// `refusal`, when given, receives the bound's reason for a refused document and null otherwise.
// `namespacePrefixes`: the reader reports "xmlns" attributes as attributes. The calling thread.
bool ReadBoundedXml(QXmlContentHandler* handler, const QByteArray& content, bool namespacePrefixes,
                    const char** refusal = nullptr);

QT_WARNING_POP
