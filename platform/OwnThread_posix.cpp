/*
 * Adds the two signals to the calling thread's mask and later puts the saved mask back whole, so
 * guards nest when destroyed in reverse order.
 */
#include "platform/OwnThread.h"

#include <pthread.h>

namespace
{
sigset_t TerminateSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}
}

TerminateSignalsBlocked::TerminateSignalsBlocked()
{
    const sigset_t set = TerminateSignals();
    pthread_sigmask(SIG_BLOCK, &set, &m_before);
}

TerminateSignalsBlocked::~TerminateSignalsBlocked()
{
    pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
}
