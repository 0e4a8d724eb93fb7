// DTMF on a call through kamailio: RFC 2833 events in the RTP sipp receives, in-band tone pairs
// in what baresip records, one SIP INFO per digit, the digit-count limits of each mode, and the
// answers to INFO and OPTIONS that the far end sends inside the call.
#include <poll.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "BaresipPeer.h"
#include "FreePort.h"
#include "ToneAnalysis.h"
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
        fd_ = BoundUdpPair(&port_);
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

// One stretch of a recording in which a pair of tones sounds: its first sample and length.
struct ToneRun
{
    std::size_t begin = 0;
    std::size_t length = 0;
};

// The stretches of 10 ms windows in which a keypad row tone and a column tone both sound.
std::vector<ToneRun> TonePairRuns(const std::vector<short>& samples)
{
    constexpr std::size_t kWindow = 80;
    const double rows[] = {697, 770, 852, 941};
    const double columns[] = {1209, 1336, 1477};
    auto any = [&](const double* frequencies, std::size_t count, std::size_t begin)
    {
        for (std::size_t i = 0; i < count; ++i)
            if (tone_analysis::Sounds(samples, begin, kWindow, frequencies[i]))
                return true;
        return false;
    };
    std::vector<ToneRun> runs;
    bool inRun = false;
    for (std::size_t begin = 0; begin + kWindow <= samples.size(); begin += kWindow)
    {
        bool pair = any(rows, 4, begin) && any(columns, 3, begin);
        if (pair && !inRun)
            runs.push_back({begin, 0});
        if (pair)
            runs.back().length += kWindow;
        inRun = pair;
    }
    return runs;
}

// In-band DTMF through kamailio into baresip's recording of what it receives (our microphone is
// the silent null card): each digit a pair of tones for 320 ms, 80 ms of silence after it.
TEST_F(ZsuaDtmfTest, InBandTonePairsReachTheFarEndsRecording)
{
    BaresipPeer bob;
    ASSERT_TRUE(StartBob(bob, 20)) << bob.LogText();
    dtmfMode_ = 1;
    RegisterAlice();
    ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(L"bob", nullptr));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << bob.LogText();
    usleep(1000000);
    ASSERT_EQ(ZSUA_SUCCESS, zsua_dial(0, L"51"));
    usleep(1500000);
    ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
    ASSERT_TRUE(bob.WaitForEvent("CALL_CLOSED", kWaitMs));

    std::vector<short> received;
    for (const std::string& file : bob.Recordings())
    {
        if (file.find("-dec") != std::string::npos)
            received = tone_analysis::Samples(file);
    }
    ASSERT_FALSE(received.empty()) << "no recording of the received audio";
    std::vector<ToneRun> runs = TonePairRuns(received);
    ASSERT_EQ(2u, runs.size());
    const std::size_t samplesPerMs = tone_analysis::kRate / 1000;
    for (const ToneRun& run : runs)
        EXPECT_NEAR(320.0, static_cast<double>(run.length) / samplesPerMs, 20.0);
    std::size_t gap = runs[1].begin - (runs[0].begin + runs[0].length);
    EXPECT_NEAR(80.0, static_cast<double>(gap) / samplesPerMs, 20.0);

    // "5" is row 770 Hz and column 1336 Hz, "1" row 697 Hz and column 1209 Hz: each run's own
    // tones stand far above its neighbours'.
    auto power = [&](const ToneRun& run, double frequency)
    { return tone_analysis::Power(received, run.begin, run.length, frequency); };
    EXPECT_GT(power(runs[0], 770), 20 * power(runs[0], 697));
    EXPECT_GT(power(runs[0], 770), 20 * power(runs[0], 852));
    EXPECT_GT(power(runs[0], 1336), 20 * power(runs[0], 1209));
    EXPECT_GT(power(runs[0], 1336), 20 * power(runs[0], 1477));
    EXPECT_GT(power(runs[1], 697), 20 * power(runs[1], 770));
    EXPECT_GT(power(runs[1], 1209), 20 * power(runs[1], 1336));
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
                WaitUntil(ApiClosed, 10000);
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
