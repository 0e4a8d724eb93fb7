// Queue subscriptions through kamailio to a sipp application server: the SUBSCRIBE's headers,
// the queued calls of body-less NOTIFY requests read from the stack thread's queue callback, the
// record limit, the refused NOTIFY requests, the queue table's limit and the end of monitoring.
#include <ctime>

#include "ZsuaSubscriptionFixture.h"

namespace
{

// The queue callback reads the queue at once, on the stack thread, through the API.
void OnQueueState(int queue)
{
    RecordedEvent event;
    event.slot = "queue";
    event.line = queue;
    zsua_queue_info* info = nullptr;
    event.status = zsua_calls_queue_get_info(queue, &info);
    if (info)
    {
        event.state = info->monitoring * 10 + info->monitoring_detail;
        for (zsua_queue_entry* entry = info->entries; entry; entry = entry->next)
        {
            event.texts.push_back(std::wstring(entry->id) + L"|" + entry->caller + L"|" +
                                  std::to_wstring(entry->since) + L"|" + std::to_wstring(entry->priority) +
                                  L"|" + std::to_wstring(entry->kind));
        }
        zsua_calls_queue_free_info(info);
    }
    ZsuaRecorder::Instance().Add(event);
}

class ZsuaQueueTest : public ZsuaSubscriptionFixture
{
};

TEST_F(ZsuaQueueTest, QueuedCallsFromTerminalStatusHeadersAndMonitoringOff)
{
    zsua_callbacks table = ZsuaRecorder::Table();
    table.on_calls_queue_state = &OnQueueState;
    Start("centrex-queue.xml", &table);
    int id = -1;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_calls_queue_add(L"6001", 1, &id));
    EXPECT_EQ(0, id);
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("queue", 1, kWaitMs)) << server_.ErrorTrace();
    std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("queue", 2, kWaitMs)) << server_.ErrorTrace();
    std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));

    auto events = ZsuaRecorder::Instance().Events("queue");
    EXPECT_EQ("zsua_stack_thre", events[0].thread);
    EXPECT_EQ(ZSUA_SUCCESS, events[0].status);
    ASSERT_EQ(16u, events[0].texts.size()) << "17 headers keep 16 records";
    EXPECT_EQ(0u, events[0].texts[15].find(L"Q16|+716|"));

    ASSERT_EQ(2u, events[1].texts.size());
    EXPECT_EQ(11, events[1].state) << "monitoring and its detail";
    // "AB12|+555|since|3|8"
    std::wstring first = events[1].texts[0];
    EXPECT_EQ(0u, first.find(L"AB12|+555|"));
    std::int64_t since = std::stoll(first.substr(10, first.find(L'|', 10) - 10));
    EXPECT_GE(since, before - 45 - 1);
    EXPECT_LE(since, after - 45);
    EXPECT_NE(std::wstring::npos, first.find(L"|3|8"));
    std::wstring second = events[1].texts[1];
    EXPECT_EQ(0u, second.find(L"CD34|+666|"));
    EXPECT_NE(std::wstring::npos, second.find(L"|20|8"));

    // The SUBSCRIBE as the server received it.
    std::string subscribe = Messages("SUBSCRIBE sip:")[0];
    EXPECT_NE(std::string::npos, subscribe.find("SUBSCRIBE sip:6001@sip.test SIP/2.0")) << subscribe;
    EXPECT_NE(std::string::npos, subscribe.find("Event: presence\r\n")) << subscribe;
    EXPECT_NE(std::string::npos, subscribe.find("Centrex-Service: Queue\r\n")) << subscribe;
    EXPECT_NE(std::string::npos, subscribe.find("Expires: 300\r\n")) << subscribe;
    EXPECT_NE(std::string::npos, subscribe.find("Supported: eventlist\r\n")) << subscribe;

    // A PIDF NOTIFY without Centrex-Service: 488 with the Warning; a body-less one: 200 and no
    // change; one naming CallPark on this queue subscription: 501.
    ASSERT_TRUE(WaitUntil([&] { return !Messages("SIP/2.0 501").empty(); }, kWaitMs))
        << server_.MessageTrace();
    std::string refused = Messages("SIP/2.0 488")[0];
    EXPECT_NE(std::string::npos, refused.find("Warning: 488  \"Missing Centrex-Service header\"")) << refused;
    zsua_queue_info* info = nullptr;
    ASSERT_EQ(ZSUA_SUCCESS, zsua_calls_queue_get_info(0, &info));
    int count = 0;
    for (zsua_queue_entry* entry = info->entries; entry; entry = entry->next)
        ++count;
    EXPECT_EQ(2, count);
    EXPECT_EQ(std::wstring(L"sip:6001@sip.test"), info->uri);
    zsua_calls_queue_free_info(info);

    // 15 more queues fill the table (no monitoring, nothing sent); the 17th is refused.
    for (int queue = 1; queue < 16; ++queue)
    {
        int row = -1;
        ASSERT_EQ(ZSUA_SUCCESS,
                  zsua_calls_queue_add((L"sip:70" + std::to_wstring(queue) + L"@sip.test").c_str(), 0, &row));
        EXPECT_EQ(queue, row);
    }
    int refusedRow = -1;
    EXPECT_EQ(ZSUA_ERR_TOO_MANY_OBJECTS, zsua_calls_queue_add(L"7999", 0, &refusedRow));
    EXPECT_EQ(ZSUA_ERR_NOT_FOUND, zsua_calls_queue_get_info(16, &info));

    ASSERT_EQ(ZSUA_SUCCESS, zsua_calls_queue_monitor(0, 0));
    EXPECT_EQ(0, server_.Wait(kWaitMs)) << server_.ErrorTrace();
    std::string last = Messages("SUBSCRIBE sip:").back();
    EXPECT_NE(std::string::npos, last.find("Expires: 0\r\n")) << last;
    EXPECT_NE(std::string::npos, last.find("Centrex-Service: Queue\r\n")) << last;
    // The final NOTIFY ends the subscription: monitoring is off and its detail 0.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            auto all = ZsuaRecorder::Instance().Events("queue");
            return !all.empty() && all.back().state == 0;
        },
        kWaitMs));
    EXPECT_EQ(2u, Messages("SUBSCRIBE sip:").size())
        << "the subscribe and its end, nothing for the other queues";
}

TEST_F(ZsuaQueueTest, QueueCallsBeforeInitialisationAndWithBadArguments)
{
    int id = -1;
    zsua_queue_info* info = nullptr;
    EXPECT_EQ(ZSUA_ERR_NOT_INITIALIZED, zsua_calls_queue_add(L"6001", 1, &id));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_calls_queue_add(L"", 1, &id));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_calls_queue_add(L"6001", 1, nullptr));
    EXPECT_EQ(ZSUA_ERR_NOT_INITIALIZED, zsua_calls_queue_monitor(0, 1));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_calls_queue_get_info(0, nullptr));
    EXPECT_EQ(ZSUA_ERR_NOT_INITIALIZED, zsua_calls_queue_get_info(0, &info));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_calls_queue_free_info(nullptr));
    EXPECT_EQ(0, zsua_activate_dnd(1));
}

} // namespace
