// The call-park subscription through kamailio to a sipp application server: the SUBSCRIBE with
// "Centrex-Service: CallPark", the parked calls of the NOTIFY read from the stack thread's
// call-park callback, and the end of the subscription at unregistration.
#include <ctime>

#include "ZsuaSubscriptionFixture.h"

namespace
{

void OnCallParkState()
{
    RecordedEvent event;
    event.slot = "callpark";
    zsua_callpark_entry** list = nullptr;
    event.status = zsua_callpark_get_info(&list);
    if (list)
    {
        for (zsua_callpark_entry* entry = *list; entry; entry = entry->next)
            event.texts.push_back(std::wstring(entry->call_id) + L"|" + std::to_wstring(entry->kind) + L"|" +
                                  entry->first_party + L"|" + entry->second_party + L"|" +
                                  std::to_wstring(entry->since) + L"|" + entry->park_code);
        zsua_callpark_free_info(list);
    }
    ZsuaRecorder::Instance().Add(event);
}

class ZsuaCallParkTest : public ZsuaSubscriptionFixture
{
};

TEST_F(ZsuaCallParkTest, ParkedCallsAndTheEndOfTheSubscriptionAtUnregistration)
{
    zsua_callbacks table = ZsuaRecorder::Table();
    table.on_callpark_state_cb = &OnCallParkState;
    Start("centrex-callpark.xml", &table);
    zsua_callpark_entry** list = nullptr;
    EXPECT_EQ(ZSUA_ERR_NOT_FOUND, zsua_callpark_get_info(&list));
    std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    ASSERT_EQ(ZSUA_SUCCESS, zsua_callpark_monitor(1));
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("callpark", 1, kWaitMs)) << server_.ErrorTrace();
    std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));

    RecordedEvent parked = ZsuaRecorder::Instance().Events("callpark")[0];
    EXPECT_EQ("zsua_stack_thre", parked.thread);
    ASSERT_EQ(ZSUA_SUCCESS, parked.status);
    ASSERT_EQ(1u, parked.texts.size()) << "a header with five fields makes no record";
    std::wstring record = parked.texts[0];
    EXPECT_EQ(0u, record.find(L"call-77|10|201|202|")) << record;
    EXPECT_EQ(record.size() - 5, record.rfind(L"|1234"));
    std::size_t at = record.find(L"202|") + 4;
    std::int64_t since = std::stoll(record.substr(at, record.find(L'|', at) - at));
    EXPECT_GE(since, before - 30);
    EXPECT_LE(since, after - 30);

    std::string subscribe = Messages("SUBSCRIBE sip:")[0];
    EXPECT_NE(std::string::npos, subscribe.find("SUBSCRIBE sip:alice@sip.test SIP/2.0")) << subscribe;
    EXPECT_NE(std::string::npos, subscribe.find("Centrex-Service: CallPark\r\n")) << subscribe;
    EXPECT_NE(std::string::npos, subscribe.find("Event: presence\r\n")) << subscribe;

    // Unregistering ends the subscription.
    ASSERT_EQ(ZSUA_SUCCESS, zsua_unregister());
    EXPECT_EQ(0, server_.Wait(kWaitMs)) << server_.ErrorTrace();
    std::string last = Messages("SUBSCRIBE sip:").back();
    EXPECT_NE(std::string::npos, last.find("Expires: 0\r\n")) << last;
    EXPECT_NE(std::string::npos, last.find("Centrex-Service: CallPark\r\n")) << last;
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("connection", 2, kWaitMs));
}

} // namespace
