#include "FirstRunWizard.h"

#include "ConfigurationManager.h"
#include "FirstRunWizardPages.h"
#include "OperatorManager.h"
#include "QuillonApplication.h"

#include <QEvent>
#include <QSettings>

namespace
{

const QString OPERATOR_KEY = QStringLiteral("InstallOperator");
const QString LANGUAGE_KEY = QStringLiteral("InstallLanguage");
const QString EULA_KEY = QStringLiteral("AcceptedEulaVersion");

// Installs the language, then makes the company current; ids outside the four known companies
// are refused. A language stored since, such as one chosen in the settings, stays while the
// company offers it; `language` counts only otherwise, and only when given.
bool applyChoice(int id, const QString& language)
{
    if (id < OperatorManager::OPERATOR_ZO_RU || id > OperatorManager::OPERATOR_VO_ZU)
        return false;
    auto* app = QuillonApplication::instance();
    const QString stored =
        app->communicator()->Configuration()->getString(Properties::CM_PROP_CURRENT_LANGUAGE, nullptr);
    const QString opco = QString::fromWCharArray(OperatorManager::m_operatorIds[id]);
    const QString chosen = app->isLanguageAvailableForOpco(stored, opco) ? stored : language;
    if (!chosen.isEmpty())
        app->setCurrentLanguage(chosen);
    return app->communicator()->Operators()->SetCurrentOperator(static_cast<OperatorManager::OperatorId>(id));
}

} // namespace

const QString FirstRunWizard::EULA_VERSION = QStringLiteral("1");

struct FirstRunWizard::Private
{
    IntroPage* intro;
    EulaPage* eula;
};

FirstRunWizard::FirstRunWizard(QWidget* parent) : QWizard(parent), d(new Private)
{
    d->intro = new IntroPage;
    d->eula = new EulaPage;
    addPage(d->intro);
    addPage(d->eula);
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoBackButtonOnStartPage);
    loadText();
}

FirstRunWizard::~FirstRunWizard()
{
    delete d;
}

bool FirstRunWizard::isEulaAccepted(QSettings& settings)
{
    return settings.value(EULA_KEY).toString() == EULA_VERSION;
}

bool FirstRunWizard::applySettings(QSettings& settings)
{
    bool isNumber = false;
    const int id = settings.value(OPERATOR_KEY).toInt(&isNumber);
    if (!isNumber)
        return false;
    return applyChoice(id, settings.value(LANGUAGE_KEY).toString());
}

bool FirstRunWizard::commitToSettings(QSettings& settings)
{
    if (result() != QDialog::Accepted)
        return false;
    bool isNumber = false;
    const int id = field(QStringLiteral("operatorId")).toInt(&isNumber);
    if (!isNumber)
        return false;
    const QString language = field(QStringLiteral("languageCode")).toString();
    settings.setValue(OPERATOR_KEY, id);
    settings.setValue(LANGUAGE_KEY, language);
    settings.setValue(EULA_KEY, EULA_VERSION);
    settings.sync();
    return applyChoice(id, language);
}

void FirstRunWizard::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        loadText();
    else
        QWidget::changeEvent(event);
}

void FirstRunWizard::loadText()
{
    setButtonText(QWizard::BackButton, tr("< &Back"));
    setButtonText(QWizard::NextButton, tr("&Next >"));
    setButtonText(QWizard::FinishButton, tr("Finish"));
    setButtonText(QWizard::CancelButton, tr("Cancel"));
}
