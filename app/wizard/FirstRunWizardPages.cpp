#include "FirstRunWizardPages.h"

#include "Operator.h"
#include "OperatorManager.h"
#include "PlatformLocale.h"
#include "QuillonApplication.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QVBoxLayout>

namespace
{

OperatorManager* operators()
{
    return QuillonApplication::instance()->communicator()->Operators();
}

} // namespace

TranslatableWizardPage::TranslatableWizardPage(QWidget* parent) : QWizardPage(parent) {}

void TranslatableWizardPage::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    else
        QWidget::changeEvent(event);
}

IntroPage::IntroPage(QWidget* parent)
    : TranslatableWizardPage(parent), m_languageLabel(new QLabel), m_languages(new QComboBox),
      m_operatorLabel(new QLabel), m_operators(new QComboBox), m_warning(new QLabel)
{
    QStringList locales = QuillonApplication::instance()->availableUiLanguages(QString());
    locales.sort();
    // The system locale as the core reads it, so language and company are proposed alike.
    const QString system = PlatformSystemLocale().ToQString().left(2);
    for (const QString& locale : locales)
    {
        m_languages->addItem(QuillonApplication::nativelanguageName(locale), locale);
        if (!system.isEmpty() && locale.startsWith(system))
            m_languages->setCurrentIndex(m_languages->count() - 1);
    }
    m_warning->setObjectName(QStringLiteral("warningLabel"));
    m_warning->setWordWrap(true);
    m_warning->setStyleSheet(QStringLiteral("#warningLabel { color: red; }"));
    retranslateUi();

    auto* layout = new QFormLayout(this);
    layout->addRow(m_languageLabel, m_languages);
    layout->addRow(m_operatorLabel, m_operators);
    layout->addRow(m_warning);

    registerField(QStringLiteral("operatorId"), this, "activeOperator", SIGNAL(activeOperatorChanged(int)));
    registerField(QStringLiteral("languageCode"), this, "activeLanguage",
                  SIGNAL(activeLanguageChanged(QString)));
    connect(m_languages, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IntroPage::currentLanguageChanged);
    connect(m_operators, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IntroPage::currentOperatorChanged);
}

int IntroPage::activeOperator() const
{
    bool isNumber = false;
    const int id = m_operators->currentData().toInt(&isNumber);
    return isNumber ? id : -1;
}

QString IntroPage::activeLanguage() const
{
    return m_languages->currentData().toString();
}

void IntroPage::initializePage()
{
    m_warning->hide();
    CLList<OperatorManager::OperatorItem> items;
    operators()->ListAllOperators(items);
    const OperatorManager::OperatorId proposed = operators()->GetOperatorFromSystem(nullptr);

    const bool wasBlocked = m_operators->blockSignals(true);
    m_operators->clear();
    int selected = -1;
    for (const OperatorManager::OperatorItem* item : items)
    {
        m_operators->addItem(item->name.ToQString(), static_cast<int>(item->id));
        if (item->id == proposed)
            selected = m_operators->count() - 1;
    }
    m_operators->setCurrentIndex(selected);
    m_operators->adjustSize();
    if (selected >= 0)
    {
        currentOperatorChanged(selected);
        QuillonApplication::instance()->setCurrentLanguage(activeLanguage());
    }
    m_operators->blockSignals(wasBlocked);
}

void IntroPage::cleanupPage() {}

bool IntroPage::isComplete() const
{
    if (m_operators->currentIndex() < 0)
        return false;
    const auto* model = qobject_cast<const QStandardItemModel*>(m_languages->model());
    const QStandardItem* language = model ? model->item(m_languages->currentIndex()) : nullptr;
    return language && language->isEnabled();
}

void IntroPage::retranslateUi()
{
    setTitle(tr("Korvane Quillon - Welcome"));
    setSubTitle(tr("Please configure the language and the operator"));
    m_languageLabel->setText(tr("Language:"));
    m_operatorLabel->setText(tr("Operator:"));
    m_warning->setText(tr("Selected language not available for selected Operator"));
}

void IntroPage::currentLanguageChanged(int index)
{
    QuillonApplication::instance()->setCurrentLanguage(m_languages->itemData(index).toString());
    m_warning->hide();
    emit activeLanguageChanged(activeLanguage());
    emit completeChanged();
}

void IntroPage::currentOperatorChanged(int index)
{
    bool isNumber = false;
    const int id = m_operators->itemData(index).toInt(&isNumber);
    const Operator* chosen =
        isNumber ? operators()->GetOperator(static_cast<OperatorManager::OperatorId>(id)) : nullptr;
    if (!chosen)
        return;
    const QString opco = chosen->GetId() ? chosen->GetId()->ToQString() : QString();
    auto* model = qobject_cast<QStandardItemModel*>(m_languages->model());
    bool selectedDisabled = false;
    for (int row = 0; model && row < m_languages->count(); ++row)
    {
        const bool available = QuillonApplication::instance()->isLanguageAvailableForOpco(
            m_languages->itemData(row).toString(), opco);
        model->item(row)->setEnabled(available);
        if (!available && row == m_languages->currentIndex())
            selectedDisabled = true;
    }
    m_warning->setVisible(selectedDisabled);
    emit activeOperatorChanged(id);
    emit completeChanged();
}

EulaPage::EulaPage(QWidget* parent)
    : TranslatableWizardPage(parent), m_text(new QTextEdit), m_accept(new QCheckBox)
{
    m_text->setReadOnly(true);
    m_text->setAcceptRichText(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_accept);
    retranslateUi();
    connect(m_accept, &QCheckBox::stateChanged, this, &EulaPage::checkboxStateChanged);
}

// The box can be ticked once a company is chosen. A company whose terms are missing or cannot be
// read shows why in place of them; the box stays usable, so every company can be set up.
void EulaPage::initializePage()
{
    retranslateUi();
    m_accept->setChecked(false);
    bool isNumber = false;
    const int id = field(QStringLiteral("operatorId")).toInt(&isNumber);
    m_accept->setEnabled(isNumber && id >= 0);
    if (!isNumber || id < 0)
    {
        m_text->setText(tr("Error: No valid operator selected"));
        return;
    }
    const QString language = field(QStringLiteral("languageCode")).toString();
    CLString name;
    if (!operators()->GetEulaFileName(name, static_cast<OperatorManager::OperatorId>(id), CLString(language)))
    {
        m_text->setText(tr("Error: No valid EULA found.<br/>Please check your instalation"));
        return;
    }
    const QString path = name.ToQString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        m_text->setText(tr("Error: failed to read EULA '%1'").arg(QDir::toNativeSeparators(path)));
        return;
    }
    m_text->setText(QString::fromUtf8(file.readAll()));
}

bool EulaPage::isComplete() const
{
    return m_accept->isChecked();
}

void EulaPage::retranslateUi()
{
    setTitle(tr("End-user License Agreement"));
    setSubTitle(tr("Please read the following license agreement carefully"));
    m_accept->setText(tr("I read and I accept the terms and conditions"));
}

void EulaPage::checkboxStateChanged(int)
{
    emit completeChanged();
}
