#include "SubmitRequestResponseParser.h"

#include "LoggerFacade.h"
#include "XMLStreamBounds.h"

#include <QByteArray>
#include <QXmlStreamReader>

static LoggerFacade logger(L"SubmitRequestResponseParser");

namespace
{
const QString envelopeNamespace = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString gatewayNamespace = QStringLiteral("urn:SoapSmppGW");
} // namespace

int SubmitResponse::CommandStatusValue() const
{
    const QString text = m_commandStatus.ToQStringExact().trimmed();
    if (text.isEmpty())
        return -1;
    for (const QChar c : text)
    {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    }
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : -1;
}

bool SubmitResponse::IsAccepted() const
{
    return CommandStatusValue() == 0;
}

bool SubmitRequestResponseParser::parseXMLResponseDocument(QXmlStreamReader& reader)
{
    const struct
    {
        QString name;
        QString ns;
    } expected[] = {{QStringLiteral("Envelope"), envelopeNamespace},
                    {QStringLiteral("Body"), envelopeNamespace},
                    {QStringLiteral("SubmitResponse"), gatewayNamespace},
                    {QStringLiteral("SubmitReturn"), QString()}};
    for (const auto& step : expected)
    {
        // An answer that ends before the element (an empty Body, for one) holds no accepted part.
        if (!reader.readNextStartElement())
            return false;
        if (reader.name().compare(step.name, Qt::CaseInsensitive) != 0 || reader.namespaceUri() != step.ns)
        {
            reader.raiseError(QStringLiteral("Invalid XML document. Expected '%1' element, found: '%2'")
                                  .arg(step.name, reader.name().toString()));
            return false;
        }
    }
    return !reader.hasError();
}

bool SubmitRequestResponseParser::parseXMLResponseContent(QXmlStreamReader& reader)
{
    while (reader.readNextStartElement())
    {
        const QStringRef name = reader.name();
        void (SubmitResponse::*setter)(const CLString&) = nullptr;
        if (name.compare(QLatin1String("message_id"), Qt::CaseInsensitive) == 0)
            setter = &SubmitResponse::setMessageId;
        else if (name.compare(QLatin1String("error_code"), Qt::CaseInsensitive) == 0)
            setter = &SubmitResponse::setErrorCode;
        else if (name.compare(QLatin1String("command_status"), Qt::CaseInsensitive) == 0)
            setter = &SubmitResponse::setCommandStatus;
        else if (name.compare(QLatin1String("sequence_number"), Qt::CaseInsensitive) == 0)
            setter = &SubmitResponse::setSequenceNumber;
        if (setter == nullptr)
        {
            reader.skipCurrentElement();
            continue;
        }
        const QString text = reader.readElementText(QXmlStreamReader::SkipChildElements);
        if (m_response != nullptr)
            (m_response->*setter)(CLString(text));
    }
    return !reader.hasError();
}

bool SubmitRequestResponseParser::ParseResponse(const CLBuffer* body, SubmitResponse* result)
{
    logger.Info("Received response from server", L"Starting parsing...");
    m_response = result;
    bool parsed = false;
    if (body != nullptr)
    {
        QXmlStreamReader reader;
        XMLStreamBounds::Admit(reader, QByteArray(reinterpret_cast<const char*>(body->GetData()),
                                                  static_cast<int>(body->GetPosition())));
        parsed = parseXMLResponseDocument(reader) && parseXMLResponseContent(reader);
        if (reader.hasError())
            logger.Error("ParseResponse", CLString(reader.errorString()));
    }
    m_response = nullptr;
    if (parsed)
        logger.Info("Parsing finished successfuly", CLString());
    else
        logger.Error("Parsing finished with failure", CLString());
    return parsed;
}
