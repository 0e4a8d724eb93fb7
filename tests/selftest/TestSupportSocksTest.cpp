#include "FakeSocksServer.h"
#include "TempEnvironment.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{

int Connect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// Two clients whose greetings and credentials arrive byte by byte in turn: each connection's bytes
// are read back in one piece, apart from the other's.
TEST(TestSupportSocks, EachControlConnectionIsRecordedApart)
{
    TempEnvironment env;
    FakeSocksServer proxy;
    ASSERT_TRUE(proxy.Start({"0502", "0101", "relay", false}, env.Path() + "/socks"));
    const std::string first("\x05\x01\x02\x01\x01"
                            "a\x01"
                            "b",
                            8);
    const std::string second("\x05\x01\x02\x01\x01"
                             "c\x01"
                             "d",
                             8);
    const int a = Connect(proxy.Port());
    ASSERT_GE(a, 0);
    ASSERT_EQ(send(a, first.data(), 1, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return proxy.ClientConnections().size() == 1; }, 5000));
    const int b = Connect(proxy.Port());
    ASSERT_GE(b, 0);
    for (std::size_t i = 0; i < first.size(); ++i)
    {
        if (i > 0)
        {
            ASSERT_EQ(send(a, first.data() + i, 1, 0), 1);
        }
        ASSERT_EQ(send(b, second.data() + i, 1, 0), 1);
        const std::size_t bytes = (i + 1) * 2;
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                const std::vector<std::string> seen = proxy.ClientConnections();
                return seen.size() == 2 && seen[0].size() + seen[1].size() == 2 * bytes;
            },
            5000));
    }
    close(a);
    close(b);
    EXPECT_EQ(proxy.ClientConnections(), (std::vector<std::string>{"0501020101610162", "0501020101630164"}));
    EXPECT_TRUE(proxy.ClientSent("0101610162"));
    EXPECT_FALSE(proxy.ClientSent("61630162"));
    const std::vector<std::string> replies = proxy.ReplyConnections();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], "05020101");
    EXPECT_EQ(replies[1], "05020101");
}

} // namespace
