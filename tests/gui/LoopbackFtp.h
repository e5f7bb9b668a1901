// A real FTP server on 127.0.0.1 for the window tests (tests/gui/loopback_ftp.py):
// one account whose login folder is `root`, optionally receiving no faster
// than `bytesPerSecond`. Stopped with the object.
#ifndef BRAMBLE_TESTS_GUI_LOOPBACKFTP_H
#define BRAMBLE_TESTS_GUI_LOOPBACKFTP_H

#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Forks a Python child that serves FTP and reports its port as the first line on stdout, which the
// constructor reads through a pipe. Construction blocks until that line or end of file arrives, so
// check Running() before using Port().
class LoopbackFtp
{
public:
    LoopbackFtp(const std::string& root, const std::string& user, const std::string& password, long bytesPerSecond = 0)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            // Survives the exec, so the server gets SIGTERM even if the test dies without running
            // the destructor.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            const std::string rate = std::to_string(bytesPerSecond);
            execl("/usr/bin/python3", "python3", BRAMBLE_LOOPBACK_FTP, root.c_str(), user.c_str(), password.c_str(),
                  rate.c_str(), (char*)nullptr);
            // Reached only when exec fails; the pipe then closes and m_port stays 0.
            _exit(127);
        }
        // While the parent held this end open, a child that died silently would never produce end
        // of file below.
        close(fds[1]);
        if (m_pid < 0) {
            close(fds[0]);
            return;
        }
        FILE* out = fdopen(fds[0], "r");
        char line[32] = {0};
        if (out && fgets(line, sizeof(line), out))
            m_port = std::atoi(line);
        if (out)
            fclose(out);
    }
    ~LoopbackFtp()
    {
        // Guards against kill(-1), which would signal every process the user may signal.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Running() const { return m_port > 0; }
    int Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;

    LoopbackFtp(const LoopbackFtp&) = delete;
    LoopbackFtp& operator=(const LoopbackFtp&) = delete;
};

#endif
