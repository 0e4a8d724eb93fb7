/*
 * Carries typed records over a plain or TLS socket. Each record is a 2-byte type and a 2-byte
 * length, both high byte first, then the value; the length counts the 4 header bytes too. Incoming
 * bytes are reassembled in checkForTlv(), queued under a mutex and announced with readyRead(),
 * after which readTlv() hands them out oldest first. Connection changes go through setState(), and
 * a half-read record is dropped when the link ends. setTls() has to precede connectToHost() to
 * affect that connection.
 */
#include "TlvSocket.h"

#include "OcpLogger.h"

#include <QMutexLocker>
#include <QSslConfiguration>

namespace
{
const ocp::Logger& logger = ocp::tlvLogger();
// Has to hold the largest value, since checkForTlv() waits until a whole value is buffered. The
// 16-bit length allows 65535 - 4 = 65531 bytes; with a smaller buffer such a record would never
// complete.
const int SocketReadBufferSize = 65536;
} // namespace

TlvSocket::TlvSocket(QObject* parent) : QObject(parent)
{
    // Registration lets these enums travel as arguments of queued signals between threads.
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
    qRegisterMetaType<TlvSocket::State>("TlvSocket::State");
    m_socket.setReadBufferSize(SocketReadBufferSize);
    connect(&m_socket, &QSslSocket::readyRead, this, &TlvSocket::checkForTlv);
    connect(&m_socket, &QSslSocket::connected, this,
            [this]
            {
                // With TLS this signal comes before the handshake, so only encrypted() may report
                // the link as connected.
                if (!m_tls)
                    onSocketConnected();
            });
    connect(&m_socket, &QSslSocket::encrypted, this, &TlvSocket::onSocketConnected);
    connect(&m_socket, &QSslSocket::errorOccurred, this, &TlvSocket::onSocketError);
    connect(&m_socket, &QSslSocket::disconnected, this, &TlvSocket::onSocketDisconnected);
}

TlvSocket::~TlvSocket()
{
    // The socket member is destroyed after this body and may still emit; disconnecting first keeps
    // its signals away from a half-destroyed object.
    m_socket.disconnect(this);
    QMutexLocker lock(&m_queueMutex);
    // Records nobody took with readTlv() still belong to the queue.
    qDeleteAll(m_queue);
    m_queue.clear();
}

void TlvSocket::setTls(bool enabled, const QString& peerName,
                       const QList<QSslCertificate>& extraCaCertificates)
{
    // Only stored here; connectToHost() applies the values to its next attempt.
    m_tls = enabled;
    m_peerName = peerName;
    m_extraCa = extraCaCertificates;
}

bool TlvSocket::connectToHost(const QString& hostName, quint16 port)
{
    // The return value tells whether the socket was idle before, not whether the attempt
    // succeeded; false means that an earlier connection was replaced.
    const bool fresh = m_state == DISCONNECTED;
    if (!fresh)
    {
        // The old connection ends without a report: the new attempt is what the reader follows.
        m_socket.blockSignals(true);
        m_socket.abort();
        m_socket.blockSignals(false);
    }
    // The new stream starts with a header, so leftovers of a partial record would misplace every
    // boundary.
    dropPendingRecord();
    m_brokenStreamText.clear();
    // Set before the connect call, so that a failure reported during the call is not overwritten
    // by CONNECTING.
    setState(CONNECTING);
    if (m_tls)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        // The extra certificates add to the system ones and do not replace them.
        configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + m_extraCa);
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        m_socket.setSslConfiguration(configuration);
        // The configured peer name, when given, replaces the host name in the certificate check,
        // for example when connecting by address.
        m_socket.connectToHostEncrypted(hostName, port, m_peerName.isEmpty() ? hostName : m_peerName,
                                        QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    }
    else
    {
        m_socket.connectToHost(hostName, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    }
    return fresh;
}

bool TlvSocket::disconnectFromHost()
{
    if (m_state != CONNECTING && m_state != CONNECTED)
        return false;
    dropPendingRecord();
    // The socket writes out pending data before it closes; onSocketDisconnected() then reports the
    // state.
    m_socket.disconnectFromHost();
    return true;
}

QAbstractSocket::SocketError TlvSocket::getError() const
{
    // A framing failure is detected here and not by the socket, so it has no socket error of its
    // own; the stored text marks it and takes precedence.
    return m_brokenStreamText.isEmpty() ? m_socket.error() : QAbstractSocket::UnknownSocketError;
}

QString TlvSocket::getErrorString() const
{
    return m_brokenStreamText.isEmpty() ? m_socket.errorString() : m_brokenStreamText;
}

bool TlvSocket::send(quint16 type, quint16 length, const char* data)
{
    if (length > MaxValueLength)
    {
        logger.error("TX refused: a value of %u bytes cannot be framed", unsigned(length));
        return false;
    }
    writeRecord(type, data, length);
    // True means the record was handed to the socket, not that the peer received it.
    return true;
}

bool TlvSocket::send(quint16 type, const QByteArray& value)
{
    if (value.size() > MaxValueLength)
    {
        logger.error("TX refused: a value of %d bytes cannot be framed", value.size());
        return false;
    }
    writeRecord(type, value.constData(), value.size());
    return true;
}

void TlvSocket::writeRecord(quint16 type, const char* data, int length)
{
    // Only the log gets the masked text; the original bytes are sent.
    const QString text = ocp::maskSecrets(QString::fromUtf8(data, length));
    logger.debug("TX %d bytes TLV of type 0x%x:\n%s\n--end msg--", length, unsigned(type),
                 text.toUtf8().constData());
    // Callers have checked the length, so the total fits 16 bits. Type 0x0102 with 300 bytes gives
    // 304, or 0x0130, and the header 01 02 01 30.
    const unsigned total = unsigned(length) + 4;
    const char header[4] = {char(type >> 8), char(type & 0xff), char(total >> 8), char(total & 0xff)};
    for (char byte : header)
        m_socket.write(&byte, 1);
    if (length > 0)
        m_socket.write(data, length);
}

GenericTlv<unsigned short, unsigned short>* TlvSocket::readTlv()
{
    QMutexLocker lock(&m_queueMutex);
    // Null when nothing is queued; otherwise the caller takes ownership of the record.
    return m_queue.isEmpty() ? nullptr : m_queue.takeFirst();
}

void TlvSocket::onSocketConnected()
{
    setState(CONNECTED);
}

void TlvSocket::onSocketDisconnected()
{
    dropPendingRecord();
    // An error may already have reported DISCONNECTED before the socket signals its disconnection;
    // the check avoids a second report.
    if (m_state != DISCONNECTED)
        setState(DISCONNECTED);
}

void TlvSocket::onSocketError(QAbstractSocket::SocketError socketError)
{
    logger.error("Socket error %d: %s", int(socketError), m_socket.errorString().toUtf8().constData());
    dropPendingRecord();
    setState(DISCONNECTED);
}

void TlvSocket::checkForTlv()
{
    logger.debug("RX %d bytes available", int(m_socket.bytesAvailable()));
    // One signal may cover several records or part of one. The state is tested on every turn
    // because a slot run by the emit below may end the connection.
    while (m_socket.bytesAvailable() > 0 && m_state == CONNECTED)
    {
        if (!m_headerPending)
        {
            // An incomplete header stays in the socket until more bytes arrive.
            if (m_socket.bytesAvailable() < 4)
                return;
            unsigned char header[4];
            m_socket.read(reinterpret_cast<char*>(header), 4);
            const unsigned lengthField = header[2] * 256u + header[3];
            logger.debug("Got TLV header: T=0x%x; L=%u", header[0] * 256u + header[1], lengthField);
            // Below 4 the subtraction would wrap, 3 turning into 65535, and the start of the next
            // record could no longer be found.
            if (lengthField < 4)
            {
                abortBrokenStream(lengthField);
                return;
            }
            m_type = quint16(header[0] * 256u + header[1]);
            m_remaining = quint16(lengthField - 4);
            m_headerPending = true;
        }
        // The header is already consumed and remembered, so the next call resumes at the value.
        if (m_socket.bytesAvailable() < m_remaining)
            return;
        // One extra byte holds a terminating zero that the record's length does not count.
        unsigned char* value = new unsigned char[m_remaining + 1];
        if (m_remaining > 0)
        {
            logger.debug("Reading TLV value...");
            m_socket.read(reinterpret_cast<char*>(value), m_remaining);
        }
        value[m_remaining] = 0;
        const quint16 type = m_type;
        const quint16 length = m_remaining;
        // Reset before the signal, so that a slot which reconnects or re-enters this method starts
        // at a record boundary.
        m_type = 0;
        m_remaining = 0;
        m_headerPending = false;
        if (length == 0)
        {
            // An empty record carries nothing: consumed, and reading goes on.
            delete[] value;
            continue;
        }
        {
            // The inner block releases the mutex before the signal, because a directly connected
            // slot may call readTlv(), which locks it too.
            QMutexLocker lock(&m_queueMutex);
            m_queue.append(new AbstractTlv<unsigned short, unsigned short>(type, length, value));
        }
        emit readyRead();
    }
}

void TlvSocket::abortBrokenStream(unsigned lengthField)
{
    logger.error("Broken TLV stream: length field %u is below the header size; closing the link",
                 lengthField);
    // Stored before the state change, so listeners can already read the reason through
    // getErrorString().
    m_brokenStreamText = QStringLiteral("Broken TLV stream: invalid record length %1").arg(lengthField);
    dropPendingRecord();
    // Blocked so that onSocketDisconnected() does not run; the state is reported once, below.
    m_socket.blockSignals(true);
    m_socket.abort();
    m_socket.blockSignals(false);
    if (m_state != DISCONNECTED)
        setState(DISCONNECTED);
}

void TlvSocket::dropPendingRecord()
{
    // Forgets only the record being assembled; complete records stay in the queue.
    m_type = 0;
    m_remaining = 0;
    m_headerPending = false;
}

void TlvSocket::setState(State state)
{
    // Assigned before the signal, so a slot that runs at once sees the new state. Repeated states
    // are not filtered here; callers check where it matters.
    m_state = state;
    emit stateChanged(state);
}
