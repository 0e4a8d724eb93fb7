#include "NetworkInterfaces.h"
#include "PeerFiles.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
const char* routeHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// A fixture tree of /proc/net/route and /sys/class/net in a temporary folder.
class NetworkInterfacesTest : public ::testing::Test
{
protected:
    void Route(const std::string& rows)
    {
        std::filesystem::create_directories(root + "/proc/net");
        ASSERT_TRUE(WriteTextFile(root + "/proc/net/route", routeHeader + rows));
    }
    void Interface(const std::string& name, const std::string& address, int type = 1)
    {
        const std::string folder = root + "/sys/class/net/" + name;
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(WriteTextFile(folder + "/address", address + "\n"));
        ASSERT_TRUE(WriteTextFile(folder + "/type", std::to_string(type) + "\n"));
    }

    TempEnvironment environment;
    std::string root = environment.MakeDirectory("root");
};
} // namespace

TEST_F(NetworkInterfacesTest, DefaultRouteInterfaceGivesAddressAndGateway)
{
    Route("eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
          "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
          "eth1\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
    Interface("lo", "00:00:00:00:00:00", 772);
    Interface("eth0", "02:aa:bb:cc:dd:01");
    Interface("eth1", "00:1b:63:0a:ff:01");
    Interface("wlan0", "02:aa:bb:cc:dd:03");

    EXPECT_EQ(NetworkInterfaces::DefaultRouteInterface(root), "eth1");
    std::string mac;
    ASSERT_TRUE(NetworkInterfaces::PrimaryMacAddress(root, mac));
    EXPECT_EQ(mac, "001B630AFF01");
    std::string gateway;
    ASSERT_TRUE(NetworkInterfaces::DefaultGateway(root, gateway));
    EXPECT_EQ(gateway, "192.0.2.1");
}

TEST_F(NetworkInterfacesTest, RouteInterfaceWithoutAddressFallsBackToFirstOtherInterface)
{
    Route("tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n");
    Interface("tun0", "00:00:00:00:00:00");
    Interface("lo", "00:00:00:00:00:00", 772);
    Interface("loop1", "02:00:00:00:00:07", 772);
    Interface("enp3s0", "02:fc:00:00:00:01");
    Interface("wlp2s0", "0a:0b:0c:0d:0e:0f");

    std::string mac;
    ASSERT_TRUE(NetworkInterfaces::PrimaryMacAddress(root, mac));
    EXPECT_EQ(mac, "02FC00000001");
    // A default route without a gateway names no router.
    std::string gateway = "unchanged";
    EXPECT_FALSE(NetworkInterfaces::DefaultGateway(root, gateway));
    EXPECT_EQ(gateway, "unchanged");
}

TEST_F(NetworkInterfacesTest, NoReadableAddressAnswersFalse)
{
    Route("");
    Interface("lo", "00:00:00:00:00:00", 772);
    Interface("eth0", "00:00:00:00:00:00");
    Interface("eth1", "not-an-address");
    std::string mac = "unchanged";
    EXPECT_FALSE(NetworkInterfaces::PrimaryMacAddress(root, mac));
    EXPECT_EQ(mac, "unchanged");
    std::string gateway;
    EXPECT_FALSE(NetworkInterfaces::DefaultGateway(root, gateway));
    EXPECT_EQ(NetworkInterfaces::DefaultRouteInterface(root), "");
}

TEST_F(NetworkInterfacesTest, MissingFilesAnswerFalse)
{
    std::string text;
    EXPECT_FALSE(NetworkInterfaces::PrimaryMacAddress(root, text));
    EXPECT_FALSE(NetworkInterfaces::DefaultGateway(root, text));
    EXPECT_FALSE(NetworkInterfaces::InterfaceMacAddress(root, "../../etc", text));
}
