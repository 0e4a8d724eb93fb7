#include "ContactManager.h"
#include "AccountInfo.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ContactAsyncRequest.h"
#include "ContactRepositoryManager.h"
#include "ContactTestSupport.h"
#include "DNSResolver.h"
#include "DnsmasqServer.h"
#include "ErrorLogManager.h"
#include "FreePort.h"
#include "LDAPContactRepository.h"
#include "LocalContactsBackend.h"
#include "LoginOperations.h"
#include "LoginPasswordHolder.h"
#include "Operator.h"
#include "OperatorFile.h"
#include "OperatorManager.h"
#include "ServiceResultEvent.h"
#include "SipCoordinator.h"
#include "SlapdServer.h"
#include "TempEnvironment.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace
{

CLStatusCode code(zel::CLStatusCode_e value)
{
    return zel::makeCLStatusCode(value);
}

CLContactId makeId(quint64 local, const QString& uri)
{
    CLContactId id;
    id.setLocalId(local);
    id.setManagerUri(uri);
    return id;
}

QCoreApplication& Application()
{
    static int count = 1;
    static char name[] = "brevon";
    static char* arguments[] = {name, nullptr};
    static QCoreApplication application(count, arguments);
    return application;
}

// The login service as the contacts see it: login name, password and account information.
class TestLogin : public StorageTestEnvironment::IdleService,
                  public LoginNameHolder,
                  public LoginPasswordHolder,
                  public LoginOperations
{
public:
    TestLogin() : IdleService(7) {}
    CLString GetLoginName() const override { return CLString(L"grace"); }
    CLString GetLoginPassword() const override { return CLString(L"directorypw"); }
    bool SetUserCredentials(const CLString&, const CLString&) override { return true; }
    Quillon::AccountInfo* GetAccountInfo() override { return account.get(); }
    std::unique_ptr<Quillon::AccountInfo> account;
};

// Every ServiceResultEvent of the contacts service.
class StartResults : public EventListener
{
public:
    explicit StartResults(EventDispatcher& events) : m_events(events)
    {
        m_events.ConnectEvent(this, ServiceResultEvent::EventType);
    }
    ~StartResults() override { m_events.DisconnectEvent(this, ServiceResultEvent::EventType); }
    void OnEvent(const CommunicatorEvent& event) override
    {
        if (ServiceResultEvent::GetServiceID(event).Value() != 10)
            return;
        std::lock_guard<std::mutex> guard(m_lock);
        m_results.push_back(ServiceResultEvent::GetServiceResult(event));
    }
    std::vector<CLStatusCode> Results()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_results;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_results.clear();
    }

private:
    EventDispatcher& m_events;
    std::mutex m_lock;
    std::vector<CLStatusCode> m_results;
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

struct Directory
{
    const char* name;
    int port;
    const char* source; // "local" or "remote"
    const char* host = "sip.test";
};

// One local operator, KV-UK, with local contacts and these directories.
std::string operatorXml(const std::vector<Directory>& directories)
{
    std::string xml = "<operators><operator id=\"KV-UK\" name=\"UK\" language=\"en_GB\" config=\"local\">"
                      "<sipconfig><sipprops><domain>sip.test</domain></sipprops></sipconfig>"
                      "<localcontactlist>true</localcontactlist>";
    for (const Directory& directory : directories)
        xml += std::string("<ldap config_source=\"") + directory.source + "\"><server><address>" +
               directory.host + "</address><port>" + std::to_string(directory.port) +
               "</port><userdn>cn=directory,dc=example,dc=test</userdn><passwd>directorypw</passwd>"
               "<secure>false</secure></server><repository name=\"" +
               directory.name +
               "\" base_dn=\"ou=people,dc=example,dc=test\" search_filter=\"(objectClass=inetOrgPerson)\" "
               "update_attribute=\"modifyTimestamp\" update_interval=\"0\"><attributes key=\"uid\">"
               "<string>cn</string><string>sn</string><phone>mobile</phone></attributes></repository></ldap>";
    return xml + "</operator></operators>";
}

class ContactManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Application();
        ASSERT_TRUE(
            dns.Start({"--address=/sip.test/127.0.0.1", "--local=/test/"}, temp.MakeDirectory("dns")));
        ASSERT_NE(SipCoordinator::Instance(true), nullptr);
        DNSResolver::setMethod(DNSResolver::METHOD_CONFIGURED);
        CLList<CLString> hosts;
        hosts.Add(new CLString(L"127.0.0.1"));
        CLList<CLInteger> ports;
        ports.Add(new CLInteger(dns.Port()));
        ASSERT_TRUE(DNSResolver::setNameServers(hosts, ports));
        SlapdServer::Options options;
        options.ldifPath = writeDirectory(temp.MakeDirectory("ldif") + "/people.ldif", 2000);
        ASSERT_TRUE(slapd.Start(options, temp.MakeDirectory("slapd"))) << slapd.LogText();
    }
    void TearDown() override
    {
        if (core)
        {
            EXPECT_EQ(Contacts().Stop(), CLStatusCode());
            results.reset();
            core.reset();
        }
        ServiceManager::ClearServiceCreators();
        EXPECT_TRUE(SipCoordinator::DeleteInstance());
    }

    // A core whose operator has these directories, with the user database open.
    void Boot(const std::vector<Directory>& directories)
    {
        const auto file = OperatorFile::FromXml(temp.MakeDirectory("operator"), operatorXml(directories));
        ASSERT_TRUE(file.has_value());
        for (int id = 0; id < ServiceManager::ServiceCount; ++id)
            ServiceManager::SetServiceCreator(id, [id](ServiceManager&)
                                              { return new StorageTestEnvironment::IdleService(id); });
        ServiceManager::SetServiceCreator(0, [](ServiceManager& manager)
                                          { return new StorageManager(manager.GetCommunicator()); });
        ServiceManager::SetServiceCreator(1, [](ServiceManager& manager)
                                          { return new SettingsManager(manager.GetCommunicator()); });
        ServiceManager::SetServiceCreator(2, [](ServiceManager& manager)
                                          { return new ConfigurationManager(manager.GetCommunicator()); });
        ServiceManager::SetServiceCreator(3,
                                          [](ServiceManager& manager)
                                          {
                                              return new OperatorManager(manager.GetCommunicator(),
                                                                         manager.GetOperatorFilePath(),
                                                                         manager.GetOperatorId());
                                          });
        ServiceManager::SetServiceCreator(7,
                                          [this](ServiceManager&)
                                          {
                                              login = new TestLogin();
                                              return login;
                                          });
        ServiceManager::SetServiceCreator(
            9,
            [](ServiceManager& manager) { return new ContactRepositoryManager(manager.GetCommunicator()); });
        ServiceManager::SetServiceCreator(10, [](ServiceManager& manager)
                                          { return new ContactManager(manager.GetCommunicator()); });
        ServiceManager::SetServiceCreator(14, [](ServiceManager& manager)
                                          { return new ErrorLogManager(&manager); });
        texts = {"brevon", "-config", file->Path(), "-opCo", "kv-uk"};
        arguments.clear();
        for (std::string& text : texts)
            arguments.push_back(text.data());
        arguments.push_back(nullptr);
        count = static_cast<int>(texts.size());
        core = std::make_unique<Communicator>(count, arguments.data(), CLString(L"Korvane Brevon"),
                                              CLString(L"2.0.3"));
        ASSERT_EQ(core->Initialize(), CLStatusCode());
        ASSERT_EQ(core->Storage()->Start(), CLStatusCode());
        ASSERT_EQ(core->ErrorLog()->Start(), CLStatusCode());
        results = std::make_unique<StartResults>(core->Events());
    }

    ContactManager& Contacts() { return *core->ServiceAs<ContactManager>(10); }
    ContactRepositoryManager& Repositories() { return *core->ServiceAs<ContactRepositoryManager>(9); }

    // Start answers pending, then the start task reports success.
    void StartContacts()
    {
        results->Clear();
        ASSERT_EQ(Contacts().Start(), code(zel::SC_PENDING));
        ASSERT_TRUE(WaitUntil([this] { return !results->Results().empty(); }, 60000));
        EXPECT_EQ(results->Results(), std::vector<CLStatusCode>{CLStatusCode()});
    }

    LDAPContactRepository* Repository(const QString& name)
    {
        for (ContactRepository* repository : core->Operators()->GetCurrentOperator()->GetRepositories())
            if (repository->getRepositoryName().ToQString() == name)
                return dynamic_cast<LDAPContactRepository*>(repository);
        return nullptr;
    }

    TempEnvironment temp;
    DnsmasqServer dns;
    SlapdServer slapd;
    std::vector<std::string> texts;
    std::vector<char*> arguments;
    int count = 0;
    std::unique_ptr<Communicator> core;
    std::unique_ptr<StartResults> results;
    TestLogin* login = nullptr;
};

ContactSearchRequest* Search(const QString& text)
{
    auto* request = new ContactSearchRequest();
    ContactFilter filter;
    filter.setSearchString(text);
    request->setFilter(filter);
    return request;
}

// Runs the event loop until the request has delivered its results (queued to this thread).
bool WaitForResults(ContactSearchRequest& request, QList<CLContact>& found, CLStatusCode& status)
{
    QEventLoop loop;
    bool delivered = false;
    QObject::connect(
        &request, &ContactAsyncRequest::resultsAvailable, &loop,
        [&]()
        {
            delivered = true;
            found = request.contacts();
            status = request.statusCode();
            loop.quit();
        },
        Qt::QueuedConnection);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (request.state() != ContactAsyncRequest::STATE_FINISHED)
        loop.exec();
    else
    {
        delivered = true;
        found = request.contacts();
        status = request.statusCode();
    }
    return delivered;
}

TEST_F(ContactManagerTest, RoutesByManagerUriEvenWithOneDirectoryDown)
{
    ASSERT_NO_FATAL_FAILURE(Boot({{"B", slapd.LdapPort(), "local"}, {"A", FreePort(), "local"}}));
    StartContacts();
    EXPECT_EQ(Contacts().listManagers(),
              (QList<QString>{QStringLiteral("contacts:local"), QStringLiteral("ts:ldap:A"),
                              QStringLiteral("ts:ldap:B")}));

    CLStatusCode status = code(zel::SC_UNKNOWN);
    EXPECT_EQ(Contacts().getBackend(QStringLiteral("contacts:local"), &status), nullptr);
    EXPECT_EQ(status, code(zel::SC_NOT_FOUND));

    QList<CLContact> directory;
    EXPECT_EQ(Contacts().listContacts(directory, QStringLiteral("ts:ldap:B")), CLStatusCode());
    ASSERT_EQ(directory.size(), 2000);
    QList<CLContact> down;
    EXPECT_EQ(Contacts().listContacts(down, QStringLiteral("ts:ldap:A")), CLStatusCode());
    EXPECT_TRUE(down.isEmpty());

    CLContact mine;
    CLContactDetail name(CLContactName::DefinitionName);
    name.setValue(CLContactName::FieldFirstName, QStringLiteral("Ada"));
    name.setValue(CLContactName::FieldLastName, QStringLiteral("Local"));
    ASSERT_TRUE(mine.saveDetail(&name));
    ASSERT_EQ(Contacts().saveContact(mine), CLStatusCode()) << "a new contact goes to the local store";
    EXPECT_EQ(mine.id().managerUri(), QStringLiteral("contacts:local"));
    EXPECT_EQ(Contacts().getContact(directory.first().id(), &status).id(), directory.first().id());
    EXPECT_EQ(status, CLStatusCode());

    QList<CLContact> listed;
    const struct
    {
        const char* what;
        QList<CLContactId> ids;
        CLStatusCode expected;
        int count;
    } cases[] = {
        {"no ids", {}, code(zel::SC_INVALID_ARGUMENT), 0},
        {"ids of two backends", {mine.id(), directory.first().id()}, code(zel::SC_NOT_SUPPORTED), 0},
        {"a missing id", {makeId(987654, QStringLiteral("ts:ldap:B"))}, code(zel::SC_NOT_FOUND), 0},
        {"two directory ids", {directory.at(0).id(), directory.at(1).id()}, CLStatusCode(), 2},
        {"an id without manager", {makeId(1, QString())}, code(zel::SC_INVALID_ARGUMENT), 0},
    };
    for (const auto& c : cases)
    {
        listed.clear();
        EXPECT_EQ(Contacts().listContacts(listed, c.ids), c.expected) << c.what;
        EXPECT_EQ(listed.size(), c.count) << c.what;
    }

    QList<CLContact> all;
    EXPECT_EQ(Contacts().listContacts(all), CLStatusCode());
    EXPECT_EQ(all.size(), 2001);
    EXPECT_EQ(all.first().id().managerUri(), QStringLiteral("contacts:local")) << "the local store first";

    QList<CLContact> byNumber;
    EXPECT_EQ(Contacts().findContactsByNumber(QString(), byNumber, nullptr, nullptr),
              code(zel::SC_INVALID_ARGUMENT));
    EXPECT_EQ(Contacts().findContactsByNumber(QStringLiteral("07700000017"), byNumber, nullptr, nullptr),
              CLStatusCode());
    ASSERT_EQ(byNumber.size(), 1);
    EXPECT_EQ(byNumber.first().detail(CLContactName::DefinitionName).value(CLContactName::FieldLastName),
              QStringLiteral("Surname17"));

    EXPECT_EQ(Contacts().synchronizeContacts(QStringLiteral("ts:ldap:Nowhere")), CLStatusCode());
    EXPECT_EQ(Contacts().synchronizeContacts(QStringLiteral("ts:ldap:B")), code(zel::SC_PENDING));

    std::unique_ptr<ContactSearchRequest> search(Search(QStringLiteral("Person 1")));
    EXPECT_EQ(Contacts().startAsyncRequest(search.get(), QString()), code(zel::SC_NOT_SUPPORTED));
    EXPECT_EQ(Contacts().startAsyncRequest(search.get(), QStringLiteral("ts:ldap:C")),
              code(zel::SC_NOT_FOUND));
    EXPECT_EQ(search->backend(), nullptr);

    EXPECT_EQ(Contacts().setFavoriteContact(directory.at(3).id(), true), CLStatusCode());
    EXPECT_EQ(Contacts().setFavoriteContact(mine.id(), true), CLStatusCode());
    EXPECT_EQ(Contacts().setFavoriteContact(makeId(3, QStringLiteral("ts:ldap:C")), true),
              code(zel::SC_NOT_FOUND));
    status = code(zel::SC_UNKNOWN);
    EXPECT_EQ(Contacts().countFavorites(&status), 0) << "neither store counts its favourites";
    EXPECT_EQ(status, CLStatusCode());
    EXPECT_EQ(Contacts().removeContact(mine.id()), CLStatusCode());
}

// A directory that waits for account information that never came has no server: it is not
// registered and gets no backend, so it is never tried.
TEST_F(ContactManagerTest, ADirectoryWithoutAServerIsNeverTried)
{
    ASSERT_NO_FATAL_FAILURE(Boot({{"Remote", 389, "remote", ""}, {"Corp", slapd.LdapPort(), "local"}}));
    EXPECT_EQ(Repositories().Start(), CLStatusCode());
    EXPECT_TRUE(Repositories().isRegistered(CLString(L"Corp")));
    EXPECT_FALSE(Repositories().isRegistered(CLString(L"Remote")));
    ASSERT_NE(Repository(QStringLiteral("Remote")), nullptr);
    StartContacts();
    EXPECT_EQ(Contacts().listManagers(),
              (QList<QString>{QStringLiteral("contacts:local"), QStringLiteral("ts:ldap:Corp")}));
    EXPECT_EQ(Contacts().synchronizeContacts(QStringLiteral("ts:ldap:Remote")), CLStatusCode())
        << "nothing to synchronise";
}

TEST_F(ContactManagerTest, RegisteredBackendsAndAStopWithOneStillRegistered)
{
    ASSERT_NO_FATAL_FAILURE(Boot({}));
    EXPECT_EQ(Contacts().Start(), CLStatusCode()) << "no directories: no start task";
    LocalContactsBackend first(core.get());
    LocalContactsBackend second(core.get());
    EXPECT_EQ(Contacts().registerBackend(nullptr), code(zel::SC_INVALID_ARGUMENT));
    EXPECT_EQ(Contacts().registerBackend(&first), CLStatusCode());
    EXPECT_EQ(Contacts().registerBackend(&first), code(zel::SC_ALREADY_EXISTS));
    EXPECT_EQ(Contacts().unregisterBackend(&second), code(zel::SC_INVALID_ARGUMENT));
    CLStatusCode status;
    EXPECT_EQ(Contacts().getBackend(QStringLiteral("contacts:local"), &status), &first);
    EXPECT_EQ(status, CLStatusCode());
    EXPECT_EQ(Contacts().listManagers(),
              (QList<QString>{QStringLiteral("contacts:local"), QStringLiteral("contacts:local")}));
    EXPECT_EQ(Contacts().Stop(), CLStatusCode()) << "forgets the registered backend without deleting it";
    EXPECT_EQ(Contacts().getBackend(QStringLiteral("contacts:local"), &status), nullptr);
    EXPECT_EQ(Contacts().unregisterBackend(&first), code(zel::SC_NOT_FOUND));

    CLContact contact;
    EXPECT_EQ(Contacts().saveContact(contact), code(zel::SC_INVALID_OPERATION));
    QList<CLContact> none;
    EXPECT_EQ(Contacts().listContacts(none), code(zel::SC_NOT_FOUND));
    QList<CLStatusCode> statuses;
    QList<CLContact> two{CLContact(), CLContact()};
    EXPECT_FALSE(Contacts().saveContacts(two, &statuses));
    EXPECT_EQ(statuses,
              (QList<CLStatusCode>{code(zel::SC_INVALID_OPERATION), code(zel::SC_INVALID_OPERATION)}));
    EXPECT_EQ(Contacts().countFavorites(nullptr), 0);
}

TEST_F(ContactManagerTest, StopWaitsForRunningSearchesOfTheBackendsItDeletes)
{
    ASSERT_NO_FATAL_FAILURE(Boot({{"B", slapd.LdapPort(), "local"}}));
    StartContacts();
    std::vector<std::unique_ptr<ContactSearchRequest>> requests;
    for (int i = 0; i < 40; ++i)
    {
        requests.emplace_back(Search(QString()));
        const QString uri = i % 4 == 0 ? QStringLiteral("contacts:local") : QStringLiteral("ts:ldap:B");
        ASSERT_EQ(Contacts().startAsyncRequest(requests.back().get(), uri), CLStatusCode());
    }
    EXPECT_EQ(Contacts().Stop(), CLStatusCode());
    for (const auto& request : requests)
        EXPECT_EQ(request->state(), ContactAsyncRequest::STATE_FINISHED)
            << "every search of a deleted backend has ended";
    EXPECT_TRUE(Contacts().listManagers().isEmpty());
    requests.clear(); // the requests outlive their backends
    StartContacts();
}

TEST_F(ContactManagerTest, ALoginMirrorsTheDirectoryAndFindsItsContactsThroughThePool)
{
    // The remote directory's server block names a port of no server; the account information
    // replaces it.
    ASSERT_NO_FATAL_FAILURE(Boot({{"Remote", 1, "remote"}, {"Corp", slapd.LdapPort(), "local"}}));
    EXPECT_EQ(Repositories().Start(), CLStatusCode());
    EXPECT_TRUE(Repositories().isRegistered(CLString(L"Corp")));
    EXPECT_FALSE(Repositories().isRegistered(CLString(L"Remote"))) << "no account information";
    EXPECT_EQ(Repository(QStringLiteral("Corp"))->getPort().Value(), slapd.LdapPort());
    EXPECT_EQ(Repository(QStringLiteral("Corp"))->getHostname().ToQString(), QStringLiteral("sip.test"));

    login->account = std::make_unique<Quillon::AccountInfo>();
    login->account->ldapHost = CLString(L"sip.test");
    login->account->ldapPort = slapd.LdapPort();
    login->account->ldapBaseDn = CLString(L"ou=people,dc=example,dc=test");
    login->account->ldapUser = CLString(L"cn=directory,dc=example,dc=test");
    login->account->ldapPassword = CLString(L"directorypw");
    EXPECT_EQ(Repositories().Start(), CLStatusCode());
    EXPECT_TRUE(Repositories().isRegistered(CLString(L"Remote")));
    EXPECT_EQ(Repository(QStringLiteral("Remote"))->getHostname().ToQString(), QStringLiteral("sip.test"))
        << "the host name is kept for the certificate check";
    EXPECT_FALSE(Repositories().registerContactRepository(Repository(QStringLiteral("Remote"))));

    StartContacts();
    EXPECT_EQ(Contacts().listManagers(),
              (QList<QString>{QStringLiteral("contacts:local"), QStringLiteral("ts:ldap:Corp"),
                              QStringLiteral("ts:ldap:Remote")}));
    ContactSearchRequest request;
    ContactFilter filter;
    filter.setSearchString(QStringLiteral("Surname1999"));
    request.setFilter(filter);
    ASSERT_EQ(Contacts().startAsyncRequest(&request, QStringLiteral("ts:ldap:Remote")), CLStatusCode());
    QList<CLContact> found;
    CLStatusCode status = code(zel::SC_UNKNOWN);
    ASSERT_TRUE(WaitForResults(request, found, status));
    EXPECT_EQ(status, CLStatusCode());
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().detail(CLContactName::DefinitionName).value(CLContactName::FieldLastName),
              QStringLiteral("Surname1999"));
    EXPECT_EQ(found.first().id().managerUri(), QStringLiteral("ts:ldap:Remote"));
}

} // namespace
