// DTMF on a call to sipp through kamailio: RFC 2833 events in the RTP the far end receives,
// one SIP INFO per digit, the digit-count limits of each mode, and the answers to INFO and
// OPTIONS that the far end sends inside the call.
#include <poll.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "FreePort.h"
#include "ZsuaCallFixture.h"

namespace
{

// A far end's RTP port that keeps the telephone events (payload type 101) it receives: each
// event once, in the order of its first packet.
class TelephoneEventSink
{
public:
    TelephoneEventSink()
    {
        for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt)
        {
            int port = FreePortPair();
            fd_ = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                port_ = port;
            else
                close(fd_);
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~TelephoneEventSink()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int Port() const { return port_; }
    std::vector<int> Events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    void Run()
    {
        std::uint32_t lastTimestamp = 0;
        bool any = false;
        while (!stop_)
        {
            pollfd entry{fd_, POLLIN, 0};
            if (poll(&entry, 1, 50) <= 0)
                continue;
            unsigned char packet[1500];
            ssize_t size = recv(fd_, packet, sizeof packet, 0);
            if (size < 16 || (packet[1] & 0x7f) != 101)
                continue;
            std::uint32_t timestamp = (std::uint32_t(packet[4]) << 24) | (std::uint32_t(packet[5]) << 16) |
                                      (std::uint32_t(packet[6]) << 8) | packet[7];
            if (any && timestamp == lastTimestamp)
                continue; // the same event again
            any = true;
            lastTimestamp = timestamp;
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(packet[12]);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int> events_;
};

class ZsuaDtmfTest : public ZsuaCallFixture
{
protected:
    void StartCallee(SippProcess& sipp, const std::string& scenario, int sinkPort)
    {
        sipp.SetTimeoutSeconds(30);
        ASSERT_TRUE(sipp.Start(CallDataFile(scenario),
                               {"-m", "1", "-key", "sink_port", std::to_string(sinkPort)},
                               environment_.MakeDirectory("sipp-callee")));
        ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(sipp.Port()); }, 5000)) << sipp.LogText();
    }
};

TEST_F(ZsuaDtmfTest, Rfc2833DigitsReachTheFarEndInOrder)
{
    TelephoneEventSink sink;
    ASSERT_NE(0, sink.Port());
    SippProcess callee;
    StartCallee(callee, "uas-telephone-event.xml", sink.Port());
    dtmfMode_ = 2;
    RegisterAlice();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_dial(0, L"123#"));
    // Events 1, 2, 3 and # (11), one digit slot after the other.
    EXPECT_TRUE(WaitUntil([&] { return sink.Events().size() >= 4; }, 5000));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 11}), sink.Events());
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace();
}

TEST_F(ZsuaDtmfTest, SipInfoPerDigitAndAnswersToTheFarEndsInfoAndOptions)
{
    TelephoneEventSink sink;
    SippProcess callee;
    StartCallee(callee, "uas-dtmf.xml", sink.Port());
    dtmfMode_ = 4;
    RegisterAlice();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_dial(0, L"1#"));
    // sipp checks both INFOs, then sends its own INFOs and OPTIONS and checks our answers.
    ASSERT_TRUE(WaitUntil(
        [&] { return callee.MessageTrace().find("Allow-Events: refer") != std::string::npos; }, kWaitMs))
        << callee.MessageTrace();
    Settle();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace() << callee.MessageTrace();
    EXPECT_TRUE(sink.Events().empty()) << "mask 4 alone sends no telephone events";
}

// Without a call the length checks still come first: a count the mode takes reaches the line
// check (3), a count it does not take answers 2.
TEST_F(ZsuaDtmfTest, DigitCountLimitsOfEachMode)
{
    struct Case
    {
        int mode;
        std::size_t digits;
        zsua_error expected;
    };
    const Case cases[] = {{2, 31, ZSUA_ERR_BAD_LINE},        {2, 32, ZSUA_ERR_INVALID_PARAMS},
                          {1, 32, ZSUA_ERR_INVALID_PARAMS},  {4, 255, ZSUA_ERR_BAD_LINE},
                          {4, 256, ZSUA_ERR_INVALID_PARAMS}, {6, 32, ZSUA_ERR_INVALID_PARAMS}};
    EXPECT_EQ(ZSUA_ERR_NOT_INITIALIZED, zsua_dial(0, L"1"));
    int registered = -1;
    for (const Case& c : cases)
    {
        if (c.mode != registered)
        {
            if (registered >= 0)
            {
                zsua_disconnect();
                WaitUntil(
                    []
                    {
                        int level;
                        return zsua_get_log_level(&level) == ZSUA_ERR_NOT_INITIALIZED;
                    },
                    10000);
                ZsuaRecorder::Instance().Reset();
            }
            dtmfMode_ = c.mode;
            RegisterAlice();
            registered = c.mode;
        }
        std::wstring digits(c.digits, L'7');
        EXPECT_EQ(c.expected, zsua_dial(0, digits.c_str())) << c.mode << " " << c.digits;
    }
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_dial(5, L"1"));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_dial(0, L""));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_dial(0, nullptr));
    EXPECT_EQ(ZSUA_ERR_BAD_LINE, zsua_dial(4, L"1"));
}

} // namespace
