// The status bar's forwarding and identity menus after a typed login whose account has a fixed
// and a mobile terminal: sipp accepts the registration and refuses every call busy, the operator
// has a CLIR code.
#include "CallsController.h"
#include "CallsModel.h"
#include "CallsOperations.h"
#include "FreePort.h"
#include "LoggedInWidget.h"
#include "SippProcess.h"
#include "StatusMenusProgram.h"
#include "WaitFor.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <string>

namespace
{

class StatusMenusPeerTest : public StatusMenusProgram
{
protected:
    void SetUp() override
    {
        StatusMenusProgram::SetUp();
        if (HasFatalFailure())
            return;
        peer.SetTimeoutSeconds(240);
        ASSERT_TRUE(peer.Start(BREVON_TEST_DATA_DIR "/registrar-and-callee.xml", {"-m", "50"},
                               m_environment.MakeDirectory("sipp")));
        ASSERT_TRUE(WaitUntil([&] { return UdpPortTaken(peer.Port()); }, 5000)) << peer.LogText();
        startWithMenus(peer.Port());
    }

    void logIn()
    {
        typeLogin();
        ASSERT_TRUE(pageIs(BrevonWindow::LOGGED_IN_PAGE)) << peer.ErrorTrace();
    }

    QAction* identity(const QString& text) const
    {
        for (QAction* action : button("cliButton")->menu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    // The request URIs of the calls that reached sipp, in order.
    QStringList calledUris() const
    {
        QStringList uris;
        static const QRegularExpression line(QStringLiteral("(?:^|\\n)INVITE (\\S+) SIP/2\\.0"));
        auto it = line.globalMatch(QString::fromStdString(peer.MessageTrace()));
        while (it.hasNext())
            uris << it.next().captured(1);
        return uris;
    }

    // Dials the number and waits for sipp's refusal to end the call; the URI sipp was called at.
    std::string call(const char* number)
    {
        const int before = calledUris().size();
        CallsModel* calls = m_app->callsController()->callsListModel();
        QSignalSpy added(calls, &QAbstractItemModel::rowsInserted);
        EXPECT_TRUE(
            m_app->communicator()->CallsAndQueues().MakeCall(CLString(QString::fromLatin1(number)), nullptr));
        EXPECT_TRUE(RunEventsUntil(
            [&] { return calledUris().size() > before && !added.isEmpty() && calls->rowCount() == 0; },
            20000))
            << peer.ErrorTrace();
        return calledUris().value(before).toStdString();
    }

    QString storedIdentity() const
    {
        return m_app->communicator()->Configuration()->getString(Properties::CM_PROP_USER_CLIP_ID, nullptr);
    }

    SippProcess peer;
};

TEST_F(StatusMenusPeerTest, TheAccountsTerminalsFillBothMenusAndTheIdentityChoiceIsKept)
{
    logIn();
    if (HasFatalFailure())
        return;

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
    EXPECT_EQ(storedIdentity(), QStringLiteral("anonymous"));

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

// "Anonymous" outlives a restart of the program, and each identity chosen formats the number of
// the next call as the operator's feature codes say: the fixed and mobile terminals' codes around
// the number, the CLIR code in front of it, the PC's number as it is.
TEST_F(StatusMenusPeerTest, TheChosenIdentityOutlivesARestartAndFormatsTheNextCalls)
{
    logIn();
    if (HasFatalFailure())
        return;
    identity(QStringLiteral("Anonymous"))->trigger();
    restart(peer.Port());
    logIn();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(button("cliButton")->text(), QStringLiteral("ACLI: Anonymous"));
    EXPECT_EQ(checked(button("cliButton")->menu()), QStringLiteral("Anonymous"));
    EXPECT_EQ(storedIdentity(), QStringLiteral("anonymous"));

    const struct
    {
        const char* entry;
        const char* uri;
    } cases[] = {{"Anonymous", "sip:*310123456789@sip.test"},
                 {"PC", "sip:0123456789@sip.test;user=phone"},
                 {"+447700900123 (Mobile)", "sip:%2361%230123456789*@sip.test"},
                 {"+441234567890 (Fixed)", "sip:%2355%230123456789*@sip.test"}};
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.entry);
        QAction* action = identity(QString::fromLatin1(entry.entry));
        ASSERT_NE(action, nullptr);
        action->trigger();
        EXPECT_EQ(button("cliButton")->text(), QStringLiteral("ACLI: ") + QLatin1String(entry.entry));
        EXPECT_EQ(call("0123456789"), entry.uri);
    }
}

// An identity stored for the user that the account no longer has checks no entry and is named
// by nothing; calls then go out with the number as dialled.
TEST_F(StatusMenusPeerTest, AStoredIdentityTheAccountLacksChoosesNothing)
{
    logIn();
    if (HasFatalFailure())
        return;
    m_app->communicator()->Configuration()->SetPropertyValue(Properties::CM_PROP_USER_CLIP_ID,
                                                             CLString(L"*99*"), true);
    restart(peer.Port());
    logIn();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(storedIdentity(), QStringLiteral("*99*"));
    QToolButton* clip = button("cliButton");
    EXPECT_EQ(clip->text(), QStringLiteral("ACLI: "));
    EXPECT_EQ(texts(clip->menu()), QStringList({"  ACLI  ", "PC", "+441234567890 (Fixed)",
                                                "+447700900123 (Mobile)", "Anonymous"}));
    EXPECT_EQ(checked(clip->menu()), QString());
    EXPECT_EQ(call("0123456789"), "sip:0123456789@sip.test;user=phone");
}

// An account without terminals and an operator without a voicemail number: each kind offers
// "Off" and "Other..." only.
TEST_F(StatusMenusPeerTest, WithoutVoicemailAndTerminalsEachKindOffersOffAndOtherOnly)
{
    HttpsServer::Response login;
    login.body = LoginTestRig::SoapAnswer("<StatusCode>0</StatusCode><Results><LoginPCClientTO><SIPIdentity>"
                                          "alice@sip.test</SIPIdentity><SIPPassword>sip-pw</SIPPassword>"
                                          "</LoginPCClientTO></Results>");
    ASSERT_TRUE(web.SetResponse("POST", "/KV-UK/LoginService", login));
    m_app->communicator()->Configuration()->RemoveProperty(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER, false);
    logIn();
    if (HasFatalFailure())
        return;
    QMenu* menu = button("callsForwardIndication")->menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 4);
    for (int kind = 1; kind < 4; ++kind)
    {
        ASSERT_NE(menu->actions().at(kind)->menu(), nullptr);
        EXPECT_EQ(texts(menu->actions().at(kind)->menu()), QStringList({"Off", "-", "Other..."}))
            << qPrintable(menu->actions().at(kind)->text());
    }
}

} // namespace
