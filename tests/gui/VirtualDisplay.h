// Starts a private Xvfb with "-displayfd" and returns its pid, or -1 when it
// cannot run; *display gets its name (":N"). The caller stops it with SIGTERM.
// StartSessionBus does the same for a session bus.
#ifndef BRAMBLE_TESTS_GUI_VIRTUALDISPLAY_H
#define BRAMBLE_TESTS_GUI_VIRTUALDISPLAY_H

#include <fcntl.h>
#include <functional>
#include <signal.h>
#include <stdlib.h>
#include <string>
#include <vector>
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

// Starts a helper program that writes one line to a descriptor it is given,
// and returns its pid, or -1 when it cannot run; args makes its command line
// from that descriptor's number (args[0] is the program), *line gets the line.
inline pid_t StartHelperTelling(const std::function<std::vector<std::string>(int fd)>& args, std::string* line)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const std::vector<std::string> command = args(fds[1]);
    std::vector<char*> argv;
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        DetachHelperChild();
        close(fds[0]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    line->clear();
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        *line += c;
    close(fds[0]);
    return line->empty() ? -1 : pid;
}

inline pid_t StartVirtualDisplay(const char* screen, std::string* display)
{
    std::string number;
    const pid_t pid = StartHelperTelling(
        [screen](int fd) {
            // No auto-repeat: a key held long on a busy machine is one key.
            return std::vector<std::string>{
                "Xvfb", "-displayfd", std::to_string(fd), "-screen", "0", screen, "-nolisten", "tcp", "-r"};
        },
        &number);
    *display = ":" + number;
    return pid;
}

// Starts a session bus of the caller's own ("dbus-daemon --session") and
// returns its pid, or -1 when it cannot run; *address gets the address to
// give DBUS_SESSION_BUS_ADDRESS. It goes with the caller (see
// DetachHelperChild); the caller may stop it sooner with SIGTERM.
inline pid_t StartSessionBus(std::string* address)
{
    return StartHelperTelling(
        [](int fd) {
            return std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                            "--print-address=" + std::to_string(fd)};
        },
        address);
}

// Keeps the toolkit of the calling program apart from whatever else runs or
// ran on the machine: no accessibility bridge (it looks for the desktop's
// accessibility bus, which can hold a window's start for a minute), and a
// session bus of the program's own instead of one autolaunched on the display
// and kept for every program that comes to it later. Call before the toolkit
// starts. Returns the bus's pid (stopped as StartSessionBus's), or -1 when it
// could not be started.
inline pid_t RunApartFromTheDesktop()
{
    setenv("NO_AT_BRIDGE", "1", 1);
    std::string address;
    const pid_t bus = StartSessionBus(&address);
    if (bus > 0)
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return bus;
}

#endif
