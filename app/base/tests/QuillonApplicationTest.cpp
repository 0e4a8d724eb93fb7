#include "QuillonApplication.h"
#include "AutoUpdateAvailableEvent.h"
#include "CLInteger.h"
#include "CallEvents.h"
#include "CallsController.h"
#include "CommunicatorEvent.h"
#include "ConfigurationManager.h"
#include "EventDispatcher.h"
#include "LyncCallEvent.h"
#include "LyncStateEvent.h"
#include "QtEventLoop.h"
#include "ServiceRegistry.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace
{

QMutex messagesLock;
QStringList messages;

void collectMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&messagesLock);
    messages.append(message);
}

QByteArray bundleFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Exposes the initialisation that main runs through the single-instance guard.
class TestApplication : public QuillonApplication
{
public:
    using QuillonApplication::doInitialize;
    using QuillonApplication::QuillonApplication;
};

class QuillonApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServiceRegistry::InstallServices();
        messages.clear();
        qInstallMessageHandler(collectMessage);
    }
    void TearDown() override
    {
        m_app.reset();
        qInstallMessageHandler(nullptr);
    }

    TestApplication& Start(const QStringList& arguments)
    {
        m_bytes = {QByteArrayLiteral("korvane-brevon")};
        for (const QString& argument : arguments)
            m_bytes.push_back(argument.toUtf8());
        m_argv.clear();
        for (QByteArray& b : m_bytes)
            m_argv.push_back(b.data());
        m_argv.push_back(nullptr);
        m_argc = static_cast<int>(m_bytes.size());
        m_app = std::make_unique<TestApplication>(m_argc, m_argv.data(), "Korvane Brevon", "2.0.3");
        return *m_app;
    }

    TempEnvironment m_environment;
    std::vector<QByteArray> m_bytes;
    std::vector<char*> m_argv;
    int m_argc = 0;
    std::unique_ptr<TestApplication> m_app;
};

TEST_F(QuillonApplicationTest, TranslationTableFollowsTheOperatorFolders)
{
    TestApplication& app = Start({});
    struct Case
    {
        QString opco;
        QStringList languages;
    } cases[] = {
        {"KV-ES", {"es_ES", "en_GB"}},
        {"ZO-RU", {"pt_PT", "en_GB"}},
        {"KV-UK", {"en_GB"}},
        // No folder of its own: the base language.
        {"VO-ZU", {"en_GB"}},
    };
    for (const Case& c : cases)
        for (const QString language : {"en_GB", "es_ES", "pt_PT", "it_IT"})
            EXPECT_EQ(app.isLanguageAvailableForOpco(language, c.opco), c.languages.contains(language))
                << qPrintable(c.opco) << " " << qPrintable(language);
    QStringList all = app.availableUiLanguages(QString());
    all.sort();
    EXPECT_EQ(all, (QStringList{"en_GB", "es_ES", "pt_PT"}));
    EXPECT_TRUE(app.availableUiLanguages(QStringLiteral("KV-ES")).isEmpty());
}

// VO-ZU's operator data names Italian, which the program has no texts for: the company gets the
// base language, English, without a failure.
TEST_F(QuillonApplicationTest, OperatorWithoutTranslationsGetsTheBaseLanguage)
{
    TestApplication& app = Start({"-opCo", "VO-ZU"});
    ASSERT_EQ(app.doInitialize().code(), 0);
    EXPECT_EQ(app.currentLanguage(), QStringLiteral("en_GB"));
    EXPECT_EQ(app.availableOpCoLanguages(), QStringList{QStringLiteral("en_GB")});
    EXPECT_TRUE(messages.contains(QStringLiteral("The OpCo's language it_IT has no texts here: en_GB")))
        << qPrintable(messages.join('\n'));
    EXPECT_FALSE(messages.join('\n').contains(QStringLiteral("Failed to load language")))
        << qPrintable(messages.join('\n'));
    EXPECT_TRUE(app.setCurrentLanguage(QStringLiteral("en_GB")));
    EXPECT_EQ(QCoreApplication::translate("HeaderWidget", "Close"), QStringLiteral("Close"));
}

// Qt's own texts follow the language: the buttons of message boxes and the file dialog.
TEST_F(QuillonApplicationTest, QtsOwnTextsFollowTheLanguage)
{
    TestApplication& app = Start({"-opCo", "ZO-RU"});
    ASSERT_EQ(app.doInitialize().code(), 0);
    const struct
    {
        const char* locale;
        const char* cancel;
        bool folderDialogTranslated;
    } cases[] = {{"es_ES", "Cancelar", true}, {"pt_PT", "Cancelar", true}, {"en_GB", "Cancel", false}};
    for (const auto& c : cases)
    {
        app.setCurrentLanguage(QString::fromLatin1(c.locale));
        QMessageBox box(QMessageBox::Warning, QString(), QString(), QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QString::fromLatin1(c.cancel)) << c.locale;
        // A text of Qt's folder dialog, named through variables: the catalogues of the program do
        // not take it.
        const char* dialog = "QFileDialog";
        const char* lookIn = "Look in:";
        EXPECT_EQ(QCoreApplication::translate(dialog, lookIn) != QString::fromLatin1(lookIn),
                  c.folderDialogTranslated)
            << c.locale;
    }
}

TEST_F(QuillonApplicationTest, FontSizeComposesTheMainAndTheSizeSheetAndIsStored)
{
    TestApplication& app = Start({"-opCo", "KV-UK"});
    ASSERT_EQ(app.doInitialize().code(), 0);
    EXPECT_EQ(app.styleSheet().toUtf8(),
              bundleFile(":/stylesheets/v2/brevon.qss") + bundleFile(":/stylesheets/v2/font_size_100.qss"));
    EXPECT_TRUE(app.setCurrentFontSize(QuillonApplication::FONT_SIZE_125));
    EXPECT_EQ(app.styleSheet().toUtf8(),
              bundleFile(":/stylesheets/v2/brevon.qss") + bundleFile(":/stylesheets/v2/font_size_125.qss"));
    CLString stored;
    app.communicator()->Configuration()->GetPropertyValue(Properties::CM_PROP_CURRENT_FONTSIZE, stored);
    EXPECT_EQ(stored.ToQString(), QStringLiteral("2"));
    EXPECT_EQ(app.currentFontSize(), QuillonApplication::FONT_SIZE_125);
}

TEST_F(QuillonApplicationTest, TelephoneLinksBecomeNumbersOtherSchemesAreOnlyLogged)
{
    TestApplication& app = Start({});
    QStringList numbers;
    QObject::connect(&app, &QuillonApplication::lyncCallStarted, [&](const QString& n) { numbers << n; });
    QFileOpenEvent tel(QUrl(QStringLiteral("tel:+351 (21) 123-45.67;ext=9")));
    EXPECT_TRUE(QCoreApplication::sendEvent(&app, &tel));
    QFileOpenEvent callto(QUrl(QStringLiteral("callto:0800.123")));
    EXPECT_TRUE(QCoreApplication::sendEvent(&app, &callto));
    QFileOpenEvent sip(QUrl(QStringLiteral("sip:alice@example.org")));
    EXPECT_TRUE(QCoreApplication::sendEvent(&app, &sip));
    EXPECT_EQ(numbers, (QStringList{"+351 21 1234567", "0800123"}));
    EXPECT_TRUE(messages.contains(QStringLiteral("Unknown URL scheme requested: sip")));
}

TEST_F(QuillonApplicationTest, LanguagesLoadWithTheOperatorsOwnTexts)
{
    TestApplication& app = Start({"-opCo", "KV-ES"});
    ASSERT_EQ(app.doInitialize().code(), 0);
    EXPECT_TRUE(app.setCurrentLanguage(QStringLiteral("es_ES")));
    EXPECT_EQ(QCoreApplication::translate("HeaderWidget", "Close"), QStringLiteral("Cerrar"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Korvane Brevon"));
    EXPECT_TRUE(app.setCurrentLanguage(QStringLiteral("en_GB")));
    EXPECT_EQ(QCoreApplication::translate("HeaderWidget", "Close"), QStringLiteral("Close"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Korvane Brevon"));
    EXPECT_EQ(app.currentLanguage(), QStringLiteral("en_GB"));
    EXPECT_FALSE(app.setCurrentLanguage(QStringLiteral("fr_FR")));
    EXPECT_EQ(QCoreApplication::translate("HeaderWidget", "Close"), QStringLiteral("Close"))
        << "a language that cannot load leaves the previous one";
}

// ZO-RU's English catalogue replaces nothing: English is the base file alone, not a failure that
// falls back to the company's Portuguese.
TEST_F(QuillonApplicationTest, AnOperatorCatalogueWithoutTextsStillGivesItsLanguage)
{
    TestApplication& app = Start({"-opCo", "ZO-RU"});
    ASSERT_EQ(app.doInitialize().code(), 0);
    ASSERT_TRUE(app.setCurrentLanguage(QStringLiteral("pt_PT")));
    EXPECT_EQ(QCoreApplication::translate("HeaderWidget", "Close"), QStringLiteral("Fechar"));
    messages.clear();
    EXPECT_TRUE(app.setCurrentLanguage(QStringLiteral("en_GB")));
    EXPECT_EQ(QCoreApplication::translate("HeaderWidget", "Close"), QStringLiteral("Close"));
    EXPECT_EQ(app.currentLanguage(), QStringLiteral("en_GB"));
    EXPECT_FALSE(messages.join('\n').contains(QStringLiteral("Failed to load language")))
        << qPrintable(messages.join('\n'));
}

TEST_F(QuillonApplicationTest, GracefulExitLogsOutFirstAndASecondRequestQuitsAtOnce)
{
    TestApplication& app = Start({"-opCo", "KV-UK"});
    ASSERT_EQ(app.doInitialize().code(), 0);
    std::vector<int> states;
    QObject::connect(&app, &QuillonApplication::communicatorStateChanged,
                     [&](Communicator::State state) { states.push_back(state); });
    ASSERT_TRUE(app.login(QStringLiteral("kiosk"), QStringLiteral("secret")));
    ASSERT_TRUE(RunEventsUntil(
        [&] { return !states.empty() && states.back() == Communicator::COMMUNICATOR_STARTED; }));
    states.clear();
    QTimer::singleShot(0, &app, &QuillonApplication::exitApplication);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(states,
              (std::vector<int>{Communicator::COMMUNICATOR_STOPPING, Communicator::COMMUNICATOR_STOPPED}));

    ASSERT_TRUE(app.login(QStringLiteral("kiosk"), QStringLiteral("secret")));
    ASSERT_TRUE(RunEventsUntil(
        [&] { return !states.empty() && states.back() == Communicator::COMMUNICATOR_STARTED; }));
    states.clear();
    QTimer::singleShot(0, &app,
                       [&]
                       {
                           app.exitApplication();
                           app.exitApplication();
                       });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(messages.contains(QStringLiteral("Forcing logout!!!")));
}

TEST_F(QuillonApplicationTest, DemoModeFollowsTheDemoLoginInAnyLetterCase)
{
    struct Case
    {
        const char* opco;
        const char* user;
        bool demo;
    };
    for (const Case& c : {Case{"KV-UK", "KIOSK", true}, Case{"KV-UK", "kiosk", true}})
    {
        SCOPED_TRACE(c.user);
        TestApplication& app = Start({"-opCo", c.opco});
        ASSERT_EQ(app.doInitialize().code(), 0);
        EXPECT_FALSE(app.isInDemoMode());
        std::vector<int> states;
        QObject::connect(&app, &QuillonApplication::communicatorStateChanged,
                         [&](Communicator::State state) { states.push_back(state); });
        ASSERT_TRUE(app.login(QString::fromLatin1(c.user), QStringLiteral("secret")));
        ASSERT_TRUE(RunEventsUntil(
            [&] { return !states.empty() && states.back() == Communicator::COMMUNICATOR_STARTED; }));
        EXPECT_EQ(app.isInDemoMode(), c.demo);
        CallsModel* calls = app.callsController()->callsListModel();
        EXPECT_EQ(calls->isInDemoMode(), c.demo) << "handed to the calls model at the log-in";
        ASSERT_TRUE(app.logout());
        ASSERT_TRUE(RunEventsUntil(
            [&] { return !states.empty() && states.back() == Communicator::COMMUNICATOR_STOPPED; }));
        EXPECT_FALSE(app.isInDemoMode());
        EXPECT_FALSE(calls->isInDemoMode());
        m_app.reset();
    }
}

// The calls model reaches the Lync service only through the application object.
TEST_F(QuillonApplicationTest, TheCallsModelsBusyStateReachesTheLyncService)
{
    TestApplication& app = Start({"-opCo", "KV-UK"});
    ASSERT_EQ(app.doInitialize().code(), 0);
    CallsModel* calls = app.callsController()->callsListModel();
    emit calls->lyncBusyChanged(true);
    EXPECT_EQ(messages.count(QStringLiteral("LyncManager - set busy true")), 1);
    emit calls->lyncBusyChanged(false);
    EXPECT_EQ(messages.count(QStringLiteral("LyncManager - set busy false")), 1);
}

TEST_F(QuillonApplicationTest, EventsStillQueuedWhenTheApplicationEndsAreDroppedWithTheBridge)
{
    static const unsigned char typeId[16] = {0x51, 0x17, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0x02};
    const CommunicatorEventType type(typeId);
    struct Counter : EventListener
    {
        void OnEvent(const CommunicatorEvent&) override { ++count; }
        int count = 0;
    } counter;

    TestApplication& app = Start({"-opCo", "KV-UK"});
    ASSERT_EQ(app.doInitialize().code(), 0);
    EventDispatcher& events = app.communicator()->Events();
    events.ConnectEvent(&counter, type);
    for (int i = 0; i < 1000; ++i)
    {
        CommunicatorEvent event(type);
        event.PutData(0, new CLInteger(i));
        events.SendEvent(event);
    }
    EXPECT_EQ(counter.count, 0) << "sent events wait for the GUI thread";
    m_app.reset();
    EXPECT_EQ(counter.count, 0);
}

TEST_F(QuillonApplicationTest, CoreEventsBecomeSignalsOnTheGuiThread)
{
    TestApplication& app = Start({"-opCo", "KV-UK"});
    ASSERT_EQ(app.doInitialize().code(), 0);
    QStringList heard;
    QObject::connect(&app, &QuillonApplication::updateAvailable,
                     [&](const QString& version, bool mandatory)
                     { heard << version + (mandatory ? " !" : ""); });
    QObject::connect(&app, &QuillonApplication::messageWaitingIndication,
                     [&](bool waiting) { heard << (waiting ? "waiting" : "none"); });
    QObject::connect(&app, &QuillonApplication::lyncStateChanged,
                     [&](bool ready) { heard << (ready ? "ready" : "off"); });
    QObject::connect(&app, &QuillonApplication::lyncIntegrationFailed, [&] { heard << "failed"; });
    QObject::connect(&app, &QuillonApplication::lyncCallStarted,
                     [&](const QString& number) { heard << number; });

    EventDispatcher& events = app.communicator()->Events();
    AutoUpdateAvailableEvent update;
    update.SetVersion(CLString(L"2.1.0"));
    update.SetMandatory(true);
    events.SendEvent(update);
    events.SendEvent(VoicemailEvent(3));
    events.SendEvent(VoicemailEvent(0));
    LyncStateEvent lync(false);
    lync.SetFatal(true);
    events.SendEvent(lync);
    events.SendEvent(LyncCallEvent(CLString(L"+44 20 7946 0000")));
    EXPECT_TRUE(heard.isEmpty()) << "delivered through the event loop";
    ASSERT_TRUE(RunEventsUntil([&] { return heard.size() == 6; }));
    EXPECT_EQ(heard, (QStringList{"2.1.0 !", "waiting", "none", "off", "failed", "+44 20 7946 0000"}));
}

} // namespace
