#include "CLMutex.h"

#include "CLCore.h"

CLMutex::CLMutex() : m_mutex(static_cast<pthread_mutex_t*>(CLCore::Allocate(sizeof(pthread_mutex_t))))
{
    if (m_mutex != nullptr && pthread_mutex_init(m_mutex, nullptr) != 0)
    {
        CLCore::Free(m_mutex);
        m_mutex = nullptr;
    }
}

CLMutex::~CLMutex()
{
    if (m_mutex == nullptr)
        return;
    pthread_mutex_destroy(m_mutex);
    CLCore::Free(m_mutex);
}

bool CLMutex::Lock()
{
    return m_mutex != nullptr && pthread_mutex_lock(m_mutex) == 0;
}

bool CLMutex::Unlock()
{
    return m_mutex != nullptr && pthread_mutex_unlock(m_mutex) == 0;
}
