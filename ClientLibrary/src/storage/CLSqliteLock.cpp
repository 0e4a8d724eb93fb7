#include "CLSqliteLock.h"

#include <sqlite3.h>

CLSqliteLock::~CLSqliteLock()
{
    // A connection destroyed inside a transaction (its close failed): give the level back so that
    // the mutex is not destroyed while locked.
    if (m_heldForTransaction)
        m_mutex.unlock();
}

void CLSqliteLock::Settle(sqlite3* handle)
{
    const bool inTransaction = handle != nullptr && sqlite3_get_autocommit(handle) == 0;
    if (inTransaction && !m_heldForTransaction)
    {
        m_mutex.lock();
        m_heldForTransaction = true;
    }
    else if (!inTransaction && m_heldForTransaction)
    {
        m_heldForTransaction = false;
        m_mutex.unlock();
    }
}

CLSqliteLock::Scope::Scope(CLSqliteLock& lock, sqlite3* const& handle) : m_lock(lock), m_handle(handle)
{
    m_lock.m_mutex.lock();
}

CLSqliteLock::Scope::~Scope()
{
    m_lock.Settle(m_handle);
    m_lock.m_mutex.unlock();
}
