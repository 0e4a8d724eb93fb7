// The status bar's call-forwarding and calling-line identity menus of the logged-in shell, and
// the forwarding entries of the contacts tab's context menu.
#include "AbstractContactsModel.h"
#include "AccountInfo.h"
#include "AddressBookController.h"
#include "AddressBookModel.h"
#include "CallTransferWidget.h"
#include "CallsController.h"
#include "ConfigurationManager.h"
#include "LoggedInWidget.h"
#include "LoggedInWidget_p.h"
#include "LoginManager.h"
#include "QuillonApplication.h"

#include <QActionGroup>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

namespace
{

// At most this many numbers picked with "Other..." are remembered per submenu.
constexpr int maxExtraEntries = 3;

CallsForwardActionData actionData(const QAction* action)
{
    QVariant data = action->data();
    if (data.canConvert<CallsForwardActionData>() && data.convert(qMetaTypeId<CallsForwardActionData>()))
        return data.value<CallsForwardActionData>();
    return CallsForwardActionData();
}

bool hasActionData(const QAction* action)
{
    return action->data().userType() == qMetaTypeId<CallsForwardActionData>();
}

ConfigurationManager* configuration()
{
    QuillonApplication* app = QuillonApplication::instance();
    return app && app->communicator() ? app->communicator()->Configuration() : nullptr;
}

Quillon::AccountInfo* accountInfo()
{
    QuillonApplication* app = QuillonApplication::instance();
    if (!app || !app->communicator() || !app->communicator()->Login())
        return nullptr;
    return app->communicator()->Login()->GetAccountInfo();
}

CallsForwardingSettings forwardingSettings(CallsForwardingType type)
{
    QuillonApplication* app = QuillonApplication::instance();
    if (!app || !app->communicator())
        return CallsForwardingSettings();
    return app->communicator()->CallsAndQueues().GetCallsForwardingSettings(type);
}

bool forwardingSupported()
{
    QuillonApplication* app = QuillonApplication::instance();
    return app && app->communicator() && app->communicator()->CallsAndQueues().IsCallsForwardingSupported();
}

QAction* addForwardingEntry(QMenu* menu, QActionGroup* group, const QString& text, bool checkable,
                            const CallsForwardActionData& data)
{
    QAction* action = menu->addAction(text);
    action->setCheckable(checkable);
    action->setData(QVariant::fromValue(data));
    group->addAction(action);
    return action;
}

// One submenu: "Off", the voicemail, the own terminals, then "Other...".
void fillForwardingMenu(QMenu* menu, QActionGroup* group, CallsForwardingType type, const QString& voicemail,
                        const QList<const Quillon::ClipInfo*>& terminals)
{
    CallsForwardActionData data;
    data.forwardingType = type;
    addForwardingEntry(menu, group, LoggedInWidget::tr("Off"), true, data);
    menu->addSeparator();
    data.enabled = true;
    if (!voicemail.isEmpty())
    {
        data.number = voicemail;
        addForwardingEntry(menu, group, LoggedInWidget::tr("Voicemail (%1)").arg(voicemail), true, data);
    }
    for (const Quillon::ClipInfo* terminal : terminals)
    {
        data.number = QLatin1Char('+') + terminal->number.ToQStringExact();
        if (terminal->type == Quillon::ClipInfo::TYPE_FX)
            addForwardingEntry(menu, group, LoggedInWidget::tr("Fixed (%1)").arg(data.number), true, data);
        else if (terminal->type == Quillon::ClipInfo::TYPE_MB)
            addForwardingEntry(menu, group, LoggedInWidget::tr("Mobile (%1)").arg(data.number), true, data);
        else
            qWarning("Found unexpected CLIP type");
    }
    if (!menu->actions().last()->isSeparator())
        menu->addSeparator();
    data.number.clear();
    addForwardingEntry(menu, group, LoggedInWidget::tr("Other..."), false, data);
}

QString clipLabel(const Quillon::ClipInfo& clip)
{
    const QString number = clip.number.ToQStringExact();
    switch (clip.type)
    {
    case Quillon::ClipInfo::TYPE_PC:
        return LoggedInWidget::tr("PC");
    case Quillon::ClipInfo::TYPE_FX:
        return LoggedInWidget::tr("+%1 (Fixed)").arg(number);
    case Quillon::ClipInfo::TYPE_MB:
        return LoggedInWidget::tr("+%1 (Mobile)").arg(number);
    case Quillon::ClipInfo::TYPE_COMPANY:
        return LoggedInWidget::tr("+%1 (Company)").arg(number);
    case Quillon::ClipInfo::TYPE_HUNT_GROUP:
        return LoggedInWidget::tr("+%1 (Hunt Group)").arg(number);
    case Quillon::ClipInfo::TYPE_CLIR:
        return LoggedInWidget::tr("Anonymous");
    }
    return QString();
}

} // namespace

QString updateCfwCheckboxes(CallsForwardingType type, const CallsForwardingSettings& settings,
                            QActionGroup* group)
{
    if (!group || group->actions().isEmpty())
        return settings.forwardTo;
    const QList<QAction*> actions = group->actions();
    if (!settings.enabled)
    {
        actions.first()->setChecked(true);
        return LoggedInWidget::tr("Off");
    }
    if (settings.forwardTo.isEmpty())
        return settings.forwardTo;

    const QDateTime now = QDateTime::currentDateTimeUtc();
    QAction* match = nullptr;
    for (QAction* action : actions)
    {
        CallsForwardActionData data = actionData(action);
        if (data.number != settings.forwardTo)
            continue;
        data.lastUsed = now;
        action->setData(QVariant::fromValue(data));
        match = action;
    }
    if (!match)
    {
        // The remembered numbers sit between the menu's last separator and "Other...".
        QMenu* menu = qobject_cast<QMenu*>(group->parent());
        const QList<QAction*> entries = menu ? menu->actions() : actions;
        QAction* other = entries.last();
        int first = entries.size() - 1;
        while (first > 0 && !entries.at(first - 1)->isSeparator())
            --first;
        const QList<QAction*> extra = entries.mid(first, entries.size() - 1 - first);
        if (extra.size() < maxExtraEntries)
        {
            match = new QAction(settings.forwardTo, group);
            match->setCheckable(true);
            if (menu)
                menu->insertAction(other, match);
        }
        else
        {
            match = extra.last();
            QDateTime oldest = now;
            for (QAction* action : extra)
            {
                const QDateTime used = actionData(action).lastUsed;
                if (used < oldest)
                {
                    oldest = used;
                    match = action;
                }
            }
            match->setText(settings.forwardTo);
        }
        CallsForwardActionData data;
        data.forwardingType = type;
        data.enabled = settings.enabled;
        data.number = settings.forwardTo;
        data.timeout = settings.ringCount;
        data.lastUsed = now;
        match->setData(QVariant::fromValue(data));
    }
    match->setChecked(true);
    // The server reports rings, not seconds.
    if (settings.ringCount > 0)
        return LoggedInWidget::tr("%1 (after %n ring(s))", nullptr, settings.ringCount).arg(match->text());
    return match->text();
}

void LoggedInWidget::loadCfwOptions()
{
    if (!forwardingSupported())
    {
        // An earlier login's account may have shown it.
        d->forwardingIndicator->hide();
        return;
    }
    if (!d->forwardingMenu)
        d->forwardingMenu = new QMenu;
    else
        d->forwardingMenu->clear();
    d->forwardingMenu->addSection(QStringLiteral("  ") + tr("Calls Forward") + QStringLiteral("  "));

    QList<const Quillon::ClipInfo*> terminals;
    if (Quillon::AccountInfo* account = accountInfo())
    {
        CLListIterator<Quillon::ClipInfo> it(account->clips);
        while (const Quillon::ClipInfo* clip = it.Next())
            if (clip->type == Quillon::ClipInfo::TYPE_FX || clip->type == Quillon::ClipInfo::TYPE_MB)
                terminals.append(clip);
    }
    ConfigurationManager* settings = configuration();
    const QString voicemail =
        settings ? settings->getString(Properties::CM_PROP_MISC_VOICEMAIL_NUMBER, nullptr) : QString();

    const struct
    {
        QString title;
        CallsForwardingType type;
        QActionGroup** group;
    } kinds[] = {{tr("Immediate"), CALLS_FORWARDING_IMMEDIATE, &d->immediateGroup},
                 {tr("On no answer"), CALLS_FORWARDING_NO_ANSWER, &d->noAnswerGroup},
                 {tr("On Busy"), CALLS_FORWARDING_BUSY, &d->busyGroup}};
    for (const auto& kind : kinds)
    {
        QMenu* submenu = d->forwardingMenu->addMenu(kind.title);
        auto* group = new QActionGroup(submenu);
        fillForwardingMenu(submenu, group, kind.type, voicemail, terminals);
        connect(group, &QActionGroup::triggered, this, &LoggedInWidget::cfwActionTriggered);
        *kind.group = group;
    }

    d->forwardingIndicator->setMenu(d->forwardingMenu);
    d->forwardingIndicator->show();
    d->forwardingIndicator->setEnabled(true);

    if (!d->forwardingNumberPicker)
    {
        d->forwardingNumberPicker = new CallTransferWidget(this);
        d->forwardingNumberPicker->setObjectName(QStringLiteral("cfwNumberSelector"));
        if (QuillonApplication* app = QuillonApplication::instance())
            d->forwardingNumberPicker->setAddressBookModel(app->addressBookController()->addressBookModel());
        connect(d->forwardingNumberPicker, &CallTransferWidget::callTransferCanceled,
                d->forwardingNumberPicker, &QWidget::hide);
        connect(d->forwardingNumberPicker, &CallTransferWidget::callTransferTriggered, this,
                &LoggedInWidget::cfwNumberSelected);
    }
    updateCfwIndicator();
}

void LoggedInWidget::updateCfwIndicator()
{
    if (d->forwardingIndicator->isHidden())
        return;
    const struct
    {
        QString title;
        CallsForwardingType type;
        QActionGroup* group;
    } kinds[] = {{tr("Immediate"), CALLS_FORWARDING_IMMEDIATE, d->immediateGroup},
                 {tr("On no answer"), CALLS_FORWARDING_NO_ANSWER, d->noAnswerGroup},
                 {tr("On Busy"), CALLS_FORWARDING_BUSY, d->busyGroup}};
    QString tip = tr("Calls Forwarding:");
    bool immediateEnabled = false;
    for (const auto& kind : kinds)
    {
        const CallsForwardingSettings settings = forwardingSettings(kind.type);
        if (kind.type == CALLS_FORWARDING_IMMEDIATE)
            immediateEnabled = settings.enabled;
        tip += QStringLiteral("\n - ") + kind.title + QStringLiteral(" -> ") +
               updateCfwCheckboxes(kind.type, settings, kind.group);
    }
    // Immediate forwarding overrides the other two.
    d->noAnswerGroup->setEnabled(!immediateEnabled);
    d->busyGroup->setEnabled(!immediateEnabled);
    d->forwardingIndicator->setToolTip(tip);
    d->forwardingIndicator->setEnabled(true);
    d->forwardingIndicator->setProperty("immediateEnabled", immediateEnabled);
    repolish(d->forwardingIndicator);
}

void LoggedInWidget::cfwActionTriggered(QAction* action)
{
    if (!action || !hasActionData(action))
    {
        qWarning("CFW action triggered without user-data");
        return;
    }
    const CallsForwardActionData data = actionData(action);
    QuillonApplication* app = QuillonApplication::instance();
    if (!data.enabled || !data.number.isEmpty())
    {
        if (!app)
            return;
        CallsForwardingSettings settings;
        settings.enabled = data.enabled;
        settings.forwardTo = data.number;
        settings.ringCount = data.timeout;
        const CLStatusCode status = app->callsController()->callsListModel()->SetCallsForwardingSettings(
            data.forwardingType, settings);
        if (status == CLStatusCode() || status.isNonError())
            d->forwardingIndicator->setEnabled(false);
        return;
    }

    // "Other...": a contact or a typed number from the picker, opened beside the indicator.
    CallTransferWidget* picker = d->forwardingNumberPicker;
    if (!picker)
        return;
    picker->setUserData(data.forwardingType);
    const QWidget* indicator = d->forwardingIndicator;
    const QPoint topLeft = indicator->mapToGlobal(QPoint(0, 0));
    const QPoint bottomLeft = indicator->mapToGlobal(QPoint(0, indicator->height()));
    const QPoint centre = indicator->mapToGlobal(indicator->rect().center());
    const QSize size = picker->sizeHint();
    QScreen* screen = QGuiApplication::screenAt(centre);
    const QRect area = screen ? screen->geometry() : QRect();
    QPoint position = bottomLeft;
    if (screen && centre.x() > area.center().x())
        position.setX(topLeft.x() + indicator->width() - size.width());
    if (screen && centre.y() > area.center().y())
        position.setY(topLeft.y() - 1 - size.height());
    // The picker is a popup window of its own: its position is on the screen.
    picker->move(position);
    picker->show();
    picker->raise();
    picker->activateWindow();
}

void LoggedInWidget::cfwNumberSelected(const QModelIndex& index)
{
    CallTransferWidget* picker = d->forwardingNumberPicker;
    picker->hide();
    bool ok = false;
    const int type = picker->userData().toInt(&ok);
    if (!ok)
    {
        qWarning("Invalid user data");
        return;
    }
    picker->setUserData(QVariant());
    const QString number = index.data(AbstractContactsModel::PreferredNumberRole).toString();
    if (number.isEmpty())
    {
        qWarning("Invalid number (empty)");
        return;
    }
    qDebug("CFW triggered to '%s'", qUtf8Printable(number));
    QuillonApplication* app = QuillonApplication::instance();
    if (!app)
        return;
    CallsForwardingSettings settings;
    settings.enabled = true;
    settings.forwardTo = number;
    const CLStatusCode status =
        app->callsController()->callsListModel()->SetCallsForwardingSettings(type, settings);
    if (status == CLStatusCode() || status.isNonError())
        d->forwardingIndicator->setEnabled(false);
}

void LoggedInWidget::addExtraContactMenuOptions(const QString& number, QMenu* menu)
{
    if (d->forwardingIndicator->isHidden() || !menu)
        return;
    QMenu* submenu = menu->addMenu(tr("Setup call forward"));
    if (!d->forwardingIndicator->isEnabled())
    {
        submenu->setEnabled(false);
        return;
    }
    auto* group = new QActionGroup(submenu);
    connect(group, &QActionGroup::triggered, this, &LoggedInWidget::cfwActionTriggered);
    const bool immediateEnabled = forwardingSettings(CALLS_FORWARDING_IMMEDIATE).enabled;
    const struct
    {
        QString title;
        CallsForwardingType type;
    } kinds[] = {{tr("Immediate"), CALLS_FORWARDING_IMMEDIATE},
                 {tr("On no answer"), CALLS_FORWARDING_NO_ANSWER},
                 {tr("On Busy"), CALLS_FORWARDING_BUSY}};
    for (const auto& kind : kinds)
    {
        QAction* action = submenu->addAction(kind.title);
        group->addAction(action);
        if (kind.type != CALLS_FORWARDING_IMMEDIATE && immediateEnabled)
        {
            action->setEnabled(false);
            continue;
        }
        CallsForwardActionData data;
        data.forwardingType = kind.type;
        data.enabled = true;
        data.number = number;
        action->setData(QVariant::fromValue(data));
        action->setEnabled(forwardingSettings(kind.type).forwardTo != number);
    }
}

void LoggedInWidget::loadCliOptions()
{
    if (d->clipButton->isHidden())
        return;
    delete d->clipMenu;
    d->clipMenu = new QMenu;
    d->clipButton->setMenu(d->clipMenu);
    Quillon::AccountInfo* account = accountInfo();
    if (!account)
    {
        d->clipButton->setText(tr("ACLI: %1").arg(tr("PC")));
        return;
    }
    ConfigurationManager* settings = configuration();
    const QString stored =
        settings ? settings->getString(Properties::CM_PROP_USER_CLIP_ID, nullptr) : QString();
    d->clipMenu->addSection(QStringLiteral("  ") + tr("ACLI") + QStringLiteral("  "));
    auto* group = new QActionGroup(d->clipMenu);
    group->setExclusive(true);
    QString checkedText;
    CLListIterator<Quillon::ClipInfo> it(account->clips);
    while (const Quillon::ClipInfo* clip = it.Next())
    {
        if (clip->type < Quillon::ClipInfo::TYPE_PC || clip->type > Quillon::ClipInfo::TYPE_CLIR)
        {
            qWarning("Unknown ClipInfo type: %d", static_cast<int>(clip->type));
            continue;
        }
        const QString id = clip->id.ToQStringExact();
        QAction* action = d->clipMenu->addAction(clipLabel(*clip));
        action->setCheckable(true);
        action->setData(id);
        group->addAction(action);
        if (id == stored)
        {
            action->setChecked(true);
            checkedText = action->text();
        }
    }
    d->clipButton->setText(tr("ACLI: %1").arg(checkedText));
    connect(group, &QActionGroup::triggered, this, &LoggedInWidget::onClipSelectionChanged);
}

void LoggedInWidget::onClipSelectionChanged(QAction* triggeredAction)
{
    const QString id = triggeredAction ? triggeredAction->data().toString() : QString();
    if (id.isEmpty())
        return;
    if (ConfigurationManager* settings = configuration())
        settings->SetPropertyValue(Properties::CM_PROP_USER_CLIP_ID, CLString(id), true);
    qDebug("CLIP selection: %s", qUtf8Printable(id));
    d->clipButton->setText(tr("ACLI: %1").arg(triggeredAction->text()));
}
