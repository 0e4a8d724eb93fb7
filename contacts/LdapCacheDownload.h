#pragma once

#include "CLStatusCode.h"
#include "CLString.h"

#include <QString>

#include <atomic>

class CLLdapSession;
class CLObjectStoreConnection;
class Communicator;
class LDAPContactRepository;

// The directory work of one synchronisation over an open session: the sync-value query and the
// download of every entry into a new cache file. A download that fails in any way, a size-limit
// overflow of any size included, leaves no file behind; one that succeeds hands over its open
// connection.
class LdapCacheDownload
{
public:
    LdapCacheDownload(Communicator* communicator, const LDAPContactRepository& repository);
    ~LdapCacheDownload();
    LdapCacheDownload(const LdapCacheDownload&) = delete;
    LdapCacheDownload& operator=(const LdapCacheDownload&) = delete;

    // The greatest value of the update attribute over the entries of the update query (the
    // search filter when that is empty); empty when no entry has one.
    CLStatusCode querySyncValue(const CLLdapSession& session, QString& value) const;

    // Downloads the directory into a new file inside one transaction. `countryCode` decides the
    // "+" of terminal numbers; a raised `stop` ends the download between entries (SC_ABORTED).
    // More entries than a non-zero search limit give the directory's size-limit code.
    CLStatusCode download(const CLLdapSession& session, const QString& countryCode,
                          const std::atomic<bool>* stop);

    // The new cache after a successful download; the caller takes the connection over.
    CLObjectStoreConnection* takeConnection();
    const CLString& path() const { return m_path; }
    unsigned int entries() const { return m_entries; }
    qint64 elapsedMs() const { return m_elapsed; }

private:
    Communicator* m_communicator;
    const LDAPContactRepository& m_repository;
    CLObjectStoreConnection* m_connection = nullptr;
    CLString m_path;
    unsigned int m_entries = 0;
    qint64 m_elapsed = 0;
};
