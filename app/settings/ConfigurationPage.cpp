#include "ConfigurationPage.h"

#include "QuillonApplication.h"
#include "TranslatableWidget.h"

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

bool ConfigurationPage::isLoggedIn()
{
    QuillonApplication* app = QuillonApplication::instance();
    return app != nullptr && app->communicator() != nullptr &&
           app->communicator()->GetStatus().state == Communicator::COMMUNICATOR_STARTED;
}
