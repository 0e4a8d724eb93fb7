#include "QuillonApplication.h"

#include "AddressBookController.h"
#include "AutoUpdateAvailableEvent.h"
#include "CallEvents.h"
#include "CallsController.h"
#include "CommunicatorStateChangedEvent.h"
#include "ConfigurationManager.h"
#include "ErrorLogController.h"
#include "EventDispatcher.h"
#include "EventListener.h"
#include "LoginManager.h"
#include "LyncCallEvent.h"
#include "LyncLoginManager.h"
#include "LyncStateEvent.h"
#include "Operator.h"
#include "OperatorEvent.h"
#include "OperatorManager.h"
#include "QtCommunicatorEventListener.h"
#include "SoundController.h"
#include "TerminationSignals.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileOpenEvent>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMap>
#include <QMetaEnum>
// The network-state watcher is deprecated in Qt 5.15 but has no replacement before Qt 6.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QNetworkConfigurationManager>
#include <QRegularExpression>
#include <QSet>
#include <QTranslator>
#include <QUrl>
#include <QVersionNumber>

#include <cstring>

namespace
{

// The source language of every text of the interface.
const QString baseLanguage = QStringLiteral("en_GB");

// A text in the platform's 8-bit encoding, each byte one character of the core string.
CLString eightBitText(const char* text)
{
    return CLString(QString::fromLatin1(text));
}

} // namespace

class QuillonApplicationPrivate : public EventListener
{
public:
    QuillonApplicationPrivate(int& argc, char** argv, const char* name, const char* version)
        : communicator(argc, argv, eightBitText(name),
                       CLString(QVersionNumber::fromString(QString::fromLatin1(version)).toString())),
          errorLogController(communicator), addressBookController(communicator),
          callsController(communicator, addressBookController.addressBookModel()),
          soundController(communicator),
          eventListener(new QtCommunicatorEventListener(communicator.Events())),
          stylesheetsDir(QStringLiteral(":/stylesheets/v2"))
    {
        EventDispatcher& events = communicator.Events();
        events.ConnectEvent(this, OperatorEvent::EventType);
        events.ConnectEvent(this, CommunicatorStateChangedEvent::EventType);
        events.ConnectEvent(this, AutoUpdateAvailableEvent::EventType);
        events.ConnectEvent(this, LyncStateEvent::EventType);
        events.ConnectEvent(this, LyncCallEvent::EventType);
        events.ConnectEvent(this, VoicemailEvent::EventType);
    }

    ~QuillonApplicationPrivate() override
    {
        EventDispatcher& events = communicator.Events();
        events.DisconnectEvent(this, AutoUpdateAvailableEvent::EventType);
        events.DisconnectEvent(this, CommunicatorStateChangedEvent::EventType);
        events.DisconnectEvent(this, OperatorEvent::EventType);
        events.DisconnectEvent(this, LyncStateEvent::EventType);
        events.DisconnectEvent(this, LyncCallEvent::EventType);
        events.DisconnectEvent(this, VoicemailEvent::EventType);
    }

    // The bridge outlives the Communicator: it stays the dispatcher's main listener while the
    // services die, so their late events are only queued, and Qt drops them with it.
    struct BridgeDeleter
    {
        QtCommunicatorEventListener* bridge;
        ~BridgeDeleter() { delete bridge; }
    };

    void OnEvent(const CommunicatorEvent& event) override;
    void onOperatorEvent(const CommunicatorEvent& event);

    bool loadLanguage(const QString& locale);
    void installQtTranslators(const QString& locale);
    void loadTranslations();
    static void loadFonts();
    void updateToFontSize(int size);
    QMap<QString, QString> operatorLanguages();
    QMap<QString, QString> languagesOf(const QString& opco) const;
    QString currentOperatorId();

    BridgeDeleter bridgeHolder{nullptr};
    Communicator communicator;
    ErrorLogController errorLogController;
    AddressBookController addressBookController;
    CallsController callsController;
    SoundController soundController;
    QNetworkConfigurationManager networkConfigurationManager;
    QtCommunicatorEventListener* eventListener;
    QuillonApplication* q = nullptr;
    bool exiting = false;
    QList<QTranslator*> translators;
    QMap<QString, QMap<QString, QString>> translations;
    QString stylesheetsDir;
};

void QuillonApplicationPrivate::OnEvent(const CommunicatorEvent& event)
{
    const CommunicatorEventType& type = event.GetType();
    if (type == OperatorEvent::EventType)
    {
        onOperatorEvent(event);
    }
    else if (type == CommunicatorStateChangedEvent::EventType)
    {
        const int state = CommunicatorStateChangedEvent::GetState(event);
        callsController.callsListModel()->setInDemoMode(q->isInDemoMode());
        if (state == Communicator::COMMUNICATOR_STARTED)
            emit q->communicatorStarted();
        emit q->communicatorStateChanged(static_cast<Communicator::State>(state));
        if (state == Communicator::COMMUNICATOR_STOPPED && exiting)
            QCoreApplication::quit();
    }
    else if (type == AutoUpdateAvailableEvent::EventType)
    {
        emit q->updateAvailable(AutoUpdateAvailableEvent::GetVersion(event).ToQString(),
                                AutoUpdateAvailableEvent::GetMandatory(event));
    }
    else if (type == LyncStateEvent::EventType)
    {
        emit q->lyncStateChanged(LyncStateEvent::isLyncReady(event));
        if (LyncStateEvent::isFatal(event))
            emit q->lyncIntegrationFailed();
    }
    else if (type == LyncCallEvent::EventType)
    {
        emit q->lyncCallStarted(LyncCallEvent::getNumber(event).ToQString());
    }
    else if (type == VoicemailEvent::EventType)
    {
        emit q->messageWaitingIndication(VoicemailEvent::GetMessagesNumber(event) != 0);
    }
}

void QuillonApplicationPrivate::onOperatorEvent(const CommunicatorEvent& event)
{
    qDebug("onOperatorEvent(%d)", static_cast<int>(OperatorEvent::GetEvent(event)));
    const QString locale = q->currentLanguage();
    if (!loadLanguage(locale))
    {
        qWarning("Failed to load language: %s", qUtf8Printable(locale));
        Operator* current = communicator.Operators()->GetCurrentOperator();
        const CLFixedString* language = current ? current->GetLanguage() : nullptr;
        if (language)
        {
            const QString code = language->ToQString().left(2).toLower();
            if (!loadLanguage(code))
                qCritical("Failed to load language: %s", qUtf8Printable(code));
        }
    }
    emit q->operatorUpdated();
}

QString QuillonApplicationPrivate::currentOperatorId()
{
    Operator* current = communicator.Operators() ? communicator.Operators()->GetCurrentOperator() : nullptr;
    const CLFixedString* id = current ? current->GetId() : nullptr;
    return id ? id->ToQString() : QString();
}

QMap<QString, QString> QuillonApplicationPrivate::operatorLanguages()
{
    const QString opco = currentOperatorId();
    return opco.isEmpty() ? QMap<QString, QString>() : languagesOf(opco);
}

// The locales a company offers, each with its own catalogue: those of its translation folder. A
// company without a folder of its own (its operator data names a language the program has no
// texts for) offers the base language, English, with the base texts alone.
QMap<QString, QString> QuillonApplicationPrivate::languagesOf(const QString& opco) const
{
    const auto folder = translations.constFind(opco);
    if (folder != translations.constEnd())
        return *folder;
    return {{baseLanguage, QString()}};
}

void QuillonApplicationPrivate::loadFonts()
{
    QDirIterator fonts(QStringLiteral(":/fonts"), QDir::Files);
    while (fonts.hasNext())
    {
        const QString path = fonts.next();
        if (QFontDatabase::addApplicationFont(path) < 0)
            qWarning("Failed to load font '%s'", qUtf8Printable(path));
    }
}

void QuillonApplicationPrivate::loadTranslations()
{
    const QDir root(QStringLiteral(":/i18n"));
    const QStringList folders = root.entryList(QDir::Dirs | QDir::Readable | QDir::NoDotAndDotDot);
    if (folders.isEmpty())
    {
        qWarning("No opco specific translations found");
        return;
    }
    for (const QString& folder : folders)
    {
        const QStringList files =
            QDir(root.filePath(folder))
                .entryList({QStringLiteral("brevon.??*.qm")}, QDir::Files | QDir::Readable);
        if (files.isEmpty())
        {
            qWarning("No translations found for '%s'", qUtf8Printable(folder));
            continue;
        }
        for (const QString& file : files)
        {
            const QString code = QFileInfo(file).completeBaseName().mid(int(sizeof("brevon.") - 1));
            QLocale locale;
            if (code.isEmpty())
                locale = QLocale::c();
            else if (code == QLatin1String("en"))
                locale = QLocale(QLocale::English, QLocale::UnitedKingdom);
            else if (code == QLatin1String("pt"))
                locale = QLocale(QLocale::Portuguese, QLocale::Portugal);
            else
                locale = QLocale(code);
            translations[folder][locale.name()] = folder + QLatin1Char('/') + file;
        }
    }
}

bool QuillonApplicationPrivate::loadLanguage(const QString& locale)
{
    const QString i18n = QStringLiteral(":/i18n");
    QTranslator* base = new QTranslator;
    if (!base->load(QStringLiteral("brevon.%1.qm").arg(locale), i18n))
    {
        delete base;
        return false;
    }
    while (!translators.isEmpty())
    {
        QTranslator* installed = translators.takeLast();
        if (QCoreApplication::removeTranslator(installed))
            installed->deleteLater();
        else
            qWarning("Failed to remove translator (Leaking)");
    }
    installQtTranslators(locale);
    QCoreApplication::installTranslator(base);
    translators.append(base);

    const QMap<QString, QString> offered = operatorLanguages();
    const auto ownFile = offered.constFind(locale);
    if (ownFile != offered.constEnd() && ownFile->isEmpty())
    {
        qDebug("No catalogue of the company's own for %s: the base texts are the language",
               qUtf8Printable(locale));
        return true;
    }
    const QString file = offered.value(locale);
    QTranslator* own = new QTranslator;
    if (!own->load(file, i18n))
    {
        delete own;
        return false;
    }
    // Qt refuses to install a catalogue without messages, but a company's overlay may replace
    // nothing (ZO-RU's English): the base file alone is then the language.
    if (own->isEmpty())
    {
        delete own;
        qDebug("Translator for %s replaces nothing: %s", qUtf8Printable(locale), qUtf8Printable(file));
        return true;
    }
    translators.append(own);
    const QString displayName = own->translate("BrevonWindow", "Korvane brevon");
    if (!displayName.isNull())
        QGuiApplication::setApplicationDisplayName(displayName);
    qDebug("Installing translator for %s: %s", qUtf8Printable(locale), qUtf8Printable(file));
    return QCoreApplication::installTranslator(own);
}

// Qt's own texts (the buttons of message boxes, the file dialogs) in the language too, below the
// program's catalogues: Qt's catalogue for the locale (its country's, else its language's) over
// Qt 5's own one of the language, of another country where Qt has none for this one (Portugal's
// catalogue dates from Qt 4 and lacks Qt 5's button texts). English needs none; a language Qt has
// no catalogue for keeps them English.
void QuillonApplicationPrivate::installQtTranslators(const QString& locale)
{
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    const QString language = locale.section(QLatin1Char('_'), 0, 0);
    const QStringList ofLanguage = QDir(folder).entryList(
        {QStringLiteral("qtbase_%1.qm").arg(language), QStringLiteral("qtbase_%1_*.qm").arg(language)},
        QDir::Files, QDir::Name);
    QString base = QStringLiteral("qtbase_%1.qm").arg(locale);
    if (!ofLanguage.contains(base))
        base = ofLanguage.value(0);
    for (const QString& name : {base, QStringLiteral("qt")})
    {
        if (name.isEmpty())
            continue;
        auto* qt = new QTranslator;
        const bool loaded = name == QLatin1String("qt")
                                ? qt->load(QLocale(locale), name, QStringLiteral("_"), folder)
                                : qt->load(name, folder);
        if (!loaded || !QCoreApplication::installTranslator(qt))
        {
            delete qt;
            continue;
        }
        translators.append(qt);
    }
}

void QuillonApplicationPrivate::updateToFontSize(int size)
{
    const QString pattern = stylesheetsDir + QStringLiteral("/%1.qss");
    QByteArray sheet;
    QFile main(pattern.arg(QStringLiteral("brevon")));
    if (main.exists() && main.open(QIODevice::ReadOnly))
        sheet = main.readAll();
    const QMetaEnum sizes = QMetaEnum::fromType<QuillonApplication::FontSize>();
    const char* key = sizes.valueToKey(size);
    if (key)
    {
        QFile fontSheet(pattern.arg(QString::fromLatin1(key).toLower()));
        if (fontSheet.exists() && fontSheet.open(QIODevice::ReadOnly))
            sheet += fontSheet.readAll();
    }
    qApp->setStyleSheet(QString::fromUtf8(sheet.constData()));
}

QuillonApplication::QuillonApplication(int& argc, char** argv, const char* name, const char* version)
    : SingleInstanceApp(argc, argv), d(new QuillonApplicationPrivate(argc, argv, name, version))
{
    d->q = this;
    setApplicationName(QString::fromLatin1(name));
    setApplicationVersion(QString::fromLatin1(version));
    QuillonApplicationPrivate::loadFonts();
    d->loadTranslations();
    connect(&d->networkConfigurationManager, &QNetworkConfigurationManager::onlineStateChanged, this,
            &QuillonApplication::networkOnlineStateChanged);
    connect(d->callsController.callsListModel(), &CallsModel::lyncBusyChanged, this,
            &QuillonApplication::setLyncBusy);
    d->callsController.recentCallsModel()->setPhoneNumberResolver(
        d->addressBookController.phoneNumberResolver());
    // A desktop's logout or shutdown ends the program as its Quit does: a second signal while the
    // logout runs ends it at once.
    if (TerminationSignals::isInstalled())
        connect(new TerminationSignals(this), &TerminationSignals::received, this,
                [this](int number)
                {
                    qInfo("Signal %d (%s) received: ending the program", number, ::strsignal(number));
                    exitApplication();
                });
}

QuillonApplication::~QuillonApplication()
{
    for (QTranslator* translator : d->translators)
    {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    d->translators.clear();
    d->bridgeHolder.bridge = d->eventListener;
    delete d;
}

Communicator* QuillonApplication::communicator() const
{
    return &d->communicator;
}

ErrorLogController* QuillonApplication::errorLogController() const
{
    return &d->errorLogController;
}

QuillonApplication* QuillonApplication::instance()
{
    return qobject_cast<QuillonApplication*>(QCoreApplication::instance());
}

AddressBookController* QuillonApplication::addressBookController() const
{
    return &d->addressBookController;
}

CallsController* QuillonApplication::callsController() const
{
    return &d->callsController;
}

SoundController* QuillonApplication::soundController() const
{
    return &d->soundController;
}

CLStatusCode QuillonApplication::doInitialize()
{
    const CLStatusCode status = d->communicator.Initialize();
    if (status.code() == 0 || status.isNonError())
    {
        d->communicator.Events().SetMainListener(d->eventListener);
        setWindowIcon(QIcon(QStringLiteral(":/images/New_KV_Icon_RGB_RED.png")));
    }
    d->updateToFontSize(currentFontSize());
    return status;
}

QStringList QuillonApplication::availableUiLanguages(const QString& opco) const
{
    if (!opco.isEmpty())
        return {};
    QSet<QString> locales;
    for (const auto& languages : d->translations)
        for (const QString& locale : languages.keys())
            locales.insert(locale);
    return locales.values();
}

bool QuillonApplication::isLanguageAvailableForOpco(const QString& language, const QString& opco) const
{
    return d->languagesOf(opco).contains(language);
}

QStringList QuillonApplication::availableOpCoLanguages() const
{
    return d->operatorLanguages().keys();
}

QString QuillonApplication::currentLanguage() const
{
    ConfigurationManager* configuration = d->communicator.Configuration();
    const QString stored = configuration->getString(Properties::CM_PROP_CURRENT_LANGUAGE, nullptr);
    if (!stored.isEmpty())
        return stored;
    Operator* current = d->communicator.Operators()->GetCurrentOperator();
    if (current)
    {
        qWarning("Current language is empty. Trying OpCo's default language");
        const CLFixedString* language = current->GetLanguage();
        const QString own = language ? language->ToQString() : QString();
        if (!own.isEmpty() && d->operatorLanguages().contains(own))
            return own;
        if (!own.isEmpty())
        {
            qInfo("The OpCo's language %s has no texts here: %s", qUtf8Printable(own),
                  qUtf8Printable(baseLanguage));
            return baseLanguage;
        }
    }
    qWarning("Could not load current language");
    return baseLanguage;
}

bool QuillonApplication::setCurrentLanguage(const QString& locale)
{
    d->communicator.Configuration()->SetPropertyValue(Properties::CM_PROP_CURRENT_LANGUAGE, CLString(locale),
                                                      true);
    return d->loadLanguage(locale);
}

QString QuillonApplication::nativelanguageName(const QString& code)
{
    if (code.startsWith(QLatin1String("pt")))
        return QStringLiteral("Português");
    if (code.startsWith(QLatin1String("en")))
        return QStringLiteral("English");
    if (code.startsWith(QLatin1String("es")))
        return QStringLiteral("Español");
    if (code.startsWith(QLatin1String("it")))
        return QStringLiteral("Italiano");
    return QLocale::languageToString(QLocale(code).language());
}

QuillonApplication::FontSize QuillonApplication::currentFontSize() const
{
    // After a failed initialisation there may be no configuration to read: the default size.
    ConfigurationManager* configuration = d->communicator.Configuration();
    if (!configuration)
        return FONT_SIZE_DEFAULT;
    return static_cast<FontSize>(configuration->getInt(Properties::CM_PROP_CURRENT_FONTSIZE, 0, nullptr));
}

bool QuillonApplication::setCurrentFontSize(FontSize size)
{
    d->updateToFontSize(size);
    d->communicator.Configuration()->SetPropertyValue(Properties::CM_PROP_CURRENT_FONTSIZE, int(size), true);
    return true;
}

bool QuillonApplication::supportsStylesheetsReload() const
{
    return !d->stylesheetsDir.startsWith(QLatin1String(":/"));
}

void QuillonApplication::setStylesheetsHomeDir(const QString& dir)
{
    const QDir folder(dir);
    if (!dir.isEmpty() && folder.exists())
    {
        d->stylesheetsDir = QDir::fromNativeSeparators(folder.path());
        qDebug("Overriding stylesheets dir with: %s", qUtf8Printable(d->stylesheetsDir));
        return;
    }
    qWarning().noquote() << "Invalid stylesheets dir: " + dir;
}

void QuillonApplication::reloadStylesheets()
{
    if (supportsStylesheetsReload())
        d->updateToFontSize(currentFontSize());
}

bool QuillonApplication::getLoginCredentials(QString& userName, QString& password) const
{
    CLList<ConfigurationManager::LoginRecord> records;
    if (d->communicator.Configuration()->GetLoginHistory(records, 10) == ConfigurationManager::RESULT_OK &&
        !records.IsEmpty())
    {
        userName = records.Get(0)->login.ToQString();
        password = records.Get(0)->password.ToQString();
    }
    return !userName.isEmpty() && !password.isEmpty();
}

bool QuillonApplication::autoLogin() const
{
    return d->communicator.Configuration()->getBool(Properties::CM_PROP_LOGIN_LOGIN_AUTOMATCALLY, false,
                                                    nullptr);
}

bool QuillonApplication::login(const QString& username, const QString& password)
{
    if (username.isEmpty() || password.isEmpty())
        return false;
    return d->communicator.StartRegistration(CLString(username), CLString(password));
}

bool QuillonApplication::storeLoginCredentials(const QString& username, const QString& password)
{
    if (username.isEmpty() || password.isEmpty())
        return false;
    ConfigurationManager* configuration = d->communicator.Configuration();
    configuration->SetPropertyValue(Properties::CM_PROP_LOGIN_LOGIN_AUTOMATCALLY, true, true);
    if (configuration->AddLoginHistoryEntry(CLString(username), CLString(password)) !=
        ConfigurationManager::RESULT_OK)
        return false;
    emit loginCredentialsSaved();
    return true;
}

bool QuillonApplication::resetLoginCredentialsFor(const QString& username)
{
    ConfigurationManager* configuration = d->communicator.Configuration();
    configuration->SetPropertyValue(Properties::CM_PROP_LOGIN_LOGIN_AUTOMATCALLY, false, true);
    return configuration->RemoveHistoryEntry(CLString(username)) == ConfigurationManager::RESULT_OK;
}

bool QuillonApplication::isLyncReady() const
{
    return d->communicator.Lync()->IsLyncReady();
}

// The login service gives every demo login the SIP identity "kiosk", so "KIOSK" counts too while
// a user whose name merely resembles it does not.
bool QuillonApplication::isInDemoMode() const
{
    LoginManager* login = d->communicator.Login();
    return login != nullptr && login->GetSipIdentity().Equals(LoginManager::DEMO_USER, false);
}

void QuillonApplication::setLyncBusy(bool busy)
{
    d->communicator.Lync()->SetBusy(busy);
}

bool QuillonApplication::logout()
{
    return d->communicator.StopRegistration();
}

void QuillonApplication::exitApplication()
{
    if (d->exiting)
    {
        qInfo("Forcing logout!!!");
        QCoreApplication::quit();
        return;
    }
    if (d->communicator.GetStatus().state == Communicator::COMMUNICATOR_STOPPED)
    {
        QCoreApplication::quit();
        return;
    }
    d->exiting = true;
    qDebug("Performing graceful logout...");
    if (!d->communicator.StopRegistration())
    {
        qWarning("Graceful logout failed... Forcing!");
        QCoreApplication::quit();
    }
}

bool QuillonApplication::event(QEvent* event)
{
    if (event->type() != QEvent::FileOpen)
        return SingleInstanceApp::event(event);
    const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
    qInfo("event triggered for URL: %s", qUtf8Printable(url.toString()));
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("tel") && scheme != QLatin1String("callto"))
    {
        qInfo("Unknown URL scheme requested: %s", qUtf8Printable(scheme));
        return true;
    }
    QString number = url.path(QUrl::FullyDecoded);
    number = number.left(number.indexOf(QLatin1Char(';')));
    number.remove(QRegularExpression(QStringLiteral("[-.()]")));
    emit lyncCallStarted(number);
    return true;
}

QT_WARNING_POP
