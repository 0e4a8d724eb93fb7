#pragma once

#include "CLContact.h"
#include "CLContactDetails.h"
#include "CallsModel.h"
#include "TranslatableWidget.h"

#include <QDateTime>
#include <QMetaType>
#include <QModelIndex>

class LoggedInWidgetPrivate;
class QAction;
class QActionGroup;
class QMenu;
class QObject;

// What every entry of the forwarding menus carries: the kind of forwarding it sets, whether it
// switches forwarding on, the target number (empty for "Off" and "Other..."), the ring count the
// server reported and when the entry was built or last matched the server's setting.
struct CallsForwardActionData
{
    int forwardingType = 0;
    bool enabled = false;
    QString number;
    int timeout = 0;
    QDateTime lastUsed = QDateTime::currentDateTimeUtc();
};
Q_DECLARE_METATYPE(CallsForwardActionData)

// Checks the entry of the group matching the server's settings of that kind, adding the number as
// one of at most three remembered entries when the menu lacks it; returns the kind's status text.
QString updateCfwCheckboxes(CallsForwardingType type, const CallsForwardingSettings& settings,
                            QActionGroup* group);

// The screen the user works with while logged in: a bar switching between the contacts tab and
// the calls tab, and the status bar below them with the call-forwarding indicator, the
// do-not-disturb button, the calling-line identity button, the integration warning and the
// error-log button.
class LoggedInWidget : public TranslatableWidget
{
    Q_OBJECT
public:
    explicit LoggedInWidget(QWidget* parent = nullptr);
    ~LoggedInWidget() override;

    void loadText() override;
    // At every login: the identity button and the forwarding indicator follow the account's
    // settings.
    void loadUi();
    // The contacts tab's context menu for a contact's number: forwarding to it.
    void addExtraContactMenuOptions(const QString& number, QMenu* menu);
    // The number and contact the user asked to call in the current tab (see
    // MakeCallWidget::phoneNumber and CallsListWidget::phoneNumber).
    CLContactPhoneNumber phoneNumber(CLContact* contact) const;
    // After a call was placed: the contacts tab back to its list.
    void clear();
    // Selects the contacts tab, which searches for the text.
    void lyncSearchAndCall(const QString& text);

signals:
    void makeCallTriggered();

public slots:
    // A number dialled in the calls tab: placed through the program's own call URL.
    void callPhoneNumber(const QString& number);
    // Unseen missed calls or waiting voicemail: the calls tab's button stands out.
    void onCallTabUserAttentionRequiredChanged(bool attentionRequired);
    void updateDndState(CallsModel::DndState state);
    void dndButtonClicked(bool checked);
    void cfwNumberSelected(const QModelIndex& index);
    void cfwActionTriggered(QAction* action);
    void updateCfwIndicator();
    void nextTab();
    void onClipSelectionChanged(QAction* triggeredAction);
    void showErrorLog();
    void onErrorLogWindowDestroyed(QObject* window = nullptr);
    void onErrorLogUpdated(const QString& text, int nMessagesPending);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void loadCfwOptions();
    void loadCliOptions();

    LoggedInWidgetPrivate* d;
};
