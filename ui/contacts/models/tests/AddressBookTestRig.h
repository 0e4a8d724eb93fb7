#pragma once

#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "CLContactDetails.h"
#include "Communicator.h"
#include "CommunicatorStateChangedEvent.h"
#include "ContactOperations.h"
#include "ContactTestData.h"
#include "DemoLoginRig.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "OperatorFile.h"
#include "PeerFiles.h"
#include "QtEventLoop.h"
#include "QtMessages.h"
#include "SlapdServer.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QStringList>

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

using namespace ContactTestData;
using Messages = QtMessages;

class Rig
{
public:
    struct Options
    {
        std::string company = "KV-UK";
        std::vector<Person> directory;
        // Without them the company offers neither the user's own contacts nor a directory.
        bool ownContacts = true;
        bool directoryServer = true;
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
        if (m_options.directoryServer && (!WriteTextFile(ldap.ldifPath, Ldif(m_options.directory)) ||
                                          !slapd.Start(ldap, demo.environment.MakeDirectory("slapd"))))
        {
            ADD_FAILURE() << "slapd: " << slapd.LogText();
            return false;
        }
        const auto operatorFile = OperatorFile::FromXml(
            demo.environment.MakeDirectory("operator"),
            OperatorXml(m_options.company, m_options.directoryServer ? slapd.LdapPort() : 0,
                        m_options.ownContacts));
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
