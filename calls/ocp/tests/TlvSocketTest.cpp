#include "TlvSocket.h"
#include "OcpTestMain.h"
#include "OcpTestServer.h"

#include <memory>
#include <vector>

namespace
{
struct Received
{
    int type;
    QByteArray value;
    int length;
};

class TlvSocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        QObject::connect(&socket, &TlvSocket::stateChanged,
                         [this](TlvSocket::State state) { states.push_back(state); });
        QObject::connect(
            &socket, &TlvSocket::readyRead,
            [this]
            {
                std::unique_ptr<GenericTlv<unsigned short, unsigned short>> tlv(socket.readTlv());
                ASSERT_TRUE(tlv);
                received.push_back(
                    {tlv->type(), QByteArray(reinterpret_cast<const char*>(tlv->value()), tlv->length() + 1),
                     tlv->length()});
            });
    }

    void Connect()
    {
        ASSERT_TRUE(socket.connectToHost("127.0.0.1", server.port()));
        ASSERT_TRUE(WaitForCondition(
            [this] { return socket.getState() == TlvSocket::CONNECTED && server.clientConnected(); }));
    }

    OcpTestServer server;
    TlvSocket socket;
    std::vector<TlvSocket::State> states;
    std::vector<Received> received;
};

TEST_F(TlvSocketTest, SendFramesTypeLengthAndValue)
{
    Connect();
    EXPECT_TRUE(socket.send(2, 3, "abc"));
    ASSERT_TRUE(WaitForCondition([this] { return server.rawBytes().size() >= 7; }));
    EXPECT_EQ(server.rawBytes(), QByteArray::fromHex("00020007616263"));
}

TEST_F(TlvSocketTest, ValueAboveTheLargestFrameIsNotSent)
{
    Connect();
    EXPECT_FALSE(socket.send(2, QByteArray(65532, 'x')));
    EXPECT_TRUE(socket.send(2, QByteArray(65531, 'x')));
    ASSERT_TRUE(WaitForCondition([this] { return server.rawBytes().size() >= 65535; }));
    RunEventLoop(50);
    EXPECT_EQ(server.rawBytes().size(), 65535);
    EXPECT_EQ(server.rawBytes().left(4), QByteArray::fromHex("0002ffff"));
}

TEST_F(TlvSocketTest, TwoRecordsInOneSegmentArriveInOrder)
{
    Connect();
    server.sendRaw(OcpTestServer::frame(2, "first") + OcpTestServer::frame(7, "second"));
    ASSERT_TRUE(WaitForCondition([this] { return received.size() == 2; }));
    EXPECT_EQ(received[0].type, 2);
    EXPECT_EQ(received[0].value, QByteArray("first", 6));
    EXPECT_EQ(received[1].type, 7);
    EXPECT_EQ(received[1].value, QByteArray("second", 7));
    EXPECT_EQ(socket.readTlv(), nullptr);
}

TEST_F(TlvSocketTest, SplitRecordIsDeliveredAfterItsLastByte)
{
    Connect();
    // One byte per segment, then a header split 2 + 2.
    const QByteArray record = OcpTestServer::frame(2, "xyz");
    for (int i = 0; i < record.size(); ++i)
    {
        EXPECT_TRUE(received.empty());
        server.sendRaw(record.mid(i, 1));
        RunEventLoop(20);
    }
    ASSERT_TRUE(WaitForCondition([this] { return received.size() == 1; }));
    EXPECT_EQ(received[0].value, QByteArray("xyz", 4));

    const QByteArray second = OcpTestServer::frame(3, "ab");
    server.sendRaw(second.left(2));
    RunEventLoop(30);
    server.sendRaw(second.mid(2, 2));
    RunEventLoop(30);
    EXPECT_EQ(received.size(), 1u);
    server.sendRaw(second.mid(4));
    ASSERT_TRUE(WaitForCondition([this] { return received.size() == 2; }));
    EXPECT_EQ(received[1].type, 3);
    EXPECT_EQ(received[1].value, QByteArray("ab", 3));
}

TEST_F(TlvSocketTest, LengthFiveGivesOneByteAndATerminator)
{
    Connect();
    server.sendRaw(QByteArray::fromHex("0002000541"));
    ASSERT_TRUE(WaitForCondition([this] { return received.size() == 1; }));
    EXPECT_EQ(received[0].length, 1);
    EXPECT_EQ(received[0].value, QByteArray("A\0", 2));
}

TEST_F(TlvSocketTest, EmptyRecordIsConsumedAndReadingGoesOn)
{
    Connect();
    server.sendRaw(QByteArray::fromHex("00020004") + OcpTestServer::frame(2, "next"));
    ASSERT_TRUE(WaitForCondition([this] { return received.size() == 1; }));
    EXPECT_EQ(received[0].value, QByteArray("next", 5));
    EXPECT_EQ(socket.getState(), TlvSocket::CONNECTED);
}

TEST_F(TlvSocketTest, LengthBelowTheHeaderBreaksTheLink)
{
    Connect();
    states.clear();
    server.sendRaw(QByteArray::fromHex("00020003") + OcpTestServer::frame(2, "lost"));
    ASSERT_TRUE(WaitForCondition([this] { return socket.getState() == TlvSocket::DISCONNECTED; }));
    EXPECT_EQ(states, std::vector<TlvSocket::State>{TlvSocket::DISCONNECTED});
    EXPECT_TRUE(received.empty());
    EXPECT_FALSE(socket.getErrorString().isEmpty());
    EXPECT_TRUE(WaitForCondition([this] { return !server.clientConnected(); }));
}

TEST_F(TlvSocketTest, RefusedConnectionReportsOneDisconnect)
{
    const quint16 port = server.port();
    server.refuse();
    ASSERT_TRUE(socket.connectToHost("127.0.0.1", port));
    ASSERT_TRUE(WaitForCondition([this] { return socket.getState() == TlvSocket::DISCONNECTED; }));
    RunEventLoop(50);
    EXPECT_EQ(states, (std::vector<TlvSocket::State>{TlvSocket::CONNECTING, TlvSocket::DISCONNECTED}));
    EXPECT_EQ(socket.getError(), QAbstractSocket::ConnectionRefusedError);
    EXPECT_FALSE(socket.getErrorString().isEmpty());
}

TEST_F(TlvSocketTest, ConnectWhileConnectedStartsANewConnection)
{
    Connect();
    states.clear();
    EXPECT_FALSE(socket.connectToHost("127.0.0.1", server.port()));
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), TlvSocket::CONNECTING);
    ASSERT_TRUE(WaitForCondition(
        [this] { return socket.getState() == TlvSocket::CONNECTED && server.connections() == 2; }));
}

TEST_F(TlvSocketTest, HalfReadRecordIsDroppedByANewConnection)
{
    Connect();
    server.sendRaw(QByteArray::fromHex("00020010") + "abc");
    RunEventLoop(50);
    EXPECT_FALSE(socket.connectToHost("127.0.0.1", server.port()));
    ASSERT_TRUE(WaitForCondition(
        [this]
        {
            return socket.getState() == TlvSocket::CONNECTED && server.connections() == 2 &&
                   server.clientConnected();
        }));
    server.sendRaw(OcpTestServer::frame(2, "fresh"));
    ASSERT_TRUE(WaitForCondition([this] { return received.size() == 1; }));
    EXPECT_EQ(received[0].value, QByteArray("fresh", 6));
}

TEST_F(TlvSocketTest, DisconnectWhileDisconnectedDoesNothing)
{
    EXPECT_FALSE(socket.disconnectFromHost());
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(socket.readTlv(), nullptr);
}

TEST_F(TlvSocketTest, OrderlyDisconnectReportsDisconnected)
{
    Connect();
    states.clear();
    EXPECT_TRUE(socket.disconnectFromHost());
    ASSERT_TRUE(WaitForCondition([this] { return socket.getState() == TlvSocket::DISCONNECTED; }));
    EXPECT_EQ(states, std::vector<TlvSocket::State>{TlvSocket::DISCONNECTED});
}
} // namespace

OCP_TEST_MAIN()
