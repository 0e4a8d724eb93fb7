#pragma once

#include "CLLdapResultHandler.h"
#include "CLList.h"
#include "CLObjectStore.h"
#include "CLObjectStoreBatch.h"
#include "CLString.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QRegExp>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <memory>

class CLObjectStoreConnection;
class ContactAttributeManager;

// What one catalogue definition contributes to a download.
struct AttributeMapping
{
    QString name;
    // Empty when the definition has no regex.
    QRegExp pattern;
    // Used only together with a pattern.
    QString replacement;
};

// Writes the entries of one directory search into a new cache file: one Contacts row per entry
// (its distinguished name), and per value the ContactAttributes rows under the keys the catalogue
// maps it to, plus the keys computed from the operator's terminal attributes. Lives for one
// download, on the thread that runs it, inside the download's transaction.
//
// The first failed insert stops the walk and becomes the result of searchFinished, so a download
// never commits a cache that lacks rows; a raised stop flag ends the walk between entries with
// SC_ABORTED.
class AttributesHandler : public CLLdapResultHandler
{
public:
    explicit AttributesHandler(CLObjectStoreConnection& connection);
    ~AttributesHandler() override;
    AttributesHandler(const AttributesHandler&) = delete;
    AttributesHandler& operator=(const AttributesHandler&) = delete;

    // The directory attributes the download asks for, in catalogue order without duplicates; an
    // empty list asks for every attribute.
    static QStringList requestedAttributes(const ContactAttributeManager& catalogue);

    // Fills the attribute map from the catalogue; called once before the search.
    void setCatalogue(const ContactAttributeManager& catalogue);
    // The configured country code: a "+" goes before a terminal's public number of ten or more
    // characters that begins with it (never when it is empty).
    void setCountryCode(const QString& code) { countryCode = code; }
    // Watched between entries; not owned.
    void setStopFlag(const std::atomic<bool>* flag) { stopFlag = flag; }

    CLStatusCode searchFinished() override;
    bool entryStarted(const QString& dn) override;
    void attributeValue(const QString& name, const QByteArray& value) override;
    bool entryFinished(const QString& dn) override;

    unsigned int entries() const { return entryCount; }

private:
    void appendRow(const QString& key, const QString& value);
    void addTerminalRows();
    void fail(const CLStatusCode& status);

    CLObjectStoreConnection& connection;
    CLObjectStore contactsStore;
    CLObjectStore attributesStore;
    QMap<QString, QList<AttributeMapping>> attributeMap;
    CLList<CLString> columns;
    CLList<CLString> contactColumns;
    unsigned int entryCount = 0;
    QString countryCode;
    QHash<QString, QString> terminalTypes;
    QStringList publicNumbers;
    QStringList shortNumbers;
    long long contactId = 0;
    // The key and value of each attribute row of the current entry.
    QVector<QPair<QString, QString>> rows;
    // The rows of the whole walk, each table through one statement, made at its first row. A walk
    // that failed keeps its rows until the handler goes (the download rolls them back with its
    // transaction); one that ran to its end releases them to the download's transaction.
    std::unique_ptr<CLObjectStoreBatch> batch;
    std::unique_ptr<CLObjectStoreBulkInsert> contactRows;
    std::unique_ptr<CLObjectStoreBulkInsert> attributeRows;
    CLStatusCode failure;
    const std::atomic<bool>* stopFlag = nullptr;
};
