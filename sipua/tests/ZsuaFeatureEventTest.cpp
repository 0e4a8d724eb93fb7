// The operator's feature events through kamailio to a sipp application server: the subscription
// (challenged by kamailio), do-not-disturb asked before the subscription is active, the NOTIFY
// parts delivered to slot 11 and the NOTIFY answers; the forwarding documents.
#include <unistd.h>

#include "FeatureEvents.h"
#include "ZsuaInternal.h"
#include "ZsuaSubscriptionFixture.h"

namespace
{

class ZsuaFeatureEventTest : public ZsuaSubscriptionFixture
{
};

TEST_F(ZsuaFeatureEventTest, DoNotDisturbAskedEarlyGoesOutOnceActiveAndNotifyPartsReachSlot11)
{
    Start("as-feature-event.xml");
    // Asked before any subscription exists: it starts one and is sent once that is active.
    EXPECT_EQ(1, zsua_activate_dnd(0));
    EXPECT_EQ(1, zsua_activate_dnd(1)) << "the latest of a kind is sent";
    EXPECT_EQ(ZSUA_SUCCESS, zsua_cfw_enable(2, L" 555 ", 5));
    EXPECT_EQ(ZSUA_SUCCESS, zsua_cfw_enable(0, L"555", 5));
    EXPECT_EQ(ZSUA_SUCCESS, zsua_cfw_disable(1));
    // Three parts, then the same two again from the NOTIFY whose boundary is quoted.
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("notify", 5, kWaitMs)) << server_.ErrorTrace();

    std::vector<std::string> subscribes = Messages("SUBSCRIBE sip:");
    ASSERT_GE(subscribes.size(), 5u) << server_.MessageTrace();
    const std::string& initial = subscribes[0];
    EXPECT_NE(std::string::npos, initial.find("SUBSCRIBE sip:alice@sip.test SIP/2.0")) << initial;
    EXPECT_NE(std::string::npos, initial.find("Event: as-feature-event")) << initial;
    EXPECT_NE(std::string::npos, initial.find("Accept: application/x-as-feature-event+xml\r\n")) << initial;
    EXPECT_NE(std::string::npos, initial.find("Accept: multipart/mixed\r\n")) << initial;
    EXPECT_NE(std::string::npos, initial.find("Expires: 150")) << initial;
    EXPECT_NE(std::string::npos, initial.find("From: <sip:alice@sip.test>;tag=")) << initial;
    EXPECT_NE(std::string::npos, initial.find("To: sip:alice@sip.test\r\n")) << initial;
    // kamailio challenged the first SUBSCRIBE (407) and took the authenticated one.
    EXPECT_GE(kamailio_.Requests("SUBSCRIBE").size(), 3u);
    // The changes may overtake each other in the proxy: each is looked for among them.
    std::vector<std::string> dnd =
        Messages("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<SetDoNotDisturb>");
    ASSERT_EQ(1u, dnd.size()) << server_.MessageTrace();
    EXPECT_EQ(0u, dnd[0].find(
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<SetDoNotDisturb><doNotDisturbOn>true</"
                      "doNotDisturbOn></SetDoNotDisturb>"));
    std::string dndRequest = Messages("SUBSCRIBE sip:as@")[0];
    for (const std::string& request : Messages("SUBSCRIBE sip:as@"))
    {
        if (request.find("SetDoNotDisturb") != std::string::npos)
            dndRequest = request;
    }
    EXPECT_NE(std::string::npos, dndRequest.find("Content-Type: application/x-as-feature-event+xml"))
        << dndRequest;
    EXPECT_EQ(1u, Messages("<SetDoNotDisturb>").size());
    // The forwarding changes follow, one per type, the number trimmed.
    const std::string kForwardImmediate = "<SetForwarding><forwardingType>forwardImmediate</forwardingType>"
                                          "<activateForward>true</activateForward><forwardDN>555</forwardDN>"
                                          "</SetForwarding>";
    const std::string kForwardBusy = "<SetForwarding><forwardingType>forwardBusy</forwardingType>"
                                     "<activateForward>false</activateForward></SetForwarding>";
    const std::string kForwardNoAnswer = "<SetForwarding><forwardingType>forwardNoAns</forwardingType>"
                                         "<activateForward>true</activateForward><forwardDN>555</forwardDN>"
                                         "<ringCount>5</ringCount></SetForwarding>";
    for (const std::string& body : {kForwardImmediate, kForwardBusy, kForwardNoAnswer})
        EXPECT_EQ(1u, Messages(body).size()) << body << server_.MessageTrace();
    EXPECT_EQ(5u, subscribes.size());
    // The first NOTIFY came before the do-not-disturb request.
    std::string trace = server_.MessageTrace();
    EXPECT_LT(trace.find("NOTIFY sip:"), trace.find("SetDoNotDisturb"));

    auto parts = ZsuaRecorder::Instance().Events("notify");
    ASSERT_EQ(5u, parts.size());
    EXPECT_EQ(ZSUA_TRUE, parts[0].state);
    EXPECT_NE(std::wstring::npos, parts[0].texts[0].find(L"<doNotDisturbOn>false</doNotDisturbOn>"));
    EXPECT_EQ(ZSUA_FALSE, parts[1].state);
    EXPECT_NE(std::wstring::npos, parts[1].texts[0].find(L"<doNotDisturbOn>true</doNotDisturbOn>"))
        << parts[1].texts[0];
    EXPECT_EQ(std::wstring::npos, parts[1].texts[0].find(L"ForwardingEvent"));
    EXPECT_EQ(ZSUA_TRUE, parts[2].state);
    EXPECT_NE(std::wstring::npos,
              parts[2].texts[0].find(L"<forwardTo>555</forwardTo><ringCount>20</ringCount>"))
        << parts[2].texts[0];
    EXPECT_EQ("zsua_event_thre", parts[2].thread);
    for (int part : {1, 2})
    {
        EXPECT_EQ(parts[part].state, parts[part + 2].state);
        EXPECT_EQ(parts[part].texts[0], parts[part + 2].texts[0]);
    }

    // application/xml and a body without Content-Type are refused (the scenario checks 488 and 400).
    ASSERT_TRUE(WaitUntil([&] { return Messages("SIP/2.0 400").size() == 1; }, kWaitMs)) << trace;
    // The NOTIFY with the quoted boundary is answered 200.
    bool quotedAnswered = false;
    for (const std::string& answer : Messages("SIP/2.0 200 "))
        quotedAnswered = quotedAnswered || answer.find("CSeq: 3 NOTIFY") != std::string::npos;
    EXPECT_TRUE(quotedAnswered);
    std::string refused = Messages("SIP/2.0 488")[0];
    EXPECT_NE(std::string::npos, refused.find("Accept: application/x-as-feature-event+xml\r\n")) << refused;
    EXPECT_NE(std::string::npos, refused.find("Accept: multipart/mixed\r\n")) << refused;
    EXPECT_NE(std::string::npos, Messages("SIP/2.0 400")[0].find("\"Message body is not present\""));

    {
        // The package read do-not-disturb from the multipart NOTIFY.
        sipua::LibraryLockGuard lock(*sipua::internal_data.stack);
        sipua::FeatureInfo info;
        ASSERT_EQ(sipua::kSuccess, sipua::internal_data.features->pjsua_quillon_features_get_info(0, &info));
        EXPECT_EQ(1, info.monitor);
        EXPECT_EQ(sipua::kEvsubActive, info.state);
        EXPECT_EQ(1, info.dnd);
    }
    ASSERT_EQ(ZSUA_SUCCESS, zsua_monitor_as_feature_events(0));
    EXPECT_EQ(0, server_.Wait(kWaitMs)) << server_.ErrorTrace();
    std::string last = Messages("SUBSCRIBE sip:").back();
    EXPECT_NE(std::string::npos, last.find("Expires: 0")) << last;
    EXPECT_EQ(5u, ZsuaRecorder::Instance().Events("notify").size());
}

TEST_F(ZsuaFeatureEventTest, NotifyBeforeTheAnswerToTheSubscribeMakesTheSubscriptionActive)
{
    Start("as-feature-event-early.xml");
    EXPECT_EQ(1, zsua_activate_dnd(1));
    EXPECT_EQ(0, server_.Wait(kWaitMs)) << server_.ErrorTrace();
    server_.Stop();
    EXPECT_EQ(1u, Messages("<SetDoNotDisturb><doNotDisturbOn>true</doNotDisturbOn></SetDoNotDisturb>").size())
        << server_.MessageTrace() << Logs();
    ASSERT_TRUE(ZsuaRecorder::Instance().WaitFor("notify", 1, kWaitMs));
}

TEST_F(ZsuaFeatureEventTest, ForwardingTargetLongerThan31CharactersIsRefused)
{
    Start("as-feature-event.xml");
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_cfw_enable(2, L"1234567890123456789012345678901234567890", 5));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_cfw_enable(2, L"", 5));
    EXPECT_EQ(ZSUA_ERR_INVALID_PARAMS, zsua_cfw_enable(2, nullptr, 5));
    usleep(300000);
    EXPECT_TRUE(Messages("SUBSCRIBE sip:").empty()) << server_.MessageTrace();
    server_.Stop();
}

TEST(FeatureEventDocumentTest, ForwardingDocuments)
{
    struct Case
    {
        int type;
        bool activate;
        std::string number;
        int ringCount;
        std::string inner;
    };
    const Case cases[] = {
        {2, true, "555", 5,
         "<forwardingType>forwardNoAns</forwardingType><activateForward>true</"
         "activateForward><forwardDN>555</"
         "forwardDN><ringCount>5</ringCount>"},
        {2, true, "555", 100,
         "<forwardingType>forwardNoAns</forwardingType><activateForward>true</"
         "activateForward><forwardDN>555</"
         "forwardDN>"},
        {0, true, "555", 5,
         "<forwardingType>forwardImmediate</forwardingType><activateForward>true</"
         "activateForward><forwardDN>555</"
         "forwardDN>"},
        {1, false, "", 0,
         "<forwardingType>forwardBusy</forwardingType><activateForward>false</activateForward>"},
        {0, true, "5<5&\"", 0,
         "<forwardingType>forwardImmediate</forwardingType><activateForward>true</"
         "activateForward><forwardDN>5&lt;5&amp;"
         "&quot;</forwardDN>"},
    };
    for (const Case& c : cases)
    {
        std::string body;
        ASSERT_TRUE(sipua::BuildSetForwarding(c.type, c.activate, c.number, c.ringCount, &body));
        EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<SetForwarding>" + c.inner +
                      "</SetForwarding>",
                  body);
    }
    std::string body;
    EXPECT_FALSE(sipua::BuildSetForwarding(3, true, "555", 5, &body));
}

} // namespace
