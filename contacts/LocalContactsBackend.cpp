#include "LocalContactsBackend.h"

#include "CLInt64.h"
#include "CLInteger.h"
#include "CLObjectList.h"
#include "CLObjectStore.h"
#include "CLSqliteValues.h"
#include "CLStoreRow.h"
#include "Communicator.h"
#include "ContactEvents.h"
#include "EventDispatcher.h"
#include "LocalContactRows.h"
#include "LoggerFacade.h"
#include "StorageManager.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <memory>

namespace
{

LoggerFacade logger(L"LocalContactsBackend");

// Rows deleted or looked up per statement, below SQLite's limit of bound values.
const int idsPerStatement = 500;
// Rows built and inserted at a time by a batch save.
const int rowsPerChunk = 1000;

CLStatusCode code(zel::CLStatusCode_e value)
{
    return zel::makeCLStatusCode(value);
}

bool failed(const CLStatusCode& status)
{
    return status.code() != 0 && !status.isNonError();
}

CLString columnText(const CLList<CLString>& columns)
{
    CLString text;
    bool first = true;
    for (const CLString* column : columns)
    {
        if (!first)
            text += L", ";
        first = false;
        text += *column;
    }
    return text;
}

CLContactId localId(long long id)
{
    CLContactId contactId;
    contactId.setLocalId(static_cast<quint64>(id));
    contactId.setManagerUri(LocalContactsBackend::managerUri());
    return contactId;
}

} // namespace

class LocalContactsBackendImpl
{
public:
    explicit LocalContactsBackendImpl(Communicator* owner) : communicator(owner)
    {
        LocalContactRows::contactsColumns(contactColumns);
        LocalContactRows::phoneColumns(phoneColumns);
        LocalContactRows::emailColumns(emailColumns);
    }

    StorageManager& storage() const { return *communicator->Storage(); }
    void send(const CommunicatorEvent& event) const { communicator->Events().SendEvent(event); }

    const CLList<CLString>& contactsColumns() const { return contactColumns; }
    const CLList<CLString>& contactPhonesColumns() const { return phoneColumns; }
    const CLList<CLString>& contactEmailsColumns() const { return emailColumns; }

    bool saveContacts(QList<CLContact>& contacts, QList<CLStatusCode>* statuses, SaveContactsHelper* helper);
    // Inside the caller's transaction.
    CLStatusCode updateContact(CLContact& contact);
    // Whether a Contacts row has the id; false also when the read fails (then `readFailed`).
    bool exists(long long id, bool& readFailed) const;
    // Joins contact, phone and e-mail rows into contacts appended to the list.
    void join(CLList<CLObjectHashMap>& contactRows, CLList<CLObjectHashMap>& phoneRows,
              CLList<CLObjectHashMap>& emailRows, QList<CLContact>& contacts) const;
    bool insert(StorageManager::Table table, const CLList<CLString>& columns,
                const CLList<CLObjectHashMap>& rows, long long* firstId, CLStatusCode& status);
    // Deletes the rows whose column holds one of the ids, in chunks.
    bool deleteIds(StorageManager::Table table, const wchar_t* column, const QList<long long>& ids);

    Communicator* communicator;
    CLList<CLString> contactColumns;
    CLList<CLString> phoneColumns;
    CLList<CLString> emailColumns;
};

bool LocalContactsBackendImpl::insert(StorageManager::Table table, const CLList<CLString>& columns,
                                      const CLList<CLObjectHashMap>& rows, long long* firstId,
                                      CLStatusCode& status)
{
    CLObjectStore* store = storage().GetObjectStore(table);
    if (store == nullptr)
    {
        status = code(zel::SC_UNKNOWN);
        return false;
    }
    status = store->Insert(columns, rows, firstId);
    return !failed(status);
}

bool LocalContactsBackendImpl::deleteIds(StorageManager::Table table, const wchar_t* column,
                                         const QList<long long>& ids)
{
    for (int start = 0; start < ids.size(); start += idsPerStatement)
    {
        CLObjectList values;
        for (int i = start; i < ids.size() && i < start + idsPerStatement; ++i)
            values.Add(new CLInt64(ids.at(i)));
        if (!storage().Delete(table, CLString(column), values))
            return false;
    }
    return true;
}

bool LocalContactsBackendImpl::saveContacts(QList<CLContact>& contacts, QList<CLStatusCode>* statuses,
                                            SaveContactsHelper* helper)
{
    if (contacts.isEmpty())
        return false;
    const QString bulkId = helper != nullptr ? QUuid::createUuid().toString() : QString();
    // The caller's contacts change only when the batch was stored.
    QList<CLContact> batch = contacts;
    for (CLContact& contact : batch)
    {
        if (!contact.detail(CLContactUuid::DefinitionName).hasValue(CLContactUuid::FieldUuid))
        {
            CLContactUuid uuid;
            uuid.setUuid(QUuid::createUuid());
            contact.saveDetail(&uuid);
        }
    }
    if (!storage().StartTransaction(StorageManager::DATABASE_USER))
    {
        logger.Error("saveContacts", CLString(L"Failed to start transaction"));
        return false;
    }
    // Rows are built and written a chunk at a time, so a large import never holds them all. Inside
    // the transaction the rows get consecutive ids from the first one on.
    long long firstId = 0;
    CLStatusCode status;
    for (int start = 0; start < batch.size(); start += rowsPerChunk)
    {
        CLList<CLObjectHashMap> contactRows;
        for (int i = start; i < batch.size() && i < start + rowsPerChunk; ++i)
        {
            // A contact that comes with an id of its own is stored as a new row too.
            CLObjectHashMap* row = LocalContactRows::contactRow(batch[i]);
            row->Put(CLString(L"bulk_id"), new CLString(bulkId));
            contactRows.Add(row);
        }
        long long chunkId = 0;
        if (!insert(StorageManager::TABLE_CONTACTS, contactColumns, contactRows, &chunkId, status))
        {
            logger.Error(
                "saveContacts",
                CLString(QStringLiteral("Error inserting contacts: %1").arg(status.getDescription())));
            storage().RollbackTransaction(StorageManager::DATABASE_USER);
            return false;
        }
        if (start == 0)
            firstId = chunkId;
    }
    const quint32 count = static_cast<quint32>(batch.size());
    if (helper != nullptr)
        helper->reportProgress(count / 2);
    QList<CLContactId> ids;
    bool stored = true;
    for (int start = 0; stored && start < batch.size(); start += rowsPerChunk)
    {
        CLList<CLObjectHashMap> phoneRows;
        CLList<CLObjectHashMap> emailRows;
        for (int i = start; i < batch.size() && i < start + rowsPerChunk; ++i)
        {
            const long long id = firstId + i;
            batch[i].setId(localId(id));
            ids.append(batch[i].id());
            LocalContactRows::phoneRows(batch[i], id, phoneRows);
            LocalContactRows::emailRows(batch[i], id, emailRows);
        }
        if (phoneRows.Count() > 0 &&
            !insert(StorageManager::TABLE_CONTACT_PHONES, phoneColumns, phoneRows, nullptr, status))
            stored = false;
        if (stored && emailRows.Count() > 0 &&
            !insert(StorageManager::TABLE_CONTACT_EMAILS, emailColumns, emailRows, nullptr, status))
            stored = false;
    }
    if (!stored)
    {
        logger.Error("saveContacts",
                     CLString(QStringLiteral("Error inserting contacts: %1").arg(status.getDescription())));
        storage().RollbackTransaction(StorageManager::DATABASE_USER);
    }
    else if (!storage().CommitTransaction(StorageManager::DATABASE_USER))
    {
        logger.Error("saveContacts", CLString(L"Failed to commit transaction"));
        stored = false;
    }
    if (helper != nullptr)
    {
        helper->reportProgress(count);
        helper->bulkId = bulkId;
    }
    for (int i = 0; i < batch.size() && statuses != nullptr; ++i)
        statuses->append(stored ? CLStatusCode() : code(zel::SC_UNKNOWN));
    if (!stored)
        return false;
    contacts = batch;
    send(ContactsAddedEvent(ids, bulkId));
    return true;
}

bool LocalContactsBackendImpl::exists(long long id, bool& readFailed) const
{
    CLList<CLString> columns;
    columns.Add(new CLString(L"id"));
    CLObjectHashMap where;
    where.Put(CLString(L"id"), new CLInt64(id));
    CLList<CLObjectHashMap> rows;
    readFailed = !storage().GetList(StorageManager::TABLE_CONTACTS, columns, rows, where);
    return !readFailed && rows.Count() > 0;
}

CLStatusCode LocalContactsBackendImpl::updateContact(CLContact& contact)
{
    const long long id = static_cast<long long>(contact.id().localId());
    bool readFailed = false;
    if (!exists(id, readFailed))
    {
        if (readFailed)
            logger.Error("updateContact", CLString(L"Failed to query contact list"));
        return code(readFailed ? zel::SC_UNKNOWN : zel::SC_NOT_FOUND);
    }
    CLInt64 key(id);
    if (!storage().Delete(StorageManager::TABLE_CONTACT_EMAILS, CLString(L"contact_id"), key))
    {
        logger.Error("updateContact", CLString(L"Failed to delete old emails"));
        return code(zel::SC_UNKNOWN);
    }
    CLStatusCode status;
    CLList<CLObjectHashMap> emailRows;
    LocalContactRows::emailRows(contact, id, emailRows);
    if (emailRows.Count() > 0 &&
        !insert(StorageManager::TABLE_CONTACT_EMAILS, emailColumns, emailRows, nullptr, status))
        return status;
    if (!storage().Delete(StorageManager::TABLE_CONTACT_PHONES, CLString(L"contact_id"), key))
    {
        logger.Error("updateContact", CLString(L"Failed to delete old phones"));
        return code(zel::SC_UNKNOWN);
    }
    CLList<CLObjectHashMap> phoneRows;
    LocalContactRows::phoneRows(contact, id, phoneRows);
    if (phoneRows.Count() > 0 &&
        !insert(StorageManager::TABLE_CONTACT_PHONES, phoneColumns, phoneRows, nullptr, status))
        return status;
    std::unique_ptr<CLObjectHashMap> row(LocalContactRows::contactRow(contact));
    row->Put(CLString(L"id"), new CLInt64(id));
    row->Put(CLString(L"bulk_id"), new CLString(L""));
    if (!storage().Update(StorageManager::TABLE_CONTACTS, CLString(L"id"), *row))
    {
        logger.Error("updateContact", CLString(L"Failed to update contacts table"));
        return code(zel::SC_UNKNOWN);
    }
    return CLStatusCode();
}

void LocalContactsBackendImpl::join(CLList<CLObjectHashMap>& contactRows, CLList<CLObjectHashMap>& phoneRows,
                                    CLList<CLObjectHashMap>& emailRows, QList<CLContact>& contacts) const
{
    QHash<long long, CLContact> byId;
    byId.reserve(contactRows.Count());
    QList<long long> order;
    for (const CLObjectHashMap* row : contactRows)
    {
        long long id = 0;
        if (!CLStoreRow::Integer(*row, L"id", id))
            continue;
        CLContact contact = LocalContactRows::readContact(*row);
        if (contact.isEmpty())
            continue;
        contact.setId(localId(id));
        byId.insert(id, contact);
        order.append(id);
    }
    // The contact a phone or e-mail row belongs to; null when it is none of those read.
    const auto ownerOf = [&byId](const CLObjectHashMap& row) -> CLContact*
    {
        long long owner = 0;
        if (!CLStoreRow::Integer(row, L"contact_id", owner))
            return nullptr;
        const auto found = byId.find(owner);
        return found != byId.end() ? &found.value() : nullptr;
    };
    for (const CLObjectHashMap* row : phoneRows)
    {
        CLContact* owner = ownerOf(*row);
        if (owner == nullptr)
            continue;
        QStringList actions;
        CLContactPhoneNumber phone = LocalContactRows::readPhone(*row, actions);
        if (!phone.isEmpty())
            LocalContactRows::attachPhone(*owner, phone, actions);
    }
    for (const CLObjectHashMap* row : emailRows)
    {
        CLContact* owner = ownerOf(*row);
        if (owner == nullptr)
            continue;
        CLContactDetail email = LocalContactRows::readEmail(*row);
        if (!email.isEmpty())
            owner->saveDetail(&email);
    }
    for (long long id : order)
        contacts.append(byId.value(id));
}

LocalContactsBackend::LocalContactsBackend(Communicator* communicator)
    : m_impl(new LocalContactsBackendImpl(communicator))
{
}

LocalContactsBackend::~LocalContactsBackend()
{
    delete m_impl;
}

const QString& LocalContactsBackend::managerUri()
{
    static const QString uri(QStringLiteral("contacts:local"));
    return uri;
}

QString LocalContactsBackend::backendUri() const
{
    return managerUri();
}

CLContact LocalContactsBackend::getContact(const CLContactId& id, CLStatusCode* status) const
{
    CLStatusCode result;
    CLContact contact;
    [&]()
    {
        if (id.managerUri() != managerUri())
        {
            result = code(zel::SC_INVALID_ARGUMENT);
            return;
        }
        // The rows of the table that match; false, with the failure logged, when they cannot be read.
        const auto query = [&](StorageManager::Table table, const CLList<CLString>& columns,
                               const CLObjectHashMap& where, CLList<CLObjectHashMap>& rows,
                               const wchar_t* failure)
        {
            if (m_impl->storage().GetList(table, columns, rows, where))
                return true;
            logger.Error("getContact", CLString(failure));
            result = code(zel::SC_UNKNOWN);
            return false;
        };
        CLObjectHashMap where;
        where.Put(CLString(L"id"), new CLInt64(static_cast<long long>(id.localId())));
        CLList<CLObjectHashMap> rows;
        if (!query(StorageManager::TABLE_CONTACTS, m_impl->contactColumns, where, rows,
                   L"Failed to query contact list"))
            return;
        if (rows.IsEmpty())
        {
            result = code(zel::SC_NOT_FOUND);
            return;
        }
        CLContact read = LocalContactRows::readContact(*rows.Get(0));
        result = read.isEmpty() ? code(zel::SC_UNKNOWN) : CLStatusCode();
        CLObjectHashMap owner;
        owner.Put(CLString(L"contact_id"), new CLInt64(static_cast<long long>(id.localId())));
        CLList<CLObjectHashMap> phoneRows;
        if (!query(StorageManager::TABLE_CONTACT_PHONES, m_impl->phoneColumns, owner, phoneRows,
                   L"Failed to query phone numbers"))
            return;
        for (const CLObjectHashMap* row : phoneRows)
        {
            QStringList actions;
            CLContactPhoneNumber phone = LocalContactRows::readPhone(*row, actions);
            if (!phone.isEmpty())
                LocalContactRows::attachPhone(read, phone, actions);
        }
        CLList<CLObjectHashMap> emailRows;
        if (!query(StorageManager::TABLE_CONTACT_EMAILS, m_impl->emailColumns, owner, emailRows,
                   L"Failed to query emails"))
            return;
        for (const CLObjectHashMap* row : emailRows)
        {
            CLContactDetail email = LocalContactRows::readEmail(*row);
            if (!email.isEmpty())
                read.saveDetail(&email);
        }
        if (!read.isEmpty())
            read.setId(id);
        contact = read;
    }();
    if (status != nullptr)
        *status = result;
    return contact;
}

CLStatusCode LocalContactsBackend::listContactIds(QList<CLContactId>& ids) const
{
    CLList<CLString> columns;
    columns.Add(new CLString(L"id"));
    CLList<CLObjectHashMap> rows;
    if (!m_impl->storage().GetList(StorageManager::TABLE_CONTACTS, columns, rows))
    {
        logger.Error("listContactIds", CLString(L"Failed to query contact list"));
        return code(zel::SC_UNKNOWN);
    }
    for (const CLObjectHashMap* row : rows)
    {
        long long id = 0;
        if (CLStoreRow::Integer(*row, L"id", id))
            ids.append(localId(id));
    }
    return CLStatusCode();
}

CLStatusCode LocalContactsBackend::listContacts(QList<CLContact>& contacts) const
{
    StorageManager& storage = m_impl->storage();
    CLList<CLObjectHashMap> contactRows;
    if (!storage.GetList(StorageManager::TABLE_CONTACTS, m_impl->contactColumns, contactRows))
    {
        logger.Error("listContacts", CLString(L"Failed to query contact list"));
        return code(zel::SC_UNKNOWN);
    }
    if (contactRows.IsEmpty())
        return CLStatusCode();
    CLList<CLObjectHashMap> phoneRows;
    if (!storage.GetList(StorageManager::TABLE_CONTACT_PHONES, m_impl->phoneColumns, phoneRows))
    {
        logger.Error("listContacts", CLString(L"Failed to query phone numbers"));
        return code(zel::SC_UNKNOWN);
    }
    CLList<CLObjectHashMap> emailRows;
    if (!storage.GetList(StorageManager::TABLE_CONTACT_EMAILS, m_impl->emailColumns, emailRows))
    {
        logger.Error("listContacts", CLString(L"Failed to query emails"));
        return code(zel::SC_UNKNOWN);
    }
    m_impl->join(contactRows, phoneRows, emailRows, contacts);
    return CLStatusCode();
}

CLStatusCode LocalContactsBackend::listContacts(QList<CLContact>& contacts, const ContactFilter& filter) const
{
    const QString trimmed = filter.searchString().trimmed();
    if (trimmed.isEmpty())
        return listContacts(contacts);
    // The search text travels only as the bound value ?1.
    QString idQuery;
    QString pattern;
    if (filter.searchScope() == ContactFilter::SCOPE_PHONE_NUMBER)
    {
        idQuery = QStringLiteral("SELECT DISTINCT contact_id FROM ContactPhones WHERE phone_number");
        if (trimmed.size() >= 9 && trimmed.toULongLong(nullptr, 10) != 0)
        {
            idQuery += QStringLiteral(" LIKE ?1 ESCAPE '\\'");
            pattern = QStringLiteral("%") + CLSqliteValues::LikeEscaped(trimmed.right(9));
        }
        else
        {
            idQuery += QStringLiteral(" = ?1");
            pattern = trimmed;
        }
    }
    else
    {
        const QString like = QStringLiteral(" LIKE ?1 ESCAPE '\\'");
        idQuery = QStringLiteral("SELECT DISTINCT contact_id FROM ContactPhones WHERE phone_number") + like +
                  QStringLiteral(" UNION SELECT DISTINCT contact_id FROM ContactEmails WHERE address") +
                  like + QStringLiteral(" UNION SELECT id FROM Contacts WHERE first_name") + like +
                  QStringLiteral(" OR last_name") + like + QStringLiteral(" OR org_name") + like +
                  QStringLiteral(" OR org_title") + like + QStringLiteral(" OR org_department") + like +
                  QStringLiteral(" OR org_location") + like;
        pattern =
            QStringLiteral("%") + CLSqliteValues::LikeEscaped(filter.searchString()) + QStringLiteral("%");
    }
    const CLString value(pattern);
    const std::vector<const CLObject*> parameters{&value};
    const CLString ids(idQuery);
    auto select = [&ids](const CLList<CLString>& columns, const wchar_t* table, const wchar_t* key)
    {
        CLString query(L"SELECT ");
        query += columnText(columns);
        query += L" FROM ";
        query += table;
        query += L" WHERE ";
        query += key;
        query += L" IN (";
        query += ids;
        query += L")";
        return query;
    };
    StorageManager& storage = m_impl->storage();
    CLList<CLObjectHashMap> contactRows;
    if (!storage.GetList(StorageManager::DATABASE_USER, select(m_impl->contactColumns, L"Contacts", L"id"),
                         parameters, m_impl->contactColumns, contactRows))
        return code(zel::SC_UNKNOWN);
    if (contactRows.IsEmpty())
        return CLStatusCode();
    CLList<CLObjectHashMap> phoneRows;
    if (!storage.GetList(StorageManager::DATABASE_USER,
                         select(m_impl->phoneColumns, L"ContactPhones", L"contact_id"), parameters,
                         m_impl->phoneColumns, phoneRows))
    {
        logger.Error("listContacts", CLString(L"Failed to query phone numbers"));
        return code(zel::SC_UNKNOWN);
    }
    CLList<CLObjectHashMap> emailRows;
    if (!storage.GetList(StorageManager::DATABASE_USER,
                         select(m_impl->emailColumns, L"ContactEmails", L"contact_id"), parameters,
                         m_impl->emailColumns, emailRows))
    {
        logger.Error("listContacts", CLString(L"Failed to query emails"));
        return code(zel::SC_UNKNOWN);
    }
    m_impl->join(contactRows, phoneRows, emailRows, contacts);
    return CLStatusCode();
}

CLStatusCode LocalContactsBackend::saveContact(CLContact& contact)
{
    if (contact.id().isValid())
    {
        if (contact.id().managerUri() != managerUri())
            return code(zel::SC_INVALID_ARGUMENT);
        StorageManager& storage = m_impl->storage();
        if (!storage.StartTransaction(StorageManager::DATABASE_USER))
        {
            logger.Error("saveContact", CLString(L"Failed to start transaction"));
            return code(zel::SC_UNKNOWN);
        }
        const CLStatusCode status = m_impl->updateContact(contact);
        if (failed(status))
        {
            storage.RollbackTransaction(StorageManager::DATABASE_USER);
            return status;
        }
        if (!storage.CommitTransaction(StorageManager::DATABASE_USER))
        {
            logger.Error("saveContact", CLString(L"Failed to commit transaction"));
            return code(zel::SC_UNKNOWN);
        }
        m_impl->send(ContactsUpdatedEvent(QList<CLContactId>{contact.id()}));
        return status;
    }
    QList<CLContact> contacts{contact};
    QList<CLStatusCode> statuses;
    if (m_impl->saveContacts(contacts, &statuses, nullptr))
    {
        contact = contacts.first();
        return CLStatusCode();
    }
    return statuses.size() == 1 ? statuses.first() : code(zel::SC_BUG);
}

bool LocalContactsBackend::saveContacts(QList<CLContact>& contacts, QList<CLStatusCode>* statuses)
{
    return m_impl->saveContacts(contacts, statuses, nullptr);
}

CLStatusCode LocalContactsBackend::saveContacts(SaveContactsHelper& batch)
{
    return m_impl->saveContacts(batch.contactList, nullptr, &batch) ? CLStatusCode() : code(zel::SC_UNKNOWN);
}

CLStatusCode LocalContactsBackend::setFavoriteContact(const CLContactId& id, bool favorite)
{
    if (id.managerUri() != managerUri())
        return code(zel::SC_BUG);
    bool readFailed = false;
    if (!m_impl->exists(static_cast<long long>(id.localId()), readFailed))
    {
        if (readFailed)
        {
            logger.Error("setFavoriteContact", CLString(L"Failed to update contact"));
            return code(zel::SC_UNKNOWN);
        }
        return code(zel::SC_NOT_FOUND);
    }
    CLObjectHashMap row;
    row.Put(CLString(L"id"), new CLInt64(static_cast<long long>(id.localId())));
    row.Put(CLString(L"is_favorite"), new CLInteger(favorite ? 1 : 0));
    if (!m_impl->storage().Update(StorageManager::TABLE_CONTACTS, CLString(L"id"), row))
    {
        logger.Error("setFavoriteContact", CLString(L"Failed to update contact"));
        return code(zel::SC_UNKNOWN);
    }
    m_impl->send(ContactsUpdatedEvent(QList<CLContactId>{id}));
    return CLStatusCode();
}

int LocalContactsBackend::countFavorites(CLStatusCode* status) const
{
    if (status != nullptr)
        *status = code(zel::SC_NOT_IMPLEMENTED);
    return 0;
}

bool LocalContactsBackend::removeContacts(const QList<CLContactId>& ids, QList<CLStatusCode>* statuses)
{
    QSet<long long> requested;
    for (const CLContactId& id : ids)
    {
        if (id.managerUri() == managerUri())
            requested.insert(static_cast<long long>(id.localId()));
        else
            logger.Warning("removeContacts", CLString(L"Trying to remove unknown contact (maybe remote?)"));
    }
    auto answerAll = [&ids, statuses](const CLStatusCode& status)
    {
        for (int i = 0; i < ids.size() && statuses != nullptr; ++i)
            statuses->append(status);
    };
    if (requested.isEmpty())
    {
        answerAll(code(zel::SC_INVALID_ARGUMENT));
        return false;
    }
    StorageManager& storage = m_impl->storage();
    if (!storage.StartTransaction(StorageManager::DATABASE_USER))
    {
        logger.Error("removeContacts", CLString(L"Failed to start transaction"));
        return false;
    }
    // Only the ids that have a row are deleted and announced.
    QList<CLContactId> stored;
    if (listContactIds(stored) != CLStatusCode())
    {
        storage.RollbackTransaction(StorageManager::DATABASE_USER);
        answerAll(code(zel::SC_UNKNOWN));
        return false;
    }
    QList<long long> existing;
    for (const CLContactId& id : stored)
        if (requested.contains(static_cast<long long>(id.localId())))
            existing.append(static_cast<long long>(id.localId()));
    const bool deleted = m_impl->deleteIds(StorageManager::TABLE_CONTACT_EMAILS, L"contact_id", existing) &&
                         m_impl->deleteIds(StorageManager::TABLE_CONTACT_PHONES, L"contact_id", existing) &&
                         m_impl->deleteIds(StorageManager::TABLE_CONTACTS, L"id", existing);
    if (!deleted)
    {
        storage.RollbackTransaction(StorageManager::DATABASE_USER);
        answerAll(code(zel::SC_UNKNOWN));
        return false;
    }
    if (!storage.CommitTransaction(StorageManager::DATABASE_USER))
    {
        logger.Error("removeContacts", CLString(L"Failed to commit transaction"));
        answerAll(code(zel::SC_UNKNOWN));
        return false;
    }
    const QSet<long long> removed(existing.begin(), existing.end());
    QList<CLContactId> announced;
    bool all = true;
    for (const CLContactId& id : ids)
    {
        const bool gone =
            id.managerUri() == managerUri() && removed.contains(static_cast<long long>(id.localId()));
        if (gone)
            announced.append(id);
        all = all && gone;
        if (statuses != nullptr)
            statuses->append(gone ? CLStatusCode() : code(zel::SC_INVALID_ARGUMENT));
    }
    if (!announced.isEmpty())
        m_impl->send(ContactsDeletedEvent(announced));
    return all;
}

CLStatusCode LocalContactsBackend::removeContacts(const QString& bulkId)
{
    if (bulkId.isEmpty())
    {
        logger.Error("removeContacts", CLString(L"Empty 'bulkId'"));
        return code(zel::SC_INVALID_ARGUMENT);
    }
    CLList<CLString> columns;
    columns.Add(new CLString(L"id"));
    CLObjectHashMap where;
    where.Put(CLString(L"bulk_id"), new CLString(bulkId));
    CLList<CLObjectHashMap> rows;
    if (!m_impl->storage().GetList(StorageManager::TABLE_CONTACTS, columns, rows, where))
    {
        logger.Error("removeContacts",
                     CLString(QStringLiteral("Failed to query contacts in bulk: %1").arg(bulkId)));
        return code(zel::SC_UNKNOWN);
    }
    if (rows.IsEmpty())
        return code(zel::SC_NOT_FOUND);
    QList<CLContactId> ids;
    for (const CLObjectHashMap* row : rows)
    {
        long long id = 0;
        if (CLStoreRow::Integer(*row, L"id", id))
            ids.append(localId(id));
    }
    if (!removeContacts(ids, nullptr))
        return code(zel::SC_UNKNOWN);
    logger.Debug("removeContacts",
                 CLString(QStringLiteral("Removed %1 contacts in bulkId: %2").arg(ids.size()).arg(bulkId)));
    return CLStatusCode();
}
