// Watcher-information documents: validity, the watcher list and the status and event codes.
#include <gtest/gtest.h>

#include <string>

#include "WatcherInfo.h"

namespace
{

using namespace sipua;

std::string Document(const std::string& list)
{
    return "<?xml version=\"1.0\"?><watcherinfo xmlns=\"urn:ietf:params:xml:ns:watcherinfo\" version=\"0\" "
           "state=\"full\">" +
           list + "</watcherinfo>";
}

TEST(WatcherInfoTest, DocumentsAreCheckedAndRead)
{
    const struct
    {
        std::string body;
        Status status;
        std::size_t watchers;
    } cases[] = {
        {Document(""), kSuccess, 0},
        {Document("<watcher-list resource=\"sip:alice@sip.test\" package=\"presence\"/>"), kSuccess, 0},
        {Document("<watcher-list package=\"presence\"><watcher>sip:bob@sip.test</watcher></watcher-list>"),
         kBadWatcherInfo, 0},
        {"<presence/>", kBadWatcherInfo, 0},
        {"not xml <", kBadWatcherInfo, 0},
        {"<wi:watcherinfo xmlns:wi=\"urn:ietf:params:xml:ns:watcherinfo\"><wi:watcher-list resource=\"r\">"
         "<wi:watcher id=\"1\" status=\"active\" event=\"approved\">sip:a@b</wi:watcher></wi:watcher-list>"
         "</wi:watcherinfo>",
         kSuccess, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.body);
        WatcherInfoStatus status;
        ASSERT_EQ(c.status, pjsip_pres_winfo_parse_watcherinfo(c.body, &status));
        EXPECT_EQ(c.watchers, status.watchers.size());
    }
}

TEST(WatcherInfoTest, StatusAndEventCodes)
{
    const struct
    {
        const char* status;
        int statusCode;
        const char* event;
        int eventCode;
    } cases[] = {
        {"pending", 1, "subscribe", 1},    {"active", 2, "approved", 2},    {"waiting", 3, "deactivated", 3},
        {"terminated", 4, "probation", 4}, {"gone", 0, "rejected", 5},      {"active", 2, "timeout", 6},
        {"active", 2, "giveup", 7},        {"Waiting", 3, "noresource", 8}, {"active", 2, "other", 0},
    };
    std::string list = "<watcher-list resource=\"sip:alice@sip.test\" package=\"presence\">";
    for (const auto& c : cases)
        list += std::string("<watcher id=\"w\" display-name=\"Bob\" status=\"") + c.status + "\" event=\"" +
                c.event + "\">sip:bob@sip.test</watcher>";
    WatcherInfoStatus status;
    ASSERT_EQ(kSuccess, pjsip_pres_winfo_parse_watcherinfo(Document(list + "</watcher-list>"), &status));
    EXPECT_EQ("sip:alice@sip.test", status.resource);
    ASSERT_EQ(std::size(cases), status.watchers.size());
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].status + std::string(" ") + cases[i].event);
        const Watcher& watcher = status.watchers[i];
        EXPECT_EQ("sip:bob@sip.test", watcher.uri);
        EXPECT_EQ("Bob", watcher.displayName);
        EXPECT_EQ(cases[i].status, watcher.statusText);
        EXPECT_EQ(cases[i].statusCode, watcher.status);
        EXPECT_EQ(cases[i].event, watcher.eventText);
        EXPECT_EQ(cases[i].eventCode, watcher.event);
    }
}

} // namespace
