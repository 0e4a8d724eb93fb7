// The settings dialog on the real program: the pages shown logged out and logged in, Save,
// Cancel and the close button, the general page's language and font size, and the account page's
// reset of the stored login.
#include "AccountPage.h"
#include "ClickableLabel.h"
#include "GeneralPage.h"
#include "SettingsProgram.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QRadioButton>

#include <vector>

namespace
{

class SettingsDialogTest : public SettingsProgram
{
protected:
    QComboBox* languages() const { return page<GeneralPage>()->findChild<QComboBox*>(); }
    QStringList languageNames() const
    {
        QStringList names;
        for (int i = 0; i < languages()->count(); ++i)
            names << languages()->itemText(i);
        return names;
    }
    ClickableLabel* fontLabel(const char* name) const
    {
        return page<GeneralPage>()->findChild<ClickableLabel*>(QString::fromLatin1(name));
    }
    // The id of the checked font-size choice.
    int checkedFontSize() const { return page<GeneralPage>()->findChild<QButtonGroup*>()->checkedId(); }
    static void press(QWidget* widget)
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &press);
    }
    QCheckBox* resetBox() const { return page<AccountPage>()->findChild<QCheckBox*>(); }
    QString welcomeLine() const
    {
        auto* line = m_window->findChild<ClickableLabel*>(QStringLiteral("trayMessageLine"));
        return line && !line->isHidden() ? line->text() : QString();
    }
    static QByteArray sheet(const char* name)
    {
        QFile file(QStringLiteral(":/stylesheets/v2/") + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(SettingsDialogTest, LoggedOutOnlyGeneralShowsAndSaves)
{
    openSettings();
    ASSERT_TRUE(dialog()->isVisible());
    EXPECT_EQ(dialog()->windowTitle(), QStringLiteral("Configuration"));
    EXPECT_EQ(visibleTabs(), QStringList{"General"});
    EXPECT_TRUE(tab(QStringLiteral("General"))->isChecked());
    EXPECT_EQ(cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(cancelButton()->accessibleName(), QStringLiteral("Press to cancel"));
    EXPECT_EQ(saveButton()->text(), QStringLiteral("Save"));
    EXPECT_EQ(saveButton()->toolTip(), QStringLiteral("Press to save"));
    EXPECT_TRUE(saveButton()->isDefault());
    EXPECT_EQ(saveButton()->property("buttonStyle").toString(), QStringLiteral("primaryLegacy"));
    EXPECT_EQ(cancelButton()->property("buttonStyle").toString(), QStringLiteral("secondary"));
    EXPECT_FALSE(page<AccountPage>()->isEnabled());

    press(fontLabel("font110"));
    saveButton()->click();
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_EQ(stored(Properties::CM_PROP_CURRENT_FONTSIZE), QStringLiteral("1"));
    EXPECT_EQ(stored(Properties::CM_PROP_LAST_CONFIG_VERSION), QStringLiteral("<none>"))
        << "the account page is not saved";
}

// The close button keeps nothing of the open dialog: no save, no cancel; the next showing starts
// at "General" with the stored values.
TEST_F(SettingsDialogTest, ClosingSelectsGeneralAndNeitherSavesNorCancels)
{
    ASSERT_TRUE(logIn());
    openSettings();
    EXPECT_EQ(visibleTabs(), (QStringList{"General", "History", "Audio Setup", "Account"}));
    press(fontLabel("font150"));
    tab(QStringLiteral("Account"))->click();
    resetBox()->click();
    ASSERT_TRUE(resetBox()->isChecked());
    dialog()->close();
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_TRUE(tab(QStringLiteral("General"))->isChecked());
    EXPECT_EQ(stored(Properties::CM_PROP_CURRENT_FONTSIZE), QStringLiteral("0"));
    EXPECT_EQ(stored(Properties::CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN), QStringLiteral("false"));
    EXPECT_EQ(stored(Properties::CM_PROP_LAST_CONFIG_VERSION), QStringLiteral("<none>"));

    openSettings();
    EXPECT_EQ(checkedFontSize(), 0);
    EXPECT_FALSE(resetBox()->isChecked());
}

// A page that refuses keeps the dialog open, and the pages after it are not saved. A language
// that cannot be loaded makes the general page refuse.
TEST_F(SettingsDialogTest, ARefusingPageKeepsTheDialogOpenAndTheLaterPagesUnsaved)
{
    ASSERT_TRUE(logIn());
    openSettings();
    tab(QStringLiteral("Account"))->click();
    resetBox()->click();
    tab(QStringLiteral("General"))->click();
    languages()->addItem(QStringLiteral("Klingon"), QStringLiteral("tlh"));
    languages()->setCurrentIndex(languages()->count() - 1);
    saveButton()->click();
    EXPECT_TRUE(dialog()->isVisible());
    EXPECT_EQ(stored(Properties::CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN), QStringLiteral("false"));
    EXPECT_EQ(stored(Properties::CM_PROP_LAST_CONFIG_VERSION), QStringLiteral("<none>"));

    cancelButton()->click();
    EXPECT_FALSE(dialog()->isVisible());
}

// "Reset credentials" holds for the running program only: the logout forgets the stored login,
// the saved account settings end the welcome-back message, and a restart shows the box unchecked.
TEST_F(SettingsDialogTest, AccountResetForgetsTheLoginAtLogoutOnly)
{
    ASSERT_TRUE(logIn());
    QString user, password;
    ASSERT_TRUE(m_app->getLoginCredentials(user, password));
    EXPECT_EQ(stored(Properties::CM_PROP_LOGIN_LOGIN_AUTOMATCALLY), QStringLiteral("true"));
    openSettings();
    tab(QStringLiteral("Account"))->click();
    ASSERT_TRUE(resetBox()->isVisibleTo(dialog()));
    // The stored login is shown, not edited, here.
    for (QLineEdit* field : page<AccountPage>()->findChildren<QLineEdit*>())
        EXPECT_FALSE(field->isEnabled());
    EXPECT_EQ(resetBox()->text(), QStringLiteral("Reset credentials"));
    EXPECT_FALSE(resetBox()->isChecked());
    resetBox()->click();
    saveButton()->click();
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_EQ(stored(Properties::CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN), QStringLiteral("true"));
    EXPECT_EQ(stored(Properties::CM_PROP_LAST_CONFIG_VERSION), QStringLiteral("2.0.3"));

    ASSERT_TRUE(logOut());
    QString userAfter, passwordAfter;
    EXPECT_FALSE(m_app->getLoginCredentials(userAfter, passwordAfter));
    EXPECT_FALSE(m_app->autoLogin());
    EXPECT_NE(stored(Properties::CM_PROP_LOGIN_LOGIN_AUTOMATCALLY), QStringLiteral("true"));

    restart();
    ASSERT_TRUE(logIn());
    EXPECT_EQ(stored(Properties::CM_PROP_LAST_CONFIG_VERSION), QStringLiteral("2.0.3"));
    EXPECT_EQ(welcomeLine(), QString()) << "no welcome-back message once the account settings were saved";
    openSettings();
    tab(QStringLiteral("Account"))->click();
    EXPECT_FALSE(resetBox()->isChecked());
    EXPECT_EQ(stored(Properties::CM_PROP_RESET_CREDENTIALS_ON_SHUTDOWN), QStringLiteral("false"));
}

TEST_F(SettingsDialogTest, LanguagesOfTheOperatingCompanySortedByCode)
{
    struct Case
    {
        OperatorManager::OperatorId company;
        QStringList names;
    };
    const std::vector<Case> cases = {
        {OperatorManager::OPERATOR_KV_UK, {"English"}},
        {OperatorManager::OPERATOR_KV_ES, {"English", QString::fromUtf8("Español")}},
        // A company without translations of its own lists the current language alone.
        {OperatorManager::OPERATOR_VO_ZU, {"English"}},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(communicator().Operators()->SetCurrentOperator(c.company));
        RunEventsFor(20);
        openSettings();
        EXPECT_EQ(languageNames(), c.names) << c.company;
        EXPECT_EQ(languages()->currentData().toString(), QStringLiteral("en_GB")) << c.company;
        dialog()->close();
    }
}

TEST_F(SettingsDialogTest, SpanishSavedReadsSpanishWhenReopened)
{
    ASSERT_TRUE(communicator().Operators()->SetCurrentOperator(OperatorManager::OPERATOR_KV_ES));
    RunEventsFor(20);
    openSettings();
    languages()->setCurrentIndex(languages()->findData(QStringLiteral("es_ES")));
    saveButton()->click();
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_EQ(m_app->currentLanguage(), QStringLiteral("es_ES"));
    EXPECT_EQ(stored(Properties::CM_PROP_CURRENT_LANGUAGE), QStringLiteral("es_ES"));
    RunEventsFor(20);

    openSettings();
    EXPECT_EQ(dialog()->windowTitle(), QString::fromUtf8("Configuración"));
    EXPECT_EQ(saveButton()->text(), QStringLiteral("Guardar"));
    EXPECT_EQ(cancelButton()->text(), QStringLiteral("Cancelar"));
    EXPECT_EQ(page<GeneralPage>()->findChild<QLabel*>(QStringLiteral("configurationTitle"))->text(),
              QStringLiteral("General"));
    EXPECT_EQ(page<GeneralPage>()->findChild<QLabel*>(QStringLiteral("configurationDescription"))->text(),
              QString::fromUtf8("Configure los aspectos básicos de Korvane Brevon."));
    EXPECT_EQ(languages()->currentText(), QString::fromUtf8("Español"));
}

// The fourth choice applies the largest size at once on Save; a stored size that names no choice
// shows the default one.
TEST_F(SettingsDialogTest, FontSizeChoiceAppliesItsSheetAndAnUnknownOneShowsTheDefault)
{
    openSettings();
    EXPECT_EQ(checkedFontSize(), 0);
    for (const char* name : {"font100", "font110", "font125", "font150"})
    {
        ClickableLabel* label = fontLabel(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->text(), QStringLiteral("aA"));
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    }
    // Each choice previews its size.
    EXPECT_LT(fontLabel("font100")->sizeHint().height(), fontLabel("font150")->sizeHint().height());
    savePicture("settings-general.png");
    press(fontLabel("font150"));
    EXPECT_EQ(checkedFontSize(), 3);
    EXPECT_NE(qApp->styleSheet().toUtf8(), sheet("brevon.qss") + sheet("font_size_150.qss"))
        << "nothing applies before Save";
    saveButton()->click();
    EXPECT_EQ(qApp->styleSheet().toUtf8(), sheet("brevon.qss") + sheet("font_size_150.qss"));
    EXPECT_EQ(stored(Properties::CM_PROP_CURRENT_FONTSIZE), QStringLiteral("3"));

    for (const char* size : {"7", "-1", "x"})
    {
        ASSERT_EQ(settings().SetPropertyValue(Properties::CM_PROP_CURRENT_FONTSIZE,
                                              CLString(QString::fromLatin1(size)), true),
                  ConfigurationManager::RESULT_OK);
        openSettings();
        EXPECT_EQ(checkedFontSize(), 0) << size;
        dialog()->close();
    }
}

} // namespace
