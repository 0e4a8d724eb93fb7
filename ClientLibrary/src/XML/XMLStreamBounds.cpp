#include "XMLStreamBounds.h"

#include <QIODevice>
#include <QXmlStreamReader>

namespace
{

// Walks the whole document counting open elements; stops at the first one too deep. Namespaces
// are not looked at, so that an undeclared prefix does not end the walk early for a reader that
// does not look at them either.
const char* DepthRefusal(QXmlStreamReader& reader)
{
    reader.setNamespaceProcessing(false);
    XMLLimits::DepthGuard depth;
    while (!reader.atEnd())
    {
        switch (reader.readNext())
        {
        case QXmlStreamReader::StartElement:
            if (!depth.Enter())
                return XMLLimits::kTooDeep;
            break;
        case QXmlStreamReader::EndElement:
            depth.Leave();
            break;
        default:
            break;
        }
    }
    return nullptr;
}

template <class Document> bool AdmitDocument(QXmlStreamReader& reader, const Document& document)
{
    if (const char* refusal = XMLStreamBounds::Refusal(document))
    {
        reader.raiseError(QString::fromLatin1(refusal));
        return false;
    }
    reader.addData(document);
    return true;
}

} // namespace

const char* XMLStreamBounds::Refusal(const QByteArray& document)
{
    if (!XMLLimits::FitsSize(static_cast<std::size_t>(document.size())))
        return XMLLimits::kTooLarge;
    QXmlStreamReader reader(document);
    return DepthRefusal(reader);
}

// A text counts one byte per unit: the readers get it from bytes of at least one byte per unit.
const char* XMLStreamBounds::Refusal(const QString& document)
{
    if (!XMLLimits::FitsSize(static_cast<std::size_t>(document.size())))
        return XMLLimits::kTooLarge;
    QXmlStreamReader reader(document);
    return DepthRefusal(reader);
}

bool XMLStreamBounds::Admit(QXmlStreamReader& reader, const QByteArray& document)
{
    return AdmitDocument(reader, document);
}

bool XMLStreamBounds::Admit(QXmlStreamReader& reader, const QString& document)
{
    return AdmitDocument(reader, document);
}

bool XMLStreamBounds::Admit(QXmlStreamReader& reader, QIODevice& device)
{
    const qint64 most = static_cast<qint64>(XMLLimits::kMaxDocumentBytes) + 1;
    QByteArray document;
    while (document.size() < most)
    {
        const QByteArray piece = device.read(most - document.size());
        if (piece.isEmpty())
            break;
        document += piece;
    }
    return AdmitDocument(reader, document);
}
