#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// A scripted call-centre server on 127.0.0.1 that frames TLV records itself, over plain TCP or
// TLS (a certificate and key, e.g. from TestCertificateAuthority). It runs on the test's Qt
// event loop: every type-2 record it receives is recorded and handed to the script, whose
// returned documents are sent back in order. Tests push requests, raw bytes, drops, refusals
// and silence on command.
class OcpTestServer
{
public:
    struct Record
    {
        int type = 0;
        QByteArray value;
    };
    // Given one received document, the documents to answer with (none: stay silent).
    using Script = std::function<QList<QByteArray>(const QByteArray& document)>;

    OcpTestServer();
    ~OcpTestServer();
    OcpTestServer(const OcpTestServer&) = delete;
    OcpTestServer& operator=(const OcpTestServer&) = delete;

    // Listens on a free port (or `port` when not 0); TLS when a certificate is given.
    bool start(const QString& certificatePath = QString(), const QString& keyPath = QString(),
               quint16 port = 0);
    // Stops listening and drops the client: later connections are refused.
    void refuse();
    quint16 port() const;

    void setScript(Script script);
    // Every record received so far, over all connections, oldest first.
    QList<Record> records() const;
    QList<QByteArray> documents() const;
    // Every byte received so far, raw (before TLS decryption only the decrypted bytes count).
    QByteArray rawBytes() const;
    int connections() const;
    bool clientConnected() const;

    void sendDocument(const QByteArray& document);
    void sendRecord(int type, const QByteArray& value);
    void sendRaw(const QByteArray& bytes);
    // Closes the client's connection at once.
    void dropClient();

    // Helpers for scripts: the text of the first element with that local name, the message's
    // type without prefix, and documents in the server's own form.
    static QString field(const QByteArray& document, const QString& localName);
    static QString messageType(const QByteArray& document);
    static QByteArray response(const QString& ns, int invokeId, const QString& sessionId, int result,
                               const QString& messageType, const QString& messageBody = QString(),
                               const QString& statusExtra = QString());
    static QByteArray request(const QString& ns, int invokeId, const QString& sessionId,
                              const QString& messageType, const QString& messageBody = QString());
    static QByteArray frame(int type, const QByteArray& value);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
