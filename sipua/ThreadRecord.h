// Threads and mutexes that live in memory supplied by the caller, and the registry of the
// threads that have entered the SIP stack.
#pragma once

#include <pthread.h>

#include <cstddef>

#include "StackStatus.h"

namespace sipua
{

using ThreadEntry = int (*)(void* argument);

struct ThreadRecord;

// Size of the caller-supplied thread record, start-lock room included.
std::size_t zel_pj_thread_record_size();

// Starts a thread in |record|. A null name gives "thr%p"; a name holding '%' is a format
// applied to the record's address; names are cut at 31 characters. Flags bit 0 starts the
// thread suspended until zel_pj_thread_resume. A stack size of 0 means 8192 (the system's
// default stack is used either way).
Status zel_pj_thread_create(void* record, const char* name, ThreadEntry entry, void* argument,
                            std::size_t stackSize, unsigned flags, ThreadRecord** thread);
Status zel_pj_thread_resume(ThreadRecord* thread);
Status zel_pj_thread_join(ThreadRecord* thread);
Status zel_pj_thread_detach(ThreadRecord* thread);
const char* zel_pj_thread_get_name(const ThreadRecord* thread);
// Whether the calling thread was started by zel_pj_thread_create.
bool zel_pj_thread_is_own();

// Initialises a mutex in |storage| (type 1 simple, any other type recursive).
Status zel_pj_mutex_create(pthread_mutex_t* storage, const char* name, int type, pthread_mutex_t** mutex);
Status zel_pj_mutex_create_simple(pthread_mutex_t* storage, const char* name, pthread_mutex_t** mutex);

// Registry of the threads known to the stack: threads started by zel_pj_thread_create
// register themselves, foreign threads are registered by the API's register_thread.
bool pj_thread_is_registered();
void pj_thread_register(const char* name);
// Frees the descriptors of the foreign threads registered so far.
void pj_thread_registry_clear();

} // namespace sipua
