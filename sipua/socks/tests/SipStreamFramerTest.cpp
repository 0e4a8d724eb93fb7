// The framing of the SIP stream from the proxy towards the stack over TCP.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SipStreamFramer.h"

namespace
{

using sipua::SipStreamFramer;

const std::string kInvite = "INVITE sip:a@b SIP/2.0\r\nVia: SIP/2.0/TCP 10.0.0.1;branch=z9hG4bK1\r\n"
                            "Content-Length: 4\r\n\r\nv=0\n";
const std::string kInviteAsking =
    "INVITE sip:a@b SIP/2.0\r\nVia: SIP/2.0/TCP 10.0.0.1;branch=z9hG4bK1;rport\r\n"
    "Content-Length: 4\r\n\r\nv=0\n";
const std::string kBye = "BYE sip:a@b SIP/2.0\r\nv: SIP/2.0/TCP 10.0.0.1;branch=z9hG4bK2\r\nl: 0\r\n\r\n";
const std::string kByeAsking =
    "BYE sip:a@b SIP/2.0\r\nv: SIP/2.0/TCP 10.0.0.1;branch=z9hG4bK2;rport\r\nl: 0\r\n\r\n";
const std::string kOk = "SIP/2.0 200 OK\r\nVia: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bK3\r\n"
                        "Content-Length: 2\r\n\r\nab";
// The body looks like a request: it is passed as it is.
const std::string kBodyLikeRequest =
    "MESSAGE sip:a@b SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=z9hG4bK4\r\n"
    "Content-Length: 42\r\n\r\nINFO sip:x SIP/2.0\r\nVia: SIP/2.0/TCP q\r\n\r\n";
const std::string kBodyLikeRequestAsking =
    "MESSAGE sip:a@b SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=z9hG4bK4;rport\r\n"
    "Content-Length: 42\r\n\r\nINFO sip:x SIP/2.0\r\nVia: SIP/2.0/TCP q\r\n\r\n";

std::string Header(std::size_t size)
{
    std::string head = "OPTIONS sip:b SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=z9hG4bK5\r\nX-Pad: ";
    head.append(size - head.size() - 4, 'x');
    return head + "\r\n\r\n";
}

struct Case
{
    const char* name;
    std::vector<std::string> reads; // the stream as it arrives, read by read
    std::string expected;           // what goes towards the stack
    bool open;                      // whether the connection stays open
};

TEST(SipStreamFramerTest, RequestsAskForTheirSourcePortAndTheRestPassesAsItCame)
{
    const std::string largest = Header(SipStreamFramer::kHeaderBlockMax);
    const std::string oversized = Header(SipStreamFramer::kHeaderBlockMax + 1);
    const Case cases[] = {
        {"one request in one read", {kInvite}, kInviteAsking, true},
        {"a request split across reads, the empty line too",
         {kInvite.substr(0, 10), kInvite.substr(10, 60 - 10), kInvite.substr(60, 1), kInvite.substr(61)},
         kInviteAsking,
         true},
        {"byte by byte", {}, kInviteAsking, true},
        {"two requests in one read, compact names", {kBye + kInvite}, kByeAsking + kInviteAsking, true},
        {"a body split from its header block",
         {kInvite.substr(0, kInvite.size() - 3), kInvite.substr(kInvite.size() - 3)},
         kInviteAsking,
         true},
        {"a body that looks like a request",
         {kBodyLikeRequest + kBye},
         kBodyLikeRequestAsking + kByeAsking,
         true},
        {"keep-alives between messages",
         {"\r\n\r\n", kBye, "\r\n", "\r\n\r\n" + kBye},
         "\r\n\r\n" + kByeAsking + "\r\n\r\n\r\n" + kByeAsking,
         true},
        {"a response", {kOk}, kOk, true},
        {"the largest header block",
         {largest},
         largest.substr(0, largest.find("\r\nX-Pad")) + ";rport" + largest.substr(largest.find("\r\nX-Pad")),
         true},
        {"an oversized header block", {kBye, oversized}, kByeAsking, false},
        {"a header block without an end",
         {kBye, std::string(SipStreamFramer::kHeaderBlockMax + 1, 'x')},
         kByeAsking,
         false},
        {"a body over the message limit", {"INFO sip:b SIP/2.0\r\nContent-Length: 65536\r\n\r\n"}, "", false},
        {"an unreadable Content-Length", {"INFO sip:b SIP/2.0\r\nContent-Length: 1x\r\n\r\n"}, "", false},
        {"two different Content-Lengths",
         {"INFO sip:b SIP/2.0\r\nContent-Length: 1\r\nl: 2\r\n\r\nab"},
         "",
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> reads = c.reads;
        if (reads.empty())
            for (char byte : kInvite)
                reads.emplace_back(1, byte);
        SipStreamFramer framer;
        std::vector<std::uint8_t> out;
        bool open = true;
        for (const std::string& read : reads)
        {
            open = framer.Take(reinterpret_cast<const std::uint8_t*>(read.data()), read.size(), &out);
            if (!open)
                break;
        }
        EXPECT_EQ(c.open, open);
        EXPECT_EQ(c.expected, std::string(out.begin(), out.end()));
    }
}

} // namespace
