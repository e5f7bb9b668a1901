// Threads of the program's own: they never take SIGTERM or SIGINT, which go to
// the main thread (or a thread of the toolkit's). The program ends on them
// through its shut-down, which only the main thread may begin; a thread of ours
// interrupted by one gains nothing, and a signal taken on two threads at once
// was one half of a fault in the toolkit's own handler (see KTBApp).
#ifndef BRAMBLE_PLATFORM_OWNTHREAD_H
#define BRAMBLE_PLATFORM_OWNTHREAD_H

#include <signal.h>

#include <thread>
#include <utility>

// While it lives, the calling thread blocks SIGTERM and SIGINT; a thread
// started meanwhile inherits the block. Restores the thread's mask at its end.
class TerminateSignalsBlocked
{
public:
    TerminateSignalsBlocked();
    ~TerminateSignalsBlocked();
    TerminateSignalsBlocked(const TerminateSignalsBlocked&) = delete;
    TerminateSignalsBlocked& operator=(const TerminateSignalsBlocked&) = delete;

private:
    sigset_t m_before;
};

// A std::thread of the program's own, running `args` as std::thread would: it
// never takes SIGTERM or SIGINT, from its first instruction on.
template <typename... Args> std::thread OwnThread(Args&&... args)
{
    TerminateSignalsBlocked blocked;
    return std::thread(std::forward<Args>(args)...);
}

#endif
