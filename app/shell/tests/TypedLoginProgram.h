#pragma once

// The whole program as `main` builds it (the application object with every service, the main
// window) on the lab operator file, for a login typed into the login page: the login service and
// the update check are an HTTPS test server of the test, the registrar a SIP peer of the test.
#include "BrevonWindow.h"
#include "ConfigurationManager.h"
#include "GuiTestMain.h"
#include "HttpsServer.h"
#include "LoginTestRig.h"
#include "LoginWidget.h"
#include "OperatorFile.h"
#include "QtEventLoop.h"
#include "QuillonApplication.h"
#include "ServiceManager.h"
#include "ServiceRegistry.h"
#include "StackSettings.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStackedLayout>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class TypedLoginProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SIP transactions give up after 6.4 s.
        sipua::StackSettings stack;
        stack.timerT1Ms = 100;
        sipua::SetStackSettings(stack);
        ASSERT_TRUE(web.Start(m_environment.MakeDirectory("web")));
        HttpsServer::Response login;
        login.body =
            LoginTestRig::SoapAnswer("<StatusCode>0</StatusCode><Results><LoginPCClientTO><SIPIdentity>"
                                     "alice@sip.test</SIPIdentity><SIPPassword>sip-pw</SIPPassword>"
                                     "</LoginPCClientTO></Results>");
        ASSERT_TRUE(web.SetResponse("POST", "/KV-UK/LoginService", login));
    }
    void TearDown() override
    {
        if (m_app && m_app->communicator()->GetStatus().state != Communicator::COMMUNICATOR_STOPPED &&
            m_app->communicator()->StopRegistration())
            RunEventsUntil(
                [this]
                { return m_app->communicator()->GetStatus().state == Communicator::COMMUNICATOR_STOPPED; },
                40000);
        m_window.reset();
        EndQtAnimations();
        m_app.reset();
        ServiceManager::ClearServiceCreators();
        sipua::SetStackSettings(sipua::StackSettings{});
    }

    // The program with the registrar on that UDP port, its window shown.
    void start(int sipPort)
    {
        OperatorFile::LabValues values;
        values.httpsPort = web.Port();
        values.caCertPath = web.CaCertPath();
        values.sipPort = sipPort;
        m_lab = OperatorFile::Lab(m_environment.MakeDirectory("lab"), values);
        ASSERT_TRUE(m_lab);
        m_arguments = {"korvane-brevon", "-config", m_lab->Path(), "-opCo", "KV-UK"};
        for (std::string& argument : m_arguments)
            m_argv.push_back(argument.data());
        m_argv.push_back(nullptr);
        m_argc = static_cast<int>(m_arguments.size());
        ServiceRegistry::InstallServices();
        m_app = std::make_unique<QuillonApplication>(m_argc, m_argv.data(), "Korvane Brevon", "2.0.3");
        ASSERT_EQ(m_app->initialize(), CLStatusCode());
        ASSERT_TRUE(m_app->setCurrentLanguage(QStringLiteral("en_GB")));
        ConfigurationManager& settings = *m_app->communicator()->Configuration();
        settings.SetPropertyValue(Properties::CM_PROP_SIP_CONFIG_REALM, CLString(L"sip.test"), false);
        settings.RemoveProperty(Properties::CM_PROP_SIP_CONFIG_DOMAIN, false);
        // Without a tray, whatever the desktop: the messages are a line of the window, and no
        // session bus is asked for one before a test has set up its own.
        BrevonWindow::setSystemTrayAvailable(false);
        m_window = std::make_unique<BrevonWindow>();
        BrevonWindow::setSystemTrayAvailable(std::nullopt);
        m_window->start();
    }

    // alice's web credentials typed into the login page, as a user does.
    void typeLogin()
    {
        const auto fields = m_window->loginScreen()->findChildren<QLineEdit*>();
        fields.value(0)->setText(QStringLiteral("alice"));
        fields.value(1)->setText(QStringLiteral("web-pw"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window->loginScreen(), &enter);
    }
    bool pageIs(int page, int boundMs = 60000)
    {
        return RunEventsUntil([&] { return m_window->currentPage() == page; }, boundMs);
    }

    // Saves a picture of the main window under the build's test-artifacts folder.
    void savePicture(const char* name) const
    {
        QDir().mkpath(QStringLiteral(BREVON_TEST_ARTIFACTS_DIR));
        EXPECT_TRUE(
            m_window->grab().save(QStringLiteral(BREVON_TEST_ARTIFACTS_DIR "/") + QLatin1String(name)));
    }

    TempEnvironment m_environment;
    HttpsServer web;
    std::optional<OperatorFile> m_lab;
    std::vector<std::string> m_arguments;
    std::vector<char*> m_argv;
    int m_argc = 0;
    std::unique_ptr<QuillonApplication> m_app;
    std::unique_ptr<BrevonWindow> m_window;
};
