// Where the call slots' direct RTP sockets are searched from: 15350, or the even port that
// BREVON_FIRST_RTP_PORT gives.
#include "MediaTransport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{

// Sets BREVON_FIRST_RTP_PORT (null: unset) for the scope, then restores what the program had.
class FirstRtpPortVariable
{
public:
    explicit FirstRtpPortVariable(const char* value)
    {
        if (const char* before = std::getenv(kName))
        {
            had_ = true;
            before_ = before;
        }
        if (value)
            ::setenv(kName, value, 1);
        else
            ::unsetenv(kName);
    }
    ~FirstRtpPortVariable()
    {
        if (had_)
            ::setenv(kName, before_.c_str(), 1);
        else
            ::unsetenv(kName);
    }

private:
    static constexpr const char* kName = "BREVON_FIRST_RTP_PORT";
    bool had_ = false;
    std::string before_;
};

struct FirstPortCase
{
    const char* value;
    int expected;
};

TEST(FirstDirectRtpPortTest, AnEvenPortInTheVariableMovesTheSearchElseItStartsAt15350)
{
    const FirstPortCase cases[] = {
        {nullptr, 15350}, {"", 15350},     {"18000", 18000}, {"1024", 1024}, {"65000", 65000},
        {"18001", 15350}, {"1022", 15350}, {"65002", 15350}, {"18k", 15350}, {"-18000", 15350},
    };
    for (const FirstPortCase& c : cases)
    {
        FirstRtpPortVariable variable(c.value);
        EXPECT_EQ(c.expected, sipua::FirstDirectRtpPort()) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(c.expected, sipua::MediaTransportConfig{}.rtpPort) << (c.value ? c.value : "(unset)");
    }
}

// The test programs each search from a start of their own in 16000..19798.
TEST(FirstDirectRtpPortTest, EveryTestProgramSearchesFromAStartOfItsOwn)
{
    const char* chosen = std::getenv("BREVON_FIRST_RTP_PORT");
    ASSERT_NE(chosen, nullptr);
    const int port = sipua::FirstDirectRtpPort();
    EXPECT_EQ(std::to_string(port), chosen);
    EXPECT_GE(port, 16000);
    EXPECT_LE(port, 19798);
}

} // namespace
