#include "BoundedXmlReader.h"

#include "XMLLimits.h"

#include <QXmlInputSource>
#include <QXmlSimpleReader>

QT_WARNING_DISABLE_DEPRECATED

namespace
{

// Stands between the reader and the handler: counts the open elements and refuses the first one
// too deep; everything else is handed on as it comes.
class DepthBoundHandler : public QXmlContentHandler
{
public:
    explicit DepthBoundHandler(QXmlContentHandler* handler) : m_handler(handler) {}

    bool TooDeep() const { return m_tooDeep; }

    void setDocumentLocator(QXmlLocator* locator) override { m_handler->setDocumentLocator(locator); }
    bool startDocument() override { return m_handler->startDocument(); }
    bool endDocument() override { return m_handler->endDocument(); }
    bool startPrefixMapping(const QString& prefix, const QString& uri) override
    {
        return m_handler->startPrefixMapping(prefix, uri);
    }
    bool endPrefixMapping(const QString& prefix) override { return m_handler->endPrefixMapping(prefix); }
    bool startElement(const QString& namespaceURI, const QString& localName, const QString& qName,
                      const QXmlAttributes& attributes) override
    {
        if (!m_depth.Enter())
        {
            m_tooDeep = true;
            return false;
        }
        return m_handler->startElement(namespaceURI, localName, qName, attributes);
    }
    bool endElement(const QString& namespaceURI, const QString& localName, const QString& qName) override
    {
        m_depth.Leave();
        return m_handler->endElement(namespaceURI, localName, qName);
    }
    bool characters(const QString& text) override { return m_handler->characters(text); }
    bool ignorableWhitespace(const QString& text) override { return m_handler->ignorableWhitespace(text); }
    bool processingInstruction(const QString& target, const QString& data) override
    {
        return m_handler->processingInstruction(target, data);
    }
    bool skippedEntity(const QString& name) override { return m_handler->skippedEntity(name); }
    QString errorString() const override
    {
        return m_tooDeep ? QString::fromLatin1(XMLLimits::kTooDeep) : m_handler->errorString();
    }

private:
    QXmlContentHandler* m_handler;
    XMLLimits::DepthGuard m_depth;
    bool m_tooDeep = false;
};

} // namespace

bool ReadBoundedXml(QXmlContentHandler* handler, const QByteArray& content, bool namespacePrefixes,
                    const char** refusal)
{
    if (refusal != nullptr)
        *refusal = nullptr;
    if (!XMLLimits::FitsSize(static_cast<std::size_t>(content.size())))
    {
        if (refusal != nullptr)
            *refusal = XMLLimits::kTooLarge;
        return false;
    }
    QXmlInputSource source;
    source.setData(content);
    QXmlSimpleReader reader;
    if (namespacePrefixes)
        reader.setFeature(QStringLiteral("http://xml.org/sax/features/namespace-prefixes"), true);
    DepthBoundHandler bounded(handler);
    reader.setContentHandler(&bounded);
    const bool read = reader.parse(&source, false);
    if (bounded.TooDeep() && refusal != nullptr)
        *refusal = XMLLimits::kTooDeep;
    return read;
}
