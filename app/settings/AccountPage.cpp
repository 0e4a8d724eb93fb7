#include "AccountPage.h"

#include "ConfigurationManager.h"
#include "LoginWidget.h"
#include "QuillonApplication.h"

#include <QCoreApplication>
#include <QVBoxLayout>

AccountPage::AccountPage(QWidget* parent) : ConfigurationPage(parent), m_loginWidget(new LoginWidget)
{
    m_loginWidget->showResetCredentials(true);
    m_loginWidget->layout()->setContentsMargins(0, 0, 0, 0);
    m_loginWidget->layout()->setSpacing(0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_loginWidget, 0, Qt::AlignTop);
}

void AccountPage::loadPage()
{
    ConfigurationManager* settings = configuration();
    m_loginWidget->setResetCredentials(
        settings && settings->getBool(Properties::CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN, false, nullptr));
}

// The reset is kept in memory only: the configuration service carries it out when it stops at
// the next logout. Noting this version marks the account settings as seen, which ends the
// welcome-back message.
bool AccountPage::savePage()
{
    ConfigurationManager* settings = configuration();
    if (!settings)
        return true;
    settings->SetPropertyValue(Properties::CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN,
                               m_loginWidget->resetCredentials(), false);
    settings->SetPropertyValue(Properties::CM_PROP_LAST_CONFIG_VERSION,
                               CLString(QCoreApplication::applicationVersion()), true);
    return true;
}

bool AccountPage::canShowPage()
{
    return isLoggedIn();
}
