#pragma once

#include "CLContact.h"
#include "CLContactDetails.h"
#include "ContactAsyncRequest.h"
#include "ContactFilter.h"
#include "MemoryContactsBackend.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QWaitCondition>

// A contacts backend in memory that searches: a contact matches when its first or last name or one
// of its numbers holds the text, in any letter case. A test can hold the searches for one text
// until it releases them, have every search refused, and count the searches started and ended and
// the requests deleted. Call Retire before it is unregistered and deleted: it releases the held
// searches and waits for every search to end. Read from any thread; the contacts are set before
// registering.
class SearchTestBackend : public MemoryContactsBackend
{
public:
    using MemoryContactsBackend::listContacts;
    using MemoryContactsBackend::MemoryContactsBackend;
    ~SearchTestBackend() override { Retire(); }

    // Searches for exactly this text wait until Release.
    void Hold(const QString& text)
    {
        QMutexLocker guard(&m_lock);
        m_held = text;
        m_holding = true;
    }
    void Release()
    {
        QMutexLocker guard(&m_lock);
        m_holding = false;
        m_released.wakeAll();
    }
    void RefuseSearches(bool refuse) { m_refuse.storeRelaxed(refuse ? 1 : 0); }
    void Retire()
    {
        Release();
        retire();
    }

    int SearchesStarted() const { return m_started.loadRelaxed(); }
    int SearchesEnded() const { return m_ended.loadRelaxed(); }
    int RequestsDeleted() const { return m_deleted.loadRelaxed(); }
    // No search of this backend queued or running (its results, if any, already handed over).
    bool Idle() const
    {
        const auto gate = searchGate();
        QMutexLocker guard(&gate->mutex);
        return gate->running == 0;
    }

    bool startAsyncRequest(ContactAsyncRequest* request) override
    {
        if (m_refuse.loadRelaxed() != 0)
            return false;
        if (!ContactManagerBackend::startAsyncRequest(request))
            return false;
        m_started.ref();
        return true;
    }
    void asyncRequestDestroyed(ContactAsyncRequest* request) override
    {
        m_deleted.ref();
        ContactManagerBackend::asyncRequestDestroyed(request);
    }
    // A pool thread.
    CLStatusCode listContacts(QList<CLContact>& contacts, const ContactFilter& filter) const override
    {
        const QString text = filter.searchString();
        {
            QMutexLocker guard(&m_lock);
            QDeadlineTimer bound(30000);
            while (m_holding && text == m_held && !bound.hasExpired())
                m_released.wait(&m_lock, bound);
        }
        for (const CLContact& contact : this->contacts())
        {
            if (Matches(contact, text))
                contacts.append(contact);
        }
        m_ended.ref();
        return CLStatusCode();
    }

private:
    static bool Matches(const CLContact& contact, const QString& text)
    {
        const CLContactDetail name = contact.detail(CLContactName::DefinitionName);
        QStringList fields{name.value(CLContactName::FieldFirstName),
                           name.value(CLContactName::FieldLastName)};
        for (const CLContactDetail& number : contact.details(CLContactPhoneNumber::DefinitionName))
            fields.append(number.value(CLContactPhoneNumber::FieldNumber));
        for (const QString& field : fields)
        {
            if (field.contains(text, Qt::CaseInsensitive))
                return true;
        }
        return false;
    }

    mutable QMutex m_lock;
    mutable QWaitCondition m_released;
    QString m_held;
    bool m_holding = false;
    QAtomicInt m_refuse{0};
    QAtomicInt m_started{0};
    mutable QAtomicInt m_ended{0};
    QAtomicInt m_deleted{0};
};
