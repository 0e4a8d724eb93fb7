// The account's own presence: online status, RPID and CIPID elements and the presence-information
// list, and the PIDF document they make.
#include <gtest/gtest.h>

#include "PresenceDocuments.h"
#include "SipStackFixture.h"

namespace
{

using namespace sipua;

class AccountPresenceTest : public SipStackFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SipStackFixture::SetUp());
        LibraryLockGuard lock(*stack_);
        AccountConfig config;
        config.id = "sip:alice@sip.test";
        ASSERT_EQ(kSuccess, accounts_->pjsua_acc_add(config, true, &id_));
    }

    int id_ = -1;
};

TEST_F(AccountPresenceTest, OnlineStatusWithRpidAndCipid)
{
    LibraryLockGuard lock(*stack_);
    RpidElement rpid;
    rpid.activity = kRpidActivityAway;
    rpid.note = "back at 3";
    CipidElement cipid;
    cipid.displayName = "Alice";
    EXPECT_EQ(kInvalidArgument, accounts_->pjsua_acc_set_online_status3(2, true, &rpid, &cipid));
    EXPECT_EQ(kInvalidArgument, accounts_->pjsua_acc_set_online_status3(-1, true, &rpid, &cipid));
    EXPECT_EQ(kInvalidOperation, accounts_->pjsua_acc_set_online_status3(1, true, &rpid, &cipid));
    ASSERT_EQ(kSuccess, accounts_->pjsua_acc_set_online_status3(id_, true, &rpid, &cipid));
    const AccountPresence* presence = accounts_->Presence(id_);
    ASSERT_NE(nullptr, presence);
    EXPECT_TRUE(presence->online);
    EXPECT_FALSE(presence->infoSet);
    PresenceStatus status;
    ASSERT_EQ(kSuccess, pjsip_pres_parse_pidf(presence->document, &status)) << presence->document;
    ASSERT_EQ(1u, status.info.size());
    EXPECT_TRUE(status.info[0].basicOpen);
    EXPECT_EQ("sip:alice@sip.test", status.info[0].contact);
    EXPECT_EQ(kRpidActivityAway, status.info[0].rpid.activity);
    EXPECT_EQ("back at 3", status.info[0].rpid.note);
    EXPECT_EQ("Alice", status.info[0].cipid.displayName);

    // Shut-down: offline, and the RPID and CIPID elements cleared.
    accounts_->ClearPresence();
    EXPECT_FALSE(presence->online);
    EXPECT_TRUE(presence->cipid.Empty());
    EXPECT_TRUE(presence->rpid.note.empty());
    ASSERT_EQ(kSuccess, pjsip_pres_parse_pidf(presence->document, &status));
    EXPECT_FALSE(status.info[0].basicOpen);
    EXPECT_TRUE(status.info[0].cipid.displayName.empty());
    EXPECT_EQ(std::string::npos, presence->document.find("person")) << presence->document;
}

TEST_F(AccountPresenceTest, PresenceInformationListIsCutToTheTupleLimit)
{
    LibraryLockGuard lock(*stack_);
    RpidElement rpid;
    CipidElement cipid;
    std::vector<PresenceInfo> records(10);
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        records[i].tupleId = "t" + std::to_string(i);
        records[i].basicOpen = i % 2 == 0;
        records[i].presenceClass = kClassBusiness;
    }
    records[0].cipid.card = "http://card";
    EXPECT_EQ(kInvalidArgument,
              accounts_->pjsua_acc_set_online_status4(id_, true, &rpid, &cipid, 2, nullptr));
    // Offline, the list is left as it is.
    ASSERT_EQ(kSuccess,
              accounts_->pjsua_acc_set_online_status4(id_, false, &rpid, &cipid, 2, records.data()));
    EXPECT_FALSE(accounts_->Presence(id_)->infoSet);
    ASSERT_EQ(kSuccess, accounts_->pjsua_acc_set_online_status4(
                            id_, true, &rpid, &cipid, static_cast<unsigned>(records.size()), records.data()));
    const AccountPresence* presence = accounts_->Presence(id_);
    EXPECT_TRUE(presence->infoSet);
    ASSERT_EQ(static_cast<std::size_t>(kMaxPresenceInfo), presence->info.size());
    PresenceStatus status;
    ASSERT_EQ(kSuccess, pjsip_pres_parse_pidf(presence->document, &status));
    ASSERT_EQ(8u, status.info.size());
    EXPECT_EQ("t7", status.info[7].tupleId);
    EXPECT_TRUE(status.info[0].basicOpen);
    EXPECT_FALSE(status.info[1].basicOpen);
    EXPECT_EQ(kClassBusiness, status.info[3].presenceClass);
    EXPECT_EQ("http://card", status.info[0].cipid.card);
}

} // namespace
