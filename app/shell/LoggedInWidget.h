#pragma once

#include "CLContact.h"
#include "CLContactDetails.h"
#include "CallsModel.h"
#include "TranslatableWidget.h"

class LoggedInWidgetPrivate;
class QObject;

// The screen the user works with while logged in: a bar switching between the contacts tab and
// the calls tab, and the status bar below them with the do-not-disturb
// button, the calling-line identity button, the integration warning and the error-log button.
class LoggedInWidget : public TranslatableWidget
{
    Q_OBJECT
public:
    explicit LoggedInWidget(QWidget* parent = nullptr);
    ~LoggedInWidget() override;

    void loadText() override;
    // At every login: the identity button follows the account's settings.
    void loadUi();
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
    void nextTab();
    void showErrorLog();
    void onErrorLogWindowDestroyed(QObject* window = nullptr);
    void onErrorLogUpdated(const QString& text, int nMessagesPending);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LoggedInWidgetPrivate* d;
};
