#include "LdapCacheReader.h"

#include "CLContactDetails.h"
#include "CLInt64.h"
#include "CLInteger.h"
#include "CLList.h"
#include "CLObjectHashMap.h"
#include "CLObjectStoreConnection.h"
#include "CLObjectStoreConnectionImplementation.h"
#include "CLSqliteValues.h"
#include "CLStoreRow.h"
#include "CLString.h"
#include "LdapCacheDatabase.h"
#include "LdapContactMapping.h"
#include "LoggerFacade.h"

#include <algorithm>
#include <vector>

namespace
{

LoggerFacade logger(L"LdapContactsBackend");

CLStatusCode code(zel::CLStatusCode_e value)
{
    return zel::makeCLStatusCode(value);
}

// The column names rows are read by, made once: a lookup then allocates nothing.
const CLString idColumn(L"id");
const CLString uidColumn(L"assigned_uid");
const CLString contactIdColumn(L"contact_id");

const char* const likeIds =
    "SELECT DISTINCT contact_id FROM ContactAttributes WHERE value LIKE ? ESCAPE '\\'";
const char* const indexedLikeIds =
    "SELECT DISTINCT contact_id FROM ContactAttributes WHERE rowid IN (SELECT rowid FROM AttributeSearch "
    "WHERE value LIKE ?) AND value LIKE ? ESCAPE '\\'";
const char* const equalIds = "SELECT DISTINCT contact_id FROM ContactAttributes WHERE value = ?";

} // namespace

LdapCacheReader::LdapCacheReader(CLObjectStoreConnection& cache, const QString& managerUri,
                                 const ContactAttributeManager& catalogue, const std::atomic<bool>& aborted)
    : m_cache(cache), m_uri(managerUri), m_catalogue(catalogue), m_aborted(aborted)
{
}

CLContactId LdapCacheReader::contactId(quint64 localId) const
{
    CLContactId id;
    id.setLocalId(localId);
    id.setManagerUri(m_uri);
    return id;
}

void LdapCacheReader::applyPreferences(CLContact& contact, const QString& number, const QString& blf)
{
    const QList<CLContactDetail> phones = contact.details(CLContactPhoneNumber::DefinitionName);
    const std::pair<const QString*, const char*> wanted[] = {{&number, "voiceCall"}, {&blf, "busyLamp"}};
    for (const auto& entry : wanted)
    {
        if (entry.first->isEmpty())
            continue;
        for (const CLContactDetail& phone : phones)
        {
            if (phone.value(CLContactPhoneNumber::FieldNumber) == *entry.first)
            {
                contact.setPreferredDetail(phone, QString::fromLatin1(entry.second));
                break;
            }
        }
    }
}

CLStatusCode LdapCacheReader::build(const char* contactsSql, const char* attributesSql,
                                    const QStringList& values, QList<CLContact>& contacts,
                                    const LdapFavorites& favorites) const
{
    CLObjectStoreConnectionImplementation* cache = m_cache.GetImplementation();
    CLList<CLString> contactColumns;
    CLStoreRow::AddColumns(contactColumns, {L"id", L"assigned_uid"});
    CLList<CLString> attributeColumns;
    CLStoreRow::AddColumns(attributeColumns, {L"contact_id", L"key", L"value"});
    std::vector<CLString> bound(values.cbegin(), values.cend());
    CLObjectStoreConnectionImplementation::Parameters parameters;
    for (const CLString& value : bound)
        parameters.push_back(&value);
    CLList<CLObjectHashMap> contactRows;
    CLList<CLObjectHashMap> attributeRows;
    if (!cache->Query(CLString(QString::fromLatin1(contactsSql)), parameters, contactColumns, contactRows) ||
        !cache->Query(CLString(QString::fromLatin1(attributesSql)), parameters, attributeColumns,
                      attributeRows))
    {
        logger.Error("listContacts", L"Cannot read the directory cache");
        return code(zel::SC_UNKNOWN);
    }
    QHash<long long, CLContact> built;
    built.reserve(contactRows.Count());
    for (const CLObjectHashMap* row : contactRows)
    {
        if (m_aborted.load())
            break;
        long long id = 0;
        QString uid;
        if (!CLStoreRow::Integer(*row, idColumn, id) || !CLStoreRow::Text(*row, uidColumn, uid))
            continue;
        CLContact contact;
        contact.setId(contactId(static_cast<quint64>(id)));
        CLContactUuid uuid;
        uuid.setValue(CLContactUuid::FieldUuid, uid);
        contact.saveDetail(&uuid);
        built.insert(id, contact);
    }
    CLListIterator<CLObjectHashMap> walk(attributeRows);
    CLObjectHashMap* pending = walk.HasNext() ? walk.Next() : nullptr;
    while (pending != nullptr && !m_aborted.load())
    {
        long long groupId = 0;
        CLStoreRow::Integer(*pending, contactIdColumn, groupId);
        CLList<CLObjectHashMap> group;
        while (pending != nullptr)
        {
            long long id = 0;
            CLStoreRow::Integer(*pending, contactIdColumn, id);
            if (id != groupId)
                break;
            group.Add(pending);
            pending = walk.HasNext() ? walk.Next() : nullptr;
        }
        const auto found = built.find(groupId);
        if (found == built.end())
        {
            group.RemoveAll();
            continue;
        }
        CLContact& contact = found.value();
        LdapContactMapping::processContactAttributes(group, &contact, m_catalogue);
        // The rows stay owned by attributeRows.
        group.RemoveAll();
        const QString uid = contact.detailFieldValue(CLContactUuid::FieldUuid);
        const auto favorite = favorites.constFind(uid);
        if (favorite != favorites.constEnd())
        {
            CLContactDetail mark(CLContactFavorite::DefinitionName);
            mark.setValue(CLContactFavorite::FieldFavorite, true);
            contact.saveDetail(&mark);
            applyPreferences(contact, favorite->preferredNumber, favorite->preferredBlf);
        }
    }
    if (m_aborted.load())
        return code(zel::SC_ABORTED);
    for (const CLContact& contact : qAsConst(built))
        contacts.append(contact);
    return CLStatusCode();
}

CLStatusCode LdapCacheReader::listContacts(QList<CLContact>& contacts, const LdapFavorites& favorites) const
{
    return build("SELECT id, assigned_uid FROM Contacts",
                 "SELECT contact_id, key, value FROM ContactAttributes ORDER BY contact_id", QStringList(),
                 contacts, favorites);
}

LdapCacheReader::SearchQuery LdapCacheReader::searchQuery(const ContactFilter& filter, bool indexed)
{
    const QString text = filter.searchString();
    // Only plain digits count as a number: Qt would also take a sign or surrounding blanks.
    bool number = std::all_of(text.cbegin(), text.cend(), [](QChar unit) { return unit.isDigit(); });
    const qulonglong value = number ? text.toULongLong(&number, 10) : 0;
    QByteArray ids;
    SearchQuery query;
    if (filter.searchScope() == ContactFilter::SCOPE_PHONE_NUMBER &&
        !(text.size() >= 9 && number && value != 0))
    {
        ids = equalIds;
        query.values << text;
    }
    else
    {
        const bool ending = filter.searchScope() == ContactFilter::SCOPE_PHONE_NUMBER;
        const QString part = ending ? text.right(9) : text;
        const QString end = ending ? QString() : QStringLiteral("%");
        const QString pattern = QLatin1Char('%') + CLSqliteValues::LikeEscaped(part) + end;
        if (indexed && part.size() >= 3)
        {
            // The trigram index names the rows whose values may match (its pattern takes "%" and
            // "_" of the text as wildcards, so it finds more, never fewer); the exact pattern
            // then decides.
            ids = indexedLikeIds;
            query.values << QLatin1Char('%') + part + end << pattern;
        }
        else
        {
            ids = likeIds;
            query.values << pattern;
        }
    }
    query.contactsSql = "SELECT id, assigned_uid FROM Contacts WHERE id IN (" + ids + ")";
    query.attributesSql = "SELECT contact_id, key, value FROM ContactAttributes WHERE contact_id IN (" + ids +
                          ") ORDER BY contact_id";
    return query;
}

CLStatusCode LdapCacheReader::search(QList<CLContact>& contacts, const ContactFilter& filter,
                                     const LdapFavorites& favorites) const
{
    const SearchQuery query = searchQuery(filter, LdapCacheDatabase::hasSearchIndexes(m_cache));
    return build(query.contactsSql.constData(), query.attributesSql.constData(), query.values, contacts,
                 favorites);
}

CLStatusCode LdapCacheReader::listContactIds(QList<CLContactId>& ids) const
{
    CLList<CLString> columns;
    CLStoreRow::AddColumns(columns, {L"id"});
    CLList<CLObjectHashMap> rows;
    if (!m_cache.GetImplementation()->Query(CLString(L"SELECT id FROM Contacts"), columns, rows))
        return code(zel::SC_UNKNOWN);
    for (const CLObjectHashMap* row : rows)
    {
        long long id = 0;
        if (CLStoreRow::Integer(*row, idColumn, id))
            ids.append(contactId(static_cast<quint64>(id)));
    }
    return CLStatusCode();
}

bool LdapCacheReader::assignedUid(quint64 localId, QString& uid) const
{
    CLList<CLString> columns;
    CLStoreRow::AddColumns(columns, {L"assigned_uid"});
    const CLInt64 id(static_cast<long long>(localId));
    CLObjectHashMap row(4, 0.75f);
    return m_cache.GetImplementation()->Query(CLString(L"SELECT assigned_uid FROM Contacts WHERE id = ?"),
                                              {&id}, columns, row) &&
           CLStoreRow::Text(row, uidColumn, uid);
}

CLContact LdapCacheReader::getContact(const CLContactId& id, QString& uid, CLStatusCode& status) const
{
    if (!assignedUid(id.localId(), uid))
    {
        status = code(zel::SC_NOT_FOUND);
        return CLContact();
    }
    CLList<CLString> columns;
    CLStoreRow::AddColumns(columns, {L"key", L"value"});
    const CLInt64 localId(static_cast<long long>(id.localId()));
    CLList<CLObjectHashMap> rows;
    if (!m_cache.GetImplementation()->Query(
            CLString(L"SELECT key, value FROM ContactAttributes WHERE contact_id = ?"), {&localId}, columns,
            rows))
    {
        status = code(zel::SC_UNKNOWN);
        return CLContact();
    }
    CLContact contact;
    contact.setId(id);
    LdapContactMapping::processContactAttributes(rows, &contact, m_catalogue);
    status = CLStatusCode();
    return contact;
}
