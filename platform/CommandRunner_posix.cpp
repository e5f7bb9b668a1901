#include "platform/CommandRunner.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace
{
const size_t kMaxOutput = 64 * 1024;

std::vector<std::string> ToBytes(const std::vector<wxString>& argv)
{
    std::vector<std::string> out;
    for (const wxString& a : argv) {
        const wxScopedCharBuffer b = a.utf8_str();
        out.push_back(std::string(b.data(), b.length()));
    }
    return out;
}

std::vector<char*> ToPointers(std::vector<std::string>& args)
{
    std::vector<char*> out;
    for (std::string& a : args)
        out.push_back(&a[0]);
    out.push_back(nullptr);
    return out;
}

long long NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}
} // namespace

CommandResult PosixCommandRunner::Run(const std::vector<wxString>& argv, const wxString& stdinText,
                                      int timeoutSeconds)
{
    CommandResult result;
    if (argv.empty())
        return result;

    std::vector<std::string> args = ToBytes(argv);
    std::vector<char*> ptrs = ToPointers(args);
    const wxScopedCharBuffer input = stdinText.utf8_str();

    int inPipe[2], outPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) != 0)
        return result;
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        close(inPipe[0]);
        close(inPipe[1]);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Own process group, so a time-out stops the helpers it started too.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, ptrs[0], &actions, &attr, ptrs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(inPipe[0]);
    close(outPipe[1]);
    if (rc != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        return result;
    }
    result.started = true;

    int inFd = inPipe[1];
    fcntl(inFd, F_SETFL, O_NONBLOCK);
    size_t written = 0;
    if (input.length() == 0) {
        close(inFd);
        inFd = -1;
    }
    std::string output;
    const long long deadline = timeoutSeconds > 0 ? NowMs() + timeoutSeconds * 1000LL : 0;
    int outFd = outPipe[0];

    int status = 0;
    bool exited = false;
    while (!exited) {
        pollfd fds[2];
        int n = 0;
        if (outFd >= 0)
            fds[n++] = pollfd{outFd, POLLIN, 0};
        if (inFd >= 0)
            fds[n++] = pollfd{inFd, POLLOUT, 0};
        int wait = 100;
        if (deadline) {
            const long long left = deadline - NowMs();
            if (left <= 0) {
                kill(-pid, SIGKILL);
                result.timedOut = true;
                waitpid(pid, &status, 0);
                break;
            }
            if (left < wait)
                wait = (int)left;
        }
        if (n > 0 && poll(fds, n, wait) > 0) {
            for (int i = 0; i < n; ++i) {
                if (fds[i].fd == outFd && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                    char buf[4096];
                    const ssize_t got = read(outFd, buf, sizeof buf);
                    if (got > 0) {
                        if (output.size() < kMaxOutput)
                            output.append(buf, std::min(kMaxOutput - output.size(), (size_t)got));
                    } else if (got == 0 || errno != EINTR) {
                        close(outFd);
                        outFd = -1;
                    }
                } else if (fds[i].fd == inFd && (fds[i].revents & (POLLOUT | POLLHUP | POLLERR))) {
                    const ssize_t put = (fds[i].revents & POLLOUT)
                        ? write(inFd, input.data() + written, input.length() - written) : -1;
                    if (put > 0)
                        written += put;
                    if (put < 0 && errno != EAGAIN && errno != EINTR)
                        written = input.length();
                    if (written >= input.length()) {
                        close(inFd);
                        inFd = -1;
                    }
                }
            }
        } else if (n == 0) {
            struct timespec ts = {0, wait * 1000000L};
            nanosleep(&ts, nullptr);
        }
        const pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid)
            exited = true;
    }
    // Collect what is left in the pipe without waiting on helpers that keep it open.
    if (outFd >= 0) {
        fcntl(outFd, F_SETFL, O_NONBLOCK);
        char buf[4096];
        ssize_t got;
        while ((got = read(outFd, buf, sizeof buf)) > 0)
            if (output.size() < kMaxOutput)
                output.append(buf, std::min(kMaxOutput - output.size(), (size_t)got));
        close(outFd);
    }
    if (inFd >= 0)
        close(inFd);

    if (!result.timedOut && WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    result.output = wxString::FromUTF8(output.data(), output.size());
    if (result.output.empty() && !output.empty())
        result.output = wxString(output.data(), wxConvISO8859_1, output.size());
    return result;
}

bool PosixCommandRunner::Launch(const std::vector<wxString>& argv)
{
    if (argv.empty())
        return false;
    std::vector<std::string> args = ToBytes(argv);
    std::vector<char*> ptrs = ToPointers(args);

    // Double fork: the grandchild runs the program and is adopted by init.
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        setsid();
        const pid_t grand = fork();
        if (grand == 0) {
            const int devnull = open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                dup2(devnull, 0);
                dup2(devnull, 1);
            }
            execvp(ptrs[0], ptrs.data());
            _exit(127);
        }
        _exit(grand < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
