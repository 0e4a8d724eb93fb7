#include "DatabaseHealth.h"

#include "CLObjectStoreConnection.h"
#include "CLObjectStoreConnectionImplementation.h"

#include <cerrno>
#include <sqlite3.h>

using namespace zel::manager_sc;

StorageStatusCode_e DatabaseHealth::CauseOf(int sqliteCode, int systemError)
{
    switch (sqliteCode & 0xFF)
    {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return ERR_DATABASE_DAMAGED;
    case SQLITE_FULL:
        return ERR_DISK_FULL;
    case SQLITE_READONLY:
        return ERR_DATABASE_READ_ONLY;
    case SQLITE_IOERR:
        // A write cut short by the file system's space, a quota or the file-size limit.
        return systemError == ENOSPC || systemError == EDQUOT || systemError == EFBIG ? ERR_DISK_FULL
                                                                                      : STORAGE_OK;
    default:
        return STORAGE_OK;
    }
}

CLString DatabaseHealth::Damage(CLObjectStoreConnection& connection)
{
    CLStatusCode status;
    const QVariant verdict = connection.querySingleResult(CLString(L"PRAGMA quick_check(1);"), &status);
    if (status.code() != 0)
        return connection.GetImplementation()->FirstFailure().message;
    const QString text = verdict.toString();
    if (text == QLatin1String("ok"))
        return CLString();
    return CLString(text.toStdWString().c_str());
}
