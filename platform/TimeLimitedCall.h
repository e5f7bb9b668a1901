// A blocking call run on a thread of its own, waited for at most a time limit.
// At the limit the caller is told "timed out" and goes on; the call is asked to stop
// (`cancel`) but is not waited for: the thread is left to finish on its own. The
// thread holds its own share of everything it touches, so a call that never returns
// costs a parked thread and nothing else, and its late result is dropped.
#ifndef BRAMBLE_PLATFORM_TIMELIMITEDCALL_H
#define BRAMBLE_PLATFORM_TIMELIMITEDCALL_H

#include "platform/OwnThread.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

// The result of `call` when it returned within `limit`; false (out untouched) when it
// did not, after calling `cancel` (if given). `call` must own what it uses (capture
// by value): it may run on after this function has returned.
template <typename T>
bool RunWithTimeLimit(std::function<T()> call, std::chrono::milliseconds limit, const std::function<void()>& cancel,
                      T* out)
{
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        T result{};
    };
    const std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    OwnThread([shared, call = std::move(call)]() mutable {
        T result = call();
        // The call goes before the state is marked: what it owns dies on this thread.
        call = nullptr;
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->result = std::move(result);
        shared->finished = true;
        shared->done.notify_all();
    }).detach();

    std::unique_lock<std::mutex> lock(shared->mutex);
    if (shared->done.wait_for(lock, limit, [&] { return shared->finished; })) {
        *out = std::move(shared->result);
        return true;
    }
    lock.unlock();
    if (cancel)
        cancel();
    return false;
}

#endif
