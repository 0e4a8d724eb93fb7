// A call-centre document from outside (the value of a TLV record), read the way the session
// reads one: the header, echoed in an answer the client writes, reads back the same; a status it
// takes is in range and a challenge only comes with 401; and every calls report it takes is
// consistent (a full list removes nothing, each call in range) and leaves the reader at the
// report's end.
#include "FuzzCheck.h"
#include "OcpDefaults.h"
#include "OcpMessages.h"
#include "OcpValueTypes.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <cstddef>
#include <cstdint>

namespace
{

using namespace ocp;

const QString Ns = QString::fromLatin1(DefaultApiNamespaceUri);

bool Root(QXmlStreamReader& reader)
{
    return reader.readNextStartElement() &&
           reader.name().compare(QLatin1String("OCDocument"), Qt::CaseInsensitive) == 0 &&
           reader.namespaceUri() == Ns;
}

void CheckEcho(const OcApiHeader& header, int compression)
{
    const QString type = QStringLiteral("KeepAliveConfirmation");
    const QByteArray answer =
        writeAnswerDocument(header, type, 200, QStringLiteral("a & <b>"), compression, Ns);
    QXmlStreamReader reader(answer);
    FUZZ_CHECK(Root(reader));
    FUZZ_CHECK(expectStartElement(reader, QStringLiteral("header"), Ns));
    const OcApiHeaderPtr echoed = OcApiHeader::parse(reader, Ns);
    FUZZ_CHECK(echoed);
    FUZZ_CHECK(echoed->version == header.version);
    FUZZ_CHECK(echoed->invokeId == header.invokeId);
    FUZZ_CHECK(echoed->sessionId == header.sessionId);
    FUZZ_CHECK(expectStartElement(reader, QStringLiteral("body"), Ns));
    FUZZ_CHECK(expectStartElement(reader, QStringLiteral("response"), Ns));
    OcpStatus status;
    FUZZ_CHECK(parseStatus(reader, Ns, &status));
    FUZZ_CHECK(status.result == 200 && status.description == QLatin1String("a & <b>") && !status.challenge);
    if (!(compression & COMPRESSION_NO_ANSWER_MESSAGE))
    {
        FUZZ_CHECK(expectStartElement(reader, QStringLiteral("message"), Ns));
        FUZZ_CHECK(readMessageType(reader) == type);
    }
}

void CheckSnapshot(QXmlStreamReader& reader)
{
    const QString name = reader.name().toString();
    const CallsSnapshotPtr snapshot = parseCallsSnapshot(reader, Ns);
    if (reader.hasError())
        return;
    FUZZ_CHECK(reader.isEndElement() && reader.name() == name);
    if (!snapshot)
        return;
    FUZZ_CHECK(snapshot->deltaId >= 0);
    FUZZ_CHECK(snapshot->previousDeltaId >= -1);
    FUZZ_CHECK(snapshot->previousDeltaId != -1 || snapshot->removed.isEmpty());
    for (const QueuedCall& call : snapshot->calls)
    {
        FUZZ_CHECK(!call.isNull());
        FUZZ_CHECK(call.priority() >= 1);
        FUZZ_CHECK(call.status() >= 0 && call.status() <= 3);
        FUZZ_CHECK(call.callingParty().trimmed().isEmpty() ||
                   call.callingParty().startsWith(QLatin1Char('+')));
        FUZZ_CHECK(call.calledParty().trimmed().isEmpty() || call.calledParty().startsWith(QLatin1Char('+')));
    }
}

// The reports below the message, wherever the handlers look for one.
void WalkMessage(QXmlStreamReader& reader)
{
    while (!reader.atEnd() && !reader.hasError())
    {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = reader.name();
        if (name.compare(QLatin1String("calls"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("numberStatus"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("changes"), Qt::CaseInsensitive) == 0)
            CheckSnapshot(reader);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QXmlStreamReader reader(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    if (!Root(reader) || !expectStartElement(reader, QStringLiteral("header"), Ns))
        return 0;
    const OcApiHeaderPtr header = OcApiHeader::parse(reader, Ns);
    if (!header)
    {
        FUZZ_CHECK(reader.hasError());
        return 0;
    }
    CheckEcho(*header, static_cast<int>(size % 8));
    if (!reader.readNextStartElement() || !isElement(reader, QStringLiteral("body"), Ns) ||
        !reader.readNextStartElement())
        return 0;
    if (isElement(reader, QStringLiteral("response"), Ns))
    {
        OcpStatus status;
        if (!parseStatus(reader, Ns, &status))
        {
            FUZZ_CHECK(reader.hasError());
            return 0;
        }
        FUZZ_CHECK(status.result >= 100 && status.result <= 699);
        FUZZ_CHECK(!status.challenge || status.result == 401);
        FUZZ_CHECK(!status.hasNonce || status.challenge);
        if (reader.readNextStartElement() && isElement(reader, QStringLiteral("message"), Ns))
        {
            readMessageType(reader);
            WalkMessage(reader);
        }
    }
    else if (isElement(reader, QStringLiteral("request"), Ns))
    {
        if (expectStartElement(reader, QStringLiteral("message"), Ns))
        {
            readMessageType(reader);
            WalkMessage(reader);
        }
    }
    return 0;
}
