// The reconnect page against a real registrar: sipp accepts each new registration and refuses its
// refresh with 403, so a typed login loses its registration a few seconds after it was made, and
// every attempt to register again succeeds.
#include "AutoReconnectWidget.h"
#include "ClickableLabel.h"
#include "PeerFiles.h"
#include "SessionManager.h"
#include "SippProcess.h"
#include "TypedLoginProgram.h"

#include <QLabel>
#include <QPushButton>

namespace
{

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class ReconnectPeerTest : public TypedLoginProgram
{
protected:
    void SetUp() override
    {
        TypedLoginProgram::SetUp();
        registrar.SetTimeoutSeconds(240);
        ASSERT_TRUE(registrar.Start(PeerFile("register-refresh-403.xml"), {"-m", "20"},
                                    m_environment.MakeDirectory("sipp")));
        start(registrar.Port());
        settings().SetPropertyValue(Properties::CM_PROP_SIP_CONFIG_HALFTIMEREREGISTER, CLString(L"true"),
                                    false);
        messages = m_window->findChild<ClickableLabel*>(QStringLiteral("trayMessageLine"));
        ASSERT_NE(messages, nullptr);
    }

    ConfigurationManager& settings() const { return *m_app->communicator()->Configuration(); }
    size_t registers() const { return Count(registrar.MessageTrace(), "REGISTER sip:"); }
    bool registersAfter(size_t count, int boundMs)
    {
        return RunEventsUntil([&] { return registers() > count; }, boundMs);
    }
    QPushButton* button() const
    {
        return m_window->reconnectScreen()->findChild<QPushButton*>(QStringLiteral("reconnectButton"));
    }
    QString text(const char* name) const
    {
        return m_window->reconnectScreen()->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    // The refresh refused: the reconnect page with its message.
    void losesTheRegistration()
    {
        messages->hide();
        ASSERT_TRUE(pageIs(BrevonWindow::RECONNECT_PAGE, 30000)) << registrar.MessageTrace();
        EXPECT_FALSE(messages->isHidden());
        EXPECT_TRUE(messages->text().contains(QStringLiteral("Connection lost")))
            << qPrintable(messages->text());
    }

    SippProcess registrar;
    ClickableLabel* messages = nullptr;
};

TEST_F(ReconnectPeerTest, ALostRegistrationComesBackByItselfOnClickAndWhenTheIntegrationIsReady)
{
    typeLogin();
    ASSERT_TRUE(pageIs(BrevonWindow::LOGGED_IN_PAGE)) << registrar.MessageTrace();
    ASSERT_EQ(m_app->communicator()->Session()->GetState(), SessionManager::STATE_REGISTERED);

    losesTheRegistration();
    EXPECT_EQ(text("headingText"), QStringLiteral("Network connection lost"));
    EXPECT_EQ(text("normalText"), QStringLiteral("No connection..."));
    EXPECT_EQ(button()->text(), QStringLiteral("Reconnect now"));
    EXPECT_TRUE(button()->isEnabled());
    savePicture("reconnect.png");

    // Offline the button goes; online it comes back.
    emit m_app->networkOnlineStateChanged(false);
    EXPECT_FALSE(button()->isVisibleTo(m_window.get()));
    emit m_app->networkOnlineStateChanged(true);
    EXPECT_TRUE(button()->isVisibleTo(m_window.get()));

    // The integration turning ready tries at once, long before the 20 s wait is over.
    size_t before = registers();
    emit m_app->lyncStateChanged(true);
    ASSERT_TRUE(registersAfter(before, 15000));
    ASSERT_TRUE(pageIs(BrevonWindow::LOGGED_IN_PAGE, 20000));

    // "Reconnect now": the button says so and waits; the attempt follows and the shell comes back.
    losesTheRegistration();
    before = registers();
    button()->click();
    EXPECT_EQ(button()->text(), QStringLiteral("Reconnecting..."));
    EXPECT_FALSE(button()->isEnabled());
    ASSERT_TRUE(registersAfter(before, 15000));
    ASSERT_TRUE(pageIs(BrevonWindow::LOGGED_IN_PAGE, 20000));

    // Left alone, the page tries again after its wait and returns to the shell; the message came
    // once for the loss.
    losesTheRegistration();
    before = registers();
    messages->hide();
    ASSERT_TRUE(registersAfter(before, 40000));
    ASSERT_TRUE(pageIs(BrevonWindow::LOGGED_IN_PAGE, 20000));
    EXPECT_TRUE(messages->isHidden());
}

} // namespace
