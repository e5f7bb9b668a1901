// No header here declares pthread_create, so this definition needs no match
// with the system's declaration; the dynamic linker finds it first.
#include "ThreadStartFailure.h"

#include <cerrno>
#include <dlfcn.h>

namespace
{
int g_refuse = 0;
typedef int (*CreateFn)(unsigned long*, const void*, void* (*)(void*), void*);
}

void RefuseNewThreads(bool refuse)
{
    __atomic_store_n(&g_refuse, refuse ? 1 : 0, __ATOMIC_SEQ_CST);
}

extern "C" int pthread_create(unsigned long* thread, const void* attr, void* (*start)(void*), void* arg)
{
    if (__atomic_load_n(&g_refuse, __ATOMIC_SEQ_CST))
        return EAGAIN;
    static const CreateFn next = (CreateFn)dlsym(RTLD_NEXT, "pthread_create");
    return next(thread, attr, start, arg);
}
