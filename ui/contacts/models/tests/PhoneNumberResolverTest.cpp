#include "PhoneNumberResolver.h"
#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "AddressBookTestRig.h"
#include "ContactAsyncRequest.h"
#include "ContactManager.h"
#include "LoginTestRig.h"
#include "Operator.h"
#include "StorageTestEnvironment.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <QTranslator>

#include <memory>

namespace
{

using AddressBookTestRig::OwnContact;

const std::string settingsDocument =
    "<settings><calls><voicemail>123</voicemail></calls><user-interface><called-ids-mapping>"
    "<entry match=\"^\\+44(\\d{10})$\" search_number=\"0\\1\"/>"
    "<entry match=\"^999$\" options=\"1\"><display-name text=\"Emergency\"/></entry>"
    "</called-ids-mapping></user-interface></settings>";

const std::string aliceAccount = LoginTestRig::SoapAnswer(
    "<StatusCode>0</StatusCode><StatusMessage>OK</StatusMessage><Results><LoginPCClientTO>"
    "<SIPIdentity>alice@sip.test</SIPIdentity><UserInfo><Name>Alice Ample</Name></UserInfo>"
    "</LoginPCClientTO></Results>");

class TestClock : public PhoneNumberResolver::Clock
{
public:
    QDateTime now() const override { return current; }
    QDateTime current = QDateTime(QDate(2024, 3, 1), QTime(9, 0));
};

void InstallContacts()
{
    ServiceManager::SetServiceCreator(10,
                                      [](ServiceManager& manager) -> Service*
                                      { return new ContactManager(manager.GetCommunicator()); });
}

struct Shown
{
    QString displayName;
    QString description;
    bool operator==(const Shown& other) const
    {
        return displayName == other.displayName && description == other.description;
    }
};

std::ostream& operator<<(std::ostream& out, const Shown& shown)
{
    return out << '"' << shown.displayName.toStdString() << "\" / \"" << shown.description.toStdString()
               << '"';
}

Shown Of(const PhoneNumberInfo& info)
{
    return {info.displayName(), info.description()};
}

// KV-UK after alice's typed login: the remote settings' called-id rules and voicemail number, the
// lab file's pickup codes, the user's own contacts in the real store.
class PhoneNumberResolverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallContacts();
        ASSERT_TRUE(rig.Run("KV-UK"));
        rig.Set(Properties::CM_PROP_REMOTE_SETTINGS_USE_ENCRYPTION, "false");
        HttpsServer::Response settings;
        settings.body = settingsDocument;
        rig.server.SetResponse("GET", "/KV-UK/settings/brevon-kv-uk.xml", settings);
        HttpsServer::Response login;
        login.body = aliceAccount;
        rig.server.SetResponse("POST", "/KV-UK/LoginService", login);
        ASSERT_EQ(rig.Start("alice", "secret"), CLStatusCode());
        ASSERT_EQ(core().Operators()->Start(), CLStatusCode());
        ASSERT_EQ(core().Storage()->Start(), CLStatusCode());
        rig.Set(Properties::CM_PROP_CONTACTLIST_LOCAL, "true");
        const CLStatusCode started = contacts().Start();
        ASSERT_TRUE(started.code() == 0 || started.isNonError()) << qPrintable(started.getDescription());
        controller = std::make_unique<AddressBookController>(core());
        resolver().setClock(&clock);
        CLContact dora = OwnContact("Dora", "Local", "07700900123");
        ASSERT_EQ(contacts().saveContact(dora), CLStatusCode());
        doraId = dora.id();
    }
    void TearDown() override
    {
        controller.reset();
        if (rig.base.communicator)
        {
            EXPECT_EQ(contacts().Stop(), CLStatusCode());
        }
    }

    Communicator& core() { return *rig.base.communicator; }
    ContactManager& contacts() { return *core().ServiceAs<ContactManager>(10); }
    PhoneNumberResolver& resolver() { return *controller->phoneNumberResolver(); }
    void Rename(const QString& first)
    {
        CLContact contact = contacts().getContact(doraId, nullptr);
        CLContactDetail name(contact.detail(CLContactName::DefinitionName), CLContactName::DefinitionName);
        name.setValue(CLContactName::FieldFirstName, first);
        contact.saveDetail(&name);
        ASSERT_EQ(contacts().saveContact(contact), CLStatusCode());
    }

    LoginTestRig::Rig rig;
    TestClock clock;
    std::unique_ptr<AddressBookController> controller;
    CLContactId doraId;
};

TEST_F(PhoneNumberResolverTest, RulesSpecialNumbersContactsAndTheNumberItself)
{
    struct Case
    {
        QString number;
        Shown shown;
        bool cached;
    };
    const Case cases[] = {
        {"", {"Private number", ""}, false},
        {"123", {"Voicemail", "123"}, false},
        {"*11", {"My Call Pickup", "*11"}, false},
        {"*12", {"Group Call Pickup", "*12"}, false},
        // A rule with a text, used as written.
        {"999", {"Emergency", "999"}, true},
        // A rule that looks the national form up: the contact, or the transformed number.
        {"+447700900123", {"Dora Local", "07700900123"}, true},
        {"+441134960000", {"01134960000", ""}, true},
        // The rule is anchored: a longer number is not its.
        {"+4477009001234", {"+4477009001234", ""}, true},
        {"07700900123", {"Dora Local", "07700900123"}, true},
        {"0113", {"0113", ""}, true},
    };
    for (const Case& c : cases)
    {
        const PhoneNumberInfo info = resolver().resolve(c.number, PhoneNumberResolver::CACHE_REFRESH);
        EXPECT_EQ(Of(info), c.shown) << qPrintable(c.number);
        EXPECT_EQ(resolver().purgeCachedNumber(c.number), c.cached) << qPrintable(c.number);
    }
    const PhoneNumberInfo dora = resolver().resolve("+447700900123", PhoneNumberResolver::CACHE_REFRESH);
    EXPECT_EQ(dora.contact().id(), doraId);
    EXPECT_EQ(dora.rating(), 0);
    EXPECT_TRUE(dora.urls().isEmpty());
    EXPECT_TRUE(resolver().resolve("", PhoneNumberResolver::CACHE_REFRESH).contact().isEmpty());
}

// The national and international forms of a KV-UK number are one number; the network's name of a
// caller is shown unless it only repeats the number or a contact matches.
TEST_F(PhoneNumberResolverTest, OneNumberInItsNationalAndInternationalForms)
{
    const PhoneNumberComparator comparator =
        core().Operators()->GetCurrentOperator()->GetPhoneNumberComparator();
    const auto same = [&](const char* a, const char* b)
    { return comparator.matches(CLString(QString::fromLatin1(a)), CLString(QString::fromLatin1(b))); };
    EXPECT_TRUE(same("+441234567890", "01234567890"));
    EXPECT_TRUE(same("00441234567890", "01234567890"));
    EXPECT_TRUE(same("+441234567890", "00441234567890"));
    EXPECT_FALSE(same("+441234567890", "91234567890"));
    EXPECT_FALSE(same("+4412345", "04412345")) << "equal lengths match only when identical";

    struct Case
    {
        QString number;
        QString network;
        Shown shown;
    };
    const Case cases[] = {
        {"+441234567890", "01234567890", {"+441234567890", ""}},
        {"00441234567890", "+441234567890", {"00441234567890", ""}},
        {"+441234567891", "Bob Network", {"Bob Network", "+441234567891"}},
        {"+441234567892", "91234567892", {"91234567892", "+441234567892"}},
        {"07700900123", "Network Dora", {"Dora Local", "07700900123"}},
        {"", "Someone", {"", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Of(resolver().resolveIncoming(c.number, c.network, PhoneNumberResolver::CACHE_REFRESH)),
                  c.shown)
            << qPrintable(c.number);
    EXPECT_FALSE(resolver().purgeCachedNumber(QString()));
}

TEST_F(PhoneNumberResolverTest, TheCacheByAgeAndUse)
{
    const QDateTime start = clock.current;
    const QString number = "07700900123";
    EXPECT_EQ(resolver().resolve(number, PhoneNumberResolver::CACHE_FRESH).displayName(), "Dora Local");
    Rename("Dorothy");
    clock.current = start.addSecs(14);
    EXPECT_EQ(resolver().resolve(number, PhoneNumberResolver::CACHE_FRESH).displayName(), "Dora Local");
    EXPECT_EQ(resolver().resolve(number, PhoneNumberResolver::CACHE_DEFAULT).displayName(), "Dora Local");
    clock.current = start.addSecs(16);
    EXPECT_EQ(resolver().resolve(number, PhoneNumberResolver::CACHE_FRESH).displayName(), "Dorothy Local");
    Rename("Dot");
    clock.current = start.addSecs(3600);
    EXPECT_EQ(resolver().resolve(number, PhoneNumberResolver::CACHE_ANY_AGE).displayName(), "Dorothy Local");
    EXPECT_EQ(resolver().resolve(number, PhoneNumberResolver::CACHE_ONLY).displayName(), "Dorothy Local");
    // The two operations share one cache keyed by the number.
    EXPECT_EQ(resolver().resolveIncoming(number, "Net", PhoneNumberResolver::CACHE_ANY_AGE).displayName(),
              "Dorothy Local");
    EXPECT_EQ(resolver().resolve(number, PhoneNumberResolver::CACHE_REFRESH).displayName(), "Dot Local");

    // Only the cache: a number never resolved is shown as it is, and not remembered.
    EXPECT_EQ(Of(resolver().resolve("0555", PhoneNumberResolver::CACHE_ONLY)), (Shown{"0555", ""}));
    EXPECT_EQ(Of(resolver().resolveIncoming("0556", "Net", PhoneNumberResolver::CACHE_ONLY)),
              (Shown{"Net", "0556"}));
    EXPECT_FALSE(resolver().purgeCachedNumber("0555"));
    EXPECT_FALSE(resolver().purgeCachedNumber("0556"));

    // At most 100 numbers; the least recently used goes first.
    PhoneNumberResolver own(core());
    for (int i = 0; i < 100; ++i)
        own.resolve(QStringLiteral("0100%1").arg(i, 3, 10, QLatin1Char('0')),
                    PhoneNumberResolver::CACHE_FRESH);
    own.resolve("0100000", PhoneNumberResolver::CACHE_FRESH);
    own.resolve("0200", PhoneNumberResolver::CACHE_FRESH);
    EXPECT_FALSE(own.purgeCachedNumber("0100001"));
    EXPECT_TRUE(own.purgeCachedNumber("0100000"));
    EXPECT_TRUE(own.purgeCachedNumber("0100099"));
    EXPECT_TRUE(own.purgeCachedNumber("0200"));
}

// A number search that a caller starts with the resolver as receiver completes the identity cached
// for the number, which every holder of that info sees.
TEST_F(PhoneNumberResolverTest, AnAsynchronousSearchCompletesTheCachedIdentity)
{
    const QString number = "07700900124";
    const PhoneNumberInfo earlier = resolver().resolve(number, PhoneNumberResolver::CACHE_FRESH);
    EXPECT_EQ(Of(earlier), (Shown{number, ""}));
    CLContact eve = OwnContact("Eve", "Async", number);
    ASSERT_EQ(contacts().saveContact(eve), CLStatusCode());

    QPointer<ContactSearchRequest> request = new ContactSearchRequest();
    ContactFilter filter;
    filter.setSearchScope(ContactFilter::SCOPE_PHONE_NUMBER);
    filter.setSearchString(number);
    request->setFilter(filter);
    QSignalSpy updated(&resolver(), &PhoneNumberResolver::phoneNumberInfoUpdated);
    ASSERT_TRUE(QObject::connect(request, SIGNAL(resultsAvailable()), &resolver(),
                                 SLOT(asyncResultsAvailable()), Qt::QueuedConnection));
    ASSERT_EQ(contacts().startAsyncRequest(request, QStringLiteral("contacts:local")), CLStatusCode());
    ASSERT_TRUE(RunEventsUntil([&] { return updated.count() == 1 && request.isNull(); }));
    EXPECT_EQ(updated.at(0).at(0).toString(), number);
    EXPECT_EQ(Of(earlier), (Shown{"Eve Async", number}));
    EXPECT_EQ(earlier.contact().id(), eve.id());
}

TEST_F(PhoneNumberResolverTest, TheFourTextsAreTranslated)
{
    struct Case
    {
        const char* file;
        const char* privateNumber;
    };
    for (const Case& c :
         {Case{":/i18n/brevon.es.qm", "Número privado"}, Case{":/i18n/brevon.pt.qm", "Número privado"}})
    {
        QTranslator translator;
        ASSERT_TRUE(translator.load(QString::fromLatin1(c.file))) << c.file;
        QCoreApplication::installTranslator(&translator);
        EXPECT_EQ(PhoneNumberResolver::anonymousNumberText(), QString::fromUtf8(c.privateNumber)) << c.file;
        EXPECT_NE(resolver().resolve("123", PhoneNumberResolver::CACHE_REFRESH).displayName(), "Voicemail")
            << c.file;
        QCoreApplication::removeTranslator(&translator);
    }
}

// Under VO-ZU the network's name of a caller is never shown.
TEST(PhoneNumberResolverVoZuTest, TheNetworkNameIsNeverShown)
{
    LoginTestRig::Rig rig;
    InstallContacts();
    ASSERT_TRUE(rig.Run("VO-ZU"));
    PhoneNumberResolver resolver(*rig.base.communicator);
    EXPECT_EQ(
        Of(resolver.resolveIncoming("+390612345678", "Network Name", PhoneNumberResolver::CACHE_REFRESH)),
        (Shown{"+390612345678", ""}));
}

// Without a current operating company: no rules, and the numbers compared as for any other company
// (country code 990).
TEST(PhoneNumberResolverWithoutOperatorTest, NoRulesAndTheComparisonOfAnyOtherCompany)
{
    StorageTestEnvironment environment;
    InstallContacts();
    ASSERT_EQ(environment.Initialize(), CLStatusCode());
    ASSERT_EQ(environment.Core().Operators(), nullptr);
    AddressBookController controller(environment.Core());
    PhoneNumberResolver& resolver = *controller.phoneNumberResolver();
    EXPECT_EQ(Of(resolver.resolve("+447700900123", PhoneNumberResolver::CACHE_REFRESH)),
              (Shown{"+447700900123", ""}));
    EXPECT_EQ(Of(resolver.resolveIncoming("+990123", "123", PhoneNumberResolver::CACHE_REFRESH)),
              (Shown{"+990123", ""}));
    EXPECT_EQ(Of(resolver.resolveIncoming("+990124", "Bob", PhoneNumberResolver::CACHE_REFRESH)),
              (Shown{"Bob", "+990124"}));
}

} // namespace
