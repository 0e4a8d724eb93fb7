#pragma once

#include "CallsModel.h"

#include <QButtonGroup>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>

class CallTransferWidget;
class CallsListWidget;
class MakeCallWidget;
class QActionGroup;
class QMenu;
class QTableView;

// The members of LoggedInWidget, shared by its source files.
class LoggedInWidgetPrivate
{
public:
    QButtonGroup* tabGroup;
    QStackedWidget* contentArea;
    MakeCallWidget* contactsTab;
    CallsListWidget* callsTab;
    QToolButton* contactsTabButton;
    QToolButton* callsTabButton;
    QToolButton* forwardingIndicator;
    QToolButton* dndButton;
    // The state the do-not-disturb button shows: the start text until the calls model reports one,
    // so that a language change before the first answer does not read as a failed request.
    CallsModel::DndState shownDndState = CallsModel::DND_OFF;
    QToolButton* clipButton;
    QToolButton* skypeStatusIndicator;
    QToolButton* messagesLogButton;
    QTableView* errorLogWindow = nullptr;
    // The status-bar menus; not children of the shell, so deleted with it by hand.
    QMenu* forwardingMenu = nullptr;
    QActionGroup* immediateGroup = nullptr;
    QActionGroup* noAnswerGroup = nullptr;
    QActionGroup* busyGroup = nullptr;
    CallTransferWidget* forwardingNumberPicker = nullptr;
    QMenu* clipMenu = nullptr;
};

// Lets the style sheet follow a changed dynamic property.
inline void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}
