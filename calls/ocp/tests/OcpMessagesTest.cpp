#include "OcpMessages.h"
#include "OcpDefaults.h"
#include "OcpTestMain.h"

#include <QProcess>
#include <QXmlStreamReader>

using namespace ocp;

namespace
{
const QString Ns = DefaultApiNamespaceUri;

const char* const KeepAliveIndented = R"(<?xml version="1.0" encoding="UTF-8"?>
<oc:OCDocument xmlns:oc="urn:ocapi:1.0" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
  <oc:header>
    <oc:version>1.0</oc:version>
    <oc:invokeId>7</oc:invokeId>
  </oc:header>
  <oc:body>
    <oc:request>
      <oc:message xsi:type="oc:KeepAliveRequest"/>
    </oc:request>
  </oc:body>
</oc:OCDocument>
)";

const char* const KeepAliveDefaultNamespace = R"(<?xml version="1.0" encoding="UTF-8"?>
<OCDocument xmlns="urn:ocapi:1.0" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
  <header>
    <version>1.0</version>
    <invokeId>7</invokeId>
  </header>
  <body>
    <request>
      <message xsi:type="KeepAliveRequest"/>
    </request>
  </body>
</OCDocument>
)";

const char* const KeepAliveCompact =
    R"(<?xml version="1.0" encoding="UTF-8"?><oc:OCDocument xmlns:oc="urn:ocapi:1.0" )"
    R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><oc:header><oc:version>1.0</oc:version>)"
    R"(<oc:invokeId>7</oc:invokeId></oc:header><oc:body><oc:request><oc:message xsi:type="oc:KeepAliveRequest"/>)"
    R"(</oc:request></oc:body></oc:OCDocument>)";

TEST(OcpMessagesTest, KeepAliveRequestFixtures)
{
    EXPECT_EQ(writeRequestDocument(KeepAliveRequestBuilder(), 7, "", 0, Ns), QByteArray(KeepAliveIndented));
    EXPECT_EQ(writeRequestDocument(KeepAliveRequestBuilder(), 7, "", 1, Ns), QByteArray(KeepAliveCompact));
    EXPECT_EQ(writeRequestDocument(KeepAliveRequestBuilder(), 7, "", 2, Ns),
              QByteArray(KeepAliveDefaultNamespace));
}

TEST(OcpMessagesTest, ConfirmationWithoutMessageUnderBitFour)
{
    OcApiHeader header{"1.0", 5, "S1"};
    const QByteArray withMessage = writeAnswerDocument(header, "KeepAliveConfirmation", 200, "", 1, Ns);
    EXPECT_TRUE(withMessage.contains(R"(<oc:message xsi:type="oc:KeepAliveConfirmation"/>)"));
    EXPECT_TRUE(withMessage.contains("xmlns:xsi"));
    const QByteArray without = writeAnswerDocument(header, "KeepAliveConfirmation", 200, "", 5, Ns);
    EXPECT_EQ(without,
              QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?><oc:OCDocument xmlns:oc="urn:ocapi:1.0">)"
                         R"(<oc:header><oc:version>1.0</oc:version><oc:invokeId>5</oc:invokeId>)"
                         R"(<oc:sessionId>S1</oc:sessionId></oc:header><oc:body><oc:response><oc:status>)"
                         R"(<oc:requestResult>200</oc:requestResult></oc:status></oc:response></oc:body>)"
                         R"(</oc:OCDocument>)"));
    const QByteArray error = writeAnswerDocument(header, "", 400, "Unrecognized message type", 1, Ns);
    EXPECT_FALSE(error.contains("<oc:message"));
    EXPECT_FALSE(error.contains("xmlns:xsi"));
    EXPECT_TRUE(error.contains("<oc:errorDescription>Unrecognized message type</oc:errorDescription>"));
}

TEST(OcpMessagesTest, InvokeIdIsWrittenUnsigned)
{
    EXPECT_TRUE(writeRequestDocument(KeepAliveRequestBuilder(), 2147483648u, "", 1, Ns)
                    .contains("<oc:invokeId>2147483648</oc:invokeId>"));
}

// A reader positioned inside "response", ready for the status.
QByteArray Response(const QString& status)
{
    return ("<oc:response xmlns:oc=\"" + Ns + "\">" + status + "</oc:response>").toUtf8();
}

TEST(OcpMessagesTest, RequestResultBounds)
{
    struct Case
    {
        int result;
        bool ok;
    } cases[] = {{99, false}, {100, true}, {200, true}, {699, true}, {700, false}};
    for (const Case& c : cases)
    {
        QXmlStreamReader reader(Response(
            QString("<oc:status><oc:requestResult>%1</oc:requestResult></oc:status>").arg(c.result)));
        reader.readNextStartElement();
        OcpStatus status;
        EXPECT_EQ(parseStatus(reader, Ns, &status), c.ok) << c.result;
        if (!c.ok)
        {
            EXPECT_EQ(reader.errorString(), "Invalid 'requestResult' value");
        }
    }
}

TEST(OcpMessagesTest, ChallengeWithoutNonceGivesEmptyNonce)
{
    QXmlStreamReader reader(
        Response("<oc:status><oc:requestResult>401</oc:requestResult>"
                 "<oc:encryptionMethod>0</oc:encryptionMethod>"
                 "<oc:encryptionMethodInfo><oc:other/></oc:encryptionMethodInfo></oc:status>"));
    reader.readNextStartElement();
    OcpStatus status;
    ASSERT_TRUE(parseStatus(reader, Ns, &status));
    EXPECT_TRUE(status.challenge);
    EXPECT_TRUE(status.nonce.isEmpty());
}

TEST(OcpMessagesTest, MessageTypePrefixes)
{
    struct Case
    {
        const char* message;
        const char* type;
    } cases[] = {
        {R"(<oc:message xmlns:oc="urn:ocapi:1.0" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type="oc:KeepAliveIndication"/>)",
         "KeepAliveIndication"},
        {R"(<oc:message xmlns:oc="urn:ocapi:1.0" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type="ns2:KeepAliveIndication"/>)",
         ""},
        {R"(<message xmlns="urn:ocapi:1.0" xmlns:i="http://www.w3.org/2001/XMLSchema-instance" i:type="KeepAliveIndication"/>)",
         "KeepAliveIndication"},
        {R"(<oc:message xmlns:oc="urn:ocapi:1.0" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type="KeepAliveIndication"/>)",
         ""},
        {R"(<oc:message xmlns:oc="urn:ocapi:1.0" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type="oc:a:b"/>)",
         ""},
    };
    for (const Case& c : cases)
    {
        QXmlStreamReader reader(QByteArray(c.message));
        reader.readNextStartElement();
        EXPECT_EQ(readMessageType(reader), QString(c.type)) << c.message;
    }
}

TEST(OcpMessagesTest, HeaderWithBadInvokeIdFails)
{
    QXmlStreamReader reader(
        QByteArray(R"(<oc:header xmlns:oc="urn:ocapi:1.0"><oc:invokeId>12a</oc:invokeId></oc:header>)"));
    reader.readNextStartElement();
    EXPECT_FALSE(OcApiHeader::parse(reader, Ns));
    EXPECT_EQ(reader.errorString(), "Invalid invoke Id");

    QXmlStreamReader big(QByteArray(
        R"(<oc:header xmlns:oc="urn:ocapi:1.0"><oc:version>1.0</oc:version><oc:invokeId>2147483647</oc:invokeId></oc:header>)"));
    big.readNextStartElement();
    const auto header = OcApiHeader::parse(big, Ns);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->invokeId, 2147483647u);
}

QString CallsInfo(const QString& id, const QString& calling, int priority, int status)
{
    return QString(
               "<oc:callsinfo><oc:callReference>%1</oc:callReference><oc:callingParty>%2</oc:callingParty>"
               "<oc:priority>%3</oc:priority><oc:timeInQueue>5</oc:timeInQueue><oc:status>%4</oc:status>"
               "<oc:calledParty>999</oc:calledParty></oc:callsinfo>")
        .arg(id, calling)
        .arg(priority)
        .arg(status);
}

CallsSnapshotPtr Snapshot(const QString& content)
{
    QXmlStreamReader reader(("<oc:changes xmlns:oc=\"" + Ns + "\">" + content + "</oc:changes>").toUtf8());
    reader.readNextStartElement();
    return parseCallsSnapshot(reader, Ns);
}

TEST(OcpMessagesTest, SnapshotDropsBadEntriesAndPrefixesNumbers)
{
    const auto snapshot =
        Snapshot("<oc:deltaId>3</oc:deltaId><oc:callsadded>" + CallsInfo("a", "123", 1, 0) +
                 CallsInfo("b", "1", 0, 0) + CallsInfo("c", "1", 1, 4) + CallsInfo("d", "  ", 2, 3) +
                 CallsInfo("e", " 42", 2, 3) +
                 "</oc:callsadded><oc:callsremoved><oc:callsremoved><oc:callReference>x"
                 "</oc:callReference><oc:reason>1</oc:reason></oc:callsremoved></oc:callsremoved>");
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->deltaId, 3);
    EXPECT_EQ(snapshot->previousDeltaId, -1);
    EXPECT_EQ(snapshot->calls.size(), 3);
    EXPECT_TRUE(snapshot->removed.isEmpty());
    QHash<QString, QueuedCall> byId;
    for (const QueuedCall& call : snapshot->calls)
        byId.insert(call.id(), call);
    EXPECT_EQ(byId.value("a").callingParty(), "+123");
    EXPECT_EQ(byId.value("a").calledParty(), "+999");
    EXPECT_EQ(byId.value("d").callingParty(), "  ");
    EXPECT_EQ(byId.value("e").callingParty(), "+ 42");
    EXPECT_FALSE(byId.contains("b"));
    EXPECT_FALSE(byId.contains("c"));
}

TEST(OcpMessagesTest, DeltaSnapshotReadsRemovals)
{
    const auto snapshot =
        Snapshot("<oc:deltaId>5</oc:deltaId><oc:previousDeltaId>4</oc:previousDeltaId>"
                 "<oc:callsremoved><oc:callsremoved><oc:callReference>x</oc:callReference>"
                 "<oc:reason>2</oc:reason></oc:callsremoved><oc:callsremoved><oc:callReference>y"
                 "</oc:callReference><oc:reason>z</oc:reason></oc:callsremoved></oc:callsremoved>");
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->previousDeltaId, 4);
    EXPECT_EQ(snapshot->removed, (QHash<QString, int>{{"x", 2}}));
    EXPECT_FALSE(Snapshot("<oc:deltaId>-1</oc:deltaId>"));
}

QString Python(const QString& script)
{
    QProcess process;
    process.start("python3", {"-c", script});
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

TEST(OcpMessagesTest, DigestsMatchAnIndependentComputation)
{
    const QString pd = passwordDigest("12345", QString::fromUtf8("Pässwort"), DefaultPasswordRealm);
    const QString ad = authenticationDigest(pd, "n+/=", DefaultTokenRealm);
    const QString script =
        QString(
            "import base64,hashlib\n"
            "pd=base64.b64encode(hashlib.md5(('+12345:P\\u00e4sswort:'+'%1').encode('utf-8'))"
            ".digest()).decode()\n"
            "print(pd)\n"
            "print(base64.b64encode(hashlib.md5((pd+':n+/=:'+'%2').encode('latin-1')).digest()).decode())\n")
            .arg(DefaultPasswordRealm, DefaultTokenRealm);
    EXPECT_EQ(Python(script), pd + "\n" + ad);
}

TEST(OcpMessagesTest, MonitoringRequestListsItsNumbers)
{
    const QByteArray document =
        writeRequestDocument(QueuesMonitoringRequestBuilder({"111"}, true), 3, "S1", 1, Ns);
    EXPECT_TRUE(document.contains("<oc:serviceNumbersToSubscribe><oc:ServiceNumber>111</oc:ServiceNumber>"
                                  "</oc:serviceNumbersToSubscribe>"));
    EXPECT_TRUE(document.contains("<oc:sessionId>S1</oc:sessionId>"));
    EXPECT_TRUE(writeRequestDocument(QueuesMonitoringRequestBuilder({}, false), 3, "S1", 1, Ns)
                    .contains("<oc:serviceNumbers/>"));
}
} // namespace

OCP_TEST_MAIN()
