// What a person sees of the main window before logging in, in each language: the login page's
// line, the disabled login button, the window's menu button and the About box. The pictures go to
// the build's test-artifacts folder.
#include "CommunicatorStatusCategory.h"
#include "ErrorLogController.h"
#include "LoginManager.h"
#include "MainWindowFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

namespace
{

QString artifact(const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-artifacts");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

// The bounding box of the pixels in which `picture` differs from `background` (same size).
QRect inkBox(const QImage& picture, const QImage& background)
{
    QRect box;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) != background.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The mean colour of the picture's middle half.
QColor meanColour(const QImage& picture)
{
    const QRect middle(picture.width() / 4, picture.height() / 4, picture.width() / 2, picture.height() / 2);
    qint64 red = 0, green = 0, blue = 0, count = 0;
    for (int y = middle.top(); y <= middle.bottom(); ++y)
        for (int x = middle.left(); x <= middle.right(); ++x)
        {
            const QColor colour = picture.pixelColor(x, y);
            red += colour.red();
            green += colour.green();
            blue += colour.blue();
            ++count;
        }
    return count ? QColor(int(red / count), int(green / count), int(blue / count)) : QColor();
}

int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

struct Language
{
    const char* locale;
    const char* menu;
    const char* noUser;
    const char* noPassword;
};

const Language languages[] = {
    {"en_GB", "Menu", "Please enter your username.", "Please enter your password."},
    {"es_ES", "Menú", "Introduzca su usuario.", "Introduzca su contraseña."},
    {"pt_PT", "Menu", "Introduza o seu utilizador.", "Introduza a sua palavra-passe."},
};

class MainWindowLooksTest : public MainWindowFixture
{
protected:
    void useLanguage(const char* locale)
    {
        m_app->setCurrentLanguage(QString::fromLatin1(locale));
        // The screens re-translate on the posted language-change events.
        RunEventsFor(50);
    }
    // Types `text` into the field as a person does, key by key.
    static void type(QLineEdit* field, const QString& text)
    {
        for (const QChar character : text)
        {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
            QCoreApplication::sendEvent(field, &press);
        }
    }
    QToolButton* menuButton() const
    {
        return m_window->findChild<QToolButton*>(QStringLiteral("windowMenuButton"));
    }
};

// The line names the empty field when Enter is pressed, and the last failure goes as soon as a
// field is edited. The demo's refusal word gives the message of the status it ends with.
TEST_F(MainWindowLooksTest, LoginLineSaysWhatIsMissingAndClearsWhenTheFieldsChange)
{
    m_window->start();
    for (const Language& language : languages)
    {
        useLanguage(language.locale);
        field(0)->clear();
        pressEnter();
        EXPECT_FALSE(errorLine()->isHidden()) << language.locale;
        EXPECT_EQ(errorLine()->text(), QString::fromUtf8(language.noUser));
        type(field(0), QStringLiteral("kiosk"));
        EXPECT_TRUE(errorLine()->isHidden()) << language.locale;
        pressEnter();
        EXPECT_EQ(errorLine()->text(), QString::fromUtf8(language.noPassword));
        EXPECT_FALSE(loginButton()->isEnabled());
    }
    useLanguage("en_GB");

    type(field(1), QStringLiteral("fable"));
    EXPECT_TRUE(errorLine()->isHidden());
    pressEnter();
    ASSERT_TRUE(RunEventsUntil(
        [&] { return !m_states.empty() && m_states.back() == Communicator::COMMUNICATOR_STOPPED; }));
    EXPECT_EQ(m_app->communicator()->getLastStatus(), zel::makeCLStatusCode(zel::ERR_LOGIN));
    EXPECT_EQ(errorLine()->text(), QStringLiteral("Authentication error"));
    EXPECT_FALSE(errorLine()->isHidden());

    type(field(1), QStringLiteral("x"));
    EXPECT_TRUE(errorLine()->isHidden());
    EXPECT_TRUE(errorLine()->text().isEmpty());
    EXPECT_TRUE(loginButton()->isEnabled());
}

// A message of two lines at the window's width shows both.
TEST_F(MainWindowLooksTest, ErrorLineGrowsToItsText)
{
    m_window->resize(m_window->sizeHint());
    m_window->start();
    for (const Language& language : languages)
    {
        useLanguage(language.locale);
        const QString text = ErrorLogController::statusCodeDescription(
            zel::manager_sc::makeCLStatusCode(zel::manager_sc::LOGIN_ERR_SERVICE_UNAVAILABLE), nullptr);
        m_window->loginScreen()->setErrorMessage(text);
        RunEventsFor(50);
        QLabel* line = errorLine();
        EXPECT_GT(line->heightForWidth(line->width()), line->fontMetrics().lineSpacing() * 3 / 2)
            << language.locale << ": " << qPrintable(text) << " takes two lines at this width";
        EXPECT_GE(line->height(), line->heightForWidth(line->width())) << language.locale;
        EXPECT_TRUE(
            m_window->grab().save(artifact(QStringLiteral("login-line-%1.png").arg(language.locale))));
    }
}

// The disabled login button is drawn apart from the enabled one, not in the same red.
TEST_F(MainWindowLooksTest, DisabledLoginButtonLooksDisabled)
{
    m_window->resize(m_window->sizeHint());
    m_window->start();
    RunEventsFor(50);
    ASSERT_FALSE(loginButton()->isEnabled());
    const QImage disabled = loginButton()->grab().toImage();
    field(0)->setText(QStringLiteral("kiosk"));
    field(1)->setText(QStringLiteral("x"));
    ASSERT_TRUE(loginButton()->isEnabled());
    const QImage enabled = loginButton()->grab().toImage();
    EXPECT_TRUE(disabled.save(artifact(QStringLiteral("login-button-disabled.png"))));
    EXPECT_TRUE(enabled.save(artifact(QStringLiteral("login-button-enabled.png"))));
    EXPECT_GT(distance(meanColour(disabled), meanColour(enabled)), 150)
        << qPrintable(meanColour(disabled).name()) << " against " << qPrintable(meanColour(enabled).name());
}

// The menu button's arrow sits beside its text, in every language: the ink of the text alone
// and the ink of the arrow alone lie apart.
TEST_F(MainWindowLooksTest, MenuButtonArrowLeavesItsTextWhole)
{
    m_window->resize(m_window->sizeHint());
    m_window->start();
    QToolButton* button = menuButton();
    ASSERT_NE(button, nullptr);
    for (const Language& language : languages)
    {
        useLanguage(language.locale);
        ASSERT_EQ(button->text(), QString::fromUtf8(language.menu));
        RunEventsFor(50);
        const QString text = button->text();
        const QImage whole = button->grab().toImage();
        EXPECT_TRUE(whole.save(artifact(QStringLiteral("menu-button-%1.png").arg(language.locale))));
        EXPECT_GE(button->width(), button->sizeHint().width());
        button->setFixedSize(button->size());
        button->setText(QString());
        const QImage arrow = button->grab().toImage();
        button->setMenu(nullptr);
        const QImage plain = button->grab().toImage();
        button->setText(text);
        const QImage label = button->grab().toImage();
        button->setMenu(m_window->trayMenu());
        button->setMinimumSize(0, 0);
        button->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);

        const QRect arrowInk = inkBox(arrow, plain);
        const QRect textInk = inkBox(label, plain);
        ASSERT_FALSE(arrowInk.isEmpty()) << language.locale;
        ASSERT_FALSE(textInk.isEmpty()) << language.locale;
        // A few pixels apart, as a letter from the next: touching, the arrow reads as part of it.
        EXPECT_GE(arrowInk.left() - textInk.right(), 4)
            << language.locale << ": the text ends at " << textInk.right() << ", the arrow begins at "
            << arrowInk.left();
    }
}

// The About box names the licences of the program, its fonts and its icons.
TEST_F(MainWindowLooksTest, AboutNamesTheLicencesOfTheFontsAndTheIcons)
{
    QString text;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout,
                     [&]
                     {
                         auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                         if (!box)
                             return;
                         text = box->text();
                         box->accept();
                     });
    reader.start(20);
    m_window->showAbout();
    EXPECT_TRUE(text.startsWith(QStringLiteral("<b>Korvane Brevon</b><br/>Version 2.0.3")))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("GNU General Public License")));
    EXPECT_TRUE(text.contains(QStringLiteral("fonts under the Apache License 2.0")));
    EXPECT_TRUE(text.contains(QStringLiteral("icons (from the Adwaita icon theme) under the Creative Commons "
                                             "Attribution-ShareAlike 3.0 United States licence")))
        << qPrintable(text);
}

} // namespace
