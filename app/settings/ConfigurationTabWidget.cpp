#include "ConfigurationTabWidget.h"

#include "ConfigurationPage.h"
#include "TranslatableWidget.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

ConfigurationTabWidget::ConfigurationTabWidget(QWidget* parent)
    : QWidget(parent), m_buttons(new QButtonGroup(this)), m_tabsWidget(new QWidget(this))
{
    m_buttons->setExclusive(true);
    m_tabsWidget->setObjectName(QStringLiteral("tabsWidget"));
    m_tabsLayout = new QVBoxLayout(m_tabsWidget);
    m_tabsLayout->setContentsMargins(0, 0, 0, 0);
    m_tabsLayout->setSpacing(0);
    m_tabsLayout->addStretch();
    m_stack = new QStackedLayout;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabsWidget, 0, Qt::AlignLeft);
    layout->addLayout(m_stack, 1);
    connect(m_buttons, &QButtonGroup::idClicked, m_stack, &QStackedLayout::setCurrentIndex);
    connect(m_buttons, &QButtonGroup::idClicked, this, &ConfigurationTabWidget::tabChanged);
}

int ConfigurationTabWidget::addTab(ConfigurationPage* page, const QString& label)
{
    auto* button = new QPushButton(label);
    button->setObjectName(QStringLiteral("configurationTab"));
    button->setCheckable(true);
    // Return in the dialog saves: a tab button never stands in for the default button.
    button->setAutoDefault(false);
    makeClickable(button);
    // No margin above; the style's own (a negative margin) at the sides and below.
    if (QLayout* pageLayout = page->layout())
        pageLayout->setContentsMargins(-1, 0, -1, -1);
    const int index = m_stack->addWidget(page);
    // The first tab that can be seen starts selected.
    if (m_tabsLayout->isEmpty())
    {
        button->setChecked(true);
        m_stack->setCurrentIndex(index);
    }
    m_buttons->addButton(button, index);
    m_tabsLayout->insertWidget(index, button);
    m_pages.append(page);
    return index;
}

void ConfigurationTabWidget::canShowPages()
{
    for (int index = 0; index < m_pages.size(); ++index)
    {
        ConfigurationPage* page = m_pages.at(index);
        const bool shown = page->canShowPage();
        if (QAbstractButton* button = m_buttons->button(index))
        {
            button->setVisible(shown);
            button->setEnabled(shown);
        }
        page->setEnabled(shown);
    }
}

void ConfigurationTabWidget::loadAllPages()
{
    for (ConfigurationPage* page : qAsConst(m_pages))
    {
        if (page->isEnabled() && page->canShowPage())
            page->loadPage();
    }
}

bool ConfigurationTabWidget::saveAllPages()
{
    for (ConfigurationPage* page : qAsConst(m_pages))
    {
        if (page->isEnabled() && page->canShowPage() && page->hasChanges() && !page->savePage())
            return false;
    }
    return true;
}

bool ConfigurationTabWidget::cancelAllPages()
{
    for (ConfigurationPage* page : qAsConst(m_pages))
    {
        if (page->isEnabled() && page->canShowPage() && page->hasChanges() && !page->cancelPage())
            return false;
    }
    return true;
}

void ConfigurationTabWidget::selectTab(int index)
{
    if (QAbstractButton* button = m_buttons->button(index))
        button->click();
}

void ConfigurationTabWidget::setTabLabel(int index, const QString& text)
{
    if (QAbstractButton* button = m_buttons->button(index))
        button->setText(text);
}

int ConfigurationTabWidget::count() const
{
    return m_pages.size();
}

ConfigurationPage* ConfigurationTabWidget::page(int index) const
{
    return m_pages.value(index);
}

void ConfigurationTabWidget::tabChanged(int index)
{
    for (int i = 0; i < m_pages.size(); ++i)
    {
        ConfigurationPage* page = m_pages.at(i);
        if (!page->isEnabled() || !page->canShowPage())
            continue;
        page->tabChanged(i == index);
        if (i == index)
            page->setHasChanges(true);
    }
}

void ConfigurationTabWidget::paintEvent(QPaintEvent*)
{
    paintStyleSheetBackground(this);
}
