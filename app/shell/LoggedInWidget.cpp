#include "LoggedInWidget.h"
#include "LoggedInWidget_p.h"

#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "CallsController.h"
#include "CallsListWidget.h"
#include "ConfigurationManager.h"
#include "ErrorLogController.h"
#include "MakeCallWidget.h"
#include "QuillonApplication.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QStyle>
#include <QStyleOption>
#include <QTableView>
#include <QUrl>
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

LoggedInWidget::LoggedInWidget(QWidget* parent) : TranslatableWidget(parent), d(new LoggedInWidgetPrivate)
{
    auto* tabsBar = new QWidget(this);
    tabsBar->setObjectName(QStringLiteral("tabsBar"));
    auto* tabsLayout = new QHBoxLayout(tabsBar);
    const QMargins margins = tabsLayout->contentsMargins();
    tabsLayout->setContentsMargins(margins.left(), 1, margins.right(), 1);
    d->contactsTabButton = tabButton(QStringLiteral("contactsTab"), tabsBar);
    d->contactsTabButton->setChecked(true);
    d->callsTabButton = tabButton(QStringLiteral("callsTab"), tabsBar);
    d->callsTabButton->setProperty("requiresUserAttention", false);
    tabsLayout->addStretch(1);
    tabsLayout->addWidget(d->contactsTabButton, 2);
    tabsLayout->addWidget(d->callsTabButton, 2);
    tabsLayout->addStretch(1);
    d->tabGroup = new QButtonGroup(this);
    d->tabGroup->setExclusive(true);
    d->tabGroup->addButton(d->contactsTabButton, 0);
    d->tabGroup->addButton(d->callsTabButton, 1);

    d->contentArea = new QStackedWidget(this);
    d->contentArea->setObjectName(QStringLiteral("contentArea"));
    // No dial-pad button and no call button: the shell places the calls the tab asks for.
    d->contactsTab = new MakeCallWidget(false, false, d->contentArea);
    d->contactsTab->layout()->setContentsMargins(0, 0, 0, 0);
    d->contentArea->addWidget(d->contactsTab);
    d->callsTab = new CallsListWidget(d->contentArea);
    d->callsTab->layout()->setContentsMargins(0, 0, 0, 0);
    d->contentArea->addWidget(d->callsTab);

    auto* statusBar = new QWidget(this);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    auto* statusLayout = new QHBoxLayout(statusBar);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(0);
    d->forwardingIndicator = new QToolButton(statusBar);
    d->forwardingIndicator->setObjectName(QStringLiteral("callsForwardIndication"));
    d->forwardingIndicator->setPopupMode(QToolButton::InstantPopup);
    d->forwardingIndicator->setCursor(Qt::PointingHandCursor);
    d->forwardingIndicator->setText(QStringLiteral("cfw"));
    d->forwardingIndicator->setProperty("immediateEnabled", false);
    d->forwardingIndicator->hide();
    d->dndButton = new QToolButton(statusBar);
    d->dndButton->setObjectName(QStringLiteral("dndButton"));
    d->dndButton->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    d->dndButton->setCheckable(true);
    d->dndButton->setCursor(Qt::PointingHandCursor);
    d->dndButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    d->clipButton = new QToolButton(statusBar);
    d->clipButton->setObjectName(QStringLiteral("cliButton"));
    d->clipButton->setPopupMode(QToolButton::InstantPopup);
    d->clipButton->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    d->clipButton->setCursor(Qt::PointingHandCursor);
    d->clipButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    d->clipButton->hide();
    d->skypeStatusIndicator = new QToolButton(statusBar);
    d->skypeStatusIndicator->setObjectName(QStringLiteral("skypeStatusIndication"));
    d->skypeStatusIndicator->setEnabled(false);
    d->skypeStatusIndicator->setText(QStringLiteral("s4b"));
    d->messagesLogButton = new QToolButton(statusBar);
    d->messagesLogButton->setObjectName(QStringLiteral("messagesLog"));
    d->messagesLogButton->setProperty("newMessagesCount", 0);
    statusLayout->addWidget(d->forwardingIndicator, 0, Qt::AlignLeft);
    statusLayout->addWidget(d->dndButton, 0, Qt::AlignLeft);
    statusLayout->addWidget(d->clipButton, 0, Qt::AlignLeft);
    statusLayout->addStretch(1);
    statusLayout->addWidget(d->skypeStatusIndicator, 0, Qt::AlignRight);
    statusLayout->addWidget(d->messagesLogButton, 0, Qt::AlignRight);
    statusLayout->addStretch(0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabsBar, 0, Qt::AlignTop);
    layout->addWidget(d->contentArea, 0);
    layout->addWidget(statusBar, 0, Qt::AlignBottom);

    loadText();
    d->callsTabButton->setProperty("requiresUserAttention", d->callsTab->userAttentionRequired());
    updateDndState(CallsModel::DND_OFF);
    connect(d->dndButton, &QToolButton::clicked, this, &LoggedInWidget::dndButtonClicked);
    if (QuillonApplication* app = QuillonApplication::instance())
    {
        d->contactsTab->setContactsModel(app->addressBookController()->addressBookModel());
        connect(app->callsController()->callsListModel(), &CallsModel::dndStateChanged, this,
                &LoggedInWidget::updateDndState);
        connect(app->callsController()->callsListModel(), &CallsModel::cfwSettingsChanged, this,
                &LoggedInWidget::updateCfwIndicator);
        d->skypeStatusIndicator->setHidden(app->isLyncReady());
        connect(app, &QuillonApplication::lyncStateChanged, d->skypeStatusIndicator, &QWidget::setHidden);
        connect(app->errorLogController()->errorLogModel(), &ErrorLogModel::errorLogUpdated, this,
                &LoggedInWidget::onErrorLogUpdated);
    }
    connect(d->messagesLogButton, &QToolButton::clicked, this, &LoggedInWidget::showErrorLog);
    connect(d->tabGroup, &QButtonGroup::idClicked, d->contentArea, &QStackedWidget::setCurrentIndex);
    for (const QKeySequence::StandardKey key : {QKeySequence::NextChild, QKeySequence::PreviousChild})
        new QShortcut(key, this, this, &LoggedInWidget::nextTab, Qt::WindowShortcut);
    connect(d->contactsTab, &MakeCallWidget::makeCallTriggered, this, &LoggedInWidget::makeCallTriggered);
    connect(d->callsTab, &CallsListWidget::makeCallTriggered, this, &LoggedInWidget::makeCallTriggered);
    connect(d->callsTab, &CallsListWidget::phoneNumberDialed, this, &LoggedInWidget::callPhoneNumber);
    connect(d->callsTab, &CallsListWidget::userAttentionRequiredChanged, this,
            &LoggedInWidget::onCallTabUserAttentionRequiredChanged);
    d->contactsTab->extraContactMenuOptions = [this](const QString& number, QMenu* menu)
    { addExtraContactMenuOptions(number, menu); };
}

LoggedInWidget::~LoggedInWidget()
{
    delete d->errorLogWindow;
    delete d->forwardingMenu;
    delete d->clipMenu;
    delete d;
}

void LoggedInWidget::loadText()
{
    d->contactsTabButton->setText(tr("Contacts"));
    d->callsTabButton->setText(tr("Calls"));
    updateDndState(d->shownDndState);
    if (!d->forwardingIndicator->isHidden())
        loadCfwOptions();
    if (!d->clipButton->isHidden())
        loadCliOptions();
    d->skypeStatusIndicator->setToolTip(
        tr("Error on Skype for Business integration.\nMake sure Skype for Business is connected."));
    d->messagesLogButton->setText(tr("Log"));
    onErrorLogUpdated(QString(), d->messagesLogButton->property("newMessagesCount").toInt());
}

void LoggedInWidget::loadUi()
{
    QuillonApplication* app = QuillonApplication::instance();
    ConfigurationManager* configuration =
        app && app->communicator() ? app->communicator()->Configuration() : nullptr;
    const QString clip = configuration ? configuration->getString(Properties::CM_PROP_MISC_CLIP_SELECTION,
                                                                  QStringLiteral("OFF"), nullptr)
                                       : QStringLiteral("OFF");
    d->clipButton->setVisible(clip == QLatin1String("USER"));
    loadCliOptions();
    loadCfwOptions();
}

CLContactPhoneNumber LoggedInWidget::phoneNumber(CLContact* contact) const
{
    if (d->contentArea->currentWidget() == d->contactsTab)
        return d->contactsTab->phoneNumber(contact);
    return d->callsTab->phoneNumber(contact);
}

void LoggedInWidget::clear()
{
    d->contactsTab->clear();
}

void LoggedInWidget::lyncSearchAndCall(const QString& text)
{
    d->contactsTabButton->setChecked(true);
    d->contentArea->setCurrentIndex(0);
    d->contactsTab->lyncSearchAndCall(text);
}

void LoggedInWidget::callPhoneNumber(const QString& number)
{
    if (number.isEmpty())
    {
        qWarning("Slot triggered with empty number");
        return;
    }
    QUrl url;
    url.setScheme(QStringLiteral("ts-callto"));
    url.setPath(number, QUrl::DecodedMode);
    QDesktopServices::openUrl(url);
}

void LoggedInWidget::onCallTabUserAttentionRequiredChanged(bool attentionRequired)
{
    d->callsTabButton->setProperty("requiresUserAttention", attentionRequired);
    d->callsTabButton->style()->unpolish(d->callsTabButton);
    d->callsTabButton->style()->polish(d->callsTabButton);
    if (attentionRequired)
        QApplication::alert(nullptr, 2500);
}

void LoggedInWidget::updateDndState(CallsModel::DndState state)
{
    d->shownDndState = state;
    switch (state & 0x7f)
    {
    case CallsModel::DND_UNKNOWN:
        d->dndButton->setText(tr("DND: err"));
        break;
    case CallsModel::DND_OFF:
        d->dndButton->setText(tr("DND: off"));
        d->dndButton->setChecked(false);
        break;
    case CallsModel::DND_ON:
        d->dndButton->setText(tr("DND: on"));
        d->dndButton->setChecked(true);
        break;
    default:
        break;
    }
    const bool idle = !(state & CallsModel::DND_PENDING);
    d->dndButton->setEnabled(idle);
    if (!d->forwardingIndicator->isHidden())
        d->forwardingIndicator->setEnabled(idle);
}

void LoggedInWidget::dndButtonClicked(bool checked)
{
    if (QuillonApplication* app = QuillonApplication::instance())
        app->callsController()->callsListModel()->setDndEnabled(checked);
}

void LoggedInWidget::nextTab()
{
    if (QAbstractButton* button = d->tabGroup->button((d->tabGroup->checkedId() + 1) % 2))
        button->animateClick(100);
}

void LoggedInWidget::showErrorLog()
{
    if (d->errorLogWindow)
    {
        d->errorLogWindow->setWindowState(d->errorLogWindow->windowState() & ~Qt::WindowMinimized);
        d->errorLogWindow->show();
        d->errorLogWindow->raise();
        d->errorLogWindow->activateWindow();
        return;
    }
    QuillonApplication* app = QuillonApplication::instance();
    if (!app)
        return;
    auto* table = new QTableView;
    table->setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    table->setObjectName(QStringLiteral("errorLogTable"));
    table->setAttribute(Qt::WA_DeleteOnClose);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setWordWrap(false);
    table->setModel(app->errorLogController()->errorLogModel());
    table->verticalHeader()->hide();
    QHeaderView* header = table->horizontalHeader();
    header->setSectionsClickable(false);
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    table->setShowGrid(false);
    connect(table, &QObject::destroyed, this, &LoggedInWidget::onErrorLogWindowDestroyed);
    table->show();
    table->move(mapToGlobal(rect().center()) - table->rect().center());
    d->errorLogWindow = table;
}

void LoggedInWidget::onErrorLogWindowDestroyed(QObject*)
{
    d->errorLogWindow = nullptr;
    if (QuillonApplication* app = QuillonApplication::instance())
        app->errorLogController()->errorLogModel()->markAllAsRead();
}

void LoggedInWidget::onErrorLogUpdated(const QString&, int nMessagesPending)
{
    const QString count =
        nMessagesPending != 0 ? tr("%n new message(s)", nullptr, nMessagesPending) : tr("no new messages");
    d->messagesLogButton->setToolTip(tr("Error log (%1)").arg(count));
    d->messagesLogButton->setProperty("newMessagesCount", nMessagesPending);
    repolish(d->messagesLogButton);
}

void LoggedInWidget::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
