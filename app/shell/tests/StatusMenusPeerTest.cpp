// The status bar's forwarding and identity menus after a typed login whose account has a fixed
// and a mobile terminal: sipp accepts the registration, the operator has a CLIR code.
#include "LoggedInWidget.h"
#include "PeerFiles.h"
#include "SippProcess.h"
#include "TypedLoginProgram.h"

#include <QMenu>
#include <QToolButton>

namespace
{

class StatusMenusPeerTest : public TypedLoginProgram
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
        registrar.SetTimeoutSeconds(120);
        ASSERT_TRUE(registrar.Start(PeerFile("register-refresh-403.xml"), {"-m", "20"},
                                    m_environment.MakeDirectory("sipp")));
        start(registrar.Port());
        ConfigurationManager& settings = *m_app->communicator()->Configuration();
        settings.SetPropertyValue(Properties::CM_PROP_MISC_CLIP_SELECTION, CLString(L"USER"), false);
        settings.SetPropertyValue(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER, CLString(L"901"), false);
    }

    QToolButton* button(const char* name) const
    {
        return m_window->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    static QStringList texts(const QMenu* menu)
    {
        QStringList found;
        for (const QAction* action : menu->actions())
            found << (action->isSeparator() && action->text().isEmpty() ? QStringLiteral("-")
                                                                        : action->text());
        return found;
    }
    static void save(QMenu* menu, const char* name)
    {
        menu->adjustSize();
        EXPECT_TRUE(menu->grab().save(QStringLiteral(BREVON_TEST_ARTIFACTS_DIR "/") + QLatin1String(name)));
    }

    SippProcess registrar;
};

TEST_F(StatusMenusPeerTest, TheAccountsTerminalsFillBothMenusAndTheIdentityChoiceIsKept)
{
    typeLogin();
    ASSERT_TRUE(pageIs(BrevonWindow::LOGGED_IN_PAGE)) << registrar.MessageTrace();
    QDir().mkpath(QStringLiteral(BREVON_TEST_ARTIFACTS_DIR));

    QToolButton* clip = button("cliButton");
    ASSERT_NE(clip, nullptr);
    EXPECT_FALSE(clip->isHidden());
    EXPECT_EQ(clip->text(), QStringLiteral("ACLI: PC"));
    ASSERT_NE(clip->menu(), nullptr);
    EXPECT_EQ(texts(clip->menu()), QStringList({"  ACLI  ", "PC", "+441234567890 (Fixed)",
                                                "+447700900123 (Mobile)", "Anonymous"}));
    save(clip->menu(), "acli-menu.png");
    clip->menu()->actions().last()->trigger();
    EXPECT_EQ(clip->text(), QStringLiteral("ACLI: Anonymous"));
    EXPECT_EQ(m_app->communicator()->Configuration()->getString(Properties::CM_PROP_USER_CLIP_ID, nullptr),
              QStringLiteral("anonymous"));

    QToolButton* forwarding = button("callsForwardIndication");
    ASSERT_NE(forwarding, nullptr);
    EXPECT_FALSE(forwarding->isHidden());
    QMenu* menu = forwarding->menu();
    ASSERT_NE(menu, nullptr);
    // The operator's English names the kinds its own way.
    EXPECT_EQ(texts(menu), QStringList({"  Call Forward  ", "Unconditional", "No Answer", "Busy"}));
    QMenu* immediate = menu->actions().at(1)->menu();
    ASSERT_NE(immediate, nullptr);
    EXPECT_EQ(texts(immediate), QStringList({"Off", "-", "Voicemail (901)", "Fixed (+441234567890)",
                                             "Mobile (+447700900123)", "-", "Other..."}));
    EXPECT_TRUE(immediate->actions().first()->isChecked()) << "no forwarding reported";
    EXPECT_EQ(
        forwarding->toolTip(),
        QStringLiteral("Calls Forwarding:\n - Unconditional -> Off\n - No Answer -> Off\n - Busy -> Off"));
    save(immediate, "cfw-immediate-menu.png");

    QMenu contactMenu;
    m_window->findChild<LoggedInWidget*>()->addExtraContactMenuOptions(QStringLiteral("+447700900123"),
                                                                       &contactMenu);
    ASSERT_EQ(contactMenu.actions().size(), 1);
    QMenu* setup = contactMenu.actions().first()->menu();
    EXPECT_EQ(contactMenu.actions().first()->text(), QStringLiteral("Setup call forward"));
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(texts(setup), QStringList({"Unconditional", "No Answer", "Busy"}));
    // Nothing reported yet: no kind forwards to the contact's number.
    for (const QAction* action : setup->actions())
        EXPECT_TRUE(action->isEnabled()) << qPrintable(action->text());

    // A language change rebuilds both menus, without doubling their entries; the choice stays.
    m_window->findChild<LoggedInWidget*>()->loadText();
    EXPECT_EQ(clip->text(), QStringLiteral("ACLI: Anonymous"));
    EXPECT_EQ(texts(clip->menu()).size(), 5);
    EXPECT_EQ(texts(forwarding->menu()),
              QStringList({"  Call Forward  ", "Unconditional", "No Answer", "Busy"}));
    EXPECT_EQ(texts(forwarding->menu()->actions().at(1)->menu()).size(), 7);
}

} // namespace
