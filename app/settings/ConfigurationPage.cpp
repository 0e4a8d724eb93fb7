#include "ConfigurationPage.h"

#include "QuillonApplication.h"
#include "TranslatableWidget.h"

#include <QLabel>
#include <QVBoxLayout>

void makeClickable(QWidget* widget)
{
    widget->setCursor(Qt::PointingHandCursor);
    widget->setAttribute(Qt::WA_LayoutUsesWidgetRect, true);
    widget->setAttribute(Qt::WA_MacShowFocusRect, false);
}

ConfigurationPage::ConfigurationPage(QWidget* parent) : QWidget(parent) {}

bool ConfigurationPage::savePage()
{
    return true;
}

void ConfigurationPage::loadPage() {}

bool ConfigurationPage::cancelPage()
{
    return true;
}

void ConfigurationPage::tabChanged(bool) {}

bool ConfigurationPage::canShowPage()
{
    return true;
}

void ConfigurationPage::setHasChanges(bool hasChanges)
{
    m_hasChanges = hasChanges;
}

bool ConfigurationPage::hasChanges() const
{
    return m_hasChanges;
}

void ConfigurationPage::paintEvent(QPaintEvent*)
{
    paintStyleSheetBackground(this);
}

Communicator* ConfigurationPage::communicator()
{
    QuillonApplication* app = QuillonApplication::instance();
    return app ? app->communicator() : nullptr;
}

ConfigurationManager* ConfigurationPage::configuration()
{
    Communicator* core = communicator();
    return core ? core->Configuration() : nullptr;
}

bool ConfigurationPage::isLoggedIn()
{
    Communicator* core = communicator();
    return core && core->GetStatus().state == Communicator::COMMUNICATOR_STARTED;
}

QVBoxLayout* ConfigurationPage::makeHeadedLayout()
{
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("configurationTitle"));
    m_description = new QLabel;
    m_description->setObjectName(QStringLiteral("configurationDescription"));
    m_description->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_title);
    layout->addWidget(m_description);
    layout->addSpacing(20);
    return layout;
}

QLabel* ConfigurationPage::optionLabel()
{
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("configurationOptionLabel"));
    return label;
}
