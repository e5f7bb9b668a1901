/*
 * Opens TCP connections without blocking inside connect. ConnectTcp begins one, then polls it in a
 * loop until it opens, fails, runs out of time or is cancelled; an event loop can use the other
 * two functions directly. A returned descriptor is the caller's to close.
 */
#include "platform/TcpConnect.h"

#include "platform/MonotonicClock.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

int BeginTcpConnect(const sockaddr_in& remote, const sockaddr_in* local, bool* connected, int* error)
{
    *connected = false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    if (!local || ::bind(fd, reinterpret_cast<const sockaddr*>(local), sizeof *local) == 0) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0) {
            *connected = true;
            return fd;
        }
        // Still opening: *connected stays false, which tells the caller to poll.
        if (errno == EINPROGRESS)
            return fd;
    }
    *error = errno;
    ::close(fd);
    return -1;
}

int PollTcpConnect(int fd, int waitMs, int* error)
{
    pollfd entry = {fd, POLLOUT, 0};
    const int n = ::poll(&entry, 1, waitMs);
    // A signal counts as "still opening"; ConnectTcp then works out the time left afresh.
    if (n < 0)
        return errno == EINTR ? 0 : -1;
    if (n == 0 || entry.revents == 0)
        return 0;
    *error = 0;
    // A failed connection ends the wait too, so only SO_ERROR tells the outcomes apart. Reading it
    // clears it.
    socklen_t length = sizeof *error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, error, &length) != 0)
        *error = errno;
    return 1;
}

int ConnectTcp(const sockaddr_in& remote, long long timeoutMs, const std::atomic<bool>* cancel, int checkMs, int* error)
{
    bool connected = false;
    const int fd = BeginTcpConnect(remote, nullptr, &connected, error);
    if (fd < 0 || connected)
        return fd;
    const long long deadline = MonotonicMs() + timeoutMs;
    int result = 0;
    for (;;) {
        if (cancel && cancel->load()) {
            *error = ECANCELED;
            break;
        }
        const long long left = deadline - MonotonicMs();
        if (left <= 0) {
            *error = ETIMEDOUT;
            break;
        }
        // With a cancel flag the wait is sliced: 1000 ms left and checkMs 300 give about 300, 300,
        // 300 and 100.
        result = PollTcpConnect(fd, (int)(cancel ? std::min<long long>(left, checkMs) : left), error);
        if (result < 0)
            *error = errno;
        if (result != 0)
            break;
    }
    // Cancel and timeout leave result at 0, so they close the socket as a failure does.
    if (result > 0 && *error == 0)
        return fd;
    ::close(fd);
    return -1;
}
