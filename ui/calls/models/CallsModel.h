#pragma once

#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QString>
#include <QUrl>

// The current-calls model. Until the call windows and the calls service's model come, it keeps
// the requests made of it (calls and do-not-disturb changes), reports do-not-disturb as off and
// takes the program's own "ts-callto" URLs, so that none of them reaches the desktop's opener.
class CallsModel : public QObject
{
    Q_OBJECT
public:
    // Low seven bits: 0 unknown or failed, 1 on, 2 off; 0x80 while a requested change is pending.
    enum DndState
    {
        DND_UNKNOWN = 0,
        DND_ON = 1,
        DND_OFF = 2,
        DND_PENDING = 0x80,
    };
    Q_ENUM(DndState)

    explicit CallsModel(QObject* parent = nullptr);
    ~CallsModel() override;

    DndState dndState() const { return DND_OFF; }
    void setDndEnabled(bool enabled);
    void makeCall(const QString& number);

    QList<bool> dndRequests() const { return m_dndRequests; }
    QStringList callRequests() const { return m_callRequests; }

    // Whether the logged-in account is the built-in demo one: set by the application object at
    // each log-in and log-out, so that the model needs no way up to it.
    void setInDemoMode(bool demo) { m_inDemoMode = demo; }
    bool isInDemoMode() const { return m_inDemoMode; }

signals:
    // The list of calls became non-empty (true) or empty again (false); the application object
    // hands it on as the Lync busy state.
    void lyncBusyChanged(bool busy);
    void dndStateChanged(CallsModel::DndState state);
    // A call the user started, and a call that came in: a new row.
    void spontaneousCallAdded(QModelIndex index);
    void incomingCallAdded(QModelIndex index);

public slots:
    // The handler of "ts-callto" URLs: the path is the number to call.
    void openCallUrl(const QUrl& url);

private:
    QList<bool> m_dndRequests;
    QStringList m_callRequests;
    bool m_inDemoMode = false;
};
