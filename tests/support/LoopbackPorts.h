// Ports of 127.0.0.1 that play an FTP server's port for the upload tests:
// one that refuses connections, one that drops them, one served by a thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

namespace bramble
{
namespace ftptest
{

// A port of 127.0.0.1 that refuses connections while the object lives: bound,
// so that nobody else takes it, and never listening.
class RefusingPort
{
public:
    RefusingPort() : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_fd, (sockaddr*)&a, sizeof a) == 0 && ::getsockname(m_fd, (sockaddr*)&a, &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~RefusingPort() { ::close(m_fd); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port = 0;

private:
    int m_fd;
};

// A port of 127.0.0.1 that drops connections, as a firewall that drops them
// or a hung server whose backlog is full: it listens with the smallest backlog
// and never accepts, and a connection of its own fills that backlog, so that
// the kernel answers no further opening.
class DroppingPort
{
public:
    DroppingPort() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), m_filler(-1)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, (sockaddr*)&a, sizeof a) != 0 || ::getsockname(m_fd, (sockaddr*)&a, &len) != 0 ||
            ::listen(m_fd, 0) != 0)
            return;
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_filler >= 0 && ::connect(m_filler, (sockaddr*)&a, sizeof a) == 0)
            port = ntohs(a.sin_port);
    }
    ~DroppingPort()
    {
        if (m_filler >= 0)
            ::close(m_filler);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    DroppingPort(const DroppingPort&) = delete;
    DroppingPort& operator=(const DroppingPort&) = delete;
    int port = 0;   // 0: not made

private:
    int m_fd;
    int m_filler;
};

// A port of 127.0.0.1 that refuses connections until Listen(), bound
// meanwhile so that nobody else takes it: then it takes them, and a thread of
// its own hands each to `serve` in turn, closing it once serve returns (an
// FTP server that takes the connection and closes it at once: a serve that
// does nothing). Listen(nullptr) takes them and never accepts: the kernel
// completes each connection, and nobody talks on it.
class ServedPort
{
public:
    // serve: the connection taken; `stop` set when the port goes.
    using Serve = std::function<void(int peer, const std::atomic<bool>& stop)>;

    ServedPort() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd >= 0 && ::bind(m_fd, (sockaddr*)&a, sizeof a) == 0 && ::getsockname(m_fd, (sockaddr*)&a, &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~ServedPort()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    ServedPort(const ServedPort&) = delete;
    ServedPort& operator=(const ServedPort&) = delete;

    bool Listen(Serve serve)
    {
        if (::listen(m_fd, 64) != 0)
            return false;
        if (serve)
            m_thread = std::thread([this, serve] {
                while (!m_stop) {
                    pollfd p{m_fd, POLLIN, 0};
                    if (::poll(&p, 1, 25) != 1)
                        continue;
                    const int peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (peer < 0)
                        continue;
                    ++taken;
                    serve(peer, m_stop);
                    ::close(peer);
                }
            });
        return true;
    }

    // A serve that relays the connection to 127.0.0.1:target both ways until
    // either side closes it.
    static Serve RelayTo(int target)
    {
        return [target](int peer, const std::atomic<bool>& stop) {
            const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons((unsigned short)target);
            if (::connect(out, (sockaddr*)&a, sizeof a) == 0)
                while (!stop) {
                    pollfd p[2] = {{peer, POLLIN, 0}, {out, POLLIN, 0}};
                    if (::poll(p, 2, 25) <= 0)
                        continue;
                    char buf[16384];
                    bool ended = false;
                    for (int i = 0; i < 2; ++i)
                        if (p[i].revents) {
                            const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                            ended = ended || n <= 0 || ::send(p[1 - i].fd, buf, (size_t)n, MSG_NOSIGNAL) != n;
                        }
                    if (ended)
                        break;
                }
            ::close(out);
        };
    }

    int port = 0;
    std::atomic<int> taken{0};

private:
    int m_fd;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}   // namespace ftptest
}   // namespace bramble
