// A one-connection-at-a-time HTTP peer on loopback: it records the bytes of each
// request and answers with a scripted reply, then closes the connection; or it
// misbehaves as a broken web server does (Mode).
#ifndef BRAMBLE_TESTS_FAKEHTTPSERVER_H
#define BRAMBLE_TESTS_FAKEHTTPSERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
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
    enum TalkTag
    {
        TALK
    };
    FakeHTTPServer(TalkTag, Talk talk) : m_talk(std::move(talk)) { Start(); }

    // How a broken web server answers a request.
    enum Mode
    {
        SILENT,    // a status line and a cookie, then nothing: the connection stays open
        BARE_LF,   // a whole head whose lines end in a lone LF, then nothing, open
        STALLED,   // a whole head with the cookie and a piece of the body, then nothing, open
        RESET,     // the connection reset instead of an answer
        GARBAGE    // bytes that are not HTTP, then the connection closed
    };
    // An open connection is given up after holdMs (then HeldToTheEnd() says so).
    explicit FakeHTTPServer(Mode mode, int holdMs = 20000) : m_reset(mode == RESET)
    {
        static const char* const kSent[] = {
            "HTTP/1.0 200 OK\r\nSet-Cookie: authtok=t0k; path=/\r\n",
            "HTTP/1.0 200 OK\nSet-Cookie: authtok=t0k; path=/\nContent-Length: 0\n\n",
            "HTTP/1.0 200 OK\r\nSet-Cookie: authtok=t0k; path=/\r\nContent-Length: 100\r\n\r\n<html>", "",
            "\x16\x03\x01\x02\x01\xfc\x03\x03 no HTTP here\r\n\r\n\xff\xfe"};
        const std::string sent = kSent[mode];
        const bool hold = mode == SILENT || mode == BARE_LF || mode == STALLED;
        std::shared_ptr<std::atomic<bool>> held = m_held;
        m_talk = [sent, hold, holdMs, held](int fd, const std::function<bool()>& stop) {
            if (!sent.empty() && send(fd, sent.data(), sent.size(), MSG_NOSIGNAL) < 0)
                return;
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(holdMs);
            while (hold && !stop()) {
                if (std::chrono::steady_clock::now() >= end) {
                    *held = true;
                    return;
                }
                char c;
                if (recv(fd, &c, 1, MSG_DONTWAIT) == 0)   // the client hung up
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        };
        Start();
    }

    ~FakeHTTPServer()
    {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    unsigned short Port() const { return m_port; }
    // A connection of SILENT, BARE_LF or STALLED was still open when its hold
    // ran out: the client kept waiting past its own limits.
    bool HeldToTheEnd() const { return *m_held; }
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
                if (m_reset) {
                    const linger abort = {1, 0};   // close with RST, not FIN
                    setsockopt(c, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                } else {
                    shutdown(c, SHUT_WR);
                }
                close(c);
                continue;
            }
            const std::string& reply =
                m_replies.empty() ? std::string() : m_replies[std::min(next, m_replies.size() - 1)];
            ++next;
            send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            shutdown(c, SHUT_WR);
            close(c);
        }
    }

    std::vector<std::string> m_replies;
    Talk m_talk;
    bool m_reset = false;
    std::shared_ptr<std::atomic<bool>> m_held = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::string> m_requests;
    std::mutex m_mutex;
    std::atomic<bool> m_stop{false};
    int m_fd = -1;
    unsigned short m_port = 0;
    std::thread m_thread;
};

#endif
