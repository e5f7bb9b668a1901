// Opening a TCP connection from a non-blocking socket: begun and looked at
// later (for an event loop), or waited for with a deadline and a cancel flag.
#ifndef BRAMBLE_PLATFORM_TCPCONNECT_H
#define BRAMBLE_PLATFORM_TCPCONNECT_H

#include <netinet/in.h>

#include <atomic>

// Begins a connection to remote from a new non-blocking, close-on-exec socket,
// bound to *local first when given. Returns the descriptor, or -1 with *error
// set to why. *connected: the connection opened at once.
int BeginTcpConnect(const sockaddr_in& remote, const sockaddr_in* local, bool* connected, int* error);

// Waits up to waitMs (0: only looks) for a begun connection to end. 1: it
// ended, *error is 0 when it opened, else the connection's error; 0: still
// opening; -1: the wait itself failed (errno says why).
int PollTcpConnect(int fd, int waitMs, int* error);

// Opens a connection to remote within timeoutMs, looking at *cancel (when
// given) at least every checkMs. Returns the descriptor, still non-blocking,
// or -1 with *error: ETIMEDOUT when the time ran out, ECANCELED once *cancel
// was set, else what the connection failed with.
int ConnectTcp(const sockaddr_in& remote, long long timeoutMs, const std::atomic<bool>* cancel, int checkMs,
               int* error);

#endif
