// Starts a private Xvfb with "-displayfd" and returns its pid, or -1 when it
// cannot run; *display gets its name (":N"). The caller stops it with SIGTERM.
#ifndef BRAMBLE_TESTS_GUI_VIRTUALDISPLAY_H
#define BRAMBLE_TESTS_GUI_VIRTUALDISPLAY_H

#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

// In a forked child before exec: the child goes with the test program, however
// that ends, and keeps none of its output pipes open (CTest waits for those to
// close).
inline void DetachHelperChild()
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
    }
}

inline pid_t StartVirtualDisplay(const char* screen, std::string* display)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        DetachHelperChild();
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    *display = ":" + number;
    return number.empty() ? -1 : pid;
}

#endif
