#pragma once

#include "CLContactDetails.h"
#include "TranslatableWidget.h"

#include <QModelIndex>
#include <QString>

class CallsListWidgetPrivate;
class CLContact;

// The calls tab: the call history with four type filters and a search, calling back, copying a
// number or saving it as a contact, a dial pad in a popup, the voicemail button with its badge and
// the call-pickup codes. Missed calls count as seen once the user has looked at them for 1500 ms.
// The tab places no call itself: it asks through its signals.
class CallsListWidget : public TranslatableWidget
{
    Q_OBJECT
public:
    explicit CallsListWidget(QWidget* parent = nullptr);
    ~CallsListWidget() override;

    // The number of the selected row: the preferred voice number of its contact, filled into
    // `contact` when there is one, else the row's own number; empty without a selection.
    CLContactPhoneNumber phoneNumber(CLContact* contact) const;
    // While the voicemail button shows its badge.
    bool userAttentionRequired() const;
    void loadText() override;

signals:
    void phoneNumberDialed(QString number);
    void makeCallTriggered();
    void userAttentionRequiredChanged(bool requiresAttention);

public slots:
    void onMessageWaitingIndication(bool hasMessagesWaiting);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private slots:
    void callsTypeFilterChanged(int callTypeMask);
    void onCallVoicemailPressed();
    void onShowNumpadPressed();
    void onSpeedDialTriggered(int id);
    void onSearchTextChanged(const QString& text);
    void onNumpadTextChanged(const QString& text);
    void onNumpadCallTriggered();
    void listItemActivated(const QModelIndex& index);
    void listItemContextMenuRequested(const QPoint& pos);
    void makeCall();
    void copySelectedNumber();
    void saveSelectedContact();
    void onUnreadMissedCallsChanged(uint count);

private:
    friend class CallsListWidgetPrivate;
    CallsListWidgetPrivate* d;
};
