// The ipcentrex packages: their registration in the second package set, the readers of their
// NOTIFY bodies, and the limits and look-ups of the buddy list.
#include <gtest/gtest.h>

#include <string>

#include "Ipcentrex.h"
#include "SipStackFixture.h"

namespace
{

using namespace sipua;

TEST(IpcentrexTest, MessageSummaryBodies)
{
    const struct
    {
        std::string body;
        int waiting;
        int messageClass;
        MessageCounts counts;
        std::string account;
    } cases[] = {
        {"Messages-Waiting: yes\r\nvoice-message: 2/8 (1/0)\r\n", 1, 0, {2, 8, 1, 0}, ""},
        {"messages-waiting: YES\nMessage-Account: sip:vm@sip.test\nfax-message: 3/4\n",
         1,
         1,
         {3, 4, 0, 0},
         "sip:vm@sip.test"},
        {"Messages-Waiting: no\r\nnone: 0/1 (0/1)\r\n", 0, 5, {0, 1, 0, 1}, ""},
        {"Messages-Waiting: yes\r\nText-Message: 5/6(7/8)\r\n", 1, 4, {5, 6, 7, 8}, ""},
        // A line that is not "name: value" ends the reading.
        {"Messages-Waiting: yes\r\n\r\nvoice-message: 2/8\r\n", 1, 0, {0, 0, 0, 0}, ""},
        {"Messages-Waiting: yes\r\npager-message: junk\r\nmultimedia-message: 9/9 (9/9)",
         1,
         3,
         {9, 9, 9, 9},
         ""},
        {"", 0, 0, {0, 0, 0, 0}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.body);
        IpcentrexMwiState state;
        state.waiting = 7;
        ParseIpcentrexMwi(c.body, &state);
        EXPECT_EQ(c.waiting, state.waiting);
        EXPECT_EQ(c.account, state.account);
        const MessageCounts& counts = state.classes[c.messageClass];
        EXPECT_EQ(c.counts.newCount, counts.newCount);
        EXPECT_EQ(c.counts.oldCount, counts.oldCount);
        EXPECT_EQ(c.counts.urgentNew, counts.urgentNew);
        EXPECT_EQ(c.counts.urgentOld, counts.urgentOld);
    }
    // The account text is kept up to 256 bytes, never cut inside a character.
    IpcentrexMwiState state;
    ParseIpcentrexMwi("Message-Account: sip:" + std::string(254, 'a') + "\xc3\xa9" + "x\r\n", &state);
    EXPECT_EQ("sip:" + std::string(252, 'a'), state.account.substr(0, 256));
    EXPECT_EQ(256u, state.account.size());
    ParseIpcentrexMwi("Message-Account: sip:" + std::string(251, 'a') + "\xc3\xa9" + "x\r\n", &state);
    EXPECT_EQ(255u, state.account.size());
}

TEST(IpcentrexTest, PresenceBodies)
{
    const std::string person = "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" xmlns:x=\"urn:x\">"
                               "<tuple id=\"t\"><note>at lunch</note></tuple><x:person>";
    const struct
    {
        std::string body;
        bool read;
        int activity;
        int dnd;
        int followMe;
        int absent;
    } cases[] = {
        {person + "<x:activities><x:busy/></x:activities><x:indicators><x:dnd value=\"ON\"/>"
                  "<x:follow-me value=\"off\"/><x:absent_reason "
                  "value=\"on\"/></x:indicators></x:person></presence>",
         true, 2, 1, 0, 1},
        {person + "<x:activities><x:away/></x:activities></x:person></presence>", true, 1, 0, 0, 0},
        {person + "<x:activities><x:available/></x:activities></x:person></presence>", true, 0, 0, 0, 0},
        {person + "<x:activities><x:meeting/></x:activities></x:person></presence>", true, 3, 0, 0, 0},
        {"<presence><tuple/></presence>", false, 0, 0, 0, 0},
        {"not xml", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.body);
        IpcentrexPresenceState state;
        state.activity = 9;
        EXPECT_EQ(c.read, ParseIpcentrexPresence(c.body, &state));
        if (!c.read)
        {
            EXPECT_EQ(9, state.activity);
            continue;
        }
        EXPECT_EQ("at lunch", state.note);
        EXPECT_EQ(c.activity, state.activity);
        EXPECT_EQ(c.dnd, state.dnd);
        EXPECT_EQ(c.followMe, state.followMe);
        EXPECT_EQ(c.absent, state.absentReason);
    }
    IpcentrexPresenceState state;
    ParseIpcentrexPresence(
        "<presence><tuple><note>" + std::string(300, 'n') + "</note></tuple><person/></presence>", &state);
    EXPECT_EQ(256u, state.note.size());
    EXPECT_EQ(3, state.activity);
}

TEST(IpcentrexTest, DialogBodies)
{
    const struct
    {
        std::string state;
        int code;
    } cases[] = {{"trying", 2},    {"proceeding", 3},   {"early", 4},
                 {"confirmed", 5}, {" Terminated ", 6}, {"ringing", 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.state);
        int state = 0;
        ASSERT_TRUE(ParseIpcentrexDialog(
            "<dialog-info><dialog id=\"a\"><state>" + c.state + "</state></dialog></dialog-info>", &state));
        EXPECT_EQ(c.code, state);
    }
    int state = 7;
    EXPECT_FALSE(ParseIpcentrexDialog("<dialog-info><dialog id=\"a\"/></dialog-info>", &state));
    EXPECT_FALSE(ParseIpcentrexDialog("<dialog-info", &state));
    EXPECT_EQ(7, state);
}

class IpcentrexListTest : public SipStackFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SipStackFixture::SetUp());
        LibraryLockGuard lock(*stack_);
        ASSERT_EQ(kSuccess, pjsip_ipcentrex_init_modules(*framework_));
        list_ = new Ipcentrex(*stack_, *framework_, *accounts_);
    }
    void TearDown() override
    {
        if (stack_)
        {
            LibraryLockGuard lock(*stack_);
            delete list_;
        }
        SipStackFixture::TearDown();
    }

    Ipcentrex* list_ = nullptr;
};

TEST_F(IpcentrexListTest, PackagesLiveInTheSecondSet)
{
    LibraryLockGuard lock(*stack_);
    EXPECT_EQ(kInvalidOperation, pjsip_ipcentrex_init_modules(*framework_));
    EXPECT_EQ("presence, dialog, message-summary", framework_->AllowEvents(1));
    EXPECT_EQ("", framework_->AllowEvents(0));
    const EventPackage* mwi = framework_->FindModulePackage("mod-ipcentrex", "message-summary");
    ASSERT_NE(nullptr, mwi);
    EXPECT_EQ(600u, mwi->expires);
    EXPECT_EQ(std::vector<std::string>{"application/simple-message-summary"}, mwi->accept);
    // The current set stays 0: the name lookup does not find them.
    EXPECT_EQ(nullptr, framework_->FindPackage("message-summary"));
}

TEST_F(IpcentrexListTest, SixtyFifthBuddyIsRefused)
{
    IpcentrexBuddyConfig config;
    pjsua_ipcentrex_buddy_config_default(&config);
    int id = -1;
    for (int i = 0; i < Ipcentrex::kBuddies; ++i)
    {
        config.uri = "sip:" + std::to_string(1000 + i) + "@sip.test";
        ASSERT_EQ(kSuccess, list_->pjsua_ipcentrex_buddy_add(kIpcentrexMwi, config, &id));
        EXPECT_EQ(i, id);
    }
    config.uri = "sip:2000@sip.test";
    EXPECT_EQ(kTooMany, list_->pjsua_ipcentrex_buddy_add(kIpcentrexMwi, config, &id));
    EXPECT_EQ(64, list_->pjsua_ipcentrex_buddy_count(kIpcentrexMwi));
    // Each package has its own list.
    EXPECT_EQ(kSuccess, list_->pjsua_ipcentrex_buddy_add(kIpcentrexDialog, config, &id));
    EXPECT_EQ(0, id);
    EXPECT_EQ(kInvalidArgument, list_->pjsua_ipcentrex_buddy_add(3, config, &id));

    ASSERT_EQ(kSuccess, list_->pjsua_ipcentrex_buddy_del(kIpcentrexMwi, 10));
    EXPECT_EQ(kSuccess, list_->pjsua_ipcentrex_buddy_del(kIpcentrexMwi, 10));
    EXPECT_EQ(kInvalidArgument, list_->pjsua_ipcentrex_buddy_del(kIpcentrexMwi, 64));
    EXPECT_FALSE(list_->pjsua_ipcentrex_buddy_is_valid(kIpcentrexMwi, 10));
    EXPECT_EQ(63, list_->pjsua_ipcentrex_buddy_count(kIpcentrexMwi));
    ASSERT_EQ(kSuccess, list_->pjsua_ipcentrex_buddy_add(kIpcentrexMwi, config, &id));
    EXPECT_EQ(10, id);
    int ids[80];
    unsigned count = 80;
    ASSERT_EQ(kSuccess, list_->pjsua_enum_ipcentrex_buddies(kIpcentrexMwi, ids, &count));
    EXPECT_EQ(64u, count);
    count = 3;
    ASSERT_EQ(kSuccess, list_->pjsua_enum_ipcentrex_buddies(kIpcentrexMwi, ids, &count));
    EXPECT_EQ(3u, count);
    EXPECT_EQ(2, ids[2]);
}

TEST_F(IpcentrexListTest, BuddyAddressesAndLookUp)
{
    IpcentrexBuddyConfig config;
    int id = -1;
    const struct
    {
        std::string uri;
        Status status;
    } adds[] = {{"tel:+442071234567", kInvalidScheme},
                {"not a uri <", kInvalidUri},
                {"sip:Bob@Sip.Test", kSuccess},
                {"<sips:carol@sip.test:5070>", kSuccess}};
    for (const auto& a : adds)
    {
        SCOPED_TRACE(a.uri);
        config.uri = a.uri;
        EXPECT_EQ(a.status, list_->pjsua_ipcentrex_buddy_add(kIpcentrexPresence, config, &id));
    }
    EXPECT_EQ(2, list_->pjsua_ipcentrex_buddy_count(kIpcentrexPresence));
    const struct
    {
        std::string uri;
        int id;
    } finds[] = {{"sip:bob@sip.test", 0},        {"sip:BOB@sip.test:5060", 0}, {"sip:bob@sip.test:5070", -1},
                 {"sip:carol@sip.test:5070", 1}, {"sip:carol@sip.test", -1},   {"tel:+44", -1}};
    for (const auto& f : finds)
    {
        SCOPED_TRACE(f.uri);
        EXPECT_EQ(f.id, list_->pjsua_ipcentrex_buddy_find(kIpcentrexPresence, f.uri));
    }
    EXPECT_EQ(-1, list_->pjsua_ipcentrex_buddy_find(kIpcentrexDialog, "sip:bob@sip.test"));

    int marker = 0;
    ASSERT_EQ(kSuccess, list_->pjsua_ipcentrex_buddy_set_user_data(kIpcentrexPresence, 1, &marker));
    EXPECT_EQ(&marker, list_->pjsua_ipcentrex_buddy_get_user_data(kIpcentrexPresence, 1));
    IpcentrexBuddyInfo info;
    ASSERT_EQ(kSuccess, list_->pjsua_ipcentrex_buddy_get_info(kIpcentrexPresence, 1, &info));
    EXPECT_EQ(1, info.id);
    EXPECT_EQ("sips:carol@sip.test:5070", info.uri);
    EXPECT_EQ(0, info.subscribe);
    EXPECT_EQ(kEvsubNull, info.state);
    // The flag is off: nothing to update.
    EXPECT_EQ(kInvalidOperation, list_->pjsua_ipcentrex_buddy_update(kIpcentrexPresence, 1));

    IpcentrexPresenceState presence;
    EXPECT_EQ(1, list_->pjsip_ipcentrex_presence_get_state(63, &presence));
    EXPECT_EQ(0, list_->pjsip_ipcentrex_presence_get_state(64, &presence));
    int dialog = 0;
    EXPECT_EQ(0, list_->pjsip_ipcentrex_dialog_get_state(-1, &dialog));
}

} // namespace
