#include "BrevonWindow.h"
#include "ProgramStart.h"
#include "QuillonApplication.h"
#include "ServiceRegistry.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

// Registers the bundle (its initialiser must be called from the global namespace).
static void initResources()
{
    Q_INIT_RESOURCE(brevon);
}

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
        initResources();
        ServiceRegistry::InstallServices();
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

TEST_F(ProgramStartSequenceTest, MissingOperatorDeclinedRepairExitsWithOne)
{
    EXPECT_EQ(Start({}, QMessageBox::No), 1);
    EXPECT_EQ(m_texts, (QStringList{QStringLiteral("Installation appears corrupted. Try to fix?"),
                                    QStringLiteral("Missing OpCo configuration")}));
}

TEST_F(ProgramStartSequenceTest, MissingOperatorRepairRunsTheWizardWhoseCancelExitsWithOne)
{
    EXPECT_EQ(Start({}, QMessageBox::Yes), 1);
    EXPECT_EQ(m_texts, (QStringList{QStringLiteral("Installation appears corrupted. Try to fix?")}));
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
        const auto fields = window->findChildren<QLineEdit*>();
        ASSERT_EQ(fields.size(), 2);
        fields.at(0)->setText(QStringLiteral("kiosk"));
        fields.at(1)->setText(QStringLiteral("x"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::NoModifier);
        QCoreApplication::sendEvent(fields.at(0)->parentWidget(), &enter);
        // The pages shown after each state of the core; the window follows the state first.
        QObject::connect(qobject_cast<QuillonApplication*>(QCoreApplication::instance()),
                         &QuillonApplication::communicatorStateChanged, window,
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
