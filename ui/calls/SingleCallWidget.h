#pragma once

#include "CallTransferWidget.h"
#include "TranslatableWidget.h"

#include <QModelIndex>
#include <QString>

class SingleCallWidgetPrivate;

// The small always-on-top window of one call: who calls or is called, the call's state and
// duration in the title, and the buttons to answer, hold, mute the microphone, hang up and call
// back, with a menu for the DTMF dial pad and the transfer. It follows its row of the calls model
// by itself, rings while an incoming call rings, closes when its call ends, and stays open with a
// call-back button after a missed call. Dropping one connected call window on another transfers
// that window's call to the dropped call. Needs the application object.
class SingleCallWidget : public TranslatableDialog
{
    Q_OBJECT
public:
    // The drag data of a call window: the call id in Latin-1.
    static const char* const CALL_ID_MIME_TYPE;

    explicit SingleCallWidget(const QModelIndex& index, QWidget* parent = nullptr);
    ~SingleCallWidget() override;

    // Offers a new row of the calls model: true when this window, which follows no call now, shows
    // it from now on (a call from or to the number of its missed call).
    bool handleNewCallIndex(const QModelIndex& index);
    void loadText() override;
    QSize sizeHint() const override;

    // What the title shows after the state text of a connected call: " - mm:ss", from an hour on
    // " - hhhmm:ss", each number with at least two digits.
    static QString durationText(qint64 seconds);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class SingleCallWidgetPrivate;

    void onRecallButtonClicked();
    void onAcceptButtonClicked();
    void onHoldButtonClicked(bool hold);
    void onHangupButtonClicked();
    void onShowDialpadAction();
    void onCallTransferAction();
    void callTransferTriggered(const QModelIndex& index, CallTransferWidget::TransferType type);
    void updateCallDuration();
    void numpadKeyPressed(const QString& key);

    SingleCallWidgetPrivate* d;
};
