// A one-connection-at-a-time HTTP peer on loopback: it records the bytes of each
// request and answers with a scripted reply, then closes the connection.
#ifndef BRAMBLE_TESTS_FAKEHTTPSERVER_H
#define BRAMBLE_TESTS_FAKEHTTPSERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeHTTPServer
{
public:
    // Talks to one accepted connection after its request was read; it should end
    // when stop() turns true or a send fails (the client hung up).
    typedef std::function<void(int fd, const std::function<bool()>& stop)> Talk;

    explicit FakeHTTPServer(std::vector<std::string> replies) : m_replies(std::move(replies)) { Start(); }
    enum TalkTag { TALK };
    FakeHTTPServer(TalkTag, Talk talk) : m_talk(std::move(talk)) { Start(); }

    ~FakeHTTPServer()
    {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    unsigned short Port() const { return m_port; }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_requests;
    }

private:
    void Start()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, (sockaddr*)&a, sizeof a);
        socklen_t len = sizeof a;
        getsockname(m_fd, (sockaddr*)&a, &len);
        m_port = ntohs(a.sin_port);
        listen(m_fd, 4);
        m_thread = std::thread([this] { Serve(); });
    }

    // Reads the head and as many body bytes as "Content-Length" announces.
    static std::string ReadRequest(int c)
    {
        std::string data;
        char buf[4096];
        for (int i = 0; i < 200; ++i) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            data.append(buf, n);
            const size_t end = data.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t want = 0;
                const size_t cl = data.find("Content-Length: ");
                if (cl != std::string::npos && cl < end)
                    want = std::stoul(data.substr(cl + 16));
                if (data.size() >= end + 4 + want)
                    break;
            }
        }
        return data;
    }
    void Serve()
    {
        size_t next = 0;
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const int c = accept(m_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            const std::string req = ReadRequest(c);
            {
                std::lock_guard<std::mutex> l(m_mutex);
                m_requests.push_back(req);
            }
            if (m_talk) {
                m_talk(c, [this] { return m_stop.load(); });
                shutdown(c, SHUT_WR);
                close(c);
                continue;
            }
            const std::string& reply = m_replies.empty() ? std::string() : m_replies[std::min(next, m_replies.size() - 1)];
            ++next;
            send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            shutdown(c, SHUT_WR);
            close(c);
        }
    }

    std::vector<std::string> m_replies;
    Talk m_talk;
    std::vector<std::string> m_requests;
    std::mutex m_mutex;
    std::atomic<bool> m_stop{false};
    int m_fd = -1;
    unsigned short m_port = 0;
    std::thread m_thread;
};

#endif
