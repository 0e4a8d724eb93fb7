#include "OcpValueTypes.h"
#include "OcpTestMain.h"

#include <QXmlStreamReader>

using namespace ocp;

namespace
{
TEST(OcpValueTypesTest, BuiltCallsDoNotChangeWithTheirBuilder)
{
    QueuedCallBuilder builder("c1");
    builder.setPriority(3);
    const QueuedCall built = builder.build();
    builder.setPriority(9);
    EXPECT_EQ(built.priority(), 3);
    EXPECT_EQ(builder.build().priority(), 9);
    QueuedCallBuilder copy(built);
    copy.setCallingParty("+1");
    EXPECT_TRUE(built.callingParty().isEmpty());
}

TEST(OcpValueTypesTest, CallsAreIdentifiedByTheirId)
{
    QueuedCallBuilder first("c1");
    first.setCallingParty("+1");
    QueuedCallBuilder second("c1");
    second.setCallingParty("+2");
    QSet<QueuedCall> calls;
    calls.insert(first.build());
    calls.insert(second.build());
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.begin()->callingParty(), "+1");
    EXPECT_TRUE(QueuedCall().isNull());
}

TEST(OcpValueTypesTest, Queues)
{
    const CallsQueue fresh = CallsQueueBuilder::build("111");
    EXPECT_FALSE(fresh.monitoringActive());
    EXPECT_EQ(fresh.state(), 0);
    const CallsQueue monitored = CallsQueueBuilder(fresh).setMonitoring(true).setError(3).build();
    EXPECT_TRUE(monitored.monitoringActive());
    EXPECT_EQ(monitored.error(), 3);
    EXPECT_FALSE(fresh.monitoringActive());
    const QSet<CallsQueue> queues{monitored};
    EXPECT_TRUE(CallsQueue::find(queues, "222").isNull());
    EXPECT_TRUE(CallsQueue::find(queues, "111").monitoringActive());
}

TEST(OcpValueTypesTest, ProfileValidity)
{
    struct Case
    {
        const char* dn;
        const char* password;
        bool valid;
    } cases[] = {
        {"1234", "pw", false},
        {"12345", "pw", true},
        {"123456789012345", "pw", true},
        {"1234567890123456", "pw", false},
        {"+12345", "pw", false},
        {"00000", "pw", false},
        {"KIOSK", "pw", true},
        {"kiosk", "", false},
        {"12345", "", false},
        {"12a45", "pw", false},
    };
    for (const Case& c : cases)
    {
        const UserProfile profile =
            UserProfileBuilder("h", 1, false).setCredentials(c.dn, c.password).build();
        EXPECT_EQ(profile.isValid(), c.valid) << c.dn << "/" << c.password;
    }
    EXPECT_FALSE(UserProfile().isValid());
}

TEST(OcpValueTypesTest, ChangePasswordNeedsAValidProfileAndANewPassword)
{
    const UserProfile profile = UserProfileBuilder("h", 1, true).setCredentials("12345", "old").build();
    EXPECT_FALSE(UserProfileBuilder::changePassword(profile, "old").build().isValid());
    const UserProfile invalid = UserProfileBuilder("h", 1, true).setCredentials("123", "old").build();
    EXPECT_FALSE(UserProfileBuilder::changePassword(invalid, "new").build().isValid());
    const UserProfile changed = UserProfileBuilder::changePassword(profile, "OLD").build();
    ASSERT_TRUE(changed.isValid());
    EXPECT_EQ(changed.getPassword(), "OLD");
    EXPECT_EQ(profile.getPassword(), "old");
    EXPECT_TRUE(changed.isSecure());
}

TEST(OcpValueTypesTest, SkipRemainingStartElementsLogsEachChild)
{
    CapturingSink sink;
    QXmlStreamReader reader(QByteArray("<a><x/><y><z/></y><w>t</w></a>"));
    reader.readNextStartElement();
    skipRemainingStartElements(reader);
    EXPECT_TRUE(reader.isEndElement());
    EXPECT_EQ(reader.name(), QLatin1String("a"));
    EXPECT_EQ(sink.count("Skipped parsing of element"), 3);
    EXPECT_EQ(sink.count("Skipped parsing of element 'y'"), 1);
}
} // namespace

OCP_TEST_MAIN()
