// Start-up benchmark: time from starting the program to its first window shown,
// and its resident memory once idle. Run by hand, as root (the program runs in
// a network namespace of a test LAN, so its discovery stays off the real network):
//   bench_startup [rounds]
// The program runs with a temporary HOME (no remembered device) on its own
// Xvfb; the start-up timer's prescribed six ticks are shortened to 1 ms each
// and their 6 ms are taken off the figure.
#include "tests/gui/VirtualDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

std::string Run(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof(buf), p))
            out += buf;
        pclose(p);
    }
    return out;
}

std::string Field(const std::string& text, const std::string& key)
{
    const size_t at = text.find(key + "=");
    if (at == std::string::npos)
        return std::string();
    const size_t end = text.find('\n', at);
    return text.substr(at + key.size() + 1, end - at - key.size() - 1);
}

pid_t StartXvfb(std::string* display)
{
    return StartVirtualDisplay("1024x768x24", display);
}

bool IsTitled(Display* dpy, Window w, const char* title)
{
    char* name = nullptr;
    bool match = false;
    if (XFetchName(dpy, w, &name) && name) {
        match = std::strcmp(name, title) == 0;
        XFree(name);
    }
    return match;
}

long RssKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The program's own pid: "ip netns exec" execs it in place, so it is the child.
pid_t StartProgram(const std::string& ns, const std::string& display, const std::string& home)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        setenv("BRAMBLE_TEST_TICK_MS", "1", 1);
        freopen("/dev/null", "w", stderr);
        execlp("ip", "ip", "netns", "exec", ns.c_str(), BRAMBLE_PROGRAM, (char*)nullptr);
        _exit(127);
    }
    return pid;
}
}

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (geteuid() != 0) {
        std::fprintf(stderr, "bench_startup: needs root (network namespace)\n");
        return 77;
    }
    const std::string up = Run(std::string("python3 ") + BRAMBLE_LAN_TOOL + " up");
    const std::string lan = Field(up, "name"), ns = Field(up, "program_ns");
    if (lan.empty() || ns.empty()) {
        std::fprintf(stderr, "bench_startup: no test LAN\n");
        return 1;
    }
    std::string display;
    const pid_t xvfb = StartXvfb(&display);
    Display* dpy = xvfb > 0 ? XOpenDisplay(display.c_str()) : nullptr;
    std::vector<double> startMs;
    std::vector<long> rss;
    for (int round = 0; dpy && round < rounds; ++round) {
        char tmpl[] = "/tmp/bench-startup-XXXXXX";
        const std::string home = mkdtemp(tmpl);
        XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
        XSync(dpy, True);
        const Clock::time_point t0 = Clock::now();
        const pid_t pid = StartProgram(ns, display, home);
        bool shown = false;
        while (!shown && Clock::now() - t0 < std::chrono::seconds(60)) {
            while (XPending(dpy)) {
                XEvent ev;
                XNextEvent(dpy, &ev);
                if (ev.type == MapNotify && IsTitled(dpy, ev.xmap.window, "DER Edider"))
                    shown = true;
            }
            if (!shown)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() - 6.0;
        std::this_thread::sleep_for(std::chrono::seconds(3));  // idle
        const long kib = RssKiB(pid);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        Run("rm -rf " + home);
        if (!shown) {
            std::fprintf(stderr, "round %d: no window\n", round + 1);
            continue;
        }
        startMs.push_back(ms);
        rss.push_back(kib);
        std::printf("round %d: first window after %.1f ms, idle RSS %ld KiB\n", round + 1, ms, kib);
    }
    if (dpy)
        XCloseDisplay(dpy);
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    Run(std::string("python3 ") + BRAMBLE_LAN_TOOL + " down --lan " + lan);
    if (startMs.empty())
        return 1;
    std::sort(startMs.begin(), startMs.end());
    std::sort(rss.begin(), rss.end());
    std::printf("start-up to first window (median of %zu): %.1f ms; idle RSS (median): %ld KiB\n", startMs.size(),
                startMs[startMs.size() / 2], rss[rss.size() / 2]);
    return 0;
}
