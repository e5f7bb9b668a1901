#include "platform/CommandRunner.h"
#include "platform/MonotonicClock.h"
#include "platform/OwnThread.h"
#include "platform/Utf8Text.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <algorithm>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace
{
const size_t kMaxOutput = 64 * 1024;
const int kPollMs = 100;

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

void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// The environment a tool whose words are read runs in: ours, with messages
// untranslated (what the program reads is the tool's own English) and text
// still UTF-8, so names keep every character.
std::vector<std::string> UntranslatedEnvironment()
{
    static const char* const kReplaced[] = {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LC_CTYPE="};
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const char* name : kReplaced)
            replaced = replaced || entry.compare(0, std::strlen(name), name) == 0;
        if (!replaced)
            out.push_back(entry);
    }
#ifdef __APPLE__
    out.push_back("LC_MESSAGES=C");
    out.push_back("LC_CTYPE=UTF-8");
#else
    out.push_back("LC_ALL=C.UTF-8");
#endif
    return out;
}

// A started program: its pid, the write end of its standard input and the
// read end of its standard output and error.
struct Child
{
    pid_t pid = -1;
    int inFd = -1;
    int outFd = -1;
};

// Starts argv with its output and error on one pipe. Supervised: in a process
// group of its own (so a time-out stops the helpers it started too) with its
// input on a second pipe. Otherwise: in a session of its own, so it outlives
// us, with no input. pid -1 when it could not be started.
Child Spawn(const std::vector<wxString>& argv, bool supervised)
{
    Child child;
    std::vector<std::string> args = ToBytes(argv);
    std::vector<char*> ptrs = ToPointers(args);

    int inPipe[2] = {-1, -1}, outPipe[2];
    if (supervised && pipe2(inPipe, O_CLOEXEC) != 0)
        return child;
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        CloseFd(inPipe[0]);
        CloseFd(inPipe[1]);
        return child;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (supervised)
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (supervised)
        posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, (supervised ? POSIX_SPAWN_SETPGROUP : POSIX_SPAWN_SETSID) | POSIX_SPAWN_SETSIGMASK);

    // A supervised tool's output is read, so it speaks untranslated; a launched
    // one (a browser or file manager) stays in the user's language.
    std::vector<std::string> envEntries;
    std::vector<char*> envPtrs;
    if (supervised) {
        envEntries = UntranslatedEnvironment();
        envPtrs = ToPointers(envEntries);
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, ptrs[0], &actions, &attr, ptrs.data(), supervised ? envPtrs.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    CloseFd(inPipe[0]);
    close(outPipe[1]);
    if (rc != 0) {
        CloseFd(inPipe[1]);
        close(outPipe[0]);
        return child;
    }
    child.pid = pid;
    child.inFd = inPipe[1];
    child.outFd = outPipe[0];
    return child;
}

void Append(std::string& output, const char* data, ssize_t n)
{
    if (n > 0 && output.size() < kMaxOutput)
        output.append(data, std::min(kMaxOutput - output.size(), (size_t)n));
}

// One read from the child's output; the pipe is closed at its end.
void ReadOutput(int& outFd, std::string& output)
{
    char buf[4096];
    const ssize_t got = read(outFd, buf, sizeof buf);
    if (got > 0)
        Append(output, buf, got);
    else if (got == 0 || errno != EINTR)
        CloseFd(outFd);
}

// write(2) to a pipe whose reader is gone raises SIGPIPE at the writing
// thread, which would end the program: the child may close its input between
// the poll and the write. The signal is held back for the write, and the one
// it raised is taken; the write fails with EPIPE.
ssize_t WriteHoldingSigpipe(int fd, const char* data, size_t size)
{
    sigset_t pipeSignal, before, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigpending(&pending);
    const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    const ssize_t put = write(fd, data, size);
    const int error = errno;
    if (put < 0 && error == EPIPE && !pendingBefore) {
        const struct timespec none = {0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return put;
}

// Writes what the pipe takes of the input; the pipe is closed once all of it
// is written, on a write error, and at once when the child's end is gone.
void WriteInput(int& inFd, short revents, const wxScopedCharBuffer& input, size_t& written)
{
    if (revents & (POLLERR | POLLHUP)) {
        CloseFd(inFd);
        return;
    }
    const ssize_t put = WriteHoldingSigpipe(inFd, input.data() + written, input.length() - written);
    if (put > 0)
        written += put;
    else if (put < 0 && errno != EAGAIN && errno != EINTR)
        written = input.length();
    if (written >= input.length())
        CloseFd(inFd);
}

// Feeds the input and collects the output until the child exits; kills its
// process group at the deadline (0: none) or once *cancel is set.
void Supervise(Child& child, const wxScopedCharBuffer& input, long long deadline, const std::atomic<bool>* cancel,
               std::string& output, CommandResult& result, int& status)
{
    size_t written = 0;
    fcntl(child.inFd, F_SETFL, O_NONBLOCK);
    if (input.length() == 0)
        CloseFd(child.inFd);
    for (;;) {
        int wait = kPollMs;
        const bool stop = cancel && cancel->load();
        const long long left = deadline ? deadline - MonotonicMs() : kPollMs;
        if (stop || left <= 0) {
            kill(-child.pid, SIGKILL);
            (stop ? result.cancelled : result.timedOut) = true;
            waitpid(child.pid, &status, 0);
            return;
        }
        wait = (int)std::min<long long>(wait, left);

        pollfd fds[2];
        int n = 0;
        if (child.outFd >= 0)
            fds[n++] = pollfd{child.outFd, POLLIN, 0};
        if (child.inFd >= 0)
            fds[n++] = pollfd{child.inFd, POLLOUT, 0};
        if (n == 0) {
            struct timespec ts = {0, wait * 1000000L};
            nanosleep(&ts, nullptr);
        } else if (poll(fds, n, wait) > 0) {
            for (int i = 0; i < n; ++i) {
                if (fds[i].fd == child.outFd && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    ReadOutput(child.outFd, output);
                else if (fds[i].fd == child.inFd && fds[i].revents)
                    WriteInput(child.inFd, fds[i].revents, input, written);
            }
        }
        if (waitpid(child.pid, &status, WNOHANG) == child.pid)
            return;
    }
}

// What is left in the pipe, without waiting on helpers that keep it open;
// the pipe is closed unless keepOpen.
void CollectRest(int& outFd, std::string& output, bool keepOpen)
{
    if (outFd < 0)
        return;
    fcntl(outFd, F_SETFL, O_NONBLOCK);
    char buf[4096];
    ssize_t got;
    while ((got = read(outFd, buf, sizeof buf)) > 0)
        Append(output, buf, got);
    if (!keepOpen || got == 0)
        CloseFd(outFd);
}

}   // namespace

CommandResult PosixCommandRunner::Run(const std::vector<wxString>& argv, const wxString& stdinText, int timeoutSeconds,
                                      const std::atomic<bool>* cancel)
{
    CommandResult result;
    if (argv.empty())
        return result;
    Child child = Spawn(argv, true);
    if (child.pid < 0)
        return result;
    result.started = true;

    const wxScopedCharBuffer input = stdinText.utf8_str();
    const long long deadline = timeoutSeconds > 0 ? MonotonicMs() + timeoutSeconds * 1000LL : 0;
    std::string output;
    int status = 0;
    Supervise(child, input, deadline, cancel, output, result, status);
    CollectRest(child.outFd, output, false);
    CloseFd(child.inFd);

    if (!result.timedOut && !result.cancelled && WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    result.output = Utf8ToText(output);
    return result;
}

bool PosixCommandRunner::Launch(const std::vector<wxString>& argv, Ended ended)
{
    if (argv.empty())
        return false;
    const Child child = Spawn(argv, false);
    if (child.pid < 0)
        return false;

    // The program's end is reported once it exits; what the helpers it left
    // behind still write is read and dropped, so they never block on the pipe.
    OwnThread([pid = child.pid, outFd = child.outFd, ended]() mutable {
        std::string output;
        int status = 0;
        bool exited = false;
        while (outFd >= 0 || !exited) {
            if (outFd >= 0) {
                pollfd fd = {outFd, POLLIN, 0};
                if (poll(&fd, 1, kPollMs) > 0)
                    ReadOutput(outFd, output);
            } else {
                struct timespec ts = {0, kPollMs * 1000000L};
                nanosleep(&ts, nullptr);
            }
            if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                CollectRest(outFd, output, true);
                if (ended) {
                    CommandResult result;
                    result.started = true;
                    if (WIFEXITED(status))
                        result.exitStatus = WEXITSTATUS(status);
                    result.output = Utf8ToText(output);
                    ended(result);
                }
                output.clear();
            }
            if (exited && output.size() >= kMaxOutput)
                output.clear();
        }
    }).detach();
    return true;
}
