/*
 * Runs an LDAP session class against a real slapd that the fixture starts for each of its tests
 * from an LDIF file, while the first three tests need no server. A test opens a session, usually
 * binds, then passes search parameters and a recording handler to search. The handler notes the
 * callbacks in order, so a test can check both the returned status and exactly what was delivered.
 * TLS tests also depend on a process-wide environment variable, which has to be set before the
 * session is opened and is removed again on teardown.
 */
#include "CLOpenLdapSession.h"
#include "CLLdapResultHandler.h"
#include "CLLdapSearchParams.h"
#include "LdapCLStatusCategory.h"
#include "SlapdServer.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace
{
const QString bindDn = QStringLiteral("cn=directory,dc=example,dc=test");
const QString bindPassword = QStringLiteral("directorypw");
const QString peopleBase = QStringLiteral("ou=people,dc=example,dc=test");

// Records every call of a walk; stops where told.
class RecordingHandler : public CLLdapResultHandler
{
public:
    // The status returned here becomes the result of the whole search, which the stopped-walk test
    // relies on. Left alone, finishStatus is the default success.
    CLStatusCode searchFinished() override
    {
        ++finishedCalls;
        return finishStatus;
    }
    // Returning false ends the walk at this entry: neither its values nor its finish callback
    // follow.
    bool entryStarted(const QString& dn) override
    {
        calls.push_back("start " + dn.toStdString());
        return !stopAtStart;
    }
    void attributeValue(const QString& name, const QByteArray& value) override
    {
        calls.push_back("value " + name.toStdString());
        // Building the array from pointer and length forces a deep copy. A plain copy of a
        // QByteArray could go on sharing memory that is only valid during the callback, and a copy
        // without the length would stop at the first zero byte.
        values[name.toStdString()].push_back(QByteArray(value.constData(), value.size()));
    }
    bool entryFinished(const QString& dn) override
    {
        calls.push_back("finish " + dn.toStdString());
        return true;
    }

    CLStatusCode finishStatus;
    bool stopAtStart = false;
    int finishedCalls = 0;
    std::vector<std::string> calls;
    std::map<std::string, std::vector<QByteArray>> values;
};

// Each test gets its own server and working directory, so binds and failures in one test cannot
// affect another.
class CLOpenLdapSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SlapdServer::Options options;
        options.ldifPath = std::string(BREVON_TEST_DATA_DIR) + "/ldap-people-photo.ldif";
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // against a server that did not start; the server log goes into the failure message.
        ASSERT_TRUE(server.Start(options, environment.MakeDirectory("slapd"))) << server.LogText();
    }
    void TearDown() override
    {
        server.Stop();
        // The environment outlives a test. Without this line the CA set by one TLS test would stay
        // in place for the test that expects a refusal without it.
        unsetenv("LDAPTLS_CACERT");
    }

    // The secure flag selects both the port and the URL scheme, so the two cannot disagree.
    // Nothing is bound yet; callers do that themselves.
    std::unique_ptr<CLOpenLdapSession> Open(bool secure)
    {
        QUrl url = CLLdapSession::url(
            QStringLiteral("127.0.0.1"),
            static_cast<std::uint16_t>(secure ? server.LdapsPort() : server.LdapPort()), secure);
        return std::make_unique<CLOpenLdapSession>(url);
    }

    TempEnvironment environment;
    SlapdServer server;
};

// Status codes compare by category as well as number, so an expected LDAP result has to be built
// in the LDAP category.
CLStatusCode Ldap(int code)
{
    return CLStatusCode(code, ldapCLStatusCategory());
}
} // namespace

TEST(CLLdapSessionUrlTest, SchemeHostAndPort)
{
    // Port 0 means that no port is given, so the URL ends after the host; 636 in the next check is
    // written out even though it is the usual port for ldaps.
    EXPECT_EQ(CLLdapSession::url("dir.example.test", 0, false).toString(), "ldap://dir.example.test");
    EXPECT_EQ(CLLdapSession::url("dir.example.test", 636, true).toString(), "ldaps://dir.example.test:636");
    EXPECT_EQ(CLLdapSession::secureUrl("dir.example.test", 389),
              CLLdapSession::url("dir.example.test", 389, true));
}

TEST(CLLdapSessionStatusTest, LdapCategoryTexts)
{
    EXPECT_EQ(Ldap(49).getDescription(), "LDAP error (49)");
    EXPECT_FALSE(Ldap(-1).isNonError());
    // LDAP result 0 has to equal the default success status. The tests below compare successful
    // calls with CLStatusCode() and depend on this.
    EXPECT_EQ(zel::makeCLStatusCode(static_cast<zel::LdapResult_e>(0)), CLStatusCode());
    EXPECT_STREQ(ldapCLStatusCategory().name(), "ldap");
}

TEST(CLOpenLdapSessionNoHandleTest, SessionWithoutHandleRefusesEverything)
{
    TempEnvironment environment;
    // The constructor does not throw on a scheme that is not LDAP; it leaves a session without a
    // handle, and callers learn of it through isValid.
    CLOpenLdapSession session(QUrl(QStringLiteral("http://not-a-directory")));
    EXPECT_FALSE(session.isValid());
    RecordingHandler handler;
    const CLStatusCode invalid = zel::makeCLStatusCode(zel::SC_INVALID_OPERATION);
    EXPECT_EQ(session.bind(bindDn, bindPassword), invalid);
    EXPECT_EQ(session.unbind(), invalid);
    EXPECT_EQ(session.search(CLLdapSearchParams(), &handler), invalid);
    // Without a handle, lastError answers with a different code than the operations above.
    EXPECT_EQ(session.lastError(), zel::makeCLStatusCode(zel::SC_NOT_IMPLEMENTED));
}

TEST_F(CLOpenLdapSessionTest, BindAndSearchSubtreeWithAllAttributes)
{
    auto session = Open(false);
    ASSERT_TRUE(session->isValid());
    ASSERT_EQ(session->bind(bindDn, bindPassword), CLStatusCode());
    CLLdapSearchParams params;
    params.base = peopleBase;
    // Scope 2 is LDAP's subtree scope, so entries below the base are found too. The attribute list
    // stays empty, which asks for all user attributes.
    params.scope = 2;
    params.filter = QStringLiteral("(uid=bsmith)");
    RecordingHandler handler;
    EXPECT_EQ(session->search(params, &handler), CLStatusCode());
    EXPECT_EQ(handler.finishedCalls, 1);
    ASSERT_FALSE(handler.calls.empty());
    EXPECT_EQ(handler.calls.front(), "start uid=bsmith,ou=people,dc=example,dc=test");
    EXPECT_EQ(handler.calls.back(), "finish uid=bsmith,ou=people,dc=example,dc=test");
    // Comparing whole vectors also proves that each value arrived once, with no duplicates and no
    // terminator in the data.
    EXPECT_EQ(handler.values["mail"], std::vector<QByteArray>{"bob.smith@example.test"});
    EXPECT_EQ(handler.values["title"], std::vector<QByteArray>{"Engineer"});
    EXPECT_EQ(handler.values["objectClass"], std::vector<QByteArray>{"inetOrgPerson"});
}

TEST_F(CLOpenLdapSessionTest, BinaryValueWithZeroBytesArrivesWhole)
{
    auto session = Open(false);
    ASSERT_EQ(session->bind(bindDn, bindPassword), CLStatusCode());
    CLLdapSearchParams params;
    params.base = peopleBase;
    params.filter = QStringLiteral("(uid=dphoto)");
    params.attributes = QStringList{QStringLiteral("jpegPhoto")};
    RecordingHandler handler;
    EXPECT_EQ(session->search(params, &handler), CLStatusCode());
    // Twelve bytes with zeros from the third on: code that treated the value as a C string would
    // deliver only the first two. The sizeof below counts them all, since the array has no
    // terminator.
    const char photo[] = {'\xff', '\xd8', 0, 1, 0, 0, '\x7f', '\x80', '\xfe', 0, '\xff', '\xd9'};
    ASSERT_EQ(handler.values["jpegPhoto"].size(), 1u);
    EXPECT_EQ(handler.values["jpegPhoto"][0], QByteArray(photo, sizeof photo));
    // Naming one attribute in the parameters keeps the others out of the result.
    EXPECT_EQ(handler.values.size(), 1u);
}

TEST_F(CLOpenLdapSessionTest, WrongPasswordGives49AndTheSessionStaysUsable)
{
    auto session = Open(false);
    // 49 is LDAP's invalidCredentials. The refusal must not drop the handle, because the next bind
    // uses the same session.
    EXPECT_EQ(session->bind(bindDn, QStringLiteral("wrong")), Ldap(49));
    EXPECT_EQ(session->bind(bindDn, bindPassword), CLStatusCode());
}

TEST_F(CLOpenLdapSessionTest, DnWithEmptyPasswordIsRefusedBeforeTheServer)
{
    auto session = Open(false);
    // LDAP defines a bind with a DN and an empty password as unauthenticated, and a server may
    // answer it with success. Passing it on could make a missing password look like a login, so
    // the session rejects it itself.
    EXPECT_EQ(session->bind(bindDn, QString()), zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT));
    // Unauthenticated, the directory shows nothing of the people.
    CLLdapSearchParams params;
    params.base = peopleBase;
    params.filter = QStringLiteral("(objectClass=inetOrgPerson)");
    RecordingHandler handler;
    // The status is ignored on purpose: a server may answer an anonymous search with an error or
    // with an empty result, and only the absence of mail values counts.
    session->search(params, &handler);
    EXPECT_TRUE(handler.values["mail"].empty());
}

TEST_F(CLOpenLdapSessionTest, SizeLimitExceededDeliversNothing)
{
    auto session = Open(false);
    ASSERT_EQ(session->bind(bindDn, bindPassword), CLStatusCode());
    CLLdapSearchParams params;
    params.base = peopleBase;
    params.filter = QStringLiteral("(objectClass=inetOrgPerson)");
    params.sizeLimit = 1;
    RecordingHandler handler;
    // More than one person matches a limit of 1, so the server reports 4, sizeLimitExceeded.
    // Entries it sent before that are withheld, so a handler never takes a partial list for a full
    // one.
    EXPECT_EQ(session->search(params, &handler), Ldap(4));
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_EQ(handler.finishedCalls, 0);
}

TEST_F(CLOpenLdapSessionTest, RefusedSearchCallsNothing)
{
    auto session = Open(false);
    ASSERT_EQ(session->bind(bindDn, bindPassword), CLStatusCode());
    CLLdapSearchParams params;
    params.base = QStringLiteral("ou=nowhere,dc=example,dc=test");
    params.filter = QStringLiteral("(objectClass=*)");
    RecordingHandler handler;
    // 32 is noSuchObject. searchFinished is skipped too: it belongs to a completed search, not to
    // a failed one.
    EXPECT_EQ(session->search(params, &handler), Ldap(32));
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_EQ(handler.finishedCalls, 0);
}

TEST_F(CLOpenLdapSessionTest, StoppedWalkStillFinishes)
{
    auto session = Open(false);
    ASSERT_EQ(session->bind(bindDn, bindPassword), CLStatusCode());
    CLLdapSearchParams params;
    params.base = peopleBase;
    params.filter = QStringLiteral("(objectClass=inetOrgPerson)");
    RecordingHandler handler;
    // The first entryStarted returns false, which leaves exactly one recorded call. searchFinished
    // still runs once, and its SC_ABORTED replaces the success of the LDAP operation.
    handler.stopAtStart = true;
    handler.finishStatus = zel::makeCLStatusCode(zel::SC_ABORTED);
    EXPECT_EQ(session->search(params, &handler), zel::makeCLStatusCode(zel::SC_ABORTED));
    EXPECT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.finishedCalls, 1);
}

TEST_F(CLOpenLdapSessionTest, InvalidParametersAreRefusedWithoutContact)
{
    auto session = Open(false);
    RecordingHandler handler;
    const CLStatusCode invalid = zel::makeCLStatusCode(zel::SC_INVALID_ARGUMENT);
    CLLdapSearchParams longBase;
    // A base of 256 characters is over the accepted length, and the filter below is refused at the
    // same length.
    longBase.base = QString(256, QLatin1Char('a'));
    CLLdapSearchParams badScope;
    // LDAP's base, one-level and subtree scopes are 0, 1 and 2, so 3 is the first value past them.
    badScope.scope = 3;
    CLLdapSearchParams emptyName;
    // One empty name spoils the list even though the name before it is valid.
    emptyName.attributes = QStringList{QStringLiteral("cn"), QString()};
    CLLdapSearchParams longFilter;
    longFilter.filter = QString(256, QLatin1Char('f'));
    for (const CLLdapSearchParams* params : {&longBase, &badScope, &emptyName, &longFilter})
        EXPECT_EQ(session->search(*params, &handler), invalid);
    // Default parameters with a null handler are refused with the same code, so the handler is
    // checked before it is used.
    EXPECT_EQ(session->search(CLLdapSearchParams(), nullptr), invalid);
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_EQ(handler.finishedCalls, 0);
}

TEST_F(CLOpenLdapSessionTest, UnbindTwice)
{
    auto session = Open(false);
    ASSERT_EQ(session->bind(bindDn, bindPassword), CLStatusCode());
    EXPECT_EQ(session->unbind(), CLStatusCode());
    // The first unbind gives up the handle, so the second meets the same state as a session that
    // never had one.
    EXPECT_EQ(session->unbind(), zel::makeCLStatusCode(zel::SC_INVALID_OPERATION));
    EXPECT_FALSE(session->isValid());
}

TEST_F(CLOpenLdapSessionTest, LdapsWithTheTestCa)
{
    setenv("LDAPTLS_CACERT", server.CaCertPath().c_str(), 1);
    auto session = Open(true);
    EXPECT_EQ(session->bind(bindDn, bindPassword), CLStatusCode());
}

TEST_F(CLOpenLdapSessionTest, LdapsWithoutTheCaIsRefused)
{
    auto session = Open(true);
    // -1 is OpenLDAP's code for a server that cannot be reached. The untrusted certificate breaks
    // the connection before the server can answer the bind, so no LDAP result code exists.
    EXPECT_EQ(session->bind(bindDn, bindPassword), Ldap(-1));
}

TEST_F(CLOpenLdapSessionTest, OperationTimeoutIsAccepted)
{
    auto session = Open(false);
    // Only the acceptance of the setting is checked; no operation runs under it.
    EXPECT_EQ(session->setOperationTimeout(5), CLStatusCode());
}

// Connected to the address while the URL keeps a name: the certificate is checked against the name.
TEST_F(CLOpenLdapSessionTest, PinnedAddressKeepsTheNameForTheCertificate)
{
    setenv("LDAPTLS_CACERT", server.CaCertPath().c_str(), 1);
    const auto port = static_cast<std::uint16_t>(server.LdapsPort());
    // The second argument is where the socket connects, while the host in the URL remains the name
    // that the certificate must hold.
    CLOpenLdapSession named(CLLdapSession::url(QStringLiteral("sip.test"), port, true),
                            QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(named.isValid());
    EXPECT_EQ(named.bind(bindDn, bindPassword), CLStatusCode());
    // The same server under a name its certificate does not hold.
    CLOpenLdapSession other(CLLdapSession::url(QStringLiteral("dir.test"), port, true),
                            QStringLiteral("127.0.0.1"));
    // With a pinned address and ldaps, the name mismatch already shows after construction. The
    // exact bind error is left open; it only must not be success.
    EXPECT_FALSE(other.isValid());
    EXPECT_NE(other.bind(bindDn, bindPassword), CLStatusCode());
}

TEST_F(CLOpenLdapSessionTest, StartTlsOnAPinnedPlainSessionChecksTheName)
{
    setenv("LDAPTLS_CACERT", server.CaCertPath().c_str(), 1);
    const auto port = static_cast<std::uint16_t>(server.LdapPort());
    CLOpenLdapSession named(CLLdapSession::url(QStringLiteral("sip.test"), port, false),
                            QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(named.isValid());
    // TLS has to start before the bind, or the password would cross the connection in plain text.
    EXPECT_EQ(named.startTls(), CLStatusCode());
    EXPECT_EQ(named.bind(bindDn, bindPassword), CLStatusCode());
    CLOpenLdapSession other(CLLdapSession::url(QStringLiteral("dir.test"), port, false),
                            QStringLiteral("127.0.0.1"));
    // A plain pinned session is valid under either name, since no certificate has been seen yet.
    // The name check moves to startTls.
    ASSERT_TRUE(other.isValid());
    EXPECT_NE(other.startTls(), CLStatusCode());
}

TEST_F(CLOpenLdapSessionTest, PinnedSessionToAClosedPortIsInvalid)
{
    // Nothing is expected to listen on port 1. A pinned session connects during construction, so
    // the failure shows in isValid without a bind.
    CLOpenLdapSession session(CLLdapSession::url(QStringLiteral("sip.test"), 1, false),
                              QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(session.isValid());
    // A pinned address that is not an IP address ends in the same invalid state as a failed
    // connection.
    CLOpenLdapSession bad(CLLdapSession::url(QStringLiteral("sip.test"), 389, false),
                          QStringLiteral("not-an-ip"));
    EXPECT_FALSE(bad.isValid());
}
