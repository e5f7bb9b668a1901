// Waiting in a test for what another thread, a child process, a server or an
// event loop brings about. A wait returns as soon as what it waits for holds, so
// its limit is generous: on a loaded machine (CI beside other builds, two cores)
// a step that takes milliseconds on a quiet one can take many seconds. A test
// that must show that something does NOT happen waits instead for a later event
// that would have come after it.
#ifndef BRAMBLE_TESTS_SUPPORT_WAIT_H
#define BRAMBLE_TESTS_SUPPORT_WAIT_H

#include <chrono>
#include <thread>

// How long a test waits for what must come about, in milliseconds and as a
// duration.
constexpr int kWaitMs = 60000;
constexpr std::chrono::milliseconds kWaitLimit{kWaitMs};

// Asks `done` until it answers true or `limit` has passed, running `between`
// after each false answer (a turn of an event loop, a short sleep); returns
// done()'s last answer, which is asked after the last `between`.
template <typename Done, typename Between>
bool WaitUntil(Done&& done, std::chrono::milliseconds limit, Between&& between)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        between();
    }
    return true;
}

// The same, sleeping 10 ms between the questions.
template <typename Done> bool WaitUntil(Done&& done, std::chrono::milliseconds limit = kWaitLimit)
{
    return WaitUntil(done, limit, [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
}

#endif
