#include "ThreadRecord.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <string>

namespace sipua
{

struct ThreadRecord
{
    char name[32];
    pthread_t handle;
    ThreadEntry entry;
    void* argument;
    pthread_mutex_t* startLock;
    pthread_mutex_t startLockRoom;
};

namespace
{

constexpr std::size_t kDefaultStackSize = 8192;
constexpr unsigned kSuspended = 1;

struct ThreadDescriptor
{
    pthread_t handle;
    char name[32];
};

// Never destroyed: the API's exit handler clears the registry while static objects go.
std::mutex& RegistryMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::list<ThreadDescriptor>& Registry()
{
    static auto* registry = new std::list<ThreadDescriptor>;
    return *registry;
}

// A thread counts as registered while its mark equals the registry's current generation;
// clearing the registry starts a new generation.
std::atomic<unsigned> registryGeneration{1};
thread_local unsigned registeredGeneration = 0;
thread_local bool ownThread = false;

void CopyName(char (&target)[32], const char* name)
{
    std::snprintf(target, sizeof target, "%s", name);
}

// Runs on the new thread: registers it with the stack, waits for the start lock, runs the entry.
void* ThreadMain(void* data)
{
    auto* record = static_cast<ThreadRecord*>(data);
    registeredGeneration = registryGeneration.load();
    ownThread = true;
    pthread_setname_np(pthread_self(), std::string(record->name).substr(0, 15).c_str());
    if (record->startLock)
    {
        pthread_mutex_lock(record->startLock);
        pthread_mutex_unlock(record->startLock);
    }
    record->entry(record->argument);
    return nullptr;
}

} // namespace

std::size_t zel_pj_thread_record_size()
{
    return sizeof(ThreadRecord);
}

Status zel_pj_thread_create(void* storage, const char* name, ThreadEntry entry, void* argument,
                            std::size_t stackSize, unsigned flags, ThreadRecord** thread)
{
    if (!storage || !entry || !thread)
        return kInvalidArgument;
    auto* record = static_cast<ThreadRecord*>(storage);
    std::memset(record, 0, sizeof *record);
    if (!name)
    {
        std::snprintf(record->name, sizeof record->name, "thr%p", storage);
    }
    else if (std::strchr(name, '%'))
    {
        std::snprintf(record->name, sizeof record->name, name, storage);
    }
    else
    {
        CopyName(record->name, name);
    }
    if (stackSize == 0)
        stackSize = kDefaultStackSize; // kept for the record; the default stack is used
    record->entry = entry;
    record->argument = argument;
    if (flags & kSuspended)
    {
        Status status = zel_pj_mutex_create(&record->startLockRoom, record->name, 1, &record->startLock);
        if (status != kSuccess)
            return status;
        pthread_mutex_lock(record->startLock);
    }
    int rc = pthread_create(&record->handle, nullptr, ThreadMain, record);
    if (rc != 0)
    {
        if (record->startLock)
        {
            pthread_mutex_unlock(record->startLock);
            pthread_mutex_destroy(record->startLock);
        }
        return kSystemErrorBase + rc;
    }
    *thread = record;
    return kSuccess;
}

Status zel_pj_thread_resume(ThreadRecord* thread)
{
    if (!thread || !thread->startLock)
        return kInvalidArgument;
    pthread_mutex_unlock(thread->startLock);
    return kSuccess;
}

Status zel_pj_thread_join(ThreadRecord* thread)
{
    if (!thread)
        return kInvalidArgument;
    int rc = pthread_join(thread->handle, nullptr);
    if (thread->startLock)
        pthread_mutex_destroy(thread->startLock);
    thread->startLock = nullptr;
    return rc == 0 ? kSuccess : kSystemErrorBase + rc;
}

Status zel_pj_thread_detach(ThreadRecord* thread)
{
    if (!thread)
        return kInvalidArgument;
    int rc = pthread_detach(thread->handle);
    return rc == 0 ? kSuccess : kSystemErrorBase + rc;
}

const char* zel_pj_thread_get_name(const ThreadRecord* thread)
{
    return thread ? thread->name : "";
}

bool zel_pj_thread_is_own()
{
    return ownThread;
}

Status zel_pj_mutex_create(pthread_mutex_t* storage, const char* /*name*/, int type, pthread_mutex_t** mutex)
{
    if (!storage || !mutex)
        return kInvalidArgument;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, type == 1 ? PTHREAD_MUTEX_NORMAL : PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(storage, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (rc != 0)
        return kSystemErrorBase + rc;
    *mutex = storage;
    return kSuccess;
}

Status zel_pj_mutex_create_simple(pthread_mutex_t* storage, const char* name, pthread_mutex_t** mutex)
{
    return zel_pj_mutex_create(storage, name, 1, mutex);
}

bool pj_thread_is_registered()
{
    return registeredGeneration == registryGeneration.load();
}

void pj_thread_register(const char* name)
{
    if (pj_thread_is_registered())
        return;
    ThreadDescriptor descriptor{pthread_self(), {}};
    CopyName(descriptor.name, name && *name ? name : "");
    if (!*descriptor.name)
        std::snprintf(descriptor.name, sizeof descriptor.name, "thr%lx", pthread_self());
    std::lock_guard<std::mutex> guard(RegistryMutex());
    Registry().push_back(descriptor);
    registeredGeneration = registryGeneration.load();
}

void pj_thread_registry_clear()
{
    std::lock_guard<std::mutex> guard(RegistryMutex());
    Registry().clear();
    ++registryGeneration;
}

} // namespace sipua
