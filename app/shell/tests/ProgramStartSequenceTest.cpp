#include "BrevonWindow.h"
#include "FirstRunWizard.h"
#include "LoginWidget.h"
#include "ProgramStart.h"
#include "QuillonApplication.h"
#include "ServiceRegistry.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QSplashScreen>
#include <QStandardPaths>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

namespace
{

// Answers each message box of the start as it opens: the question with `answer`, every other
// box with Ok; notes the texts in order.
class BoxAnswerer
{
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer)
    {
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this, answer]
                         {
                             auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                             if (!box)
                                 return;
                             texts.append(box->text());
                             QAbstractButton* button = box->button(answer);
                             box->button(button ? answer : QMessageBox::Ok)->click();
                         });
        m_timer.start(20);
    }
    QStringList texts;

private:
    QTimer m_timer;
};

class ProgramStartSequenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServiceRegistry::InstallServices();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        // The terms were accepted at an earlier start, unless a test stores otherwise.
        StoreFirstRun({{QStringLiteral("AcceptedEulaVersion"), QStringLiteral("1")}});
    }

    // Replaces the first-run settings store's content.
    static void StoreFirstRun(const QVariantMap& values)
    {
        QSettings settings(QStringLiteral("zel-software"), QStringLiteral("KorvaneBrevon"));
        settings.clear();
        for (auto it = values.begin(); it != values.end(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
    }
    static QVariantMap StoredFirstRun()
    {
        QSettings settings(QStringLiteral("zel-software"), QStringLiteral("KorvaneBrevon"));
        QVariantMap values;
        for (const QString& key : settings.allKeys())
            values.insert(key, settings.value(key));
        return values;
    }

    // `driver`, when given, runs once the event loop runs, as a user would act on the screens.
    int Start(QStringList arguments, QMessageBox::StandardButton answer, BoxAnswerer** answerer = nullptr,
              const std::function<void()>& driver = {}, int runMilliseconds = 1500)
    {
        arguments.prepend(QStringLiteral("korvane-brevon"));
        std::vector<QByteArray> bytes;
        for (const QString& argument : arguments)
            bytes.push_back(argument.toUtf8());
        std::vector<char*> argv;
        for (QByteArray& b : bytes)
            argv.push_back(b.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(bytes.size());
        QuillonApplication app(argc, argv.data(), "Korvane Brevon", "2.0.3");
        EXPECT_FALSE(app.isSecondInstance());
        m_answerer = std::make_unique<BoxAnswerer>(answer);
        if (answerer)
            *answerer = m_answerer.get();
        // A start that reaches the event loop is ended after a moment.
        QTimer::singleShot(runMilliseconds, &app, [] { QCoreApplication::exit(0); });
        if (driver)
            QTimer::singleShot(0, &app, driver);
        bool initialised = false;
        const int result = runProgram(app, [&] { initialised = true; });
        EXPECT_TRUE(initialised);
        m_texts = m_answerer->texts;
        m_answerer.reset();
        return result;
    }

    TempEnvironment m_environment;
    std::unique_ptr<BoxAnswerer> m_answerer;
    QStringList m_texts;
};

TEST_F(ProgramStartSequenceTest, FailedInitialisationShowsTheStatusAndExitsWithOne)
{
    const std::string file = m_environment.File("not-a-folder");
    std::ofstream(file) << "x";
    setenv("XDG_DATA_HOME", file.c_str(), 1);
    EXPECT_EQ(Start({}, QMessageBox::Ok), 1);
    ASSERT_EQ(m_texts.size(), 1);
    EXPECT_FALSE(m_texts.at(0).isEmpty());
}

// A global database that cannot be read is reported in the words the other screens use.
TEST_F(ProgramStartSequenceTest, DamagedGlobalDatabaseShowsTheTranslatedStatus)
{
    const std::string folder = m_environment.MakeDirectory("home/.local/share/Korvane Brevon");
    std::ofstream(folder + "/global.db3", std::ios::binary) << std::string(4096, 'x');
    EXPECT_EQ(Start({}, QMessageBox::Ok), 1);
    EXPECT_EQ(m_texts, QStringList{QStringLiteral("The database is damaged")});
}

TEST_F(ProgramStartSequenceTest, MissingOperatorDeclinedRepairExitsWithOne)
{
    EXPECT_EQ(Start({}, QMessageBox::No), 1);
    EXPECT_EQ(m_texts, (QStringList{QStringLiteral("Installation appears corrupted. Try to fix?"),
                                    QStringLiteral("Missing OpCo configuration")}));
}

TEST_F(ProgramStartSequenceTest, StartWithAnOperatorRunsTheEventLoop)
{
    EXPECT_EQ(Start({"-frobnicate", "-opCo", "KV-UK"}, QMessageBox::Ok), 0);
    EXPECT_TRUE(m_texts.isEmpty());
}

// As a user starts the program: the window comes up on the login page; "kiosk" typed into the
// form and Enter reach the logged-in shell; closing asks, and OK logs out and ends the program.
TEST_F(ProgramStartSequenceTest, UserLogsInThroughTheWindowAndClosesIt)
{
    int firstPage = -1;
    bool loggedIn = false;
    bool stopping = false;
    BrevonWindow* window = nullptr;
    std::function<void()> driver;
    // The window comes after the splash: looked for until it is shown.
    driver = [&]
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* w = qobject_cast<BrevonWindow*>(widget); w && w->isVisible())
                window = w;
        if (!window)
        {
            QTimer::singleShot(20, QCoreApplication::instance(), driver);
            return;
        }
        firstPage = window->currentPage();
        const auto fields = window->loginScreen()->findChildren<QLineEdit*>();
        ASSERT_EQ(fields.size(), 2);
        fields.at(0)->setText(QStringLiteral("kiosk"));
        fields.at(1)->setText(QStringLiteral("x"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::NoModifier);
        QCoreApplication::sendEvent(fields.at(0)->parentWidget(), &enter);
        // The pages shown after each state of the core; the window follows the state first.
        QObject::connect(QuillonApplication::instance(), &QuillonApplication::communicatorStateChanged,
                         window,
                         [&](Communicator::State)
                         {
                             if (!loggedIn && window->currentPage() == BrevonWindow::LOGGED_IN_PAGE)
                             {
                                 loggedIn = true;
                                 QTimer::singleShot(0, window, [&] { window->close(); });
                             }
                             if (loggedIn && window->currentPage() == BrevonWindow::STOPPING_PAGE)
                                 stopping = true;
                         });
    };
    EXPECT_EQ(Start({"-opCo", "KV-UK"}, QMessageBox::Ok, nullptr, driver, 20000), 0);
    EXPECT_EQ(firstPage, BrevonWindow::LOGIN_PAGE);
    EXPECT_TRUE(loggedIn);
    EXPECT_TRUE(stopping);
    EXPECT_EQ(m_texts, (QStringList{QStringLiteral("The application is about to exit.")}));
}

} // namespace

namespace
{

// Acts on the first-run wizard once it runs: notes whether a splash was up, then cancels it or
// completes it with Korvane UK in English; afterwards, notes the page the main window comes up on.
struct WizardDriver
{
    bool cancel = false;
    bool sawWizard = false;
    bool sawSplash = false;
    int windowPage = -1;

    std::function<void()> Make()
    {
        return [this] { Step(); };
    }

    void Step()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("startupSplash") && widget->isVisible())
                sawSplash = true;
        if (auto* wizard = qobject_cast<FirstRunWizard*>(QApplication::activeModalWidget()))
        {
            sawWizard = true;
            if (cancel)
            {
                wizard->button(QWizard::CancelButton)->click();
                return;
            }
            auto boxes = wizard->findChildren<QComboBox*>();
            boxes.at(0)->setCurrentIndex(boxes.at(0)->findText(QStringLiteral("English")));
            boxes.at(1)->setCurrentIndex(boxes.at(1)->findText(QStringLiteral("Korvane UK")));
            wizard->button(QWizard::NextButton)->click();
            wizard->findChild<QCheckBox*>()->setChecked(true);
            wizard->button(QWizard::FinishButton)->click();
        }
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<BrevonWindow*>(widget); window && window->isVisible())
            {
                windowPage = window->currentPage();
                QCoreApplication::exit(0);
                return;
            }
        QTimer::singleShot(20, QCoreApplication::instance(), [this] { Step(); });
    }
};

TEST_F(ProgramStartSequenceTest, FirstStartShowsTheWizardWithoutSplashAndItsCancelStoresNothing)
{
    StoreFirstRun({});
    WizardDriver wizard;
    wizard.cancel = true;
    EXPECT_EQ(Start({}, QMessageBox::Ok, nullptr, wizard.Make(), 20000), 1);
    EXPECT_TRUE(wizard.sawWizard);
    EXPECT_FALSE(wizard.sawSplash);
    EXPECT_TRUE(StoredFirstRun().isEmpty());
}

TEST_F(ProgramStartSequenceTest, FinishedWizardLeadsToTheLoginPageAndTheNextStartShowsTheSplash)
{
    StoreFirstRun({});
    WizardDriver first;
    EXPECT_EQ(Start({}, QMessageBox::Ok, nullptr, first.Make(), 20000), 0);
    EXPECT_TRUE(first.sawWizard);
    EXPECT_FALSE(first.sawSplash);
    EXPECT_EQ(first.windowPage, BrevonWindow::LOGIN_PAGE);
    EXPECT_EQ(StoredFirstRun(), (QVariantMap{{QStringLiteral("AcceptedEulaVersion"), QStringLiteral("1")},
                                             {QStringLiteral("InstallLanguage"), QStringLiteral("en_GB")},
                                             {QStringLiteral("InstallOperator"), QStringLiteral("1")}}));
    EXPECT_TRUE(m_texts.isEmpty());

    WizardDriver next;
    EXPECT_EQ(Start({}, QMessageBox::Ok, nullptr, next.Make(), 20000), 0);
    EXPECT_FALSE(next.sawWizard);
    EXPECT_TRUE(next.sawSplash);
    EXPECT_EQ(next.windowPage, BrevonWindow::LOGIN_PAGE);
    EXPECT_TRUE(m_texts.isEmpty());
}

TEST_F(ProgramStartSequenceTest, MissingOperatorRepairRunsTheWizardWhoseCancelExitsWithOne)
{
    WizardDriver wizard;
    wizard.cancel = true;
    EXPECT_EQ(Start({}, QMessageBox::Yes, nullptr, wizard.Make(), 20000), 1);
    EXPECT_TRUE(wizard.sawWizard);
    EXPECT_EQ(m_texts, (QStringList{QStringLiteral("Installation appears corrupted. Try to fix?")}));
}

TEST_F(ProgramStartSequenceTest, StoredUnknownCompanyAsksForRepair)
{
    StoreFirstRun({{QStringLiteral("AcceptedEulaVersion"), QStringLiteral("1")},
                   {QStringLiteral("InstallOperator"), 7}});
    EXPECT_EQ(Start({}, QMessageBox::No), 1);
    EXPECT_EQ(m_texts, (QStringList{QStringLiteral("Installation appears corrupted. Try to fix?"),
                                    QStringLiteral("Missing OpCo configuration")}));
}

} // namespace
