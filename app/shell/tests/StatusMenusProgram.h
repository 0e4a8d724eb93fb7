#pragma once

// The whole program after a typed KV-UK login whose account has a PC terminal, a fixed and a mobile
// one with their feature codes; the operator offers the identity choice and the voicemail 901.
#include "TypedLoginProgram.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

class StatusMenusProgram : public TypedLoginProgram
{
protected:
    void SetUp() override
    {
        TypedLoginProgram::SetUp();
        HttpsServer::Response login;
        login.body = LoginTestRig::SoapAnswer(
            "<StatusCode>0</StatusCode><Results><LoginPCClientTO><SIPIdentity>alice@sip.test</SIPIdentity>"
            "<SIPPassword>sip-pw</SIPPassword><UserTerminals><Terminal type=\"PC\">441000</Terminal>"
            "<Terminal type=\"FX\" FAC=\"*55*\">441234567890</Terminal>"
            "<Terminal type=\"MB\" FAC=\"*61*\">447700900123</Terminal></UserTerminals>"
            "</LoginPCClientTO></Results>");
        ASSERT_TRUE(web.SetResponse("POST", "/KV-UK/LoginService", login));
    }

    // The program with the registrar on that port, the identity choice offered, the voicemail known.
    void startWithMenus(int sipPort)
    {
        start(sipPort);
        ConfigurationManager& settings = *m_app->communicator()->Configuration();
        settings.SetPropertyValue(Properties::CM_PROP_MISC_CLIP_SELECTION, CLString(L"USER"), false);
        settings.SetPropertyValue(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER, CLString(L"901"), false);
    }

    // Logs out and ends the program, then starts it again on the same folders: what a user's
    // restart keeps is what the program stored.
    void restart(int sipPort)
    {
        Communicator& core = *m_app->communicator();
        if (core.GetStatus().state != Communicator::COMMUNICATOR_STOPPED && core.StopRegistration())
        {
            ASSERT_TRUE(RunEventsUntil(
                [&] { return core.GetStatus().state == Communicator::COMMUNICATOR_STOPPED; }, 40000));
        }
        m_window.reset();
        EndQtAnimations();
        m_app.reset();
        ServiceManager::ClearServiceCreators();
        m_argv.clear();
        startWithMenus(sipPort);
    }

    QToolButton* button(const char* name) const
    {
        return m_window->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    // A menu's entries as they read, "-" for a separator.
    static QStringList texts(const QMenu* menu)
    {
        QStringList found;
        for (const QAction* action : menu->actions())
            found << (action->isSeparator() && action->text().isEmpty() ? QStringLiteral("-")
                                                                        : action->text());
        return found;
    }
    // The text of a menu's checked entry, empty when none is.
    static QString checked(const QMenu* menu)
    {
        for (const QAction* action : menu->actions())
            if (action->isChecked())
                return action->text();
        return QString();
    }
    static void save(QWidget* widget, const char* name)
    {
        QDir().mkpath(QStringLiteral(BREVON_TEST_ARTIFACTS_DIR));
        widget->adjustSize();
        EXPECT_TRUE(widget->grab().save(QStringLiteral(BREVON_TEST_ARTIFACTS_DIR "/") + QLatin1String(name)));
    }
};
