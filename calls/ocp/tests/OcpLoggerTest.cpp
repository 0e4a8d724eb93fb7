#include "OcpLogger.h"
#include "OcpTestMain.h"

using namespace ocp;

namespace
{
struct Sink : LogMsgCallback
{
    explicit Sink(Level lowest) : lowest(lowest) {}
    void logMessage(Level level, const QString& line) override
    {
        levels.append(level);
        lines.append(line);
    }
    Level logLevel() const override { return lowest; }
    Level lowest;
    QList<Level> levels;
    QStringList lines;
};

void Write(const Logger& logger, LogMsgCallback::Level level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logger.writeMsg(level, format, args);
    va_end(args);
}

TEST(OcpLoggerTest, ContextStandsBetweenTagAndText)
{
    Sink sink(0);
    addLogMsgCallback(&sink);
    {
        LogContext context(sessionLogger(), "create");
        sessionLogger().debug("%s", "abc");
    }
    sessionLogger().debug("abc");
    tlvLogger().info("x%d", 1);
    removeLogMsgCallback(&sink);
    EXPECT_EQ(sink.lines,
              (QStringList{"OcpSession  | create | abc", "OcpSession  | abc", "TlvSocket   | x1"}));
}

TEST(OcpLoggerTest, LevelsAndSinks)
{
    Sink warnings(2);
    Sink all(0);
    addLogMsgCallback(&warnings);
    addLogMsgCallback(&warnings);
    addLogMsgCallback(&all);
    for (int level = 0; level <= 5; ++level)
        Write(sessionLogger(), level, "level %d", level);
    removeLogMsgCallback(&warnings);
    removeLogMsgCallback(&all);
    removeLogMsgCallback(&all);
    EXPECT_EQ(warnings.levels, (QList<int>{2, 3, 4}));
    EXPECT_EQ(all.levels, (QList<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(warnings.lines.first(), all.lines[2]);
    sessionLogger().error("after removal");
    EXPECT_EQ(all.lines.size(), 5);
}

TEST(OcpLoggerTest, SecretsAreMaskedInDocuments)
{
    const QString document = "<oc:agentDN>12345</oc:agentDN><oc:password>P1</oc:password>"
                             "<currentPassword>P2</currentPassword><oc:newPassword>P3</oc:newPassword>"
                             "<oc:sessionId>S1</oc:sessionId><oc:newSessionId>S2</oc:newSessionId>"
                             "<oc:nonce>N1</oc:nonce>";
    const QString masked = maskSecrets(document);
    for (const char* secret : {">P1<", ">P2<", ">P3<", ">S1<", ">S2<", ">N1<"})
        EXPECT_FALSE(masked.contains(secret)) << secret;
    EXPECT_TRUE(masked.contains("<oc:agentDN>12345</oc:agentDN>"));
    EXPECT_TRUE(masked.contains("<oc:password>*****</oc:password>"));
    EXPECT_EQ(maskedSessionId(""), "");
    EXPECT_EQ(maskedSessionId("S1"), "*****");
}
} // namespace

OCP_TEST_MAIN()
