// The call-centre link's TLV records from outside: a byte stream sent by a peer over a real
// loopback connection, in two writes, comes out of the socket as exactly the records a plain
// reading of the stream gives (an empty record consumed, a record cut by the end dropped), each
// value closed by a NUL; a length field below the header size ends the link with its reason.
#include "FuzzCheck.h"
#include "TlvSocket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{

QTcpServer* server = nullptr;

struct Record
{
    unsigned type;
    QByteArray value;
};

// The records of the stream, and whether a broken length field ends it.
std::vector<Record> Reference(const std::uint8_t* data, std::size_t size, bool* broken)
{
    std::vector<Record> records;
    *broken = false;
    std::size_t position = 0;
    while (size - position >= 4)
    {
        const unsigned type = data[position] * 256u + data[position + 1];
        const unsigned length = data[position + 2] * 256u + data[position + 3];
        if (length < 4)
        {
            *broken = true;
            break;
        }
        if (size - position < length)
            break;
        if (length > 4)
            records.push_back(
                {type, QByteArray(reinterpret_cast<const char*>(data + position + 4), int(length - 4))});
        position += length;
    }
    return records;
}

bool Wait(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition())
    {
        if (timer.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void Drain(TlvSocket& socket, std::vector<Record>& received)
{
    while (true)
    {
        std::unique_ptr<GenericTlv<unsigned short, unsigned short>> record(socket.readTlv());
        if (!record)
            return;
        FUZZ_CHECK(record->length() > 0);
        FUZZ_CHECK(record->value()[record->length()] == 0);
        received.push_back(
            {record->type(), QByteArray(reinterpret_cast<const char*>(record->value()), record->length())});
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    static QTcpServer listening;
    FUZZ_CHECK(listening.listen(QHostAddress::LocalHost, 0));
    server = &listening;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    bool broken = false;
    const std::vector<Record> expected = Reference(data, size, &broken);

    TlvSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server->serverPort());
    FUZZ_CHECK(
        Wait([&] { return server->hasPendingConnections() && socket.getState() == TlvSocket::CONNECTED; }));
    std::unique_ptr<QTcpSocket> peer(server->nextPendingConnection());
    FUZZ_CHECK(peer);

    std::vector<Record> received;
    // Two writes, the first ending inside the stream, so a record may be cut across reads.
    const std::size_t first = size / 2;
    peer->write(reinterpret_cast<const char*>(data), qint64(first));
    peer->waitForBytesWritten(5000);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    Drain(socket, received);
    // A broken stream may have ended the link already.
    if (peer->state() == QAbstractSocket::ConnectedState)
    {
        peer->write(reinterpret_cast<const char*>(data + first), qint64(size - first));
        peer->waitForBytesWritten(5000);
    }
    // Everything sent is read before the end of the stream is seen.
    peer->disconnectFromHost();
    FUZZ_CHECK(Wait([&] { return socket.getState() == TlvSocket::DISCONNECTED; }));
    Drain(socket, received);

    FUZZ_CHECK(received.size() == expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        FUZZ_CHECK(received[i].type == expected[i].type);
        FUZZ_CHECK(received[i].value == expected[i].value);
    }
    FUZZ_CHECK(socket.getErrorString().startsWith(QLatin1String("Broken TLV stream")) == broken);
    return 0;
}
