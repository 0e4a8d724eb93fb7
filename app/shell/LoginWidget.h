#pragma once

#include "Communicator.h"
#include "TranslatableWidget.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The credentials form: user name, password, the login button and the line of the last failed
// login. It keeps the last successful credentials and logs in with them again at the next start.
class LoginWidget : public TranslatableWidget
{
    Q_OBJECT
public:
    explicit LoginWidget(QWidget* parent = nullptr);

    void loadText() override;
    void showResetCredentials(bool show);
    void setResetCredentials(bool reset);
    bool resetCredentials() const;
    void setCredentials(const QString& username, const QString& password);
    void setErrorMessage(const QString& text);
    bool hasValidCredentials() const;

signals:
    void login(QString username, QString password);
    void credentialsSaved();

public slots:
    void loadValues();
    void saveValues();
    void clearErrorMessage();
    void usernameChanged(const QString& text);
    void login();
    void reset();
    void validationTimerOver();
    void communicatorStateChanged(Communicator::State state);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitErrorMessage();

    QLabel* m_heading;
    QLabel* m_errorMessage;
    QLabel* m_usernameLabel;
    QLineEdit* m_username;
    QLabel* m_passwordLabel;
    QLineEdit* m_password;
    QPushButton* m_loginButton;
    QCheckBox* m_resetCheckBox;
    QLabel* m_resetMessage;
    bool m_showResetCredentialsOption = false;
};
