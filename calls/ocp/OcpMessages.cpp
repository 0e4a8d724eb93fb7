/*
 * Builds the XML documents for requests and answers, and reads headers, statuses and call
 * snapshots. writeRequestDocument writes the common envelope and asks an OcpRequestBuilder for the
 * message type and body; writeAnswerDocument puts a status and an optional typed message into the
 * same envelope. The parsers share one forward-only QXmlStreamReader, so nested readers must
 * finish their element before the outer one goes on. Bad input shows up as an error raised on the
 * reader, a false return or a null result, depending on the function.
 */
#include "OcpMessages.h"

#include "OcpDefaults.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace ocp
{
namespace
{
void writeText(QXmlStreamWriter& writer, const QString& ns, const QString& name, const QString& text)
{
    writer.writeTextElement(ns, name, text);
}

void startDocument(QXmlStreamWriter& writer, int compression, const QString& ns, bool declareXsi)
{
    writer.setAutoFormatting(!(compression & COMPRESSION_COMPACT));
    writer.setAutoFormattingIndent(2);
    writer.writeStartDocument("1.0");
    // The namespaces are declared before the root element is opened, so the writer places them on
    // OCDocument and the elements inside can use them.
    if (compression & COMPRESSION_DEFAULT_NAMESPACE)
        writer.writeDefaultNamespace(ns);
    else
        writer.writeNamespace(ns, "oc");
    if (declareXsi)
        writer.writeNamespace(XsiNamespaceUri, "xsi");
    writer.writeStartElement(ns, "OCDocument");
}

// The writer ends a document with a line break even when it writes compactly.
QByteArray finished(QByteArray document, int compression)
{
    if ((compression & COMPRESSION_COMPACT) && document.endsWith('\n'))
        document.chop(1);
    return document;
}

QString typeValue(const QString& type, int compression)
{
    // The writer adds prefixes to element names but not inside attribute values, so this one is
    // added by hand and must equal the prefix declared in startDocument. ChangePasswordRequest
    // becomes oc:ChangePasswordRequest unless the default namespace flag is set.
    return compression & COMPRESSION_DEFAULT_NAMESPACE ? type : "oc:" + type;
}

// The next child start element of the current element, false when there is none.
bool nextChild(QXmlStreamReader& reader)
{
    return reader.readNextStartElement();
}

} // namespace

// The default body is empty, for requests that consist of their type alone.
void OcpRequestBuilder::writeBody(QXmlStreamWriter&, const QString&) const {}

OcpAuthenticationRequestBuilder::OcpAuthenticationRequestBuilder(const QString& agentDn,
                                                                 const QString& digest,
                                                                 const QString& clientHostId,
                                                                 bool reAuthentication)
    : OcpRequestBuilder(reAuthentication ? "OCReAuthenticationRequest" : "OCAuthenticationRequest"),
      m_agentDn(agentDn), m_digest(digest), m_clientHostId(clientHostId)
{
}

// Both authentication types share this body. The digest is written as given, so it has to be
// computed before the builder is created.
void OcpAuthenticationRequestBuilder::writeBody(QXmlStreamWriter& writer, const QString& ns) const
{
    writeText(writer, ns, "agentDN", m_agentDn);
    writeText(writer, ns, "password", m_digest);
    writeText(writer, ns, "clientHostId", m_clientHostId);
}

ChangePasswordRequestBuilder::ChangePasswordRequestBuilder(const QString& agentDn,
                                                           const QString& currentDigest,
                                                           const QString& newDigest)
    : OcpRequestBuilder("ChangePasswordRequest"), m_agentDn(agentDn), m_current(currentDigest),
      m_new(newDigest)
{
}

void ChangePasswordRequestBuilder::writeBody(QXmlStreamWriter& writer, const QString& ns) const
{
    writeText(writer, ns, "agentDN", m_agentDn);
    writeText(writer, ns, "currentPassword", m_current);
    writeText(writer, ns, "newPassword", m_new);
}

QueuesMonitoringRequestBuilder::QueuesMonitoringRequestBuilder(const QSet<QString>& numbers, bool start)
    : OcpRequestBuilder(start ? "StartMonitoringRequest" : "StopMonitoringRequest"), m_numbers(numbers),
      m_start(start)
{
}

void QueuesMonitoringRequestBuilder::writeBody(QXmlStreamWriter& writer, const QString& ns) const
{
    // The wrapper name depends on the same flag that chose the request type in the constructor, so
    // the two always agree. An empty set still writes the wrapper, and the numbers come out in the
    // set's arbitrary order.
    writer.writeStartElement(ns, m_start ? "serviceNumbersToSubscribe" : "serviceNumbers");
    for (const QString& number : m_numbers)
        writeText(writer, ns, "ServiceNumber", number);
    writer.writeEndElement();
}

GetCallsRequestBuilder::GetCallsRequestBuilder(const QString& number)
    : OcpRequestBuilder("GetCallsForServiceNumberRequest"), m_number(number)
{
}

void GetCallsRequestBuilder::writeBody(QXmlStreamWriter& writer, const QString& ns) const
{
    writeText(writer, ns, "serviceNumber", m_number);
}

void writeHeader(QXmlStreamWriter& writer, const QString& ns, const QString& version, quint32 invokeId,
                 const QString& sessionId)
{
    writer.writeStartElement(ns, "header");
    writeText(writer, ns, "version", version);
    writeText(writer, ns, "invokeId", QString::number(invokeId));
    // Without a session id the element is left out rather than written empty.
    if (!sessionId.isEmpty())
        writeText(writer, ns, "sessionId", sessionId);
    writer.writeEndElement();
}

QByteArray writeRequestDocument(const OcpRequestBuilder& builder, quint32 invokeId, const QString& sessionId,
                                int compression, const QString& ns)
{
    QByteArray document;
    QXmlStreamWriter writer(&document);
    startDocument(writer, compression, ns, true);
    writeHeader(writer, ns, "1.0", invokeId, sessionId);
    writer.writeStartElement(ns, "body");
    writer.writeStartElement(ns, "request");
    writer.writeStartElement(ns, "message");
    // The attribute has to come straight after its start element, before builder.writeBody adds
    // any child.
    writer.writeAttribute(XsiNamespaceUri, "type", typeValue(builder.type(), compression));
    builder.writeBody(writer, ns);
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return finished(document, compression);
}

QByteArray writeAnswerDocument(const OcApiHeader& header, const QString& messageType, int result,
                               const QString& description, int compression, const QString& ns)
{
    // The xsi namespace serves only the message's type attribute, so this flag controls both the
    // declaration and the element.
    const bool withMessage = !messageType.isEmpty() && !(compression & COMPRESSION_NO_ANSWER_MESSAGE);
    QByteArray document;
    QXmlStreamWriter writer(&document);
    startDocument(writer, compression, ns, withMessage);
    writeHeader(writer, ns, header.version, header.invokeId, header.sessionId);
    writer.writeStartElement(ns, "body");
    writer.writeStartElement(ns, "response");
    writer.writeStartElement(ns, "status");
    writeText(writer, ns, "requestResult", QString::number(result));
    if (!description.isEmpty())
        writeText(writer, ns, "errorDescription", description);
    writer.writeEndElement();
    if (withMessage)
    {
        writer.writeStartElement(ns, "message");
        writer.writeAttribute(XsiNamespaceUri, "type", typeValue(messageType, compression));
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return finished(document, compression);
}

bool isElement(const QXmlStreamReader& reader, const QString& name, const QString& ns)
{
    // The name is matched without regard to case, but the namespace must be identical.
    return reader.isStartElement() && reader.namespaceUri() == ns &&
           reader.name().compare(name, Qt::CaseInsensitive) == 0;
}

bool expectStartElement(QXmlStreamReader& reader, const QString& name, const QString& ns)
{
    // A missing child returns false without raising an error, while a wrong one raises it. Callers
    // that need a message for both cases must check hasError, as parseStatus does.
    if (reader.hasError() || !nextChild(reader))
        return false;
    if (isElement(reader, name, ns))
        return true;
    reader.raiseError(QString("Invalid XML document. Expected '%1' element, found: '%2'")
                          .arg(name, reader.name().toString()));
    return false;
}

QString readMessageType(const QXmlStreamReader& reader)
{
    const QString value = reader.attributes().value(XsiNamespaceUri, "type").toString();
    const QStringList parts = value.split(':');
    const QString prefix = reader.prefix().toString();
    if (value.isEmpty())
        return QString();
    // The type's prefix must be the same as that of the element carrying it. On an oc:message
    // element, oc:X gives X, while a bare X or another prefix gives an empty string.
    if (parts.size() == 1)
        return prefix.isEmpty() ? parts[0] : QString();
    if (parts.size() == 2)
        return parts[0] == prefix ? parts[1] : QString();
    return QString();
}

bool readInt(QXmlStreamReader& reader, int* value)
{
    bool ok = false;
    const int number = reader.readElementText().toInt(&ok, 10);
    // Text that is not a number leaves the caller's value as it was.
    if (ok)
        *value = number;
    return ok && !reader.hasError();
}

QSharedPointer<OcApiHeader> OcApiHeader::parse(QXmlStreamReader& reader, const QString& ns)
{
    static const QString VERSION_TAG = "version";
    static const QString INVOKEID_TAG = "invokeId";
    static const QString SESSIONID_TAG = "sessionId";
    auto header = QSharedPointer<OcApiHeader>::create();
    // Children may come in any order, and a repeated one overwrites the earlier value.
    while (nextChild(reader))
    {
        if (isElement(reader, VERSION_TAG, ns))
        {
            header->version = reader.readElementText();
        }
        else if (isElement(reader, SESSIONID_TAG, ns))
        {
            header->sessionId = reader.readElementText();
        }
        else if (isElement(reader, INVOKEID_TAG, ns))
        {
            const QString text = reader.readElementText();
            bool ok = false;
            header->invokeId = text.toUInt(&ok, 10);
            if (!ok)
            {
                // A signed form is taken as the same 32 bits.
                const int signedId = text.toInt(&ok, 10);
                // For example, "-1" fails as unsigned, parses as signed and is stored as
                // 4294967295.
                header->invokeId = quint32(signedId);
            }
            if (!ok)
            {
                reader.raiseError("Invalid invoke Id");
                return {};
            }
        }
        else
        {
            processUnknownElement(reader);
        }
    }
    // The loop also stops when the XML is broken, so the end of the header and an error have to be
    // told apart here.
    if (reader.hasError())
        return {};
    return header;
}

bool ChildReader::next()
{
    // Once the parent's end tag has been read, another read would run on into the elements after
    // it; m_ended prevents that. The current child must be consumed before the next call, or its
    // own children would be returned as siblings.
    if (m_ended || m_reader.hasError())
        return false;
    if (!m_reader.readNextStartElement())
    {
        m_ended = true;
        return false;
    }
    return true;
}

bool ChildReader::expect(const QString& name)
{
    if (!next())
        return false;
    if (is(name))
        return true;
    m_reader.raiseError(QString("Invalid XML document. Expected '%1' element, found: '%2'")
                            .arg(name, m_reader.name().toString()));
    return false;
}

bool ChildReader::is(const QString& name) const
{
    return !m_ended && isElement(m_reader, name, m_ns);
}

void ChildReader::skipRest()
{
    if (m_ended || m_reader.hasError())
        return;
    // A child that was reached but not read leaves the reader on its start tag, so it is dealt
    // with before its siblings. Call next() at least once beforehand, otherwise that start tag is
    // the parent's own.
    if (m_reader.isStartElement())
        processUnknownElement(m_reader);
    skipRemainingStartElements(m_reader);
    m_ended = true;
}

namespace
{
QString withPlus(const QString& text)
{
    // Blank text stays as it is, so a missing number does not turn into a lone plus sign: "4930"
    // becomes "+4930" and "" stays "".
    return text.trimmed().isEmpty() ? text : "+" + text;
}

bool readNumberChild(ChildReader& children, const QString& name, int* value)
{
    return children.next() && children.is(name) && readInt(children.reader(), value);
}

// Reads one "callsinfo"; a null call when an entry is missing or out of range.
QueuedCall readCallsInfo(QXmlStreamReader& reader, const QString& ns)
{
    ChildReader children(reader, ns);
    QString id;
    QString calling;
    int priority = 0;
    int timeInQueue = 0;
    int status = 0;
    QString agent;
    // The entries are read in a fixed order, and ok stops all further reading at the first
    // mismatch. That leaves the reader where skipRest can finish the element, so one bad call does
    // not disturb the next.
    bool ok = children.next() && children.is("callReference");
    if (ok)
        id = reader.readElementText();
    ok = ok && children.next() && children.is("callingParty");
    if (ok)
        calling = reader.readElementText();
    ok = ok && readNumberChild(children, "priority", &priority) && priority >= 1;
    ok = ok && readNumberChild(children, "timeInQueue", &timeInQueue) && timeInQueue >= 0;
    ok = ok && readNumberChild(children, "status", &status) && status >= 0 && status <= 3;
    ok = ok && children.next();
    // The agent is the only optional entry; without it, the child already reached must be
    // calledParty.
    if (ok && children.is("agent"))
    {
        agent = reader.readElementText();
        ok = children.next();
    }
    ok = ok && children.is("calledParty");
    if (!ok)
    {
        children.skipRest();
        return QueuedCall();
    }
    QueuedCallBuilder builder(id);
    builder.setCallingParty(withPlus(calling));
    // The reader is still on calledParty here, so its text has to be taken before skipRest moves
    // on.
    builder.setCalledParty(withPlus(reader.readElementText()));
    builder.setPriority(priority);
    // The waiting time is turned into a start time by the local clock: 30 seconds in the queue at
    // 1700000000 gives 1699999970.
    builder.setEstablished(quint32(QDateTime::currentSecsSinceEpoch() - timeInQueue));
    builder.setStatus(status);
    builder.setAgent(agent);
    children.skipRest();
    return builder.build();
}
} // namespace

CallsSnapshotPtr parseCallsSnapshot(QXmlStreamReader& reader, const QString& ns)
{
    ChildReader children(reader, ns);
    auto snapshot = CallsSnapshotPtr::create();
    // deltaId must be the first child and not negative, or the whole snapshot is refused.
    if (!readNumberChild(children, "deltaId", &snapshot->deltaId) || snapshot->deltaId < 0)
    {
        children.skipRest();
        return {};
    }
    // From here on, more means that a child has been reached but not yet consumed. Each optional
    // part that matches consumes its child and fetches the next, so the parts are recognised only
    // in this order.
    bool more = children.next();
    if (more && children.is("previousDeltaId"))
    {
        int previous = -1;
        if (!readInt(reader, &previous) || previous < 0)
        {
            children.skipRest();
            return {};
        }
        snapshot->previousDeltaId = previous;
        more = children.next();
    }
    if (more && children.is("callsadded"))
    {
        ChildReader added(reader, ns);
        while (added.next())
        {
            if (!added.is("callsinfo"))
            {
                processUnknownElement(reader);
                continue;
            }
            const QueuedCall call = readCallsInfo(reader, ns);
            // A malformed call is dropped while the rest of the snapshot is kept.
            if (!call.isNull())
                snapshot->calls.insert(call);
        }
        more = children.next();
    }
    // Removals are read only when there is a previous delta to apply them to; a previousDeltaId
    // read above is at least 0 and so passes the test against -1.
    if (more && snapshot->previousDeltaId != -1 && children.is("callsremoved"))
    {
        ChildReader removals(reader, ns);
        while (removals.next())
        {
            // The list and its entries have the same element name, so this test is for the inner
            // level.
            if (!removals.is("callsremoved"))
            {
                processUnknownElement(reader);
                continue;
            }
            ChildReader entry(reader, ns);
            int reason = 0;
            QString reference;
            bool ok = entry.next() && entry.is("callReference");
            if (ok)
                reference = reader.readElementText();
            ok = ok && readNumberChild(entry, "reason", &reason);
            // Runs for good and bad entries alike, so that the next removal starts at a sibling.
            entry.skipRest();
            if (ok)
                snapshot->removed.insert(reference, reason);
        }
        more = children.next();
    }
    if (more)
        children.skipRest();
    return snapshot;
}

bool parseStatus(QXmlStreamReader& reader, const QString& ns, OcpStatus* status)
{
    // requestResult must be the first child of status. Raising an error also stops later reads,
    // since the reader yields no more elements after one.
    if (!expectStartElement(reader, "status", ns) || !expectStartElement(reader, "requestResult", ns))
    {
        if (!reader.hasError())
            reader.raiseError("Invalid XML document. Expected 'status' element");
        return false;
    }
    if (!readInt(reader, &status->result) || status->result < 100 || status->result > 699)
    {
        reader.raiseError("Invalid 'requestResult' value");
        return false;
    }
    bool more = nextChild(reader);
    if (more && isElement(reader, "errorDescription", ns))
    {
        status->description = reader.readElementText();
        more = nextChild(reader);
    }
    // Only 401 carries a challenge. For other results the remaining children are passed over,
    // including one already reached when there was no errorDescription.
    if (status->result != 401)
    {
        if (more)
        {
            processUnknownElement(reader);
            skipRemainingStartElements(reader);
        }
        return !reader.hasError();
    }
    if (!more || !isElement(reader, "encryptionMethod", ns))
    {
        reader.raiseError("Missing 'encryptionMethod' element");
        return false;
    }
    int method = 0;
    if (!readInt(reader, &method))
    {
        reader.raiseError("Invalid 'encryptionMethod' value");
        return false;
    }
    if (!expectStartElement(reader, "encryptionMethodInfo", ns))
    {
        if (!reader.hasError())
            reader.raiseError("Invalid XML document. Expected 'encryptionMethodInfo' element, found: ''");
        return false;
    }
    // Method 0 is the only one accepted, and it is checked after encryptionMethodInfo has been
    // found, so a missing info element is reported first.
    if (method != 0)
    {
        reader.raiseError("Unsupported 'encryptionMethod' value");
        return false;
    }
    // A missing nonce is no error here: challenge is still set, and hasNonce is what tells the
    // caller. With several, the last one counts.
    while (nextChild(reader))
    {
        if (isElement(reader, "nonce", ns))
        {
            status->nonce = reader.readElementText();
            status->hasNonce = true;
        }
        else
            processUnknownElement(reader);
    }
    status->challenge = true;
    skipRemainingStartElements(reader);
    return !reader.hasError();
}

QString passwordDigest(const QString& userDn, const QString& password, const QString& passwordRealm)
{
    // The plus sign is added here, so a DN that already has one gives a different digest. For DN
    // 4930, password pw and realm r the hashed text is "+4930:pw:r"; the 16 hash bytes become 24
    // Base64 characters.
    const QByteArray input = ("+" + userDn + ":" + password + ":" + passwordRealm).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Md5).toBase64());
}

QString authenticationDigest(const QString& passwordDigest, const QString& nonce, const QString& tokenRealm)
{
    // Takes the Base64 text from passwordDigest, not the password itself, and joins it with nonce
    // and realm in this fixed order; changing the order or the separators changes the result.
    const QByteArray input = (passwordDigest + ":" + nonce + ":" + tokenRealm).toLatin1();
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Md5).toBase64());
}

} // namespace ocp
