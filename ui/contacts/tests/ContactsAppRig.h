#pragma once

#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "ContactOperations.h"
#include "ContactTestData.h"
#include "GuiTestMain.h"
#include "OperatorFile.h"
#include "PeerFiles.h"
#include "ProgramLook.h"
#include "QtEventLoop.h"
#include "QtMessages.h"
#include "QuillonApplication.h"
#include "ServiceManager.h"
#include "ServiceRegistry.h"
#include "SlapdServer.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

// The application object of the program, in English, with its whole core in a fresh home and an
// operator file of one company (KV-UK) that offers the user's own contacts and the directory of a
// local slapd, unless the options leave them out; logged in as "kiosk" on the real walk, its
// address book under a fatal tester. The program's look is applied for the pictures.
namespace ContactsAppRig
{

using namespace ContactTestData;

class Rig
{
public:
    struct Options
    {
        std::vector<Person> directory;
        bool ownContacts = true;
        bool directoryServer = true;
    };

    Rig() = default;
    explicit Rig(Options options) : m_options(std::move(options)) {}
    ~Rig()
    {
        if (app && app->communicator()->GetStatus().state == Communicator::COMMUNICATOR_STARTED &&
            app->logout())
            RunEventsUntil([&] { return Reached(Communicator::COMMUNICATOR_STOPPED); });
        tester.reset();
        EndQtAnimations();
        app.reset();
        ServiceManager::ClearServiceCreators();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    bool Start()
    {
        int ldapPort = 0;
        if (m_options.directoryServer)
        {
            SlapdServer::Options ldap;
            ldap.ldifPath = environment.MakeDirectory("ldif") + "/people.ldif";
            if (!WriteTextFile(ldap.ldifPath, Ldif(m_options.directory)) ||
                !slapd.Start(ldap, environment.MakeDirectory("slapd")))
            {
                ADD_FAILURE() << "slapd: " << slapd.LogText();
                return false;
            }
            ldapPort = slapd.LdapPort();
        }
        operatorFile = OperatorFile::FromXml(environment.MakeDirectory("operator"),
                                             OperatorXml("KV-UK", ldapPort, m_options.ownContacts));
        if (!operatorFile)
            return false;
        ServiceRegistry::InstallServices();
        m_arguments = {"korvane-brevon", "-config", operatorFile->Path(), "-opCo", "KV-UK"};
        for (std::string& argument : m_arguments)
            m_argv.push_back(argument.data());
        m_argv.push_back(nullptr);
        m_argc = static_cast<int>(m_arguments.size());
        return StartApplication();
    }

    // The program ends (logged out) and starts again in the same home, logged in again.
    bool Restart()
    {
        m_states.clear();
        if (!app->logout() || !RunEventsUntil([&] { return Reached(Communicator::COMMUNICATOR_STOPPED); }))
            return false;
        tester.reset();
        app.reset();
        return StartApplication() && Login();
    }

    bool Login()
    {
        m_states.clear();
        return app->login(QStringLiteral("kiosk"), QStringLiteral("secret")) &&
               RunEventsUntil([&] { return Reached(Communicator::COMMUNICATOR_STARTED); });
    }

    AddressBookModel& AddressBook() { return *app->addressBookController()->addressBookModel(); }
    ContactOperations& Contacts() { return app->communicator()->Contacts(); }

    // The display names of the address book's rows, the headers' their section characters.
    QStringList AddressBookRows()
    {
        QStringList rows;
        for (int row = 0; row < AddressBook().rowCount(); ++row)
            rows.append(AddressBook().index(row, 0).data().toString());
        return rows;
    }
    // Stores the contact in the user's own contacts; its id, invalid on failure.
    CLContactId Save(CLContact contact)
    {
        EXPECT_EQ(Contacts().saveContact(contact), CLStatusCode());
        return contact.id();
    }
    QString Picture(const char* name) const { return artifacts + QLatin1Char('/') + QLatin1String(name); }

    TempEnvironment environment;
    QtMessages messages;
    SlapdServer slapd;
    std::optional<OperatorFile> operatorFile;
    std::unique_ptr<QuillonApplication> app;
    std::unique_ptr<QAbstractItemModelTester> tester;
    QString artifacts;

private:
    bool StartApplication()
    {
        app = std::make_unique<QuillonApplication>(m_argc, m_argv.data(), "Korvane Brevon", "2.0.3");
        QObject::connect(app.get(), &QuillonApplication::communicatorStateChanged,
                         [this](Communicator::State state) { m_states.push_back(state); });
        if (app->initialize() != CLStatusCode() || !app->setCurrentLanguage(QStringLiteral("en_GB")))
            return false;
        artifacts = ApplyProgramLook(QStringLiteral(BREVON_TEST_ARTIFACTS_DIR));
        tester = std::make_unique<QAbstractItemModelTester>(
            &AddressBook(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        return !artifacts.isEmpty();
    }
    bool Reached(Communicator::State state) const
    {
        return std::find(m_states.begin(), m_states.end(), state) != m_states.end();
    }

    Options m_options;
    std::vector<std::string> m_arguments;
    std::vector<char*> m_argv;
    int m_argc = 0;
    std::vector<Communicator::State> m_states;
};

} // namespace ContactsAppRig

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace ContactsAppRig
{

// Answers every message box that opens while it exists with the given button, and keeps what each
// one said.
class MessageBoxAnswers
{
public:
    struct Box
    {
        QString title;
        QString text;
        bool hasDefaultButton;
    };

    explicit MessageBoxAnswers(QMessageBox::StandardButton answer) : m_answer(answer)
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { Answer(); });
        m_poll.start();
    }
    void SetAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }

    std::vector<Box> boxes;

private:
    void Answer()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box->button(m_answer) == nullptr)
            return;
        boxes.push_back({box->windowTitle(), box->text(), box->defaultButton() != nullptr});
        box->button(m_answer)->click();
    }

    QMessageBox::StandardButton m_answer;
    QTimer m_poll;
};

} // namespace ContactsAppRig
