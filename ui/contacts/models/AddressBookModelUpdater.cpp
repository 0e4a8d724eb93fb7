#include "AddressBookModelUpdater.h"

#include "CLStatusCode.h"
#include "Communicator.h"
#include "ContactOperations.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMutexLocker>

namespace
{

bool succeeded(const CLStatusCode& status)
{
    return status.code() == 0 || status.isNonError();
}

} // namespace

AddressBookModelUpdater::AddressBookModelUpdater(Communicator& communicator, QObject* parent)
    : QThread(parent), m_communicator(communicator)
{
    start(QThread::LowPriority);
}

AddressBookModelUpdater::~AddressBookModelUpdater()
{
    m_stop = true;
    {
        QMutexLocker guard(&m_taskMutex);
        m_taskCondition.wakeOne();
    }
    wait();
}

void AddressBookModelUpdater::fetchAllContacts(const QString& managerUri)
{
    QMutexLocker guard(&m_taskMutex);
    if (managerUri.isEmpty())
        m_tasks.clear();
    else
        m_tasks.erase(std::remove_if(m_tasks.begin(), m_tasks.end(),
                                     [&](const Task& task)
                                     { return task.second.managerUri() == managerUri; }),
                      m_tasks.end());
    CLContactId id;
    id.setManagerUri(managerUri);
    m_tasks.append(Task(UPDATE_ALL_CONTACTS, id));
    m_taskCondition.wakeAll();
}

void AddressBookModelUpdater::fetchContacts(const QList<CLContactId>& ids)
{
    QMutexLocker guard(&m_taskMutex);
    for (const CLContactId& id : ids)
        m_tasks.append(Task(UPDATE_CONTACT, id));
    m_taskCondition.wakeAll();
}

void AddressBookModelUpdater::cancelPendingTasks()
{
    m_cancel = true;
    QMutexLocker guard(&m_taskMutex);
    m_taskCondition.wakeOne();
}

bool AddressBookModelUpdater::drainContactsTo(QList<CLContact>& contacts, int count)
{
    QMutexLocker guard(&m_resultMutex);
    if (m_results.isEmpty())
        return false;
    if (count < 0 || count >= m_results.size())
    {
        contacts.append(m_results);
        m_results.clear();
        return false;
    }
    for (int i = 0; i < count; ++i)
        contacts.append(m_results.takeFirst());
    return true;
}

void AddressBookModelUpdater::run()
{
    forever
    {
        QList<Task> batch;
        {
            QMutexLocker guard(&m_taskMutex);
            if (m_stop)
                return;
            if (m_tasks.isEmpty())
            {
                m_cancel = false;
                m_taskCondition.wait(&m_taskMutex);
            }
            if (m_cancel)
                m_tasks.clear();
            batch.swap(m_tasks);
        }
        if (!batch.isEmpty())
            runTasks(batch);
    }
}

void AddressBookModelUpdater::runTasks(const QList<Task>& tasks)
{
    ContactOperations& contacts = m_communicator.Contacts();
    QList<CLContactId> ids;
    for (const Task& task : tasks)
    {
        if (m_cancel)
            break;
        if (task.first == UPDATE_CONTACT)
        {
            ids.append(task.second);
            continue;
        }
        const QString uri = task.second.managerUri();
        if (uri.isEmpty())
            qDebug("Loading contacts list...");
        else
            qDebug("Loading contacts from: '%s'", qUtf8Printable(uri));
        QElapsedTimer timer;
        timer.start();
        QList<CLContact> loaded;
        const CLStatusCode status = contacts.listContacts(loaded, uri);
        if (succeeded(status))
            qDebug("Time to load %d contacts: %d ms", loaded.size(), static_cast<int>(timer.elapsed()));
        else
            qWarning("Error loading contacts: %s", qUtf8Printable(status.getDescription()));
        if (!loaded.isEmpty())
        {
            keep(loaded);
            emit contactsReady();
        }
    }
    if (!m_cancel && !ids.isEmpty())
        loadContacts(ids);
}

void AddressBookModelUpdater::loadContacts(const QList<CLContactId>& ids)
{
    ContactOperations& contacts = m_communicator.Contacts();
    QElapsedTimer timer;
    timer.start();
    qDebug("Loading %d contacts...", ids.size());
    QList<CLContactId> remaining = ids;
    while (!remaining.isEmpty())
    {
        // The service reads the ids of one backend per call.
        const QString uri = remaining.first().managerUri();
        QList<CLContactId> group;
        QList<CLContactId> others;
        for (const CLContactId& id : remaining)
            (id.managerUri() == uri ? group : others).append(id);
        remaining.swap(others);
        if (m_cancel)
        {
            qWarning("Contacts load canceled!");
            return;
        }
        QList<CLContact> loaded;
        if (succeeded(contacts.listContacts(loaded, group)))
            keep(loaded);
    }
    qDebug("Time to load %d contacts: %d ms", ids.size(), static_cast<int>(timer.elapsed()));
    emit contactsReady();
}

void AddressBookModelUpdater::keep(const QList<CLContact>& contacts)
{
    QMutexLocker guard(&m_resultMutex);
    m_results.append(contacts);
}
