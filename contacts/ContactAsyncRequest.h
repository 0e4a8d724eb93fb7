#pragma once

#include "CLContact.h"
#include "CLStatusCode.h"
#include "ContactFilter.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>

class ContactManagerBackend;
struct ContactSearchGate;
struct ContactSearchJobLink;
class ContactAsyncRequest;

class ContactAsyncRequestPrivate;

// A contact operation that runs off the caller's thread and reports through its signals, which
// come from the thread that runs it (a pool thread for the default search).
class ContactAsyncRequest : public QObject
{
    Q_OBJECT
public:
    enum State
    {
        STATE_INACTIVE = 0,
        STATE_ACTIVE = 1,
        STATE_CANCELED = 2,
        STATE_FINISHED = 3,
    };
    Q_ENUM(State)

    enum Type
    {
        TYPE_INVALID = 0,
        TYPE_SEARCH = 1,
    };
    Q_ENUM(Type)

    ~ContactAsyncRequest() override;

    State state() const;
    Type type() const;
    CLStatusCode statusCode() const;

    // The backend that runs the request; set by the contacts service before it starts it.
    void setBackend(ContactManagerBackend* backend);
    ContactManagerBackend* backend() const;

    // The id of State, registered under "ContactAsyncRequest::State" when the program starts.
    static int registerMetaTypes();

public slots:
    bool start();
    bool cancel();

signals:
    void stateChanged(ContactAsyncRequest::State newState);
    void resultsAvailable();

protected:
    ContactAsyncRequest(ContactAsyncRequestPrivate* d, QObject* parent);
    ContactAsyncRequestPrivate* const d_ptr;

private:
    friend class ContactManagerBackend;
};

Q_DECLARE_METATYPE(ContactAsyncRequest::State)

class ContactAsyncRequestPrivate
{
public:
    virtual ~ContactAsyncRequestPrivate();
    virtual ContactAsyncRequest::Type type() const { return ContactAsyncRequest::TYPE_INVALID; }

    // Tells the attached backend that the request goes away.
    void notifyBackend(ContactAsyncRequest* request);

    ContactAsyncRequest::State state = ContactAsyncRequest::STATE_INACTIVE;
    CLStatusCode status;
    ContactManagerBackend* backend = nullptr;
    // The attached backend's gate, which tells whether the backend still exists.
    std::shared_ptr<ContactSearchGate> backendGate;
    // The link to the pool job of the default search that runs the request, if any.
    std::shared_ptr<ContactSearchJobLink> job;
    // Guards every field of this part and of derived parts.
    mutable QMutex mutex;
};

class ContactSearchRequestPrivate : public ContactAsyncRequestPrivate
{
public:
    ~ContactSearchRequestPrivate() override;
    ContactAsyncRequest::Type type() const override { return ContactAsyncRequest::TYPE_SEARCH; }

    ContactFilter filter;
    QList<CLContact> results;
};

// A search by filter.
class ContactSearchRequest : public ContactAsyncRequest
{
    Q_OBJECT
public:
    explicit ContactSearchRequest(QObject* parent = nullptr);
    // Tells the attached backend first, which waits for a job that is storing results in it.
    ~ContactSearchRequest() override;

    ContactFilter filter() const;
    void setFilter(const ContactFilter& filter);
    QList<CLContact> contacts() const;

private:
    friend class ContactManagerBackend;
    ContactSearchRequestPrivate* data() const { return static_cast<ContactSearchRequestPrivate*>(d_ptr); }
};

// A batch of contacts to store under one bulk id with progress reports. The list is the caller's:
// the stored contacts receive their ids in it.
class SaveContactsHelper : public QObject
{
    Q_OBJECT
public:
    explicit SaveContactsHelper(QList<CLContact>& contacts, QObject* parent = nullptr);

    QList<CLContact>& contactList;
    QString bulkId;
    quint32 progress = 0;

    // Stores the value and emits importProgressChanged when it differs from the stored one.
    void reportProgress(quint32 value);

signals:
    void importProgressChanged(int value);
};
