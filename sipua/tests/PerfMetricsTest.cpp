// The quality-metrics publisher: idle as this user agent runs it (no account names a collector),
// and, for an account configured with a sipp collector, its PUBLISH requests on the wire (events,
// identity, expiry, body and content type, digest, the refresh with its entity tag, a 412 answered
// by a fresh publication) and the state callback's reports.
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "PerfMetrics.h"
#include "ZsuaCallFixture.h"
#include "ZsuaInternal.h"

namespace
{

using namespace sipua;

using Report = std::tuple<int, int, Status, int>; // account, event, status, SIP code

class PerfMetricsTest : public ZsuaCallFixture
{
protected:
    void TearDown() override
    {
        pjsip_perf_metrics_set_state_callback({});
        ZsuaCallFixture::TearDown();
    }

    void Initialise()
    {
        SetStackSettings(settings_);
        zsua_callbacks table = ZsuaRecorder::Table();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_initialize(&table));
    }

    static int Count(const std::wstring& line)
    {
        int count = 0;
        for (const auto& [level, text] : ZsuaRecorder::Instance().Logs())
            count += text == line ? 1 : 0;
        return count;
    }

    std::vector<Report> Reports()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return reports_;
    }

    std::mutex mutex_;
    std::vector<Report> reports_;
};

// Before any account was added the module is not initialised (a test of its own, so that no
// earlier account of the process initialised it).
TEST_F(PerfMetricsTest, BeforeItsInitialisationTheModuleRefusesEverything)
{
    Initialise();
    LibraryLockGuard lock(*internal_data.stack);
    AccountConfig config;
    config.id = "sip:alice@sip.test";
    config.metricsCollectorUri = "sip:collector@127.0.0.1:5099";
    EXPECT_EQ(kInvalidOperation, pjsip_perf_metrics_init_acc(*internal_data.stack, 0, config));
    EXPECT_EQ(kInvalidOperation, pjsip_perf_metrics_publish_metrics(0, 0, "body", ""));
    EXPECT_EQ(1, Count(L"Error creating PUBLISH request: module not initialised"));
    EXPECT_EQ(kInvalidOperation, pjsip_perf_metrics_delete_acc(0));
    EXPECT_EQ(1, Count(L"Error deleting PUBLISH account: module not initialised"));
}

// As the user agent runs it: the registration's account has no collector, so nothing exists to
// publish with, and its removal says so.
TEST_F(PerfMetricsTest, WithoutACollectorNothingIsCreatedOrSent)
{
    RegisterAlice();
    {
        LibraryLockGuard lock(*internal_data.stack);
        const int account = internal_data.accountId;
        EXPECT_EQ(kSuccess,
                  pjsip_perf_metrics_init_acc(*internal_data.stack, account, internal_data.accountConfig));
        EXPECT_EQ(kInvalidArgument, pjsip_perf_metrics_publish_metrics(account, 0, "body", ""));
        EXPECT_EQ(kInvalidArgument, pjsip_perf_metrics_publish_metrics(account, 1, "body", ""));
        EXPECT_EQ(2, Count(L"Error creating PUBLISH request: event not created"));
    }
    EXPECT_EQ(0, Count(L"Error deleting PUBLISH account: event not created"));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_unregister());
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", 2, kWaitMs));
    EXPECT_EQ(1, Count(L"Error deleting PUBLISH account: event not created"));
    EXPECT_TRUE(kamailio_.Requests("PUBLISH").empty());
}

// The messages of a sipp message trace that start with |firstLine|.
std::vector<std::string> Messages(const std::string& trace, const std::string& firstLine)
{
    std::vector<std::string> found;
    for (std::size_t at = trace.find(firstLine); at != std::string::npos; at = trace.find(firstLine, at + 1))
    {
        std::size_t end = trace.find("-----------", at);
        found.push_back(trace.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return found;
}

bool Has(const std::string& message, const std::string& text)
{
    return message.find(text) != std::string::npos;
}

TEST_F(PerfMetricsTest, PublishesToAConfiguredCollector)
{
    SippProcess collector;
    collector.SetTimeoutSeconds(30);
    ASSERT_TRUE(
        collector.Start(CallDataFile("uas-publish.xml"), {"-m", "2"}, environment_.MakeDirectory("sipp")));
    ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(collector.Port()); }, 5000)) << collector.LogText();
    Initialise();
    pjsip_perf_metrics_set_state_callback(
        [this](int account, int event, Status status, int code)
        {
            std::lock_guard<std::mutex> guard(mutex_);
            reports_.emplace_back(account, event, status, code);
        });

    // A test-only account: the user agent itself never names a collector.
    AccountConfig config;
    config.id = "\"Alice\" <sip:alice@sip.test>";
    config.metricsCollectorUri = "sip:collector@127.0.0.1:" + std::to_string(collector.Port());
    Credential credential;
    credential.realm = "*";
    credential.userName = "alice";
    credential.data = "alicepw";
    config.credentials = {credential};
    int account = -1;
    int transport = -1;
    {
        LibraryLockGuard lock(*internal_data.stack);
        ASSERT_EQ(kSuccess, internal_data.stack->CreateTransport(TransportType::Udp, &transport));
        config.transportId = transport;
        ASSERT_EQ(kSuccess, internal_data.accounts->pjsua_acc_add(config, false, &account));
        EXPECT_EQ(kSuccess,
                  pjsip_perf_metrics_publish_metrics(account, 0, "VQSessionReport: CallTerm\r\n", ""));
        EXPECT_EQ(kSuccess, pjsip_perf_metrics_publish_metrics(account, 1, "Registration: ok\r\n",
                                                               "application/x-registration-metrics"));
        EXPECT_EQ(kInvalidArgument,
                  pjsip_perf_metrics_publish_metrics(account, 1, "x", "text/plain\r\nX-Bad: 1"));
        EXPECT_EQ(kInvalidArgument, pjsip_perf_metrics_publish_metrics(account, 2, "x", ""));
    }
    // Each publication: accepted, its refresh refused with 412, the fresh one accepted.
    ASSERT_TRUE(WaitUntil([&] { return Reports().size() >= 6; }, 20000)) << collector.ErrorTrace();
    {
        LibraryLockGuard lock(*internal_data.stack);
        EXPECT_EQ(kSuccess, internal_data.accounts->pjsua_acc_del(account));
        internal_data.stack->CloseTransport(transport);
    }
    EXPECT_EQ(0, collector.Wait(kWaitMs)) << collector.ErrorTrace();
    for (int event = 0; event < kPerfMetricsEvents; ++event)
    {
        std::vector<Report> ofEvent;
        for (const Report& report : Reports())
        {
            if (std::get<1>(report) == event)
                ofEvent.push_back(report);
        }
        EXPECT_EQ((std::vector<Report>{{account, event, kSuccess, 200},
                                       {account, event, kSuccess, 412},
                                       {account, event, kSuccess, 200}}),
                  ofEvent);
    }
    EXPECT_EQ(0, Count(L"Error deleting PUBLISH account: event not created"));

    const std::string trace = collector.MessageTrace();
    std::vector<std::string> publishes = Messages(trace, "PUBLISH sip:collector@127.0.0.1:");
    ASSERT_EQ(8u, publishes.size()) << trace;
    const struct
    {
        const char* event;
        const char* type;
        const char* body;
    } events[] = {{"vq-rtcpxr", "application/vq-rtcpxr", "VQSessionReport: CallTerm"},
                  {"x-registrationMetrics", "application/x-registration-metrics", "Registration: ok"}};
    for (const auto& e : events)
    {
        std::vector<std::string> sent;
        for (const std::string& message : publishes)
        {
            if (Has(message, std::string("Event: ") + e.event + "\r\n") ||
                Has(message, std::string("Event: ") + e.event + "\n"))
                sent.push_back(message);
        }
        ASSERT_EQ(4u, sent.size()) << e.event;
        for (const std::string& message : sent)
        {
            EXPECT_TRUE(Has(message, "From: \"Alice\" <sip:alice@sip.test>;tag=")) << message;
            EXPECT_TRUE(Has(message, "To: \"Alice\" <sip:alice@sip.test>")) << message;
            EXPECT_TRUE(Has(message, "Expires: 600")) << message;
        }
        // The first, challenged, and its authorised copy carry the body; the refresh names the
        // tag and carries nothing; the fresh publication carries the body again, with no tag.
        for (int i : {0, 1, 3})
        {
            EXPECT_TRUE(Has(sent[i], std::string("Content-Type: ") + e.type)) << sent[i];
            EXPECT_TRUE(Has(sent[i], e.body)) << sent[i];
            EXPECT_FALSE(Has(sent[i], "SIP-If-Match")) << sent[i];
        }
        EXPECT_FALSE(Has(sent[0], "Authorization:"));
        EXPECT_TRUE(Has(sent[1], "Authorization:") && Has(sent[1], "username=\"alice\"")) << sent[1];
        EXPECT_EQ(sent[1].find("User-Agent:"), sent[1].rfind("User-Agent:")) << sent[1];
        EXPECT_TRUE(Has(sent[2], "SIP-If-Match: tag-")) << sent[2];
        EXPECT_FALSE(Has(sent[2], e.body)) << sent[2];
        EXPECT_FALSE(Has(sent[2], "Content-Type")) << sent[2];
    }
}

} // namespace
