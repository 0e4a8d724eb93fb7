#include "LdapContactsBackend.h"
#include "CLObjectStoreConnection.h"
#include "CLTimer.h"
#include "Communicator.h"
#include "ContactTestSupport.h"
#include "DNSResolver.h"
#include "DnsmasqServer.h"
#include "ErrorLogManager.h"
#include "LDAPConfig.h"
#include "LDAPContactRepository.h"
#include "LoginPasswordHolder.h"
#include "SipCoordinator.h"
#include "SlapdServer.h"
#include "TempEnvironment.h"
#include "WaitFor.h"

#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace
{

const char* const directoryPassword = "directorypw";

// The login service as the directory sees it: the login name and the password.
class TestLogin : public StorageTestEnvironment::IdleService,
                  public LoginNameHolder,
                  public LoginPasswordHolder
{
public:
    TestLogin() : IdleService(7) {}
    CLString GetLoginName() const override { return name; }
    CLString GetLoginPassword() const override { return password; }
    CLString name;
    CLString password;
};

// A core in a temporary home with the storage, settings and error-log services and the login double.
class DirectoryEnvironment
{
public:
    DirectoryEnvironment()
    {
        for (int id = 0; id < ServiceManager::ServiceCount; ++id)
            ServiceManager::SetServiceCreator(id, [id](ServiceManager&)
                                              { return new StorageTestEnvironment::IdleService(id); });
        ServiceManager::SetServiceCreator(0, [](ServiceManager& manager)
                                          { return new StorageManager(manager.GetCommunicator()); });
        ServiceManager::SetServiceCreator(1, [](ServiceManager& manager)
                                          { return new SettingsManager(manager.GetCommunicator()); });
        ServiceManager::SetServiceCreator(7,
                                          [this](ServiceManager&)
                                          {
                                              login = new TestLogin();
                                              return login;
                                          });
        ServiceManager::SetServiceCreator(14, [](ServiceManager& manager)
                                          { return new ErrorLogManager(&manager); });
        arguments = {program.data()};
        count = 1;
        core = std::make_unique<Communicator>(count, arguments.data(), CLString(L"Korvane Brevon"),
                                              CLString(L"2.0.3"));
    }
    ~DirectoryEnvironment()
    {
        core.reset();
        ServiceManager::ClearServiceCreators();
    }

    TempEnvironment home;
    std::string program = "brevon";
    std::vector<char*> arguments;
    int count = 0;
    std::unique_ptr<Communicator> core;
    TestLogin* login = nullptr;
};

std::string writeDirectory(const std::string& path, int count)
{
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    QTextStream out(&file);
    out << SlapdServer::BaseEntries();
    for (int i = 0; i < count; ++i)
        out << QStringLiteral(
                   "dn: uid=p%1,ou=people,dc=example,dc=test\nobjectClass: inetOrgPerson\nuid: p%1\n"
                   "cn: Person %1\nsn: Surname%1\nmobile: 07700%2\n\n")
                   .arg(i)
                   .arg(i, 6, 10, QLatin1Char('0'));
    return path;
}

class LdapContactsBackendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(environment.core->Initialize(), CLStatusCode());
        environment.login->name = CLString(L"grace");
        ASSERT_EQ(environment.core->Storage()->Start(), CLStatusCode());
        ASSERT_EQ(environment.core->ErrorLog()->Start(), CLStatusCode());
        ASSERT_TRUE(
            dns.Start({"--address=/sip.test/127.0.0.1", "--address=/dir.test/127.0.0.1", "--local=/test/"},
                      temp.MakeDirectory("dns")));
        ASSERT_NE(SipCoordinator::Instance(true), nullptr);
        DNSResolver::setMethod(DNSResolver::METHOD_CONFIGURED);
        CLList<CLString> hosts;
        hosts.Add(new CLString(L"127.0.0.1"));
        CLList<CLInteger> ports;
        ports.Add(new CLInteger(dns.Port()));
        ASSERT_TRUE(DNSResolver::setNameServers(hosts, ports));
        SlapdServer::Options options;
        options.ldifPath = writeDirectory(temp.MakeDirectory("ldif") + "/people.ldif", 50);
        ASSERT_TRUE(slapd.Start(options, temp.MakeDirectory("slapd"))) << slapd.LogText();
        setenv("LDAPTLS_CACERT", slapd.CaCertPath().c_str(), 1);
    }
    void TearDown() override
    {
        if (backend)
        {
            timer.Stop(true);
            backend->shutdown();
            backend.reset();
        }
        repository.reset();
        EXPECT_TRUE(SipCoordinator::DeleteInstance());
        unsetenv("LDAPTLS_CACERT");
    }

    LdapContactsBackend& Make(const wchar_t* host, bool secure,
                              const wchar_t* dn = L"cn=directory,dc=example,dc=test",
                              const wchar_t* password = L"directorypw", unsigned int interval = 0)
    {
        LDAPConfig config;
        config.setHostname(CLString(host));
        config.setPort(CLInteger(secure ? slapd.LdapsPort() : slapd.LdapPort()));
        config.setSecure(CLBoolean(secure));
        config.setUserDN(CLString(dn));
        config.setPasswd(CLString(password));
        repository = std::make_unique<LDAPContactRepository>(config, environment.core.get());
        repository->setRepositoryName(CLString(L"Corp"));
        repository->setBaseDN(CLString(L"ou=people,dc=example,dc=test"));
        repository->setSearchFilter(CLString(L"(objectClass=inetOrgPerson)"));
        repository->setUpdateAttributeName(CLString(L"modifyTimestamp"));
        repository->setUpdateInterval(interval);
        for (const wchar_t* attribute : {L"cn", L"sn", L"mobile"})
            EXPECT_TRUE(repository->addAttribute(CLString(attribute), ContactAttributeDef::ATTRIBUTE_STRING));
        backend = std::make_unique<LdapContactsBackend>(environment.core.get(), repository.get());
        return *backend;
    }

    // sync_value and cache_location of the repository row.
    std::pair<QString, QString> Stored()
    {
        CLList<CLString> columns;
        columns.Add(new CLString(L"sync_value"));
        columns.Add(new CLString(L"cache_location"));
        CLList<CLObjectHashMap> rows;
        EXPECT_TRUE(
            environment.core->Storage()->GetList(StorageManager::TABLE_SYNCHED_REPOSITORIES, columns, rows));
        if (rows.Count() != 1)
            return {};
        auto textOf = [&](const wchar_t* column)
        {
            const auto* value = dynamic_cast<const CLString*>(rows.Get(0)->Get(CLString(column)));
            return value != nullptr ? value->ToQString() : QString();
        };
        return {textOf(L"sync_value"), textOf(L"cache_location")};
    }

    // "action:code" of every error-log row.
    QStringList ErrorRows()
    {
        CLList<CLString> columns;
        columns.Add(new CLString(L"PERFORMED_ACTION"));
        columns.Add(new CLString(L"ERROR_CODE"));
        CLList<CLObjectHashMap> rows;
        EXPECT_TRUE(environment.core->Storage()->GetList(StorageManager::TABLE_ERROR_LOG, columns, rows));
        QStringList texts;
        for (const CLObjectHashMap* row : rows)
        {
            const auto* action = dynamic_cast<const CLInteger*>(row->Get(CLString(L"PERFORMED_ACTION")));
            const auto* code = dynamic_cast<const CLInteger*>(row->Get(CLString(L"ERROR_CODE")));
            texts.append(
                QStringLiteral("%1:%2").arg(action ? action->Value() : 0).arg(code ? code->Value() : 0));
        }
        return texts;
    }

    int Count()
    {
        QList<CLContact> contacts;
        EXPECT_EQ(backend->listContacts(contacts), CLStatusCode());
        return contacts.size();
    }

    // Waits for the manual run that synchronizeContacts queued to end.
    void WaitForManualRun()
    {
        QThread::msleep(1100);
        EXPECT_TRUE(WaitUntil([this] { return !timer.IsTaskRunning(); }, 20000));
    }

    void ModifyAnEntry()
    {
        QThread::msleep(1100); // modifyTimestamp counts whole seconds
        QProcess modify;
        modify.start(QStringLiteral("ldapmodify"),
                     {QStringLiteral("-x"), QStringLiteral("-H"), QString::fromStdString(slapd.LdapUrl()),
                      QStringLiteral("-D"), QStringLiteral("cn=admin,dc=example,dc=test"),
                      QStringLiteral("-w"), QStringLiteral("adminpw")});
        ASSERT_TRUE(modify.waitForStarted());
        modify.write(
            "dn: uid=p1,ou=people,dc=example,dc=test\nchangetype: modify\nreplace: sn\nsn: Changed\n\n");
        modify.closeWriteChannel();
        ASSERT_TRUE(modify.waitForFinished());
        ASSERT_EQ(modify.exitCode(), 0) << modify.readAllStandardError().toStdString();
    }

    TempEnvironment temp;
    DirectoryEnvironment environment;
    DnsmasqServer dns;
    SlapdServer slapd;
    CLTimer timer{CLString(L"LdapUpdater")};
    std::unique_ptr<LDAPContactRepository> repository;
    std::unique_ptr<LdapContactsBackend> backend;
};

TEST_F(LdapContactsBackendTest, InitializeMirrorsTheDirectoryAndUnchangedRunsKeepIt)
{
    ContactEventRecorder events(environment.core->Events());
    LdapContactsBackend& directory = Make(L"sip.test", false);
    ASSERT_EQ(directory.initialize(&timer), CLStatusCode());
    EXPECT_EQ(Count(), 50);
    const auto first = Stored();
    EXPECT_FALSE(first.first.isEmpty());
    EXPECT_TRUE(first.second.contains(QRegExp(QStringLiteral("/grace/Corp_\\d{13}\\.db3$"))))
        << first.second.toStdString();
    EXPECT_TRUE(QFile::exists(first.second));
    EXPECT_TRUE(ErrorRows().isEmpty());

    EXPECT_EQ(directory.synchronizeContacts(&timer), zel::makeCLStatusCode(zel::SC_PENDING));
    WaitForManualRun();
    EXPECT_EQ(Stored(), first);
    EXPECT_TRUE(events.Of(ContactListResetEvent::EventType).empty());

    ModifyAnEntry();
    EXPECT_EQ(directory.synchronizeContacts(&timer), zel::makeCLStatusCode(zel::SC_PENDING));
    WaitForManualRun();
    ASSERT_NE(Stored(), first);
    ASSERT_TRUE(WaitUntil([&] { return !events.Of(ContactListResetEvent::EventType).empty(); }, 20000));
    EXPECT_EQ(ContactListResetEvent(events.Of(ContactListResetEvent::EventType)[0]).managerUri(),
              QStringLiteral("ts:ldap:Corp"));
    const auto second = Stored();
    EXPECT_NE(second.second, first.second);
    EXPECT_NE(second.first, first.first);
    EXPECT_FALSE(QFile::exists(first.second));
    EXPECT_TRUE(QFile::exists(second.second));
    ContactFilter filter;
    filter.setSearchString(QStringLiteral("Changed"));
    QList<CLContact> found;
    EXPECT_EQ(directory.listContacts(found, filter), CLStatusCode());
    EXPECT_EQ(found.size(), 1);
}

TEST_F(LdapContactsBackendTest, AWrongPasswordIsLoggedOnlyWhenReported)
{
    LdapContactsBackend& directory = Make(L"sip.test", false, L"cn=directory,dc=example,dc=test", L"wrong");
    ASSERT_EQ(directory.initialize(&timer), CLStatusCode());
    EXPECT_EQ(ErrorRows(), QStringList({QStringLiteral("43:-13")}));
    EXPECT_EQ(Count(), 0);
    CLContactId id;
    id.setLocalId(1);
    id.setManagerUri(directory.backendUri());
    CLStatusCode status;
    directory.getContact(id, &status);
    EXPECT_EQ(status, zel::makeCLStatusCode(zel::SC_NOT_FOUND));
    EXPECT_EQ(directory.synchronizeContacts(&timer), zel::makeCLStatusCode(zel::SC_PENDING));
    WaitForManualRun();
    EXPECT_EQ(ErrorRows(), QStringList({QStringLiteral("43:-13"), QStringLiteral("43:-13")}));
}

TEST_F(LdapContactsBackendTest, AnUnresolvableHostIsLoggedAndInitializeStillSucceeds)
{
    LdapContactsBackend& directory = Make(L"nowhere.test", false);
    EXPECT_EQ(directory.initialize(&timer), CLStatusCode());
    EXPECT_EQ(ErrorRows(), QStringList({QStringLiteral("43:-12")}));
    EXPECT_EQ(Count(), 0);
}

TEST_F(LdapContactsBackendTest, LdapsChecksTheCertificateAgainstTheHostName)
{
    ASSERT_EQ(Make(L"sip.test", true).initialize(&timer), CLStatusCode());
    EXPECT_EQ(Count(), 50);
    EXPECT_TRUE(ErrorRows().isEmpty());
}

TEST_F(LdapContactsBackendTest, LdapsToANameTheCertificateDoesNotHoldFails)
{
    ASSERT_EQ(Make(L"dir.test", true).initialize(&timer), CLStatusCode());
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(ErrorRows(), QStringList({QStringLiteral("43:-13")}));
}

TEST_F(LdapContactsBackendTest, TheLoginPasswordTravelsOnlyAfterStartTls)
{
    environment.login->name = CLString(L"cn=directory,dc=example,dc=test");
    environment.login->password = CLString(L"directorypw");
    ASSERT_EQ(environment.core->Storage()->Start(), CLStatusCode());
    ASSERT_EQ(Make(L"sip.test", false, L"${USERNAME}", L"${PASSWORD}").initialize(&timer), CLStatusCode());
    EXPECT_EQ(Count(), 50);
    const std::string log = slapd.LogText();
    const size_t startTls = log.find("oid=1.3.6.1.4.1.1466.20037");
    const size_t bind = log.find("BIND dn=\"cn=directory,dc=example,dc=test\"");
    ASSERT_NE(startTls, std::string::npos) << log;
    ASSERT_NE(bind, std::string::npos) << log;
    EXPECT_LT(startTls, bind);
}

TEST_F(LdapContactsBackendTest, WithoutStartTlsTheLoginPasswordIsNotSent)
{
    environment.login->name = CLString(L"cn=directory,dc=example,dc=test");
    environment.login->password = CLString(L"directorypw");
    ASSERT_EQ(Make(L"dir.test", false, L"${USERNAME}", L"${PASSWORD}").initialize(&timer), CLStatusCode());
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(ErrorRows(), QStringList({QStringLiteral("43:-13")}));
    EXPECT_EQ(slapd.LogText().find("BIND dn="), std::string::npos);
}

TEST_F(LdapContactsBackendTest, FavouritesAndPreferredNumbersThroughTheBackend)
{
    ContactEventRecorder events(environment.core->Events());
    LdapContactsBackend& directory = Make(L"sip.test", false);
    ASSERT_EQ(directory.initialize(&timer), CLStatusCode());
    ContactFilter filter;
    filter.setSearchString(QStringLiteral("Surname7"));
    QList<CLContact> found;
    ASSERT_EQ(directory.listContacts(found, filter), CLStatusCode());
    ASSERT_EQ(found.size(), 1);
    CLContact contact = found[0];
    EXPECT_EQ(directory.saveContact(contact), CLStatusCode());
    EXPECT_EQ(directory.setFavoriteContact(contact.id(), true), CLStatusCode());
    CLStatusCode status;
    const CLContact again = directory.getContact(contact.id(), &status);
    EXPECT_EQ(status, CLStatusCode());
    EXPECT_TRUE(again.detail(CLContactFavorite::DefinitionName)
                    .variantValue(CLContactFavorite::FieldFavorite)
                    .toBool());
    EXPECT_EQ(again.preferredDetail(QStringLiteral("voiceCall")).value(CLContactPhoneNumber::FieldNumber),
              QStringLiteral("07700000007"));
    EXPECT_EQ(events.Of(ContactsUpdatedEvent::EventType).size(), 2u);
    EXPECT_EQ(directory.countFavorites(&status), 0);
    EXPECT_EQ(status, zel::makeCLStatusCode(zel::SC_NOT_IMPLEMENTED));
    QList<CLContact> batch{contact};
    QList<CLStatusCode> statuses;
    EXPECT_FALSE(directory.saveContacts(batch, &statuses));
    EXPECT_EQ(statuses, QList<CLStatusCode>({zel::makeCLStatusCode(zel::SC_NOT_SUPPORTED)}));
    EXPECT_EQ(directory.removeContact(contact.id()), zel::makeCLStatusCode(zel::SC_BUG));
}

// A clock that stands still until the test moves it.
class SetClock : public CLTimer::Clock
{
public:
    long long Now() const override { return now.load(); }
    std::atomic<long long> now{1700000000000};
};

struct RetryCase
{
    unsigned int interval;  // minutes
    long long afterFailure; // minutes to the next run after a failed one
    long long afterSuccess; // after a successful one; 0: none
    const char* name;
};

void PrintTo(const RetryCase& c, std::ostream* out)
{
    *out << c.name;
}

// The synchronisation on a timer whose clock the test sets: the bind fails until the password is
// put right, and each run leaves exactly one next run in the queue, counted from its own start.
class LdapRetryScheduleTest : public LdapContactsBackendTest, public ::testing::WithParamInterface<RetryCase>
{
protected:
    void TearDown() override
    {
        scheduled.Stop(true);
        LdapContactsBackendTest::TearDown();
    }

    // Moves the clock to the queued run and waits until that run has ended.
    void RunQueued(const std::function<bool()>& done)
    {
        long long due = 0;
        ASSERT_TRUE(scheduled.GetNextDueTime(due));
        clock.now = due;
        scheduled.ClockChanged();
        ASSERT_TRUE(WaitUntil([&] { return !scheduled.IsTaskRunning() && done(); }, 20000));
    }

    long long Next()
    {
        long long due = 0;
        return scheduled.GetNextDueTime(due) ? due : 0;
    }

    SetClock clock;
    CLTimer scheduled{CLString(L"LdapUpdater"), clock};
};

TEST_P(LdapRetryScheduleTest, AFailedRunIsRetriedWithinTenMinutesAndASuccessfulOneKeepsTheInterval)
{
    const RetryCase& c = GetParam();
    constexpr long long minute = 60000;
    LdapContactsBackend& directory =
        Make(L"sip.test", false, L"cn=directory,dc=example,dc=test", L"wrong", c.interval);
    const long long start = clock.now;
    ASSERT_EQ(directory.initialize(&scheduled), CLStatusCode());
    EXPECT_EQ(Next(), start + c.afterFailure * minute);

    // The periodic run fails as well: the next one is counted from the moment it ran.
    const long long second = Next();
    RunQueued([&] { return Next() != second; });
    EXPECT_EQ(Next(), second + c.afterFailure * minute);
    EXPECT_EQ(Count(), 0);

    // The directory takes the bind again: the download succeeds and the interval applies.
    repository->setPasswd(CLString(L"directorypw"));
    const long long third = Next();
    // The timer's task only starts the download: with automatic updates off nothing is queued
    // after it, so the run has ended once its contacts are stored.
    RunQueued([&] { return Next() != third && Count() == 50; });
    EXPECT_EQ(Count(), 50);
    EXPECT_EQ(Next(), c.afterSuccess == 0 ? 0 : third + c.afterSuccess * minute);
    // Only the failure of the first synchronisation reached the user's error log.
    EXPECT_EQ(ErrorRows(), QStringList({QStringLiteral("43:-13")}));
}

INSTANTIATE_TEST_SUITE_P(Intervals, LdapRetryScheduleTest,
                         ::testing::Values(RetryCase{0, 10, 0, "AutomaticUpdatesOff"},
                                           RetryCase{5, 5, 5, "FiveMinutes"},
                                           RetryCase{60, 10, 60, "AnHour"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Listings run on another thread while the service shuts the backend down: the listing under way
// then (or the next one) answers SC_ABORTED and leaves the caller's list as it was; single reads
// still answer.
TEST_F(LdapContactsBackendTest, ShutdownAbortsTheListingUnderWay)
{
    LdapContactsBackend& directory = Make(L"sip.test", false);
    ASSERT_EQ(directory.initialize(&timer), CLStatusCode());
    std::atomic<int> completed{0};
    std::atomic<bool> wrongCount{false};
    CLStatusCode last;
    QList<CLContact> lastList;
    std::thread listing(
        [&]
        {
            for (;;)
            {
                QList<CLContact> contacts{CLContact()};
                const CLStatusCode status = directory.listContacts(contacts);
                if (status.code() != 0)
                {
                    last = status;
                    lastList = contacts;
                    return;
                }
                wrongCount = wrongCount || contacts.size() != 51;
                ++completed;
            }
        });
    ASSERT_TRUE(WaitUntil([&] { return completed.load() >= 3; }, 20000));
    directory.shutdown();
    listing.join();
    EXPECT_FALSE(wrongCount.load());
    EXPECT_EQ(last, zel::makeCLStatusCode(zel::SC_ABORTED));
    EXPECT_EQ(lastList.size(), 1);

    QList<CLContact> found{CLContact()};
    ContactFilter filter;
    filter.setSearchString(QStringLiteral("Surname7"));
    EXPECT_EQ(directory.listContacts(found, filter), zel::makeCLStatusCode(zel::SC_ABORTED));
    EXPECT_EQ(found.size(), 1);
    QList<CLContactId> ids;
    EXPECT_EQ(directory.listContactIds(ids), CLStatusCode());
    ASSERT_EQ(ids.size(), 50);
    CLStatusCode status;
    EXPECT_FALSE(directory.getContact(ids[0], &status).isEmpty());
    EXPECT_EQ(status, CLStatusCode());
}

} // namespace
