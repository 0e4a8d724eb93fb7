#pragma once

#include "Communicator.h"
#include "SingleInstanceApp.h"

#include <QString>
#include <QStringList>

class AddressBookController;
class CallsController;
class ErrorLogController;
class QuillonApplicationPrivate;
class SoundController;

// The application object: owns the core, the UI controllers and the event bridge, and the look
// and language of the interface. Widgets reach the core only through it.
class QuillonApplication : public SingleInstanceApp
{
    Q_OBJECT
public:
    enum FontSize
    {
        FONT_SIZE_100 = 0,
        FONT_SIZE_110 = 1,
        FONT_SIZE_125 = 2,
        FONT_SIZE_150 = 3,
        FONT_SIZE_DEFAULT = 0,
    };
    Q_ENUM(FontSize)

    QuillonApplication(int& argc, char** argv, const char* name, const char* version);
    ~QuillonApplication() override;

    // The process's application object; null while none exists or when the application is not
    // one of these.
    static QuillonApplication* instance();

    Communicator* communicator() const;
    ErrorLogController* errorLogController() const;
    AddressBookController* addressBookController() const;
    CallsController* callsController() const;
    SoundController* soundController() const;

    QStringList availableUiLanguages(const QString& opco) const;
    bool isLanguageAvailableForOpco(const QString& language, const QString& opco) const;
    QStringList availableOpCoLanguages() const;
    QString currentLanguage() const;
    bool setCurrentLanguage(const QString& locale);
    static QString nativelanguageName(const QString& code);

    FontSize currentFontSize() const;
    bool setCurrentFontSize(FontSize size);
    bool supportsStylesheetsReload() const;
    void setStylesheetsHomeDir(const QString& dir);

    bool isLyncReady() const;
    // True while the user is logged in with the built-in demo account, whatever its letter case.
    bool isInDemoMode() const;

    bool getLoginCredentials(QString& userName, QString& password) const;
    bool autoLogin() const;

signals:
    void operatorUpdated();
    void communicatorStateChanged(Communicator::State state);
    void communicatorStarted();
    void networkOnlineStateChanged(bool isOnline);
    void updateAvailable(QString version, bool mandatory);
    void lyncStateChanged(bool ready);
    void lyncIntegrationFailed();
    void lyncCallStarted(QString number);
    void messageWaitingIndication(bool hasMessagesWaiting);
    void loginCredentialsSaved();

public slots:
    void exitApplication();
    bool login(const QString& username, const QString& password);
    bool storeLoginCredentials(const QString& username, const QString& password);
    bool resetLoginCredentialsFor(const QString& username);
    bool logout();
    void setLyncBusy(bool busy);
    void reloadStylesheets();

protected:
    bool event(QEvent* event) override;
    CLStatusCode doInitialize() override;

private:
    friend class QuillonApplicationPrivate;
    QuillonApplicationPrivate* d;
};
