// The "Terminal-Status" parsers of the centrex subscriptions and the header helpers.
#include <gtest/gtest.h>

#include "CentrexPresence.h"

namespace
{

constexpr std::int64_t kNow = 1'800'000'000;

TEST(CentrexParserTest, QueuedCalls)
{
    struct Case
    {
        const char* value;
        const char* id;
        unsigned leading;
        const char* caller;
        std::int64_t waited;
        int priority;
    };
    const Case cases[] = {
        {"7;12;AB12;555;45;3", "AB12", 12, "+555", 45, 3},
        {"12;AB12;555;45", "AB12", 12, "+555", 45, 20},
        {"7;12;AB12;555;45", "AB12", 12, "+555", 45, 20},
        {"12;CD34;666;10", "CD34", 12, "+666", 10, 20},
        // Reading stops at the first field that does not match.
        {"12;ABCDEFGHIJKL;555;45", "ABCDEFGHIJ", 12, "+", 0, 20},
        {"x", "", 0, "+", 0, 20},
        // A caller longer than the record keeps its first 43 digits.
        {"1;ID;12345678901234567890123456789012345678901234567890;5", "ID", 1,
         "+1234567890123456789012345678901234567890123", 0, 20},
    };
    for (const Case& c : cases)
    {
        sipua::QueuedCall call;
        EXPECT_TRUE(sipua::ParseQueuedCall(c.value, kNow, &call));
        EXPECT_EQ(c.id, call.id) << c.value;
        EXPECT_EQ(c.leading, call.leading) << c.value;
        EXPECT_EQ(c.caller, call.caller) << c.value;
        EXPECT_EQ(kNow - c.waited, call.since) << c.value;
        EXPECT_EQ(c.priority, call.priority) << c.value;
    }
}

TEST(CentrexParserTest, ParkedCalls)
{
    sipua::ParkedCall call;
    ASSERT_TRUE(sipua::ParseParkedCall("1;call-77;201;202;30;1234", kNow, &call));
    EXPECT_EQ(1u, call.flag);
    EXPECT_EQ("call-77", call.callId);
    EXPECT_EQ("201", call.firstParty);
    EXPECT_EQ("202", call.secondParty);
    EXPECT_EQ(kNow - 30, call.since);
    EXPECT_EQ("1234", call.parkCode);
    EXPECT_EQ(5, call.kind);
    ASSERT_TRUE(sipua::ParseParkedCall("0;call 8;\"Ann\";\"Bob\";5;77", kNow, &call));
    EXPECT_EQ("call 8", call.callId);
    EXPECT_EQ("Ann", call.firstParty);
    EXPECT_EQ("Bob", call.secondParty);
    EXPECT_EQ("77", call.parkCode);
    EXPECT_FALSE(sipua::ParseParkedCall("1;call-78;201;202;30", kNow, &call));
    EXPECT_FALSE(sipua::ParseParkedCall("", kNow, &call));
}

TEST(CentrexParserTest, MyCallsFormsAndLongFieldsStayInTheirRecords)
{
    sipua::MyCall call;
    ASSERT_TRUE(sipua::ParseMyCall("1;two;3;four;rest", &call));
    EXPECT_EQ(0, call.form);
    EXPECT_EQ(1u, call.first);
    EXPECT_EQ("two", call.second);
    EXPECT_EQ(3u, call.third);
    EXPECT_EQ("four", call.fourth);
    EXPECT_EQ("rest", call.fifth);
    ASSERT_TRUE(sipua::ParseMyCall(";1;two;3;four;rest", &call));
    EXPECT_EQ(2, call.form);
    EXPECT_EQ("rest", call.fifth);
    ASSERT_TRUE(sipua::ParseMyCall("7;1;two;3;four;rest;more", &call));
    EXPECT_EQ(7, call.form);
    EXPECT_EQ("rest;more", call.fifth);
    EXPECT_FALSE(sipua::ParseMyCall("1;two;0;four;rest", &call)) << "third field 0 keeps no record";
    // Fields longer than their records are cut, never written past them.
    std::string huge(2000, 'x');
    ASSERT_TRUE(sipua::ParseMyCall("1;" + huge + ";3;four;" + huge, &call) ||
                sipua::ParseMyCall("1;a;3;four;" + huge, &call));
    EXPECT_LE(call.fifth.size(), 255u);
    EXPECT_LE(call.second.size(), 63u);
}

TEST(CentrexParserTest, ServiceValues)
{
    sipua::CentrexService service;
    EXPECT_EQ(sipua::kCentrexQueue, sipua::kvpt_centrex_service_init(&service, "queue"));
    EXPECT_EQ("Queue", service.name);
    EXPECT_EQ(sipua::kCentrexCallPark, sipua::kvpt_centrex_service_init(&service, "CALLPARK"));
    EXPECT_EQ(sipua::kCentrexOther, sipua::kvpt_centrex_service_init(&service, "Lines"));
    EXPECT_EQ("Lines", service.name);
    sipua::CentrexService a;
    sipua::CentrexService b;
    sipua::kvpt_centrex_service_init(&a, "Alpha");
    sipua::kvpt_centrex_service_init(&b, "Beta");
    EXPECT_EQ(-1, sipua::kvpt_centrex_service_cmp(a, b));
    sipua::kvpt_centrex_service_init(&b, "MyCalls");
    EXPECT_EQ(1, sipua::kvpt_centrex_service_cmp(a, b));
    sipua::kvpt_centrex_service_init(&a, "mycalls");
    EXPECT_EQ(0, sipua::kvpt_centrex_service_cmp(a, b));
}

} // namespace
