#pragma once

#include "CLContact.h"
#include "CLContactDetails.h"
#include "CLStatusCode.h"
#include "CLString.h"
#include "CallsOperations.h"
#include "ContactAsyncRequest.h"

#include <QAbstractListModel>
#include <QModelIndex>
#include <QString>
#include <QVariant>
#include <QVector>

class AddressBookModel;
class CallsModelPrivate;
class Communicator;

// The calls that exist right now, one row each: ringing incoming calls, outgoing calls being set
// up, connected, held and conference calls. The screens' only way to make, answer and hang up
// calls; it follows the calls services' events, matches every call with a contact of the address
// book and carries the do-not-disturb state and the forwarding requests. Rows are only appended,
// never reordered; a row goes when its call ends, and every row goes when the user logs out.
// GUI thread only.
class CallsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum CallDirection
    {
        CALL_DIRECTION_UNKNOWN = 0,
        CALL_DIRECTION_INCOMING = 1,
        CALL_DIRECTION_OUTGOING = 2,
    };
    Q_ENUM(CallDirection)

    enum CallState
    {
        CALL_STATE_NULL = 0,
        CALL_STATE_RINGING = 1,
        CALL_STATE_CONNECTING = 2,
        CALL_STATE_CONNECTED = 3,
        CALL_STATE_HOLD = 4,
        CALL_STATE_IN_CONFERENCE = 5,
        CALL_STATE_HOLD_IN_CONFERENCE = 6,
        CALL_STATE_TRANSFERING = 7,
        CALL_STATE_DISCONNECTED = 8,
    };
    Q_ENUM(CallState)

    // Low seven bits: 0 unknown or failed, 1 on, 2 off; 0x80 while a requested change is pending.
    enum DndState
    {
        DND_UNKNOWN = 0,
        DND_ON = 1,
        DND_OFF = 2,
        DND_PENDING = 0x80,
    };
    Q_ENUM(DndState)

    // Beside the contact roles of the address book, which a row answers for its contact.
    enum Role
    {
        CallIdRole = Qt::UserRole + 100,
        RemoteNumberRole = Qt::UserRole + 101,
        StateTextRole = Qt::UserRole + 102,
        // QDateTime, whole seconds, of a live call.
        StartTimeRole = Qt::UserRole + 103,
    };

    // The address-book model is not owned; it may be null (no contact is then matched).
    CallsModel(Communicator* communicator, AddressBookModel* addressBook, QObject* parent = nullptr);
    ~CallsModel() override;

    // Places a call to the number (see the other form).
    QModelIndex makeCall(const QString& number, bool* existed = nullptr, bool forceNew = false);
    // The row of a call to the phone's number that is not on hold, when there is one (existed is
    // then set) and forceNew is false; otherwise a new call with the contact, or the contact the
    // address book has for the number. An invalid index when no call was placed.
    QModelIndex makeCall(const CLContactPhoneNumber& phone, const CLContact& contact, bool* existed = nullptr,
                         bool forceNew = false);
    // Logged in, registered (unless in the demo) and below the most calls at a time.
    bool canStartNewCall() const;
    // Only a row of an incoming call.
    bool answerCall(const QModelIndex& index);
    // The row stays until its call ends. A call whose id is not known yet is hung up as soon as
    // it is.
    bool hangupCall(const QModelIndex& index);
    bool hangupCall(const CLString& callId);
    // The first row of the call id; invalid when none has it.
    QModelIndex indexOf(const CLString& callId) const;

    // Empty, 0, for an invalid index.
    CLString callId(const QModelIndex& index) const;
    CLContact contact(const QModelIndex& index) const;
    CLContactPhoneNumber contactPhone(const QModelIndex& index) const;
    CallDirection callDirection(const QModelIndex& index) const;
    CallState callState(const QModelIndex& index) const;
    // Values other components keep with a row.
    void setUserData(const QModelIndex& index, const QString& key, const QVariant& value);
    QVariant userData(const QModelIndex& index, const QString& key) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    CLStatusCode setDndEnabled(bool enabled);
    DndState dndState() const;
    CLStatusCode SetCallsForwardingSettings(int type, const CallsForwardingSettings& settings);
    // How long a do-not-disturb or forwarding request waits for the server's word; 35 s unless a
    // test shortens it.
    void setDndStateTimeout(int milliseconds);

    // Whether the logged-in account is the built-in demo one: set by the application object at
    // each log-in and log-out, so that the model needs no way up to it.
    void setInDemoMode(bool demo);
    bool isInDemoMode() const;

signals:
    void incomingCallAdded(QModelIndex index);
    void spontaneousCallAdded(QModelIndex index);
    void contactUpdated(QModelIndex index);
    void dndStateChanged(CallsModel::DndState state);
    void cfwSettingsChanged();
    // The list of calls became non-empty (true) or empty again (false); the application object
    // hands it on as the Lync busy state.
    void lyncBusyChanged(bool busy);

private slots:
    void asyncResultsAvailable();
    void asyncSearchStateChanged(ContactAsyncRequest::State state);
    void contactsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                         const QVector<int>& roles);
    void contactsAdded(const QModelIndex& p, int first, int last);
    void contactsAboutToBeRemoved(const QModelIndex& p, int first, int last);
    void onDndStateChangeTimeout();

private:
    friend class CallsModelPrivate;
    CallsModelPrivate* d;
};
