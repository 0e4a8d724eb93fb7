#include "LoggedInWidget.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

QToolButton* tabButton(const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

LoggedInWidget::LoggedInWidget(QWidget* parent) : TranslatableWidget(parent)
{
    auto* tabsBar = new QWidget(this);
    tabsBar->setObjectName(QStringLiteral("tabsBar"));
    auto* tabsLayout = new QHBoxLayout(tabsBar);
    const QMargins margins = tabsLayout->contentsMargins();
    tabsLayout->setContentsMargins(margins.left(), 1, margins.right(), 1);
    m_contactsTabButton = tabButton(QStringLiteral("contactsTab"), tabsBar);
    m_contactsTabButton->setChecked(true);
    m_callsTabButton = tabButton(QStringLiteral("callsTab"), tabsBar);
    m_callsTabButton->setProperty("requiresUserAttention", false);
    tabsLayout->addStretch(1);
    tabsLayout->addWidget(m_contactsTabButton, 2);
    tabsLayout->addWidget(m_callsTabButton, 2);
    tabsLayout->addStretch(1);
    m_tabGroup = new QButtonGroup(this);
    m_tabGroup->setExclusive(true);
    m_tabGroup->addButton(m_contactsTabButton, 0);
    m_tabGroup->addButton(m_callsTabButton, 1);

    m_contentArea = new QStackedWidget(this);
    m_contentArea->setObjectName(QStringLiteral("contentArea"));
    m_contentArea->addWidget(new QWidget(m_contentArea));
    m_contentArea->addWidget(new QWidget(m_contentArea));

    auto* statusBar = new QWidget(this);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    auto* statusLayout = new QHBoxLayout(statusBar);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(0);
    statusLayout->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabsBar, 0, Qt::AlignTop);
    layout->addWidget(m_contentArea, 0);
    layout->addWidget(statusBar, 0, Qt::AlignBottom);

    connect(m_tabGroup, qOverload<int>(&QButtonGroup::buttonClicked), m_contentArea,
            &QStackedWidget::setCurrentIndex);
    loadText();
}

void LoggedInWidget::loadText()
{
    m_contactsTabButton->setText(tr("Contacts"));
    m_callsTabButton->setText(tr("Calls"));
}

void LoggedInWidget::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
