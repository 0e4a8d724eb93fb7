#pragma once

#include "CLContact.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class Communicator;

// The address-book model's loader: a low-priority thread of its own that reads contacts from the
// contacts service, whole backends or given contacts, so that the GUI thread never waits for a
// backend to be read. The object lives on the GUI thread, which queues the work and takes the
// results; the thread runs the queued work in batches and announces results with contactsReady.
class AddressBookModelUpdater : public QThread
{
    Q_OBJECT
public:
    // The kind of a task.
    enum UpdaterOptions_e
    {
        // The contact of the task's full id.
        UPDATE_CONTACT = 0,
        // Every contact of the backend of the id's manager URI; an empty URI means every backend.
        UPDATE_ALL_CONTACTS = 1,
    };

    // Starts the thread at once.
    explicit AddressBookModelUpdater(Communicator& communicator, QObject* parent = nullptr);
    // Stops the thread after the batch it runs, and waits for it.
    ~AddressBookModelUpdater() override;
    AddressBookModelUpdater(const AddressBookModelUpdater&) = delete;
    AddressBookModelUpdater& operator=(const AddressBookModelUpdater&) = delete;

    // Replaces the queued tasks of that backend (every queued task for an empty URI) by one
    // whole-backend load.
    void fetchAllContacts(const QString& managerUri);
    void fetchContacts(const QList<CLContactId>& ids);
    // Drops the queued tasks and stops the running batch at its next check.
    void cancelPendingTasks();
    // Moves the `count` oldest waiting contacts to the end of the list (all of them when count is
    // negative or not below their number); answers whether contacts are still waiting.
    bool drainContactsTo(QList<CLContact>& contacts, int count);

signals:
    // Emitted on the loader thread when contacts are waiting.
    void contactsReady();

protected:
    // The loader thread.
    void run() override;

private:
    using Task = QPair<UpdaterOptions_e, CLContactId>;

    // The loader thread, holding no lock.
    void runTasks(const QList<Task>& tasks);
    void loadContacts(const QList<CLContactId>& ids);
    void keep(const QList<CLContact>& contacts);

    Communicator& m_communicator;
    QMutex m_taskMutex;
    QWaitCondition m_taskCondition;
    // Under the task mutex.
    QList<Task> m_tasks;
    QMutex m_resultMutex;
    // Under the result mutex.
    QList<CLContact> m_results;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_cancel{false};
};
