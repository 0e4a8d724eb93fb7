#pragma once

#include "CLContact.h"

#include <QAbstractListModel>

class Communicator;
class PhoneNumberResolver;
class RecentCallsModelImpl;

// The call history as one flat list, newest first: who called or was called, named through the
// caller identification, with the count of missed calls the user has not seen yet. It follows the
// history and the contacts through the core's events on the GUI thread.
class RecentCallsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // The kind of a row, a bit each so that filters can test a mask.
    enum CallType
    {
        CALL_RECEIVED = 1,
        CALL_MADE = 2,
        CALL_MISSED = 4,
    };
    enum Role
    {
        CallTypeRole = Qt::UserRole + 100,
        NumberRole = Qt::UserRole + 102,
        DurationRole = Qt::UserRole + 103,
        DateTimeTextRole = Qt::UserRole + 104,
    };

    RecentCallsModel(Communicator& communicator, QObject* parent = nullptr);
    ~RecentCallsModel() override;

    // Not owned; without it no row is named and the contact roles stay empty.
    void setPhoneNumberResolver(PhoneNumberResolver* resolver);
    unsigned int unreadMissedCalls() const;
    // The contact matched to the row; empty for an index that is not a row.
    CLContact remoteParty(const QModelIndex& index) const;

    QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Asks the history to delete every call; the rows follow its announcement.
    void clearListPressed();
    // Names the rows that have no contact yet; run by the model's timer after loads and contact
    // changes.
    void syncUnknownEntries();

signals:
    void unreadMissedCallsChanged(uint count);

public slots:
    // Marks the missed calls seen, in the history and in the rows.
    void resetUnreadMissedCalls();

private:
    friend class RecentCallsModelImpl;
    RecentCallsModelImpl* d;
};
