// Directory entries from outside through the attribute mapping into a real cache file and back
// into contacts. The input is LDIF-like: "dn: " starts an entry, "name: value" adds a value (the
// value's bytes as they stand, any encoding). Every value of an attribute the catalogue does not
// map is stored trimmed and in order, nothing lost; a download fails exactly when an entry name
// repeats; and the contact made from an entry's stored rows holds only numbers found in them,
// with a preferred number to call whenever it has a number.
#include "AttributesHandler.h"
#include "CLContact.h"
#include "CLContactDetails.h"
#include "CLObjectStoreConnection.h"
#include "CLObjectStoreConnectionImplementation.h"
#include "CLString.h"
#include "ContactAttributeManager.h"
#include "FuzzCheck.h"
#include "LdapCacheDatabase.h"
#include "LdapContactMapping.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{

struct Entry
{
    QString dn;
    std::vector<std::pair<QString, QByteArray>> values;
};

ContactAttributeManager* catalogue = nullptr;
CLObjectStoreConnection* connection = nullptr;
QSet<QString> mappedAttributes;
QSet<QString> mappedNames;

std::vector<Entry> Entries(const std::uint8_t* data, std::size_t size)
{
    std::vector<Entry> entries;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (const QByteArray& line : input.split('\n'))
    {
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QString name = QString::fromUtf8(line.left(colon));
        QByteArray value = line.mid(colon + 1);
        if (value.startsWith(' '))
            value.remove(0, 1);
        if (name == QLatin1String("dn"))
            entries.push_back({QString::fromUtf8(value), {}});
        else if (!entries.empty())
            entries.back().values.emplace_back(name, value);
    }
    return entries;
}

bool Computed(const QString& key)
{
    return key.startsWith(QLatin1String("cfTerminal")) || key.startsWith(QLatin1String("otherCfTerminal"));
}

using Row = std::pair<QString, QString>;

// The stored rows of every contact, by contact id in insertion order.
QMap<qlonglong, std::vector<Row>> StoredRows()
{
    QList<QVector<QVariant>> rows;
    FUZZ_CHECK(connection->GetImplementation()->Query(
                   "SELECT contact_id, key, value FROM ContactAttributes ORDER BY rowid", rows) ==
               CLStatusCode());
    QMap<qlonglong, std::vector<Row>> byContact;
    for (const QVector<QVariant>& row : rows)
        byContact[row.value(0).toLongLong()].emplace_back(row.value(1).toString(), row.value(2).toString());
    return byContact;
}

QList<qlonglong> ContactIds()
{
    QList<QVector<QVariant>> rows;
    FUZZ_CHECK(connection->GetImplementation()->Query("SELECT id FROM Contacts ORDER BY id", rows) ==
               CLStatusCode());
    QList<qlonglong> ids;
    for (const QVector<QVariant>& row : rows)
        ids.append(row.value(0).toLongLong());
    return ids;
}

// A text as the cache's reader hands it over: decoded from the column's UTF-8.
CLString* Stored(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return new CLString(bytes.constData(), static_cast<unsigned long>(bytes.size()),
                        CLFixedString::CONVERSION_UTF8);
}

void CheckContact(const std::vector<Row>& rows)
{
    CLList<CLObjectHashMap> list;
    QSet<QString> values;
    for (const Row& row : rows)
    {
        auto* map = new CLObjectHashMap(4, 0.75f);
        map->Put(CLString(L"key"), Stored(row.first));
        map->Put(CLString(L"value"), Stored(row.second));
        list.Add(map);
        values.insert(row.second);
    }
    CLContact contact;
    LdapContactMapping::processContactAttributes(list, &contact, *catalogue);
    const QList<CLContactPhoneNumber> phones = contact.details<CLContactPhoneNumber>();
    for (const CLContactPhoneNumber& phone : phones)
        FUZZ_CHECK(values.contains(phone.value(CLContactPhoneNumber::FieldNumber)));
    const CLContactDetail preferred = contact.preferredDetail(QStringLiteral("voiceCall"));
    FUZZ_CHECK(preferred.isEmpty() == phones.isEmpty());
    if (!preferred.isEmpty())
        FUZZ_CHECK(values.contains(preferred.value(CLContactPhoneNumber::FieldNumber)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static QTemporaryDir folder;
    FUZZ_CHECK(folder.isValid());
    static ContactAttributeManager definitions;
    catalogue = &definitions;
    for (const wchar_t* definition :
         {L"givenName", L"sn", L"mail", L"~|surname|sn", L"~|fixedTelephoneNumber|telephoneNumber|^0|00",
          L"~|mobile|mobileNumber|^[+0-9 ]+$", L"~|vruFixedShortCode|shortCode|^([0-9]{2,6})$|\\1",
          L"~|publicFX|${cf.terminalpublicnumber(FX)}"})
        FUZZ_CHECK(definitions.addAttribute(CLString(definition), ContactAttributeDef::ATTRIBUTE_STRING));
    for (const ContactAttributeDef* definition : definitions.getAttributes())
    {
        mappedAttributes.insert(definition->attribute.ToQString());
        mappedNames.insert(definition->name.ToQString());
    }
    connection = LdapCacheDatabase::create(CLString(folder.filePath(QStringLiteral("cache.db3"))));
    FUZZ_CHECK(connection != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<Entry> entries = Entries(data, size);
    FUZZ_CHECK(connection->StartTransaction());
    AttributesHandler handler(*connection);
    handler.setCatalogue(*catalogue);
    handler.setCountryCode(QStringLiteral("44"));

    // The values each stored entry must keep as they stand: those of attributes the catalogue
    // leaves alone, under names no mapping or computed key can give.
    std::vector<std::vector<Row>> kept;
    QSet<QString> seen;
    bool repeated = false;
    for (const Entry& entry : entries)
    {
        if (seen.contains(entry.dn))
            repeated = true;
        seen.insert(entry.dn);
        if (!handler.entryStarted(entry.dn))
        {
            FUZZ_CHECK(repeated);
            break;
        }
        std::vector<Row> plain;
        for (const auto& [name, value] : entry.values)
        {
            handler.attributeValue(name, value);
            if (!mappedAttributes.contains(name) && !mappedNames.contains(name) && !Computed(name))
                plain.emplace_back(name, QString::fromUtf8(value).trimmed());
        }
        FUZZ_CHECK(handler.entryFinished(entry.dn));
        kept.push_back(plain);
    }
    FUZZ_CHECK((handler.searchFinished() == CLStatusCode()) == !repeated);
    FUZZ_CHECK(handler.entries() == kept.size());

    const QList<qlonglong> ids = ContactIds();
    FUZZ_CHECK(ids.size() == static_cast<int>(kept.size()));
    const QMap<qlonglong, std::vector<Row>> stored = StoredRows();
    for (int i = 0; i < ids.size(); ++i)
    {
        const std::vector<Row> rows = stored.value(ids[i]);
        std::vector<Row> plain;
        for (const Row& row : rows)
        {
            if (!mappedNames.contains(row.first) && !Computed(row.first))
                plain.push_back(row);
        }
        FUZZ_CHECK(plain == kept[static_cast<std::size_t>(i)]);
        CheckContact(rows);
    }
    FUZZ_CHECK(connection->RollbackTransaction());
    return 0;
}
