#pragma once

#include <QItemSelection>
#include <QModelIndex>
#include <QVariant>
#include <QWidget>

class QAbstractItemModel;
class CallTransferWidgetPrivate;

// The popup in which the user picks where a call goes: another active call (a consultative
// transfer) or a contact's number, typed numbers included (a blind transfer). Without a calls
// model it is the number picker of call forwarding: only contacts can be chosen, and the caller's
// data rides along. It transfers nothing itself and never closes itself: it reports the choice.
// Needs the application object (its contact search asks the core).
class CallTransferWidget : public QWidget
{
    Q_OBJECT
public:
    enum TransferType
    {
        BlindTransfer = 0,
        ConsultativeTransfer = 1,
    };
    Q_ENUM(TransferType)

    explicit CallTransferWidget(QWidget* parent = nullptr);
    ~CallTransferWidget() override;

    // The current calls, offered as targets; the button then reads "Transfer".
    void setCallsModel(QAbstractItemModel* model);
    // The contacts shown while nothing is searched; not owned.
    void setAddressBookModel(QAbstractItemModel* model);
    // The row of the calls model being transferred: hidden from the list, and needed for any
    // choice while a calls model is set. It follows its call when earlier rows go.
    void setTransferSourceIndex(const QModelIndex& index);
    void setUserData(const QVariant& data);
    QVariant userData() const;

signals:
    // An index of the calls model for a call, of the shown contact model for a contact.
    void callTransferTriggered(QModelIndex index, CallTransferWidget::TransferType type);
    void callTransferCanceled();

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void doSearch();
    void updateCallsCount();
    void updateContactsCount();
    void cancelButtonClicked();
    void transferButtonClicked();
    void callsSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void contactsSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void callsRemoved(const QModelIndex& parent, int first, int last);

private:
    CallTransferWidgetPrivate* d;
};
