// Whether a thread of this process is asleep waiting for a lock or a
// condition: what a test waits for before it shows that a second thread is
// not held up behind the first. Linux: read from /proc.
#ifndef BRAMBLE_TESTS_SUPPORT_THREADWAIT_H
#define BRAMBLE_TESTS_SUPPORT_THREADWAIT_H

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>

// The calling thread's id, as ThreadWaitsOnLock takes it.
inline pid_t ThisThreadId()
{
    return (pid_t)::syscall(SYS_gettid);
}

// True while thread `tid` sleeps in a futex wait (a mutex, a condition
// variable, a future); false while it runs or once it has ended.
inline bool ThreadWaitsOnLock(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return (in >> number) && number == SYS_futex;
}

#endif
