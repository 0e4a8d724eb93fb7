#include "NoContactsWidget.h"

#include "ConfigurationManager.h"
#include "PushButton.h"
#include "QuillonApplication.h"

#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

NoContactsWidget::NoContactsWidget(QWidget* parent)
    : TranslatableWidget(parent), m_image(new PushButton(this)), m_mainLabel(new QLabel(this)),
      m_secondaryLabel(new QLabel(this))
{
    m_image->setObjectName(QStringLiteral("noContactsImage"));
    m_image->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    m_image->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_mainLabel->setObjectName(QStringLiteral("noContactsMainLabel"));
    m_mainLabel->setWordWrap(true);
    m_secondaryLabel->setObjectName(QStringLiteral("noContactsSecondaryLabel"));
    m_secondaryLabel->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_image, 0, Qt::AlignCenter);
    layout->addWidget(m_mainLabel, 0, Qt::AlignBottom);
    layout->addWidget(m_secondaryLabel, 0, Qt::AlignTop);

    loadText();
    if (QuillonApplication* app = QuillonApplication::instance())
    {
        connect(app, &QuillonApplication::lyncStateChanged, this, &NoContactsWidget::lyncReady);
        lyncReady(app->isLyncReady());
    }
}

void NoContactsWidget::lyncReady(bool ready)
{
    m_ready = ready;
    m_image->setProperty("lyncReady", ready);
    m_image->style()->unpolish(m_image);
    m_image->style()->polish(m_image);
    loadText();
}

void NoContactsWidget::searchTextChanged(const QString& text)
{
    m_searching = !text.isEmpty();
    loadText();
}

void NoContactsWidget::loadText()
{
    QuillonApplication* app = QuillonApplication::instance();
    ConfigurationManager* configuration =
        app != nullptr && app->communicator() != nullptr ? app->communicator()->Configuration() : nullptr;
    const bool local = configuration != nullptr &&
                       configuration->getBool(Properties::CM_PROP_CONTACTLIST_LOCAL, false, nullptr);
    if (local)
    {
        m_mainLabel->setText(m_searching ? tr("No contacts found") : tr("No contacts available"));
        m_secondaryLabel->setText(tr("Press '+' to add."));
    }
    else if (m_ready)
    {
        m_mainLabel->setText(tr("No valid contacts available"));
        m_secondaryLabel->setText(tr("Use the search field to search for contacts."));
    }
    else
    {
        m_mainLabel->setText(tr("Skype for Business is not connected"));
        m_secondaryLabel->setText(tr("Sign into Skype for Business to see your contacts."));
    }
}
