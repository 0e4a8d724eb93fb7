#pragma once

#include <QAbstractSocket>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSslCertificate>
#include <QSslSocket>
#include <QString>

// One received record: type, value length and value.
template <typename T, typename L> class GenericTlv
{
public:
    virtual ~GenericTlv() = default;
    virtual T type() const = 0;
    virtual L length() const = 0;
    virtual const unsigned char* value() const = 0;
};

template <typename T, typename L> class AbstractTlv : public GenericTlv<T, L>
{
public:
    // Takes the buffer of length + 1 bytes, whose last byte is 0.
    AbstractTlv(T type, L length, unsigned char* value) : m_type(type), m_length(length), m_value(value) {}
    ~AbstractTlv() override { delete[] m_value; }
    AbstractTlv(const AbstractTlv&) = delete;
    AbstractTlv& operator=(const AbstractTlv&) = delete;

    T type() const override { return m_type; }
    L length() const override { return m_length; }
    const unsigned char* value() const override { return m_value; }

private:
    T m_type;
    L m_length;
    unsigned char* m_value;
};

// Carries TLV records (16-bit big-endian type and length, the length counting the 4 header
// bytes) over one TCP connection, optionally TLS. Lives on the thread that created it; only
// readTlv() may be called from another thread.
class TlvSocket : public QObject
{
    Q_OBJECT
public:
    enum State
    {
        DISCONNECTED = 0,
        CONNECTING = 2,
        CONNECTED = 3,
        CLOSING = 5
    };
    Q_ENUM(State)

    // The largest value a record can carry.
    static constexpr int MaxValueLength = 65531;

    explicit TlvSocket(QObject* parent = nullptr);
    ~TlvSocket() override;

    // TLS for the next connections: the chain is checked against the system store plus
    // `extraCaCertificates`, the name against `peerName` (the host given to connectToHost when
    // empty). CONNECTED is reported after the handshake.
    void setTls(bool enabled, const QString& peerName = QString(),
                const QList<QSslCertificate>& extraCaCertificates = {});

    bool connectToHost(const QString& hostName, quint16 port);
    bool disconnectFromHost();
    State getState() const { return m_state; }
    QAbstractSocket::SocketError getError() const;
    QString getErrorString() const;
    // Frames and writes one record; false, with nothing written, when the value is too long.
    bool send(quint16 type, quint16 length, const char* data);
    bool send(quint16 type, const QByteArray& value);
    // The oldest record, which the caller then owns; null when none is queued.
    GenericTlv<unsigned short, unsigned short>* readTlv();

signals:
    void stateChanged(TlvSocket::State state);
    void readyRead();

private slots:
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketError(QAbstractSocket::SocketError socketError);
    void checkForTlv();

private:
    void setState(State state);
    void writeRecord(quint16 type, const char* data, int length);
    // Forgets a record whose header was read but whose value has not arrived.
    void dropPendingRecord();
    void abortBrokenStream(unsigned lengthField);

    QSslSocket m_socket;
    State m_state = DISCONNECTED;
    quint16 m_type = 0;
    quint16 m_remaining = 0;
    // A header was read and its value is awaited (a record of length 4 awaits nothing).
    bool m_headerPending = false;
    QList<GenericTlv<unsigned short, unsigned short>*> m_queue;
    QMutex m_queueMutex;

    bool m_tls = false;
    QString m_peerName;
    QList<QSslCertificate> m_extraCa;
    // Set when the link was aborted for a broken stream: the text getErrorString() reports.
    QString m_brokenStreamText;
};
