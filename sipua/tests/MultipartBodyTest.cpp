// A received multipart body as the user agent reads it (ReceivedBody): split on its boundary
// whatever the case of the parameter's name or its quotes, and kept whole when it names none.
#include <mutex>
#include <string>

#include "EventSubscription.h"
#include "RawSipPeer.h"
#include "SipStackFixture.h"
#include "WaitFor.h"

namespace
{

class MultipartBodyTest : public SipStackFixture
{
protected:
    void SetUp() override
    {
        SipStackFixture::SetUp();
        sipua::LibraryLockGuard lock(*stack_);
        int id = -1;
        ASSERT_EQ(sipua::kSuccess, stack_->CreateTransport(sipua::TransportType::Udp, &id));
        port_ = belle_sip_listening_point_get_port(
            belle_sip_provider_get_listening_point(stack_->Provider(), "UDP"));
        stack_->AddRequestHandler("test-body", 0,
                                  [this](const belle_sip_request_event_t* event)
                                  {
                                      std::lock_guard<std::mutex> guard(mutex_);
                                      body_ = sipua::ReceivedBody(
                                          BELLE_SIP_MESSAGE(belle_sip_request_event_get_request(event)));
                                      received_ = true;
                                      return false;
                                  });
    }

    // The body of a MESSAGE with |contentType| and |body| as the user agent reads it.
    std::string Received(const std::string& contentType, const std::string& body)
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            received_ = false;
        }
        std::string callId = RawSipPeer::NewCallId("multipart");
        EXPECT_TRUE(peer_.Send(
            peer_.Request("MESSAGE", callId, "Content-Type: " + contentType + "\r\n", body), port_));
        EXPECT_TRUE(WaitUntil(
            [this]
            {
                std::lock_guard<std::mutex> guard(mutex_);
                return received_;
            },
            5000));
        std::lock_guard<std::mutex> guard(mutex_);
        return body_;
    }

    RawSipPeer peer_;
    int port_ = 0;
    std::mutex mutex_;
    bool received_ = false;
    std::string body_;
};

const std::string kParts =
    "--b1\r\nContent-Type: text/plain\r\n\r\nfirst\r\n--b1\r\nContent-Type: text/plain\r\n\r\n"
    "second\r\n--b1--\r\n";

TEST_F(MultipartBodyTest, BoundaryIsFoundInAnyCaseAndUnquoted)
{
    for (const char* type :
         {"multipart/mixed;boundary=b1", "multipart/mixed; boundary=b1", "multipart/mixed;Boundary=b1",
          "multipart/mixed;boundary=\"b1\"", "Multipart/Related;type=\"text/plain\";boundary=\"b1\""})
    {
        SCOPED_TRACE(type);
        EXPECT_EQ(kParts, Received(type, kParts));
    }
}

TEST_F(MultipartBodyTest, MultipartBodyWithoutBoundaryIsKeptWhole)
{
    for (const char* type :
         {"multipart/mixed", "multipart/related;type=\"text/plain\"", "multipart/mixed;boundary=\"\""})
    {
        SCOPED_TRACE(type);
        EXPECT_EQ(kParts, Received(type, kParts));
    }
}

} // namespace
