// How the presence and watcher-information packages answer and read a received NOTIFY.
#include <gtest/gtest.h>

#include <string>

#include "PresenceBuddies.h"
#include "WatcherInfo.h"

namespace
{

using namespace sipua;

// A received NOTIFY with |headers| (each line ending in CRLF) and |body| (multipart ones with the
// boundary "R").
belle_sip_request_t* Notify(const std::string& headers, const std::string& body)
{
    const std::string text = "NOTIFY sip:alice@127.0.0.1:5060 SIP/2.0\r\n"
                             "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-1\r\n"
                             "From: <sip:bob@sip.test>;tag=b\r\nTo: <sip:alice@sip.test>;tag=a\r\n"
                             "Call-ID: c1\r\nCSeq: 1 NOTIFY\r\nMax-Forwards: 70\r\n" +
                             headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::size_t read = 0;
    belle_sip_message_t* message = belle_sip_message_parse_raw(text.data(), text.size(), &read);
    EXPECT_NE(nullptr, message) << text;
    if (!message)
        return nullptr;
    belle_sip_object_ref(message);
    // The body as the stack's channel hands it over: a multipart body split into its parts.
    if (headers.find("multipart/") != std::string::npos)
        belle_sip_message_set_body_handler(
            message, BELLE_SIP_BODY_HANDLER(
                         belle_sip_multipart_body_handler_new_from_buffer(body.data(), body.size(), "R")));
    else if (!body.empty())
        belle_sip_message_set_body(message, body.data(), body.size());
    return BELLE_SIP_REQUEST(message);
}

std::string Header(const NotifyAnswer& answer, const std::string& name)
{
    for (const auto& header : answer.headers)
    {
        if (header.first == name)
            return header.second;
    }
    return std::string();
}

// The answer has |code|, a Warning holding |warning| (when not empty) and, for a 488, the Accept
// value |accept|.
void ExpectAnswer(const NotifyAnswer& answer, int code, const std::string& warning, const std::string& accept)
{
    EXPECT_EQ(code, answer.code);
    if (!warning.empty())
    {
        EXPECT_NE(std::string::npos, Header(answer, "Warning").find(warning)) << Header(answer, "Warning");
    }
    if (code == 488)
    {
        EXPECT_EQ(accept, Header(answer, "Accept"));
    }
}

const std::string kList =
    "<list uri=\"sip:team@sip.test\" version=\"1\" fullState=\"true\">"
    "<resource uri=\"sip:bob@sip.test\"><instance id=\"1\" state=\"active\" cid=\"bob\"/>"
    "</resource></list>";
const std::string kPidf = "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:bob@sip.test\">"
                          "<tuple id=\"t\"><status><basic>open</basic></status></tuple></presence>";

std::string ResourceList()
{
    return "--R\r\nContent-Type: application/rlmi+xml\r\nContent-ID: <root>\r\n\r\n" + kList +
           "\r\n--R\r\nContent-Type: application/pidf+xml\r\nContent-ID: <bob>\r\n\r\n" + kPidf +
           "\r\n--R--\r\n";
}

// belle-sip's objects made on this thread belong to a pool, as on the stack thread.
class PresenceNotifyTest : public ::testing::Test
{
protected:
    void SetUp() override { pool_ = belle_sip_object_pool_push(); }
    void TearDown() override { belle_sip_object_unref(pool_); }

    belle_sip_object_pool_t* pool_ = nullptr;
};

TEST_F(PresenceNotifyTest, PresenceBodiesAreAnsweredAndRead)
{
    const struct
    {
        std::string headers;
        std::string body;
        bool read;
        int code;
        std::string warning; // part of the Warning header
        std::string contact; // of the first record when read
    } cases[] = {
        {"Content-Type: application/pidf+xml\r\n", kPidf, true, 200, "", ""},
        {"Content-Type: multipart/related;type=\"application/rlmi+xml\";start=\"<root>\";boundary=R\r\n",
         ResourceList(), true, 200, "", "sip:bob@sip.test"},
        // A resource list of another root type.
        {"Content-Type: multipart/related;type=\"application/pidf+xml\";boundary=R\r\n", ResourceList(),
         false, 488, "\"Bad Content-Type for presence\"", ""},
        {"Content-Type: application/pidf+xml\r\n", "<dialog-info/>", false, 488,
         "\"Bad PIDF content for presence\"", ""},
        {"Content-Type: text/plain\r\n", "hello", false, 488, "\"Bad Content-Type for presence\"", ""},
        {"", "hello", false, 400, "\"Message body is not present\"", ""},
        {"Content-Type: application/xml\r\n", "<anything/>", true, 200, "", ""},
        // No body: answered 200, the callback only for a centrex NOTIFY.
        {"", "", false, 200, "", ""},
        {"Centrex-Service: MyCalls\r\n", "", true, 200, "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.headers + c.body);
        belle_sip_request_t* notify = Notify(c.headers, c.body);
        ASSERT_NE(nullptr, notify);
        NotifyAnswer answer;
        PresenceStatus pending;
        EXPECT_EQ(c.read, ReadPresenceNotify(notify, &answer, &pending));
        ExpectAnswer(answer, c.code, c.warning, "application/pidf+xml, application/xpidf+xml");
        if (!c.contact.empty())
        {
            ASSERT_EQ(1u, pending.info.size());
            EXPECT_EQ(c.contact, pending.info[0].contact);
            EXPECT_EQ("active", pending.info[0].instanceState);
            EXPECT_TRUE(pending.info[0].basicOpen);
        }
        belle_sip_object_unref(notify);
    }
}

TEST_F(PresenceNotifyTest, WatcherInformationBodiesAreAnsweredAndRead)
{
    const std::string document = "<watcherinfo><watcher-list resource=\"sip:alice@sip.test\">"
                                 "<watcher status=\"waiting\" event=\"giveup\">sip:bob@sip.test</watcher>"
                                 "</watcher-list></watcherinfo>";
    const struct
    {
        std::string headers;
        std::string body;
        bool read;
        int code;
        std::string warning;
    } cases[] = {
        {"Content-Type: application/watcherinfo+xml\r\n", document, true, 200, ""},
        {"", "", false, 200, ""},
        {"", document, false, 400, "\"Message body is not present\""},
        {"Content-Type: application/pidf+xml\r\n", document, false, 488, "\"Bad Content-Type for presence\""},
        {"Content-Type: application/watcherinfo+xml\r\n", "<watcherinfo><watcher-list/></watcherinfo>", false,
         488, "\"Bad watcher-information document\""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.headers + c.body);
        belle_sip_request_t* notify = Notify(c.headers, c.body);
        ASSERT_NE(nullptr, notify);
        NotifyAnswer answer;
        WatcherInfoStatus pending;
        EXPECT_EQ(c.read, ReadWatcherInfoNotify(notify, &answer, &pending));
        ExpectAnswer(answer, c.code, c.warning, "application/watcherinfo+xml");
        if (c.read)
        {
            ASSERT_EQ(1u, pending.watchers.size());
            EXPECT_EQ(kWatcherWaiting, pending.watchers[0].status);
            EXPECT_EQ(kWatcherGiveup, pending.watchers[0].event);
        }
        belle_sip_object_unref(notify);
    }
}

} // namespace
