// Opening a TCP connection over loopback: opened, refused, out of time, cancelled.
#include "platform/TcpConnect.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace
{
// A port on 127.0.0.1 with a listener that accepts nothing (backlog: how many
// connections its queue takes before new ones are left waiting), or closed.
struct LoopbackListener
{
    LoopbackListener(bool listening, int backlog)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        if (listening) {
            ::listen(fd, backlog);
        } else {
            ::close(fd);   // the port stays free for a while: a connection is refused
            fd = -1;
        }
    }
    ~LoopbackListener()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
    sockaddr_in address{};
};

// Fills the listener's queue until a connection is left waiting; false when
// every try opened.
bool FillQueue(const LoopbackListener& listener, std::vector<int>* open)
{
    for (int i = 0; i < 16; ++i) {
        int error = 0;
        const int fd = ConnectTcp(listener.address, 100, nullptr, 100, &error);
        if (fd < 0)
            return error == ETIMEDOUT;
        open->push_back(fd);
    }
    return false;
}
}

TEST(TcpConnect, OpensOrSaysWhyNot)
{
    LoopbackListener listening(true, 16);
    int error = -1;
    const int fd = ConnectTcp(listening.address, 5000, nullptr, 100, &error);
    ASSERT_GE(fd, 0);
    ::close(fd);

    LoopbackListener closed(false, 0);
    EXPECT_EQ(ConnectTcp(closed.address, 5000, nullptr, 100, &error), -1);
    EXPECT_EQ(error, ECONNREFUSED);
}

TEST(TcpConnect, GivesUpWhenCancelled)
{
    LoopbackListener full(true, 0);
    std::vector<int> open;
    ASSERT_TRUE(FillQueue(full, &open));   // the last try ran out of time
    std::atomic<bool> cancel(true);
    int error = 0;
    EXPECT_EQ(ConnectTcp(full.address, 60000, &cancel, 50, &error), -1);
    EXPECT_EQ(error, ECANCELED);
    for (int fd : open)
        ::close(fd);
}
