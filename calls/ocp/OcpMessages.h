#pragma once

#include "OcpSession.h"
#include "OcpValueTypes.h"

#include <QHash>
#include <QSet>
#include <QSharedPointer>
#include <QString>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace ocp
{

// Bits of the compression options of the documents the client writes.
enum MessagesCompression
{
    COMPRESSION_COMPACT = 1,
    COMPRESSION_DEFAULT_NAMESPACE = 2,
    COMPRESSION_NO_ANSWER_MESSAGE = 4
};

// The header of a document. Invoke ids are unsigned 32-bit on the wire.
struct OcApiHeader
{
    QString version;
    quint32 invokeId = 0;
    QString sessionId;

    // Reads the children of the current "header" element; null (with the reader's error set)
    // when the invoke id is not a number.
    static QSharedPointer<OcApiHeader> parse(QXmlStreamReader& reader, const QString& namespaceUri);
};
typedef QSharedPointer<OcApiHeader> OcApiHeaderPtr;

// A queue's waiting calls as the server reports them: a full list (previousDeltaId -1) or
// the changes since previousDeltaId.
struct CallsSnapshot
{
    int deltaId = 0;
    int previousDeltaId = -1;
    QSet<QueuedCall> calls;
    QHash<QString, OcpSession::CallsListener::CallRemovalReason> removed;
};
typedef QSharedPointer<CallsSnapshot> CallsSnapshotPtr;

// Writes one client request's message type and fields; built on the stack for one send.
class OcpRequestBuilder
{
public:
    explicit OcpRequestBuilder(const QString& type) : m_type(type) {}
    virtual ~OcpRequestBuilder() = default;
    QString type() const { return m_type; }
    // Writes the fields as children of "message" in `namespaceUri`.
    virtual void writeBody(QXmlStreamWriter& writer, const QString& namespaceUri) const;

private:
    QString m_type;
};

class TokenRequestBuilder : public OcpRequestBuilder
{
public:
    TokenRequestBuilder() : OcpRequestBuilder("ObtainTokenRequest") {}
};

class KeepAliveRequestBuilder : public OcpRequestBuilder
{
public:
    KeepAliveRequestBuilder() : OcpRequestBuilder("KeepAliveRequest") {}
};

class GetServiceNumbersRequestBuilder : public OcpRequestBuilder
{
public:
    GetServiceNumbersRequestBuilder() : OcpRequestBuilder("GetServiceNumbersRequest") {}
};

class EndSessionRequestBuilder : public OcpRequestBuilder
{
public:
    EndSessionRequestBuilder() : OcpRequestBuilder("EndSessionRequest") {}
};

class OcpAuthenticationRequestBuilder : public OcpRequestBuilder
{
public:
    OcpAuthenticationRequestBuilder(const QString& agentDn, const QString& digest,
                                    const QString& clientHostId, bool reAuthentication);
    void writeBody(QXmlStreamWriter& writer, const QString& namespaceUri) const override;

private:
    QString m_agentDn;
    QString m_digest;
    QString m_clientHostId;
};

class ChangePasswordRequestBuilder : public OcpRequestBuilder
{
public:
    ChangePasswordRequestBuilder(const QString& agentDn, const QString& currentDigest,
                                 const QString& newDigest);
    void writeBody(QXmlStreamWriter& writer, const QString& namespaceUri) const override;

private:
    QString m_agentDn;
    QString m_current;
    QString m_new;
};

class QueuesMonitoringRequestBuilder : public OcpRequestBuilder
{
public:
    QueuesMonitoringRequestBuilder(const QSet<QString>& numbers, bool start);
    void writeBody(QXmlStreamWriter& writer, const QString& namespaceUri) const override;

private:
    QSet<QString> m_numbers;
    bool m_start;
};

class GetCallsRequestBuilder : public OcpRequestBuilder
{
public:
    explicit GetCallsRequestBuilder(const QString& number);
    void writeBody(QXmlStreamWriter& writer, const QString& namespaceUri) const override;

private:
    QString m_number;
};

void writeHeader(QXmlStreamWriter& writer, const QString& namespaceUri, const QString& version,
                 quint32 invokeId, const QString& sessionId);
// One request document of the client in UTF-8.
QByteArray writeRequestDocument(const OcpRequestBuilder& builder, quint32 invokeId, const QString& sessionId,
                                int compression, const QString& namespaceUri);
// The client's answer to a server request: the header echoed, the result and, when a message
// type is given and bit 4 is clear, an empty message of that type.
QByteArray writeAnswerDocument(const OcApiHeader& header, const QString& messageType, int result,
                               const QString& description, int compression, const QString& namespaceUri);

// Reading. Element names are compared without regard to case, namespaces exactly.
bool isElement(const QXmlStreamReader& reader, const QString& name, const QString& namespaceUri);
// Moves to the next child start element of the current element: true when it is `name`; another
// element fails the read; no further child returns false without an error.
bool expectStartElement(QXmlStreamReader& reader, const QString& name, const QString& namespaceUri);
// Walks the children of the element the reader is on, remembering when that element ended, so
// that skipping the rest never runs past it.
class ChildReader
{
public:
    ChildReader(QXmlStreamReader& reader, const QString& namespaceUri) : m_reader(reader), m_ns(namespaceUri)
    {
    }
    // Moves to the next child start element; false at the element's end.
    bool next();
    // next(), then true when the child is `name`; another element fails the read.
    bool expect(const QString& name);
    // Whether the current child is `name`.
    bool is(const QString& name) const;
    // Skips the current child (unless it was read) and every further one, up to the end.
    void skipRest();
    bool ended() const { return m_ended; }
    QXmlStreamReader& reader() { return m_reader; }

private:
    QXmlStreamReader& m_reader;
    QString m_ns;
    bool m_ended = false;
};

// The type name of the current "message" element, or empty.
QString readMessageType(const QXmlStreamReader& reader);
// Reads the current element's text as a decimal integer.
bool readInt(QXmlStreamReader& reader, int* value);
// Reads the children of the current snapshot element; null when it cannot be read.
CallsSnapshotPtr parseCallsSnapshot(QXmlStreamReader& reader, const QString& namespaceUri);

// The status of an answer.
struct OcpStatus
{
    int result = 0;
    QString description;
    bool challenge = false;
    // Whether the challenge carried a nonce, and the last one it carried.
    bool hasNonce = false;
    QString nonce;
};
// Reads "status" (the next child of "response"); false with the reader's error set when it
// cannot be read. Leaves the reader at the end of "status".
bool parseStatus(QXmlStreamReader& reader, const QString& namespaceUri, OcpStatus* status);

QString passwordDigest(const QString& userDn, const QString& password, const QString& passwordRealm);
QString authenticationDigest(const QString& passwordDigest, const QString& nonce, const QString& tokenRealm);

} // namespace ocp
