// The source-port request the forwarder adds to the top Via of the requests it hands up.
#include <gtest/gtest.h>

#include <string>

#include "ViaRport.h"

namespace
{

struct Case
{
    const char* name;
    const char* message;
    const char* expected; // null: left as it is
};

TEST(ViaRportTest, AsksForTheSourcePortInTheFirstViaValueOnly)
{
    const Case cases[] = {
        {"plain",
         "INVITE sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK1\r\nTo: "
         "<sip:a@b>\r\n\r\nbody",
         "INVITE sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK1;rport\r\nTo: "
         "<sip:a@b>\r\n\r\nbody"},
        {"compact name, blanks before the colon and at the end",
         "BYE sip:a@b SIP/2.0\r\nTo: <sip:a@b>\r\nv : SIP/2.0/UDP h;branch=z9hG4bK2  \r\n\r\n",
         "BYE sip:a@b SIP/2.0\r\nTo: <sip:a@b>\r\nv : SIP/2.0/UDP h;branch=z9hG4bK2;rport  \r\n\r\n"},
        {"several values in one header",
         "OPTIONS sip:b SIP/2.0\r\nVIA: SIP/2.0/UDP p;branch=z9hG4bK3 , SIP/2.0/UDP "
         "q;branch=z9hG4bK4\r\n\r\n",
         "OPTIONS sip:b SIP/2.0\r\nVIA: SIP/2.0/UDP p;branch=z9hG4bK3;rport , SIP/2.0/UDP "
         "q;branch=z9hG4bK4\r\n\r\n"},
        {"a quoted comma", "MESSAGE sip:b SIP/2.0\r\nVia: SIP/2.0/UDP p;x=\"a,b\";branch=z9hG4bK5\r\n\r\n",
         "MESSAGE sip:b SIP/2.0\r\nVia: SIP/2.0/UDP p;x=\"a,b\";branch=z9hG4bK5;rport\r\n\r\n"},
        {"a folded value", "INFO sip:b SIP/2.0\r\nVia: SIP/2.0/UDP p\r\n ;branch=z9hG4bK6\r\n\r\n",
         "INFO sip:b SIP/2.0\r\nVia: SIP/2.0/UDP p\r\n ;branch=z9hG4bK6;rport\r\n\r\n"},
        {"only the first Via header",
         "INVITE sip:b SIP/2.0\r\nVia: SIP/2.0/UDP p;branch=z9hG4bK7\r\nVia: SIP/2.0/UDP "
         "q;branch=z9hG4bK8\r\n\r\n",
         "INVITE sip:b SIP/2.0\r\nVia: SIP/2.0/UDP p;branch=z9hG4bK7;rport\r\nVia: SIP/2.0/UDP "
         "q;branch=z9hG4bK8\r\n\r\n"},
        {"rport asked already", "INVITE sip:b SIP/2.0\r\nVia: SIP/2.0/UDP p;RPort;branch=z9hG4bK9\r\n\r\n",
         nullptr},
        {"rport with a value",
         "INVITE sip:b SIP/2.0\r\nVia: SIP/2.0/UDP p;rport=5060;branch=z9hG4bK9\r\n\r\n", nullptr},
        {"a parameter named like it", "INVITE sip:b SIP/2.0\r\nVia: SIP/2.0/UDP p;rports=1\r\n\r\n",
         "INVITE sip:b SIP/2.0\r\nVia: SIP/2.0/UDP p;rports=1;rport\r\n\r\n"},
        {"rport of the second value only",
         "INVITE sip:b SIP/2.0\r\nVia: SIP/2.0/UDP p;branch=z9hG4bKa,SIP/2.0/UDP q;rport\r\n\r\n",
         "INVITE sip:b SIP/2.0\r\nVia: SIP/2.0/UDP p;branch=z9hG4bKa;rport,SIP/2.0/UDP q;rport\r\n\r\n"},
        {"a response", "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP p;branch=z9hG4bKb\r\n\r\n", nullptr},
        {"no Via", "INVITE sip:b SIP/2.0\r\nTo: <sip:b>\r\n\r\nVia: SIP/2.0/UDP p\r\n", nullptr},
        {"a Via in the body only", "INVITE sip:b SIP/2.0\r\nTo: <sip:b>\r\n\r\nVia: x\r\n\r\n", nullptr},
        {"no end of the headers", "INVITE sip:b SIP/2.0\r\nVia: SIP/2.0/UDP p;branch=z9hG4bKc\r\n", nullptr},
        {"a header named Vias", "INVITE sip:b SIP/2.0\r\nVias: SIP/2.0/UDP p\r\n\r\n", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string message = c.message;
        EXPECT_EQ(c.expected != nullptr, sipua::AskForSourcePort(&message));
        EXPECT_EQ(c.expected ? c.expected : c.message, message);
    }
}

} // namespace
