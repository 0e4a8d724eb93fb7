#include "ConfigurationWidget.h"

#include "AccountPage.h"
#include "ConfigurationPage.h"
#include "ConfigurationTabWidget.h"
#include "GeneralPage.h"
#include "HistoryPage.h"
#include "SoundSetupPage.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

QPushButton* dialogButton(const char* name, const char* style)
{
    auto* button = new QPushButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty("buttonStyle", QString::fromLatin1(style));
    makeClickable(button);
    return button;
}

} // namespace

ConfigurationWidget::ConfigurationWidget(QWidget* parent)
    : TranslatableDialog(parent), m_tabs(new ConfigurationTabWidget(this))
{
    setObjectName(QStringLiteral("ConfigurationWidget"));
    // The tabs in their order.
    addPage(new GeneralPage, QT_TR_NOOP("General"));
    addPage(new HistoryPage, QT_TR_NOOP("History"));
    addPage(new SoundSetupPage, QT_TR_NOOP("Audio Setup"));
    addPage(new AccountPage, QT_TR_NOOP("Account"));
    m_tabs->canShowPages();
    m_tabs->loadAllPages();
    m_tabs->selectTab(0);

    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowCloseButtonHint);
    m_cancelButton = dialogButton("regularPushButton", "secondary");
    m_saveButton = dialogButton("defaultPushButton", "primaryLegacy");
    auto* buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("buttonsWidget"));
    auto* buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setSpacing(10);
    buttonsLayout->addStretch();
    buttonsLayout->addWidget(m_cancelButton);
    buttonsLayout->addWidget(m_saveButton);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("contentWidget"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    contentLayout->addWidget(m_tabs, 1);
    contentLayout->addWidget(buttons, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // A dialog's default button is known to the dialog only once the button is inside it.
    m_saveButton->setDefault(true);
    loadText();
    connect(m_cancelButton, &QPushButton::clicked, this, &ConfigurationWidget::cancel);
    connect(m_saveButton, &QPushButton::clicked, this, &ConfigurationWidget::save);
}

// Puts back what the shown pages changed live, as Cancel would.
ConfigurationWidget::~ConfigurationWidget()
{
    if (m_tabs->cancelAllPages())
        close();
}

void ConfigurationWidget::addPage(ConfigurationPage* page, const char* label)
{
    m_tabLabels.append({m_tabs->addTab(page, tr(label)), label});
}

void ConfigurationWidget::loadText()
{
    setWindowTitle(tr("Configuration"));
    m_cancelButton->setText(tr("Cancel"));
    m_cancelButton->setToolTip(tr("Press to cancel"));
    m_cancelButton->setAccessibleName(m_cancelButton->toolTip());
    m_saveButton->setText(tr("Save"));
    m_saveButton->setToolTip(tr("Press to save"));
    m_saveButton->setAccessibleName(m_saveButton->toolTip());
    for (const Tab& tab : qAsConst(m_tabLabels))
        m_tabs->setTabLabel(tab.index, tr(tab.label));
}

void ConfigurationWidget::loadStylesheet() {}

void ConfigurationWidget::reloadConfiguration()
{
    m_tabs->canShowPages();
    m_tabs->loadAllPages();
    m_tabs->selectTab(0);
}

void ConfigurationWidget::save()
{
    if (m_tabs->saveAllPages())
        close();
}

void ConfigurationWidget::cancel()
{
    if (m_tabs->cancelAllPages())
        close();
}

void ConfigurationWidget::paintEvent(QPaintEvent*)
{
    paintStyleSheetBackground(this);
}

// The window's close button: the next showing starts at the first tab, and leaving the selected
// page stops what it runs (the microphone test of the sound page).
void ConfigurationWidget::closeEvent(QCloseEvent* event)
{
    m_tabs->selectTab(0);
    event->accept();
}
