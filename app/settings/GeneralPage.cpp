#include "GeneralPage.h"

#include "ClickableLabel.h"
#include "QuillonApplication.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <iterator>

namespace
{

// The font-size choices by button id, each previewed by its label's size in the style sheet.
const char* const fontLabelNames[] = {"font100", "font110", "font125", "font150"};

} // namespace

GeneralPage::GeneralPage(QWidget* parent) : ConfigurationPage(parent), m_fontSizes(new QButtonGroup(this))
{
    m_languageLabel = optionLabel();
    m_languages = new QComboBox;
    m_languageLabel->setBuddy(m_languages);
    m_fontSizeLabel = optionLabel();
    m_fontSizes->setExclusive(true);

    auto* choices = new QHBoxLayout;
    choices->addStretch();
    for (int id = 0; id < int(std::size(fontLabelNames)); ++id)
    {
        auto* label = new ClickableLabel(QStringLiteral("aA"));
        label->setObjectName(QString::fromLatin1(fontLabelNames[id]));
        label->setAlignment(Qt::AlignCenter);
        auto* button = new QRadioButton;
        for (QWidget* widget : {static_cast<QWidget*>(label), static_cast<QWidget*>(button)})
            makeClickable(widget);
        m_fontSizes->addButton(button, id);
        connect(label, &ClickableLabel::clicked, button, &QRadioButton::click);
        auto* choice = new QVBoxLayout;
        choice->addWidget(label, 0, Qt::AlignCenter);
        choice->addWidget(button, 0, Qt::AlignCenter);
        choices->addLayout(choice);
        choices->addStretch();
    }

    QVBoxLayout* layout = makeHeadedLayout();
    layout->addWidget(m_languageLabel);
    layout->addSpacing(5);
    layout->addWidget(m_languages);
    layout->addSpacing(20);
    layout->addWidget(m_fontSizeLabel);
    layout->addSpacing(5);
    layout->addLayout(choices);
    layout->addStretch();
    loadText();
}

void GeneralPage::loadText()
{
    title()->setText(tr("General"));
    description()->setText(tr("Set up Korvane Brevon basics."));
    m_languageLabel->setText(tr("Select your preferred language:"));
    m_languages->setToolTip(tr("Choose the preferred language for the application"));
    m_languages->setAccessibleName(m_languages->toolTip());
    m_fontSizeLabel->setText(tr("Choose your preferred font size:"));
}

void GeneralPage::loadPage()
{
    loadText();
    QuillonApplication* app = QuillonApplication::instance();
    if (!app)
        return;
    const QString current = app->currentLanguage();
    m_languages->clear();
    QStringList codes = app->availableOpCoLanguages();
    if (codes.isEmpty())
    {
        m_languages->addItem(QuillonApplication::nativelanguageName(current), current);
    }
    else
    {
        codes.sort();
        int found = -1;
        for (const QString& code : qAsConst(codes))
        {
            if (code == current)
                found = m_languages->count();
            m_languages->addItem(QuillonApplication::nativelanguageName(code), code);
        }
        if (found >= 0)
            m_languages->setCurrentIndex(found);
        else
            qWarning().noquote() << "Could not find current language '" + current + "' in" << codes;
    }
    // A stored size that names no choice shows the default one.
    QAbstractButton* size = m_fontSizes->button(app->currentFontSize());
    if (!size)
        size = m_fontSizes->button(QuillonApplication::FONT_SIZE_DEFAULT);
    size->click();
}

bool GeneralPage::savePage()
{
    QuillonApplication* app = QuillonApplication::instance();
    if (!app)
        return true;
    const QString language = m_languages->currentData(Qt::UserRole).toString();
    if (language != app->currentLanguage() && !app->setCurrentLanguage(language))
        return false;
    return app->setCurrentFontSize(static_cast<QuillonApplication::FontSize>(m_fontSizes->checkedId()));
}
