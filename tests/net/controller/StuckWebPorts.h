// StuckWebPorts.h - TCP ports in a device namespace that never answer a connection.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace bramble {
namespace nettest {

// Web ports that never answer a connection attempt: in a device namespace, a listener
// with a full accept queue (backlog 0, one connection parked in it) makes the kernel
// drop further SYNs, so an attempt stays pending until the caller gives up. (Used where
// the simulator's own "drop" needs tc actions that the kernel may lack.)
class StuckWebPorts
{
public:
    StuckWebPorts(const std::string& deviceNamespace, const std::vector<std::string>& addresses,
                  unsigned short port = 80)
    {
        int home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        int fd = ::open(("/run/netns/" + deviceNamespace).c_str(), O_RDONLY | O_CLOEXEC);
        bool entered = home >= 0 && fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            ::close(fd);
        m_ok = entered;
        for (size_t i = 0; entered && i < addresses.size(); ++i)
            m_ok = Park(addresses[i], port) && m_ok;
        if (entered)
            ::setns(home, CLONE_NEWNET);
        if (home >= 0)
            ::close(home);
    }
    ~StuckWebPorts()
    {
        for (int fd : m_fds)
            ::close(fd);
    }
    bool Ok() const { return m_ok; }

private:
    bool Park(const std::string& address, unsigned short port)
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
            return false;
        int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        m_fds.push_back(listener);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener, 0) != 0)
            return false;
        int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_fds.push_back(filler);
        return ::connect(filler, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }

    std::vector<int> m_fds;
    bool m_ok = false;
};

}  // namespace nettest
}  // namespace bramble
