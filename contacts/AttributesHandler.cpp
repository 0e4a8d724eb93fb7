#include "AttributesHandler.h"

#include "ContactAttributeManager.h"
#include "LoggerFacade.h"

#include <QSet>

namespace
{

LoggerFacade logger(L"AttributesHandler");

const QRegExp& computedExpression()
{
    static const QRegExp expression(QStringLiteral("\\$\\{cf\\.(\\w+)\\((\\w+)(\\,\\d+)?\\)\\}"),
                                    Qt::CaseInsensitive);
    return expression;
}

// The first "_" from the second character on; -1 without one.
int separatorOf(const QString& value)
{
    return value.indexOf(QLatin1Char('_'), 1);
}

QString shortNumberKey(const QString& type)
{
    if (type == QLatin1String("FX") || type == QLatin1String("MB") || type == QLatin1String("PC"))
        return QStringLiteral("cfTerminalShortNumber") + type;
    return QStringLiteral("otherCfTerminalShortNumber") + type;
}

QString publicNumberKey(const QString& type)
{
    if (type == QLatin1String("FX") || type == QLatin1String("MB"))
        return QStringLiteral("cfTerminalPublicNumber") + type;
    return QStringLiteral("otherCfTerminalPublicNumber") + type;
}

} // namespace

AttributesHandler::AttributesHandler(CLObjectStoreConnection& connection)
    : connection(connection), contactsStore(connection, CLString(L"Contacts")),
      attributesStore(connection, CLString(L"ContactAttributes"))
{
    columns.Add(new CLString(L"contact_id"));
    columns.Add(new CLString(L"key"));
    columns.Add(new CLString(L"value"));
    contactColumns.Add(new CLString(L"assigned_uid"));
}

// The inserts go before their batch.
AttributesHandler::~AttributesHandler()
{
    contactRows.reset();
    attributeRows.reset();
}

QStringList AttributesHandler::requestedAttributes(const ContactAttributeManager& catalogue)
{
    QStringList requested;
    QSet<QString> seen;
    for (const ContactAttributeDef* definition : catalogue.getAttributes())
    {
        QString attribute = definition->attribute.ToQString();
        if (attribute.startsWith(QLatin1Char('$')))
        {
            QRegExp expression = computedExpression();
            if (!expression.exactMatch(attribute))
            {
                logger.Warning(
                    "requestedAttributes",
                    CLString(QStringLiteral("Invalid attribute name ignored: '%1'").arg(attribute)));
                continue;
            }
            attribute = expression.cap(1);
        }
        if (!seen.contains(attribute))
        {
            seen.insert(attribute);
            requested.append(attribute);
        }
    }
    return requested;
}

void AttributesHandler::setCatalogue(const ContactAttributeManager& catalogue)
{
    attributeMap.clear();
    for (const ContactAttributeDef* definition : catalogue.getAttributes())
    {
        AttributeMapping mapping;
        mapping.name = definition->name.ToQString();
        if (!definition->regex.IsEmpty())
        {
            mapping.pattern = QRegExp(definition->regex.ToQString(), Qt::CaseSensitive, QRegExp::RegExp);
            if (!definition->replacement.IsEmpty())
                mapping.replacement = definition->replacement.ToQString();
        }
        attributeMap[definition->attribute.ToQString()].append(mapping);
    }
}

CLStatusCode AttributesHandler::searchFinished()
{
    if (failure.code() == 0 && batch)
    {
        contactRows.reset();
        attributeRows.reset();
        fail(batch->Commit());
    }
    return failure;
}

bool AttributesHandler::entryStarted(const QString& dn)
{
    rows.clear();
    terminalTypes.clear();
    publicNumbers.clear();
    shortNumbers.clear();
    contactId = 0;
    if (failure.code() != 0)
        return false;
    if (stopFlag != nullptr && stopFlag->load())
    {
        fail(zel::makeCLStatusCode(zel::SC_ABORTED));
        return false;
    }
    // A plain insert: a second entry with the same name fails the download instead of taking the
    // first one's row away from the attributes already written for it.
    if (!batch)
        batch = std::make_unique<CLObjectStoreBatch>(connection);
    if (!contactRows)
        contactRows = std::make_unique<CLObjectStoreBulkInsert>(*batch, contactsStore, contactColumns);
    contactRows->SetText(0, dn);
    const CLStatusCode inserted = contactRows->AddRow(&contactId);
    if (inserted.code() != 0)
    {
        logger.Error("entryStarted", CLString(QStringLiteral("Cannot store the entry '%1'").arg(dn)));
        fail(inserted);
        return false;
    }
    return true;
}

void AttributesHandler::appendRow(const QString& key, const QString& value)
{
    rows.append(qMakePair(key, value));
}

void AttributesHandler::attributeValue(const QString& name, const QByteArray& bytes)
{
    if (contactId == 0)
        return;
    const QString value = QString::fromUtf8(bytes);
    const auto found = attributeMap.constFind(name);
    if (found == attributeMap.constEnd())
    {
        appendRow(name, value.trimmed());
        return;
    }
    for (const AttributeMapping& mapping : *found)
    {
        QString v = value.trimmed();
        if (!mapping.pattern.isEmpty())
        {
            if (mapping.pattern.indexIn(v) < 0)
                continue;
            v.replace(mapping.pattern, mapping.replacement);
        }
        appendRow(mapping.name.isEmpty() ? name : mapping.name, v);
    }
    if (value.isEmpty())
        return;
    if (name.compare(QLatin1String("typeofterminal"), Qt::CaseInsensitive) == 0)
    {
        const int separator = separatorOf(value);
        if (separator >= 0)
            terminalTypes.insert(value.mid(separator + 1), value.left(separator));
    }
    else if (name.compare(QLatin1String("terminalpublicnumber"), Qt::CaseInsensitive) == 0)
        publicNumbers.append(value);
    else if (name.compare(QLatin1String("terminalshortnumber"), Qt::CaseInsensitive) == 0)
        shortNumbers.append(value);
}

void AttributesHandler::addTerminalRows()
{
    for (const QString& value : qAsConst(shortNumbers))
    {
        const int separator = separatorOf(value);
        if (separator < 0)
            continue;
        const QString shortNumber = value.left(separator);
        if (shortNumber == QLatin1String("0"))
            continue;
        appendRow(shortNumberKey(terminalTypes.value(value.mid(separator + 1))), shortNumber);
    }
    for (const QString& value : qAsConst(publicNumbers))
    {
        const QString type = terminalTypes.value(value);
        QString number = value;
        if (!countryCode.isEmpty() && number.size() >= 10 && number.startsWith(countryCode))
            number.prepend(QLatin1Char('+'));
        appendRow(publicNumberKey(type), number);
    }
    terminalTypes.clear();
}

bool AttributesHandler::entryFinished(const QString& dn)
{
    if (contactId == 0)
        return false;
    if (!terminalTypes.isEmpty())
        addTerminalRows();
    publicNumbers.clear();
    shortNumbers.clear();
    if (!rows.isEmpty())
    {
        if (!attributeRows)
            attributeRows = std::make_unique<CLObjectStoreBulkInsert>(*batch, attributesStore, columns);
        CLStatusCode inserted;
        for (const auto& row : qAsConst(rows))
        {
            attributeRows->SetInteger(0, contactId);
            attributeRows->SetText(1, row.first);
            attributeRows->SetText(2, row.second);
            inserted = attributeRows->AddRow();
            if (inserted.code() != 0)
                break;
        }
        rows.clear();
        if (inserted.code() != 0)
        {
            logger.Error("entryFinished",
                         CLString(QStringLiteral("Cannot store the attributes of '%1'").arg(dn)));
            fail(inserted);
            return false;
        }
    }
    ++entryCount;
    return true;
}

void AttributesHandler::fail(const CLStatusCode& status)
{
    if (failure.code() == 0)
        failure = status;
}
