#pragma once

#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "CLContactDetails.h"
#include "Communicator.h"
#include "CommunicatorStateChangedEvent.h"
#include "ContactOperations.h"
#include "DemoLoginRig.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "OperatorFile.h"
#include "PeerFiles.h"
#include "QtEventLoop.h"
#include "SlapdServer.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A whole program core in a fresh home, logged in as the demo account "kiosk" through the real
// login walk, with an operator file of one company that offers the user's own contacts and a
// directory on a local slapd; the address-book controller of the program, its model under a fatal
// QAbstractItemModelTester. Also the messages of Qt's message functions.
namespace AddressBookTestRig
{

// Makes the program collate under the locale; called from a static initialiser, before Qt reads
// the locale. False when the system lacks it (scripts/install-deps.sh generates it).
inline bool UseLocale(const char* name)
{
    setenv("LC_ALL", name, 1);
    return std::setlocale(LC_ALL, name) != nullptr;
}

// Every message of Qt's message functions while it exists, from any thread.
class Messages
{
public:
    Messages()
    {
        current() = this;
        m_previous = qInstallMessageHandler(&Messages::handle);
    }
    ~Messages()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;

    QStringList all() const
    {
        QMutexLocker guard(&m_lock);
        return m_messages;
    }
    int count(const QString& text) const { return all().count(text); }
    int countStartingWith(const QString& text) const
    {
        int found = 0;
        for (const QString& message : all())
            found += message.startsWith(text) ? 1 : 0;
        return found;
    }
    void clear()
    {
        QMutexLocker guard(&m_lock);
        m_messages.clear();
    }

private:
    static Messages*& current()
    {
        static Messages* instance = nullptr;
        return instance;
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        Messages* messages = current();
        if (messages == nullptr)
            return;
        QMutexLocker guard(&messages->m_lock);
        messages->m_messages.append(message);
        if (type == QtFatalMsg)
        {
            std::fprintf(stderr, "%s\n", qUtf8Printable(message));
            std::abort();
        }
    }

    mutable QMutex m_lock;
    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
};

// One directory entry.
struct Person
{
    QString uid;
    QString givenName;
    QString surname;
    QString telephoneNumber;
};

inline std::string LdifValue(const char* attribute, const QString& value)
{
    return std::string(attribute) + ":: " + value.toUtf8().toBase64().toStdString() + "\n";
}

// The directory: its base, the bind account cn=directory (password "directorypw") and the
// people, all modified long ago so that any change made by a test moves the directory's sync value.
inline std::string Ldif(const std::vector<Person>& people)
{
    std::string text = "dn: dc=example,dc=test\nobjectClass: top\nobjectClass: dcObject\n"
                       "objectClass: organization\no: Example Test\ndc: example\n\n"
                       "dn: cn=directory,dc=example,dc=test\nobjectClass: organizationalRole\n"
                       "objectClass: simpleSecurityObject\ncn: directory\nuserPassword: directorypw\n\n"
                       "dn: ou=people,dc=example,dc=test\nobjectClass: organizationalUnit\nou: people\n\n";
    for (const Person& person : people)
    {
        text += "dn: uid=" + person.uid.toStdString() +
                ",ou=people,dc=example,dc=test\n"
                "objectClass: inetOrgPerson\nuid: " +
                person.uid.toStdString() + "\n";
        text += LdifValue("cn", (person.givenName + QLatin1Char(' ') + person.surname).trimmed());
        if (!person.givenName.isEmpty())
            text += LdifValue("givenName", person.givenName);
        text += LdifValue("sn", person.surname);
        if (!person.telephoneNumber.isEmpty())
            text += LdifValue("telephoneNumber", person.telephoneNumber);
        text += "modifyTimestamp: 20200101000000Z\n\n";
    }
    return text;
}

// One operating company with the user's own contacts and the directory "Corporate" at the port.
inline std::string OperatorXml(const std::string& company, int ldapPort)
{
    return "<operators><operator id=\"" + company +
           "\" name=\"Test\" language=\"en_GB\" config=\"local\" default=\"true\">"
           "<sipconfig><sipprops><domain>sip.test</domain></sipprops></sipconfig>"
           "<localcontactlist>true</localcontactlist>"
           "<ldap config_source=\"local\"><server><address>127.0.0.1</address><port>" +
           std::to_string(ldapPort) +
           "</port><userdn>cn=directory,dc=example,dc=test</userdn><passwd>directorypw</passwd>"
           "<secure>false</secure></server><repository name=\"Corporate\" "
           "base_dn=\"ou=people,dc=example,dc=test\" "
           "search_filter=\"(objectClass=inetOrgPerson)\" update_attribute=\"modifyTimestamp\" "
           "update_interval=\"0\"><attributes key=\"uid\"><string>givenName</string><string>sn</string>"
           "<phone>telephoneNumber</phone></attributes></repository></ldap></operator></operators>";
}

// A new contact of the user's own with these names and, when given, a number preferred for calls.
inline CLContact OwnContact(const QString& first, const QString& last, const QString& number = QString())
{
    CLContact contact;
    CLContactDetail name(CLContactName::DefinitionName);
    if (!first.isEmpty())
        name.setValue(CLContactName::FieldFirstName, first);
    if (!last.isEmpty())
        name.setValue(CLContactName::FieldLastName, last);
    contact.saveDetail(&name);
    if (!number.isEmpty())
    {
        CLContactPhoneNumber phone;
        phone.setType(CLContactPhoneNumber::TYPE_MOBILE, QString());
        phone.setValue(CLContactPhoneNumber::FieldNumber, number);
        contact.saveDetail(&phone);
        contact.setPreferredDetail(phone, QStringLiteral("voiceCall"));
    }
    return contact;
}

class Rig
{
public:
    struct Options
    {
        std::string company = "KV-UK";
        std::vector<Person> directory;
    };

    Rig() = default;
    explicit Rig(Options options) : m_options(std::move(options)) {}
    ~Rig()
    {
        if (demo.communicator && demo.communicator->GetStatus().state == Communicator::COMMUNICATOR_STARTED)
            Logout();
        tester.reset();
        controller.reset();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // slapd with the directory, then the whole program's core with the operator file and the
    // controller.
    bool Start()
    {
        SlapdServer::Options ldap;
        ldap.ldifPath = demo.environment.MakeDirectory("ldif") + "/people.ldif";
        if (!WriteTextFile(ldap.ldifPath, Ldif(m_options.directory)) ||
            !slapd.Start(ldap, demo.environment.MakeDirectory("slapd")))
        {
            ADD_FAILURE() << "slapd: " << slapd.LogText();
            return false;
        }
        const auto operatorFile = OperatorFile::FromXml(demo.environment.MakeDirectory("operator"),
                                                        OperatorXml(m_options.company, slapd.LdapPort()));
        if (!operatorFile || !demo.Run(m_options.company, *operatorFile))
            return false;
        core = demo.communicator.get();
        controller = std::make_unique<AddressBookController>(*core);
        tester = std::make_unique<QAbstractItemModelTester>(
            controller->addressBookModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        return true;
    }

    bool Login() { return demo.LogIn("kiosk", "secret"); }
    bool Logout() { return demo.LogOut(); }

    AddressBookModel& Model() { return *controller->addressBookModel(); }
    ContactOperations& Contacts() { return core->Contacts(); }

    // The display names of the rows, the headers' their section characters.
    QStringList Rows()
    {
        QStringList rows;
        for (int row = 0; row < Model().rowCount(); ++row)
            rows.append(Model().index(row, 0).data().toString());
        return rows;
    }
    // The rows that are no section headers.
    int ContactCount()
    {
        int count = 0;
        for (int row = 0; row < Model().rowCount(); ++row)
            count += Model().index(row, 0).data(AbstractContactsModel::SectionHeaderRole).toBool() ? 0 : 1;
        return count;
    }
    // Runs the event loop until the rows are these.
    bool WaitForRows(const QStringList& expected)
    {
        const bool reached = RunEventsUntil([&] { return Rows() == expected; });
        EXPECT_EQ(Rows(), expected);
        return reached;
    }

    // Stores the contact in the user's own contacts; its id, invalid on failure.
    CLContactId Save(CLContact contact)
    {
        EXPECT_EQ(Contacts().saveContact(contact), CLStatusCode());
        return contact.id();
    }

    // Changes the directory with ldapmodify as its administrator.
    bool ModifyDirectory(const std::string& ldif)
    {
        const std::string path = demo.environment.File("change.ldif");
        return WriteTextFile(path, ldif) &&
               RunToCompletion({"ldapmodify", "-x", "-H", slapd.LdapUrl(), "-D",
                                "cn=admin,dc=example,dc=test", "-w", "adminpw", "-f", path},
                               demo.environment.File("ldapmodify.log"));
    }

    DemoLoginRig demo;
    Messages messages;
    SlapdServer slapd;
    Communicator* core = nullptr;
    std::unique_ptr<AddressBookController> controller;
    std::unique_ptr<QAbstractItemModelTester> tester;

private:
    Options m_options;
};

} // namespace AddressBookTestRig
