// Buddies nothing in the program adds yet, against sipp behind kamailio: a presence buddy reads a
// resource-list NOTIFY (and refuses one of another root type), a watcher-information buddy reads
// the watcher list of its NOTIFY, and an ipcentrex message-summary buddy, subscribed
// at the subscriber's own address, reads the message counts and is ended by the list's shut-down.
#include "PresenceBuddies.h"
#include "ZsuaInternal.h"
#include "ZsuaSubscriptionFixture.h"

namespace
{

class ZsuaPresenceBuddyTest : public ZsuaSubscriptionFixture
{
protected:
    // The message of the trace that starts with |start| and has |header|.
    std::string Message(const std::string& start, const std::string& header) const
    {
        // Returns the first match, or an empty string when there is none, so a later search in the
        // result fails instead of reading a wrong message.
        for (const std::string& message : Messages(start))
        {
            if (message.find(header) != std::string::npos)
                return message;
        }
        return std::string();
    }
};

TEST_F(ZsuaPresenceBuddyTest, PresenceBuddyReadsAResourceList)
{
    // The application server stays idle: each notifier below is reached directly.
    ASSERT_NO_FATAL_FAILURE(Start("winfo-notifier.xml"));
    // The first type is accepted and yields one record. The second is refused with 488 and must
    // leave the buddy without any.
    const struct
    {
        std::string type;
        std::string answer;
        std::size_t records;
    } cases[] = {{"application/rlmi+xml", "SIP/2.0 200", 1}, {"application/pidf+xml", "SIP/2.0 488", 0}};
    // Numbers the working directories, notifier0 and notifier1, so that the two rounds do not
    // share their traces.
    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        SippProcess notifier;
        notifier.SetTimeoutSeconds(15);
        // The -key option sets a keyword of the sipp scenario, so one scenario file serves both
        // content types.
        ASSERT_TRUE(notifier.Start(DataFile("presence-list-notifier.xml"),
                                   {"-m", "1", "-key", "type", c.type},
                                   environment_.MakeDirectory("notifier" + std::to_string(round++))));
        int id = -1;
        {
            // Held only while the buddy is added. Keeping it during the wait for sipp would shut
            // the stack's other users out of the exchange the test is waiting for.
            sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
            sipua::BuddyConfig config;
            config.uri = "sip:team@127.0.0.1:" + std::to_string(notifier.Port());
            config.subscribe = true;
            ASSERT_EQ(sipua::kSuccess, sipua::internal_data.buddies->pjsua_buddy_add(config, &id));
        }
        EXPECT_EQ(0, notifier.Wait(15000)) << notifier.ErrorTrace();
        const std::string trace = notifier.MessageTrace();
        // The search starts at the NOTIFY because a 200 may also answer the SUBSCRIBE earlier in
        // the trace. If no NOTIFY is found, this search fails too and the assertion reports it.
        const std::size_t answer = trace.find(c.answer, trace.find("NOTIFY sip:"));
        ASSERT_NE(std::string::npos, answer) << trace;
        // A refusal must also tell the notifier which types it may send. The searches start at the
        // 488, so that headers of the SUBSCRIBE do not count.
        if (c.records == 0)
        {
            // belle-sip writes the list as one Accept header per type.
            EXPECT_NE(std::string::npos, trace.find("Accept: application/pidf+xml\r\n", answer)) << trace;
            EXPECT_NE(std::string::npos, trace.find("Accept: application/xpidf+xml\r\n", answer)) << trace;
            EXPECT_NE(std::string::npos, trace.find("\"Bad Content-Type for presence\"", answer));
        }
        // Everything up to the first blank line, which is the header part of the first message in
        // the trace.
        const std::string subscribe = notifier.MessageTrace().substr(0, trace.find("\r\n\r\n"));
        EXPECT_NE(std::string::npos, subscribe.find("Event: presence")) << subscribe;
        EXPECT_NE(std::string::npos, subscribe.find("Supported: eventlist")) << subscribe;
        sipua::PresenceStatus status;
        // The result is ignored because the refused case can never meet the condition: it uses up
        // its 300 ms to show that no record turns up late. The count asserted afterwards decides
        // both cases.
        WaitUntil(
            [&]
            {
                sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
                sipua::internal_data.buddies->pjsua_buddy_get_pres_status_info(id, &status);
                return status.info.size() >= c.records && c.records > 0;
            },
            c.records ? kWaitMs : 300);
        ASSERT_EQ(c.records, status.info.size());
        if (c.records)
        {
            EXPECT_EQ("sip:bob@sip.test", status.info[0].contact);
            EXPECT_EQ("active", status.info[0].instanceState);
            EXPECT_TRUE(status.info[0].basicOpen);
            EXPECT_EQ("b1", status.info[0].tupleId);
            EXPECT_EQ(sipua::kRpidActivityBusy, status.info[0].rpid.activity);
        }
        // Declared last in the loop body, so the lock is released before the notifier is
        // destroyed. The buddy is removed here so that the next round starts without it.
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        EXPECT_EQ(sipua::kSuccess, sipua::internal_data.buddies->pjsua_buddy_del(id));
    }
}

TEST_F(ZsuaPresenceBuddyTest, WatcherInformationBuddyReadsTheWatcherList)
{
    ASSERT_NO_FATAL_FAILURE(Start("winfo-notifier.xml"));
    int id = -1;
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        sipua::BuddyConfig config;
        config.uri = "<sip:1003@127.0.0.1:" + std::to_string(server_.Port()) + ">";
        config.subscribe = true;
        // The kind is what turns the subscription into one for watcher information; the presence
        // buddy above leaves it at its default.
        config.kind = sipua::kBuddyWatcherInfo;
        ASSERT_EQ(sipua::kSuccess, sipua::internal_data.buddies->pjsua_buddy_add(config, &id));
    }
    EXPECT_EQ(0, server_.Wait(kWaitMs)) << server_.ErrorTrace();
    sipua::WatcherInfoStatus status;
    // sipp can finish before the agent has stored what the NOTIFY said, so the list is polled
    // rather than read once.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
            // The call returns a pointer, so the status is copied while the lock is held and can
            // be examined afterwards without it.
            status = *sipua::internal_data.buddies->pjsua_buddy_get_winfo_status(id);
            return !status.watchers.empty();
        },
        kWaitMs))
        << Logs();
    EXPECT_EQ("sip:1003@sip.test", status.resource);
    // Asserted before the entries are indexed. The two watchers differ in both status and event,
    // so a mixed-up field or order would show.
    ASSERT_EQ(2u, status.watchers.size());
    EXPECT_EQ("sip:bob@sip.test", status.watchers[0].uri);
    EXPECT_EQ("Bob", status.watchers[0].displayName);
    EXPECT_EQ(sipua::kWatcherPending, status.watchers[0].status);
    EXPECT_EQ(sipua::kWatcherSubscribe, status.watchers[0].event);
    EXPECT_EQ(sipua::kWatcherWaiting, status.watchers[1].status);
    EXPECT_EQ(sipua::kWatcherGiveup, status.watchers[1].event);

    const std::string subscribe = Message("SUBSCRIBE sip:1003@127.0.0.1", "Event: presence.winfo");
    ASSERT_FALSE(subscribe.empty()) << server_.MessageTrace();
    EXPECT_NE(std::string::npos, subscribe.find("Accept: application/watcherinfo+xml")) << subscribe;
    EXPECT_NE(std::string::npos, subscribe.find("Expires: 600")) << subscribe;
    const std::string trace = server_.MessageTrace();
    // Looks for the 200 after the NOTIFY, as the answer to the SUBSCRIBE comes earlier in the
    // trace.
    EXPECT_NE(std::string::npos, trace.find("SIP/2.0 200", trace.find("NOTIFY sip:"))) << trace;
    {
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        // No buddy was added at this index, and the lookup answers with null instead of an empty
        // status.
        EXPECT_EQ(nullptr, sipua::internal_data.buddies->pjsua_buddy_get_winfo_status(8));
        EXPECT_EQ(sipua::kSuccess, sipua::internal_data.buddies->pjsua_buddy_del(id));
    }
}

TEST_F(ZsuaPresenceBuddyTest, MessageSummaryBuddyReadsTheCounts)
{
    ASSERT_NO_FATAL_FAILURE(Start("ipcentrex-mwi.xml"));
    sipua::Ipcentrex& list = *sipua::internal_data.ipcentrex;
    sipua::IpcentrexBuddyConfig config;
    // The defaults come first, so that the address and the subscribe flag set below them are kept.
    sipua::pjsua_ipcentrex_buddy_config_default(&config);
    config.uri = "sip:1003@sip.test";
    config.subscribe = 1;
    int id = -1;
    ASSERT_EQ(sipua::kSuccess, list.pjsua_ipcentrex_buddy_add(sipua::kIpcentrexMwi, config, &id));
    EXPECT_EQ(0, id);
    sipua::IpcentrexMwiState state;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            list.pjsip_ipcentrex_mwi_get_state(id, &state);
            // A waiting flag of 1 shows that the body of a NOTIFY has been read, so the counts can
            // be checked after it.
            return state.waiting == 1;
        },
        kWaitMs))
        << Logs();
    EXPECT_EQ("sip:1003@sip.test", state.account);
    // In the notation of a message summary these counts read 2/8 (1/0): 2 new and 8 old messages,
    // of which 1 new and no old one is urgent.
    EXPECT_EQ(2u, state.classes[0].newCount);
    EXPECT_EQ(8u, state.classes[0].oldCount);
    EXPECT_EQ(1u, state.classes[0].urgentNew);
    EXPECT_EQ(0u, state.classes[0].urgentOld);
    sipua::IpcentrexBuddyInfo info;
    ASSERT_EQ(sipua::kSuccess, list.pjsua_ipcentrex_buddy_get_info(sipua::kIpcentrexMwi, id, &info));
    EXPECT_EQ(sipua::kEvsubActive, info.state);
    EXPECT_EQ("", info.reason);

    // The request line names alice while the To header names the mailbox 1003, so both are
    // checked. The line break in front of To ties the match to the start of a header.
    const std::string subscribe = Message("SUBSCRIBE sip:alice@sip.test", "Event: message-summary");
    ASSERT_FALSE(subscribe.empty()) << server_.MessageTrace();
    EXPECT_NE(std::string::npos, subscribe.find("\nTo: sip:1003@sip.test")) << subscribe;
    EXPECT_NE(std::string::npos, subscribe.find("Accept: application/simple-message-summary")) << subscribe;
    EXPECT_NE(std::string::npos, subscribe.find("Expires: 600")) << subscribe;

    // The shut-down ends the subscription; its final NOTIFY clears the buddy's state.
    list.pjsua_ipcentrex_shutdown();
    EXPECT_EQ(0, server_.Wait(kWaitMs)) << server_.ErrorTrace();
    // The shut-down does not wait for the server, so the state is polled until the subscription is
    // gone.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            list.pjsua_ipcentrex_buddy_get_info(sipua::kIpcentrexMwi, id, &info);
            return info.state == sipua::kEvsubNull;
        },
        kWaitMs));
    // The shut-down has also switched off the subscribe flag that the configuration set to 1, and
    // the reason, empty while the subscription was active, is now filled in.
    EXPECT_EQ(0, info.subscribe);
    EXPECT_EQ("timeout", info.reason);
    list.pjsip_ipcentrex_mwi_get_state(id, &state);
    EXPECT_EQ(0, state.waiting);
    EXPECT_EQ(0u, state.classes[0].newCount);
    // The un-SUBSCRIBE goes in the dialog, to the server's contact.
    const std::string unsubscribe = Message("SUBSCRIBE sip:as@", "Expires: 0");
    EXPECT_NE(std::string::npos, unsubscribe.find("Event: message-summary")) << server_.MessageTrace();
}

} // namespace
