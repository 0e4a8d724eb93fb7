#pragma once

#include <mutex>

struct sqlite3;

// Serialises the threads that share one SQLite connection. Every statement runs under the lock,
// and while the connection has a transaction open the thread that opened it keeps holding the
// lock, so no other thread's statement can land inside that transaction or be undone by its
// rollback. The lock is recursive: the owner may run statements (and nested scopes) freely.
class CLSqliteLock
{
public:
    CLSqliteLock() = default;
    CLSqliteLock(const CLSqliteLock&) = delete;
    CLSqliteLock& operator=(const CLSqliteLock&) = delete;
    ~CLSqliteLock();

    // Holds the lock for one operation on the connection whose handle is `handle` (read again at
    // the end, as the operation may open or close the connection). On leaving, the lock is kept
    // for the transaction when the connection is now inside one, and given back when a
    // transaction the lock was kept for has ended.
    class Scope
    {
    public:
        Scope(CLSqliteLock& lock, sqlite3* const& handle);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CLSqliteLock& m_lock;
        sqlite3* const& m_handle;
    };

private:
    // Called by the thread that holds the mutex.
    void Settle(sqlite3* handle);

    std::recursive_mutex m_mutex;
    // Whether one extra level of m_mutex is held for an open transaction; guarded by m_mutex.
    bool m_heldForTransaction = false;
};
