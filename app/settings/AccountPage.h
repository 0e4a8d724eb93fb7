#pragma once

#include "ConfigurationPage.h"

class LoginWidget;

// The "Account" page, shown while logged in: whether the stored login is forgotten at the next
// logout (an exit logs out too). The choice holds for the running program only.
class AccountPage : public ConfigurationPage
{
    Q_OBJECT
public:
    explicit AccountPage(QWidget* parent = nullptr);

    bool savePage() override;
    void loadPage() override;
    bool canShowPage() override;

private:
    LoginWidget* m_loginWidget;
};
