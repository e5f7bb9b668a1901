// Milliseconds of a clock that never goes back (not the wall clock): for deadlines,
// time limits and intervals.
#ifndef BRAMBLE_PLATFORM_MONOTONICCLOCK_H
#define BRAMBLE_PLATFORM_MONOTONICCLOCK_H

#include <chrono>

inline long long MonotonicMs()
{
    return (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

#endif
