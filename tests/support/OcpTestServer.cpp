#include "OcpTestServer.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>

namespace
{
class Listener : public QTcpServer
{
public:
    std::function<void(qintptr)> onConnection;

protected:
    void incomingConnection(qintptr descriptor) override { onConnection(descriptor); }
};
} // namespace

struct OcpTestServer::Impl
{
    Listener listener;
    QPointer<QSslSocket> client;
    QSslCertificate certificate;
    QSslKey key;
    bool tls = false;
    Script script;
    QList<Record> records;
    QByteArray raw;
    QByteArray pending;
    int connections = 0;

    void accept(qintptr descriptor)
    {
        if (client)
        {
            client->abort();
            client->deleteLater();
        }
        auto* socket = new QSslSocket(&listener);
        if (!socket->setSocketDescriptor(descriptor))
        {
            delete socket;
            return;
        }
        ++connections;
        pending.clear();
        client = socket;
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] { read(socket); });
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        if (tls)
        {
            socket->setLocalCertificate(certificate);
            socket->setPrivateKey(key);
            socket->setPeerVerifyMode(QSslSocket::VerifyNone);
            socket->startServerEncryption();
        }
    }

    void read(QSslSocket* socket)
    {
        const QByteArray bytes = socket->readAll();
        raw += bytes;
        pending += bytes;
        while (pending.size() >= 4)
        {
            const int length = (uchar(pending[2]) << 8) | uchar(pending[3]);
            if (length < 4)
            {
                pending.clear();
                return;
            }
            if (pending.size() < length)
                return;
            Record record{(uchar(pending[0]) << 8) | uchar(pending[1]), pending.mid(4, length - 4)};
            pending.remove(0, length);
            records.append(record);
            if (record.type == 2 && script)
            {
                for (const QByteArray& answer : script(record.value))
                {
                    if (client)
                        client->write(frame(2, answer));
                }
            }
        }
    }
};

OcpTestServer::OcpTestServer() : d(new Impl)
{
    d->listener.onConnection = [this](qintptr descriptor) { d->accept(descriptor); };
}

OcpTestServer::~OcpTestServer()
{
    if (d->client)
        d->client->abort();
}

bool OcpTestServer::start(const QString& certificatePath, const QString& keyPath, quint16 port)
{
    d->tls = !certificatePath.isEmpty();
    if (d->tls)
    {
        const auto chain = QSslCertificate::fromPath(certificatePath);
        QFile keyFile(keyPath);
        if (chain.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
            return false;
        d->certificate = chain.first();
        d->key = QSslKey(&keyFile, QSsl::Ec);
        if (d->key.isNull())
            return false;
    }
    return d->listener.listen(QHostAddress::LocalHost, port);
}

void OcpTestServer::refuse()
{
    d->listener.close();
    dropClient();
}

quint16 OcpTestServer::port() const
{
    return d->listener.serverPort();
}

void OcpTestServer::setScript(Script script)
{
    d->script = std::move(script);
}

QList<OcpTestServer::Record> OcpTestServer::records() const
{
    return d->records;
}

QList<QByteArray> OcpTestServer::documents() const
{
    QList<QByteArray> documents;
    for (const Record& record : d->records)
    {
        if (record.type == 2)
            documents.append(record.value);
    }
    return documents;
}

QByteArray OcpTestServer::rawBytes() const
{
    return d->raw;
}

int OcpTestServer::connections() const
{
    return d->connections;
}

bool OcpTestServer::clientConnected() const
{
    return d->client && d->client->state() == QAbstractSocket::ConnectedState;
}

void OcpTestServer::sendDocument(const QByteArray& document)
{
    sendRecord(2, document);
}

void OcpTestServer::sendRecord(int type, const QByteArray& value)
{
    sendRaw(frame(type, value));
}

void OcpTestServer::sendRaw(const QByteArray& bytes)
{
    if (d->client)
    {
        d->client->write(bytes);
        d->client->flush();
    }
}

void OcpTestServer::dropClient()
{
    if (d->client)
        d->client->abort();
}

QString OcpTestServer::field(const QByteArray& document, const QString& localName)
{
    const QRegularExpression pattern("<(?:[\\w.-]+:)?" + QRegularExpression::escape(localName) +
                                     "(?:\\s[^>]*)?>([^<]*)<");
    const auto match = pattern.match(QString::fromUtf8(document));
    return match.hasMatch() ? match.captured(1) : QString();
}

QString OcpTestServer::messageType(const QByteArray& document)
{
    static const QRegularExpression pattern("type=\"(?:[\\w.-]+:)?([^\"]*)\"");
    const auto match = pattern.match(QString::fromUtf8(document));
    return match.hasMatch() ? match.captured(1) : QString();
}

namespace
{
QString header(int invokeId, const QString& sessionId)
{
    QString text =
        QString("<oc:header><oc:version>1.0</oc:version><oc:invokeId>%1</oc:invokeId>").arg(invokeId);
    if (!sessionId.isEmpty())
        text += "<oc:sessionId>" + sessionId + "</oc:sessionId>";
    return text + "</oc:header>";
}

QString root(const QString& ns)
{
    return QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?><oc:OCDocument xmlns:oc=\"%1\" "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">")
        .arg(ns);
}
} // namespace

QByteArray OcpTestServer::response(const QString& ns, int invokeId, const QString& sessionId, int result,
                                   const QString& messageType, const QString& messageBody,
                                   const QString& statusExtra)
{
    QString text = root(ns) + header(invokeId, sessionId) +
                   QString("<oc:body><oc:response><oc:status><oc:requestResult>%1</oc:requestResult>%2"
                           "</oc:status>")
                       .arg(result)
                       .arg(statusExtra);
    if (!messageType.isEmpty())
        text += QString("<oc:message xsi:type=\"oc:%1\">%2</oc:message>").arg(messageType, messageBody);
    return (text + "</oc:response></oc:body></oc:OCDocument>").toUtf8();
}

QByteArray OcpTestServer::request(const QString& ns, int invokeId, const QString& sessionId,
                                  const QString& messageType, const QString& messageBody)
{
    return (root(ns) + header(invokeId, sessionId) +
            QString(
                "<oc:body><oc:request><oc:message xsi:type=\"oc:%1\">%2</oc:message></oc:request></oc:body>"
                "</oc:OCDocument>")
                .arg(messageType, messageBody))
        .toUtf8();
}

QByteArray OcpTestServer::frame(int type, const QByteArray& value)
{
    const int length = value.size() + 4;
    QByteArray bytes;
    bytes.append(char(type >> 8))
        .append(char(type & 0xff))
        .append(char(length >> 8))
        .append(char(length & 0xff));
    return bytes + value;
}
