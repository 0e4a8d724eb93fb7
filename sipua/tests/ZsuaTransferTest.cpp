// Blind transfer of a call to sipp through kamailio: the REFER with Referred-By, the progress of
// the far end's NOTIFYs in slot 5, the subscription never refreshed while suppression is on,
// "Refer-Sub: false" ending the transfer at once, and a refused REFER posting the call's state
// again with the refusal's status.
#include "ZsuaCallFixture.h"

namespace
{

class ZsuaTransferTest : public ZsuaCallFixture
{
protected:
    // A call from alice to a sipp callee with |scenario|, connected.
    void Connect(SippProcess& callee, const std::string& scenario)
    {
        StartCallee(callee, scenario);
        RegisterAlice();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_make_call(CalleeUri(callee).c_str(), nullptr));
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED)) << callee.ErrorTrace();
    }

    static std::vector<std::pair<int, int>> Progress()
    {
        std::vector<std::pair<int, int>> progress;
        for (const RecordedEvent& event : ZsuaRecorder::Instance().Events("transfer"))
        {
            EXPECT_EQ(0, event.line);
            progress.emplace_back(event.status, event.state);
        }
        return progress;
    }

    void HangUp(SippProcess& callee)
    {
        Settle();
        ASSERT_EQ(ZSUA_SUCCESS, zsua_end_call(0));
        ASSERT_TRUE(WaitState(0, ZSUA_CALL_DISCONNECTED));
        EXPECT_EQ(0, callee.Wait(kWaitMs)) << callee.ErrorTrace() << callee.MessageTrace();
    }
};

TEST_F(ZsuaTransferTest, BlindTransferReportsEachSipfragAndNeverRefreshesWhenSuppressed)
{
    SippProcess callee;
    zsua_set_xfer_refresh_supression(7); // any non-zero value
    Connect(callee, "uas-refer.xml");
    ASSERT_EQ(ZSUA_SUCCESS, zsua_unattended_transfer(0, L"1003"));
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("transfer", 3, kWaitMs)) << callee.MessageTrace();
    EXPECT_EQ((std::vector<std::pair<int, int>>{{100, 0}, {100, 0}, {200, 1}}), Progress());
    HangUp(callee);
    EXPECT_EQ(std::string::npos, callee.MessageTrace().find("SUBSCRIBE sip:"));
    zsua_set_xfer_refresh_supression(0);
}

TEST_F(ZsuaTransferTest, ReferSubFalseEndsTheTransferAtOnce)
{
    SippProcess callee;
    Connect(callee, "uas-refer-nosub.xml");
    ASSERT_EQ(ZSUA_SUCCESS, zsua_unattended_transfer(0, L"sip:1003"));
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("transfer", 1, kWaitMs)) << callee.MessageTrace();
    EXPECT_EQ((std::vector<std::pair<int, int>>{{200, 1}}), Progress());
    HangUp(callee);
}

TEST_F(ZsuaTransferTest, RefusedReferPostsTheCallStateAgain)
{
    SippProcess callee;
    Connect(callee, "uas-refer-decline.xml");
    ASSERT_EQ(ZSUA_SUCCESS, zsua_unattended_transfer(0, L"1003"));
    ASSERT_TRUE(WaitState(0, ZSUA_CALL_CONNECTED, 2)) << callee.MessageTrace();
    EXPECT_EQ(603, ZsuaRecorder::Instance().LastCallEvent(0, ZSUA_CALL_CONNECTED).status);
    EXPECT_TRUE(Progress().empty());
    HangUp(callee);
}

TEST_F(ZsuaTransferTest, ArgumentsAndLinesAreChecked)
{
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_unattended_transfer(0, nullptr));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_unattended_transfer(0, L""));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_unattended_transfer(5, L"1003"));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_unattended_transfer(0, std::wstring(256, L'1').c_str()));
    EXPECT_EQ(ZSUA_ERR_NOT_INITIALIZED, zsua_unattended_transfer(0, L"1003"));
    RegisterAlice();
    EXPECT_EQ(ZSUA_ERR_BAD_LINE, zsua_unattended_transfer(0, L"1003"));
    EXPECT_EQ(ZSUA_ERR_BAD_LINE, zsua_unattended_transfer(4, L"1003"));
}

} // namespace
