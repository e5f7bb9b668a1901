// The time limit every secret store keeps: each call of the platform's store
// runs on a helper thread that the caller gives up on at the limit. A store
// that did not answer in time is left alone for a while, then asked again
// once that call has ended: it may only have been slow to start.
#ifndef BRAMBLE_PLATFORM_SECRETSTORECALLS_H
#define BRAMBLE_PLATFORM_SECRETSTORECALLS_H

#include "platform/MonotonicClock.h"
#include "platform/TimeLimitedCall.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>

class SecretStoreCalls
{
public:
    SecretStoreCalls(int timeoutMs, int retryAfterMs) : m_timeoutMs(timeoutMs), m_retryAfterMs(retryAfterMs) {}

    // call's result in *out; false (out untouched) when the store is being left
    // alone, no thread could be started, or the call did not end in time (then
    // cancel is called). call must own what it uses: it may run on after this
    // returns. One call at a time.
    template <typename T> bool Run(const std::function<T()>& call, const std::function<void()>& cancel, T* out)
    {
        std::lock_guard<std::mutex> serial(m_callMutex);
        if (m_lateCall && (!m_lateCall->load() || MonotonicMs() < m_retryAt))
            return false;
        m_lateCall.reset();

        const std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
        bool inTime = false;
        try {
            inTime = RunWithTimeLimit<T>(
                [call, ended]() {
                    T result = call();
                    *ended = true;
                    return result;
                },
                std::chrono::milliseconds(m_timeoutMs), cancel, out);
        } catch (const std::system_error&) {
            return false;   // no thread to run the call on: as if the store did not answer
        }
        if (!inTime) {
            m_lateCall = ended;
            m_retryAt = MonotonicMs() + m_retryAfterMs;
            return false;
        }
        return true;
    }

private:
    const int m_timeoutMs;
    const int m_retryAfterMs;
    std::mutex m_callMutex;
    // The last call that did not answer in time (set when it has ended), and
    // when the store may be asked again; guarded by m_callMutex.
    std::shared_ptr<std::atomic<bool>> m_lateCall;
    long long m_retryAt = 0;
};

#endif
