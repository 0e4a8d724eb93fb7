#include "FirstRunWizard.h"
#include "FirstRunWizardPages.h"
#include "GuiTestMain.h"
#include "OperatorManager.h"
#include "QtEventLoop.h"
#include "QuillonApplication.h"
#include "ServiceManager.h"
#include "ServiceRegistry.h"
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSettings>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTextEdit>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

// Sets one locale variable for the test's lifetime.
class LocaleVariables
{
public:
    explicit LocaleVariables(const char* lang)
    {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        ::setenv("LANG", lang, 1);
    }
    ~LocaleVariables()
    {
        for (const auto& [name, value] : m_saved)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// A first start: a real core on the shipped operator file, no company current yet.
class FirstRunWizardTest : public ::testing::Test
{
protected:
    void Start(const char* lang)
    {
        ServiceRegistry::InstallServices();
        m_locale = std::make_unique<LocaleVariables>(lang);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        m_app = std::make_unique<QuillonApplication>(m_argc, m_argv, "Korvane Brevon", "2.0.3");
        ASSERT_EQ(m_app->initialize(), CLStatusCode());
        m_wizard = std::make_unique<FirstRunWizard>();
        m_wizard->show();
        // Language changes reach the widgets as posted events.
        RunEventsFor(50);
    }

    void TearDown() override
    {
        m_wizard.reset();
        EndQtAnimations();
        m_app.reset();
        ServiceManager::ClearServiceCreators();
        m_locale.reset();
    }

    QComboBox* languages() const
    {
        return m_wizard->findChild<IntroPage*>()->findChildren<QComboBox*>().value(0);
    }
    QComboBox* operators() const
    {
        return m_wizard->findChild<IntroPage*>()->findChildren<QComboBox*>().value(1);
    }
    QLabel* warning() const { return m_wizard->findChild<QLabel*>(QStringLiteral("warningLabel")); }
    QAbstractButton* next() const { return m_wizard->button(QWizard::NextButton); }
    QAbstractButton* finish() const { return m_wizard->button(QWizard::FinishButton); }
    QCheckBox* accept() const { return m_wizard->findChild<EulaPage*>()->findChild<QCheckBox*>(); }
    QString terms() const { return m_wizard->findChild<EulaPage*>()->findChild<QTextEdit*>()->toPlainText(); }
    void choose(QComboBox* box, const QString& text)
    {
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << qPrintable(text);
        box->setCurrentIndex(index);
    }
    bool enabled(QComboBox* box, int row) const
    {
        return qobject_cast<QStandardItemModel*>(box->model())->item(row)->isEnabled();
    }

    TempEnvironment m_environment;
    std::unique_ptr<LocaleVariables> m_locale;
    int m_argc = 1;
    char m_program[16] = "korvane-brevon";
    char* m_argv[2] = {m_program, nullptr};
    std::unique_ptr<QuillonApplication> m_app;
    std::unique_ptr<FirstRunWizard> m_wizard;
};

TEST_F(FirstRunWizardTest, PortugueseSystemProposesPortugueseAndItsCompany)
{
    Start("pt_PT.UTF-8");
    EXPECT_EQ(m_wizard->currentPage()->title(), QStringLiteral("Korvane Quillon - Bem-vindo"));
    ASSERT_EQ(languages()->count(), 3);
    EXPECT_EQ(languages()->itemText(0), QStringLiteral("English"));
    EXPECT_EQ(languages()->itemText(1), QStringLiteral("Español"));
    EXPECT_EQ(languages()->itemText(2), QStringLiteral("Português"));
    EXPECT_EQ(languages()->currentText(), QStringLiteral("Português"));
    EXPECT_EQ(operators()->currentData().toInt(), int(OperatorManager::OPERATOR_ZO_RU));
    EXPECT_EQ(m_wizard->field(QStringLiteral("languageCode")).toString(), QStringLiteral("pt_PT"));
    EXPECT_TRUE(next()->isEnabled());
    EXPECT_FALSE(warning()->isVisible());
}

TEST_F(FirstRunWizardTest, WithoutASystemLocaleNoCompanyIsProposedAndThePageIsIncomplete)
{
    Start("C");
    EXPECT_EQ(m_wizard->currentPage()->title(), QStringLiteral("Korvane Quillon - Welcome"));
    EXPECT_EQ(operators()->currentIndex(), -1);
    EXPECT_EQ(m_wizard->field(QStringLiteral("operatorId")).toInt(), -1);
    EXPECT_FALSE(m_wizard->currentPage()->isComplete());
    EXPECT_FALSE(next()->isEnabled());
}

// A language without a translation for the company is disabled and warned about; a company without
// any translation of its own offers English.
TEST_F(FirstRunWizardTest, LanguageMissingForTheCompanyWarnsAndBlocksNext)
{
    Start("C");
    choose(languages(), QStringLiteral("Español"));
    choose(operators(), QStringLiteral("Korvane UK"));
    EXPECT_TRUE(warning()->isVisible());
    EXPECT_EQ(warning()->styleSheet(), QStringLiteral("#warningLabel { color: red; }"));
    EXPECT_TRUE(enabled(languages(), 0));
    EXPECT_FALSE(enabled(languages(), 1));
    EXPECT_FALSE(next()->isEnabled());

    choose(languages(), QStringLiteral("English"));
    EXPECT_FALSE(warning()->isVisible());
    EXPECT_TRUE(next()->isEnabled());

    choose(operators(), QStringLiteral("Korvane Italia"));
    EXPECT_TRUE(enabled(languages(), 0));
    EXPECT_FALSE(enabled(languages(), 1));
    EXPECT_FALSE(enabled(languages(), 2));
    EXPECT_TRUE(m_wizard->currentPage()->isComplete());
    EXPECT_TRUE(next()->isEnabled());
}

// An Italian system proposes Korvane Italia, whose operator data names Italian, a language the
// program has no texts for: English is offered and the first page can be left at once.
TEST_F(FirstRunWizardTest, ItalianSystemProposesKorvaneItaliaInEnglish)
{
    Start("it_IT.UTF-8");
    EXPECT_EQ(operators()->currentData().toInt(), int(OperatorManager::OPERATOR_VO_ZU));
    EXPECT_EQ(languages()->currentText(), QStringLiteral("English"));
    EXPECT_FALSE(warning()->isVisible());
    EXPECT_TRUE(next()->isEnabled());
    EXPECT_EQ(m_app->currentLanguage(), QStringLiteral("en_GB"));
}

// Every company can be set up, in each language it offers and in no other: the first page lets it
// through, its terms (or why they are missing) can be accepted, and the choice is stored.
TEST_F(FirstRunWizardTest, EveryCompanyCanBeSetUpInEachOfItsLanguages)
{
    Start("C");
    const struct
    {
        const char* company;
        OperatorManager::OperatorId id;
        QStringList languages;
    } companies[] = {
        {"Korvane Portugal", OperatorManager::OPERATOR_ZO_RU, {"English", "Português"}},
        {"Korvane UK", OperatorManager::OPERATOR_KV_UK, {"English"}},
        {"Korvane España", OperatorManager::OPERATOR_KV_ES, {"English", "Español"}},
        {"Korvane Italia", OperatorManager::OPERATOR_VO_ZU, {"English"}},
    };
    QSettings settings(QStringLiteral("zel-software"), QStringLiteral("KorvaneBrevon"));
    for (const auto& company : companies)
        for (const QString& language :
             {QStringLiteral("English"), QStringLiteral("Español"), QStringLiteral("Português")})
        {
            const QString name = QString::fromUtf8(company.company);
            m_wizard->restart();
            choose(languages(), language);
            choose(operators(), name);
            const bool offered = company.languages.contains(language);
            EXPECT_EQ(next()->isEnabled(), offered) << qPrintable(name) << " " << qPrintable(language);
            EXPECT_EQ(warning()->isVisible(), !offered) << qPrintable(name) << " " << qPrintable(language);
            if (!offered)
                continue;
            next()->click();
            ASSERT_EQ(m_wizard->currentPage(), m_wizard->findChild<EulaPage*>()) << qPrintable(name);
            EXPECT_FALSE(terms().isEmpty());
            ASSERT_TRUE(accept()->isEnabled()) << qPrintable(name);
            accept()->setChecked(true);
            finish()->click();
            ASSERT_EQ(m_wizard->result(), QDialog::Accepted);
            EXPECT_TRUE(m_wizard->commitToSettings(settings)) << qPrintable(name);
            EXPECT_EQ(settings.value(QStringLiteral("InstallOperator")).toInt(), int(company.id));
            EXPECT_TRUE(m_app->communicator()->Operators()->IsCurrentOperator(company.id))
                << qPrintable(name);
            m_wizard->show();
        }
}

TEST_F(FirstRunWizardTest, TermsMustBeAcceptedAndGoingBackKeepsTheChoice)
{
    Start("en_GB.UTF-8");
    choose(operators(), QStringLiteral("Korvane UK"));
    next()->click();
    EXPECT_EQ(m_wizard->currentPage()->title(), QStringLiteral("End-user License Agreement"));
    EXPECT_TRUE(terms().startsWith(QStringLiteral("Terms of use")));
    EXPECT_EQ(accept()->text(), QStringLiteral("I read and I accept the terms and conditions"));
    EXPECT_TRUE(accept()->isEnabled());
    EXPECT_FALSE(finish()->isEnabled());
    accept()->setChecked(true);
    EXPECT_TRUE(finish()->isEnabled());

    m_wizard->back();
    EXPECT_EQ(operators()->currentText(), QStringLiteral("Korvane UK"));
    EXPECT_EQ(languages()->currentText(), QStringLiteral("English"));
    m_wizard->next();
    EXPECT_FALSE(accept()->isChecked());
}

// A company without terms: the page says so in their place and the box stays usable.
TEST_F(FirstRunWizardTest, MissingTermsAreSaidAndTheBoxStaysUsable)
{
    Start("en_GB.UTF-8");
    choose(operators(), QStringLiteral("Korvane Italia"));
    m_wizard->next();
    ASSERT_EQ(m_wizard->currentPage(), m_wizard->findChild<EulaPage*>());
    EXPECT_TRUE(terms().startsWith(QStringLiteral("Error: No valid EULA found.")));
    EXPECT_TRUE(accept()->isEnabled());
    EXPECT_FALSE(finish()->isEnabled());
    accept()->setChecked(true);
    EXPECT_TRUE(finish()->isEnabled());
}

TEST_F(FirstRunWizardTest, AcceptedChoiceIsStoredAndApplied)
{
    Start("en_GB.UTF-8");
    QSettings settings(QStringLiteral("zel-software"), QStringLiteral("KorvaneBrevon"));
    EXPECT_FALSE(FirstRunWizard::isEulaAccepted(settings));
    EXPECT_FALSE(m_wizard->commitToSettings(settings)) << "not accepted yet";
    EXPECT_FALSE(settings.contains(QStringLiteral("AcceptedEulaVersion")));

    choose(operators(), QStringLiteral("Korvane UK"));
    next()->click();
    accept()->setChecked(true);
    finish()->click();
    ASSERT_EQ(m_wizard->result(), QDialog::Accepted);
    EXPECT_TRUE(m_wizard->commitToSettings(settings));
    EXPECT_EQ(settings.value(QStringLiteral("InstallOperator")).toInt(),
              int(OperatorManager::OPERATOR_KV_UK));
    EXPECT_EQ(settings.value(QStringLiteral("InstallLanguage")).toString(), QStringLiteral("en_GB"));
    EXPECT_EQ(settings.value(QStringLiteral("AcceptedEulaVersion")).toString(), QStringLiteral("1"));
    EXPECT_TRUE(FirstRunWizard::isEulaAccepted(settings));
    EXPECT_TRUE(m_app->communicator()->Operators()->IsCurrentOperator(OperatorManager::OPERATOR_KV_UK));

    // An acceptance of another revision of the terms does not count.
    settings.setValue(QStringLiteral("AcceptedEulaVersion"), QStringLiteral("0"));
    EXPECT_FALSE(FirstRunWizard::isEulaAccepted(settings));
}

TEST_F(FirstRunWizardTest, StoredChoiceIsAppliedOnlyForAKnownCompany)
{
    Start("C");
    QSettings settings(QStringLiteral("zel-software"), QStringLiteral("KorvaneBrevon"));
    EXPECT_FALSE(FirstRunWizard::applySettings(settings)) << "nothing stored";
    for (const QVariant& id : {QVariant(7), QVariant(-1), QVariant(QStringLiteral("x"))})
    {
        settings.setValue(QStringLiteral("InstallOperator"), id);
        EXPECT_FALSE(FirstRunWizard::applySettings(settings)) << qPrintable(id.toString());
    }
    settings.setValue(QStringLiteral("InstallOperator"), 0);
    settings.setValue(QStringLiteral("InstallLanguage"), QStringLiteral("pt_PT"));
    EXPECT_TRUE(FirstRunWizard::applySettings(settings));
    EXPECT_TRUE(m_app->communicator()->Operators()->IsCurrentOperator(OperatorManager::OPERATOR_ZO_RU));
    EXPECT_EQ(m_app->currentLanguage(), QStringLiteral("pt_PT"));
}

// The language chosen since the first run, in the settings, wins over the first run's choice
// while the company offers it; one the company does not offer gives way to the first run's.
TEST_F(FirstRunWizardTest, StoredLanguageOfferedByTheCompanyWinsOverTheFirstRunChoice)
{
    Start("C");
    QSettings settings(QStringLiteral("zel-software"), QStringLiteral("KorvaneBrevon"));
    settings.setValue(QStringLiteral("InstallOperator"), 0);
    settings.setValue(QStringLiteral("InstallLanguage"), QStringLiteral("pt_PT"));
    m_app->setCurrentLanguage(QStringLiteral("en_GB"));
    ASSERT_TRUE(FirstRunWizard::applySettings(settings));
    EXPECT_EQ(m_app->currentLanguage(), QStringLiteral("en_GB"));
    EXPECT_EQ(QCoreApplication::translate("HeaderWidget", "Close"), QStringLiteral("Close"));

    m_app->setCurrentLanguage(QStringLiteral("es_ES"));
    ASSERT_TRUE(FirstRunWizard::applySettings(settings));
    EXPECT_EQ(m_app->currentLanguage(), QStringLiteral("pt_PT"));
    EXPECT_EQ(QCoreApplication::translate("HeaderWidget", "Close"), QStringLiteral("Fechar"));
}

} // namespace
