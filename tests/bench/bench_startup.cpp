// Start-up benchmark: time from starting the program to its first window shown
// (with the processor time its threads used until then, which other load on
// the machine bends less), and its resident memory once idle. Run by hand, as root (the program runs in
// a network namespace of a test LAN, so its discovery stays off the real network):
//   bench_startup [rounds]
// The program runs with a temporary HOME on its own Xvfb, twice over:
// - no remembered device: until the device list shows; the start-up timer's
//   prescribed six ticks are shortened to 1 ms each and their 6 ms are taken
//   off the figure. Each round also starts a bare wxWidgets frame with a list
//   control, titled as the device list (bench_startup_bare), the same way and
//   right beside it, as the yardstick: what any program of this toolkit pays
//   on this machine at this moment;
// - a remembered device that answers (the simulated device beside it): until
//   the main screen shows, which it does once the device's answer is in.
// Targets: the device list within 1.3 times the bare frame's time and within
// 10 MB of its memory; the main screen within 1.5 times the device list.
#include "tests/gui/VirtualDisplay.h"
#include "tests/support/TempFolder.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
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

// Processor time in ms that the threads of the process have used so far, from
// their scheduler statistics: less bent by other load on the machine than the
// time on the clock. Threads that have already ended are not counted.
double CpuMs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
    double ns = 0;
    if (DIR* dir = opendir(tasks.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream in(tasks + entry->d_name + "/schedstat");
            double onCpu = 0;
            if (in >> onCpu)
                ns += onCpu;
        }
        closedir(dir);
    }
    return ns / 1e6;
}

// A settings file that remembers the device with this MAC text and model.
// As the program keeps a device it was connected to: the device, and the
// address it was selected at (where the next start asks it).
void Remember(const std::string& home, const std::string& mac, const std::string& model, const std::string& ip)
{
    Run("mkdir -p -m 700 " + home + "/.KTB");
    std::ofstream(home + "/.KTB/KTB.conf")
        << "[Selected]\nMAC1=" << mac << "\nModelID=" << model << "\n[Dorvik]\nIP=" << ip << "\n";
}

// A text field of the first device in nas-sim's JSON summary.
std::string DeviceField(const std::string& json, const std::string& key)
{
    const size_t at = json.find("\"" + key + "\"");
    const size_t open = at == std::string::npos ? at : json.find('"', json.find(':', at) + 1);
    const size_t close = open == std::string::npos ? open : json.find('"', open + 1);
    return close == std::string::npos ? std::string() : json.substr(open + 1, close - open - 1);
}

// The program's own pid: "ip netns exec" execs it in place, so it is the child.
pid_t StartProgram(const char* program, const std::string& ns, const std::string& display, const std::string& home)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        setenv("BRAMBLE_TEST_TICK_MS", "1", 1);
        freopen("/dev/null", "w", stderr);
        execlp("ip", "ip", "netns", "exec", ns.c_str(), program, (char*)nullptr);
        _exit(127);
    }
    return pid;
}

struct Rounds
{
    std::vector<double> ms;
    std::vector<double> cpuMs;
    std::vector<long> rss;
};

// Starts `program` once with a fresh HOME (filled by `prepare`) and times it
// until a window titled `title` is mapped; adds the time less `offMs` and the
// idle resident memory to `out`, or nothing when no such window came.
template <typename Prepare>
void StartOnce(Display* dpy, const char* program, const std::string& ns, const std::string& display, const char* title,
               double offMs, Prepare prepare, Rounds* out)
{
    const TempFolder scratch("bench-startup");
    const std::string& home = scratch.Path();
    prepare(home);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, True);
    const Clock::time_point t0 = Clock::now();
    const pid_t pid = StartProgram(program, ns, display, home);
    bool shown = false;
    // Bounded only against a program that never shows it: a loaded machine
    // takes its time, and the time is a figure.
    while (!shown && Clock::now() - t0 < std::chrono::seconds(150)) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify && IsTitled(dpy, ev.xmap.window, title))
                shown = true;
        }
        if (!shown)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() - offMs;
    const double cpu = CpuMs(pid);
    std::this_thread::sleep_for(std::chrono::seconds(3));   // idle
    const long kib = RssKiB(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    const char* name = std::strrchr(program, '/') ? std::strrchr(program, '/') + 1 : program;
    if (!shown) {
        std::fprintf(stderr, "  %s: no window \"%s\"\n", name, title);
        return;
    }
    if (out) {
        out->ms.push_back(ms);
        out->cpuMs.push_back(cpu);
        out->rss.push_back(kib);
    }
    std::printf("  %s: \"%s\" after %.1f ms (%.1f ms of processor time), idle RSS %ld KiB%s\n", name, title, ms, cpu,
                kib, out ? "" : " (warm-up)");
}

void NoHome(const std::string&) {}

template <typename T> T Median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}
int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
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
    Rounds bare, search, remembered;
    if (dpy) {
        // One start of each first, not counted: the first program on a new
        // display also sets up what the toolkit keeps on the display for the
        // next ones, and the files they read come into the page cache.
        std::printf("warm-up:\n");
        StartOnce(dpy, BRAMBLE_BARE_PROGRAM, ns, display, "DER Edider", 0.0, NoHome, nullptr);
        StartOnce(dpy, BRAMBLE_PROGRAM, ns, display, "DER Edider", 6.0, NoHome, nullptr);
        std::printf("no remembered device, no device on the LAN, beside the bare frame:\n");
        for (int round = 0; round < rounds; ++round) {
            std::printf(" round %d\n", round + 1);
            StartOnce(dpy, BRAMBLE_BARE_PROGRAM, ns, display, "DER Edider", 0.0, NoHome, &bare);
            StartOnce(dpy, BRAMBLE_PROGRAM, ns, display, "DER Edider", 6.0, NoHome, &search);
        }

        // The device answers from its own namespace of the same LAN.
        const std::string sim =
            Run(std::string("python3 ") + BRAMBLE_LAN_TOOL + " sim --lan " + lan + " -- --model RVM170");
        std::ifstream readyFile(Field(sim, "ready"));
        const std::string ready((std::istreambuf_iterator<char>(readyFile)), std::istreambuf_iterator<char>());
        const std::string mac = DeviceField(ready, "mac"), model = DeviceField(ready, "model"),
                          ip = DeviceField(ready, "ip");
        if (mac.empty()) {
            std::fprintf(stderr, "bench_startup: the simulated device did not start\n");
        } else {
            std::printf("remembered device %s (%s) answering:\n", mac.c_str(), model.c_str());
            for (int round = 0; round < rounds; ++round)
                StartOnce(
                    dpy, BRAMBLE_PROGRAM, ns, display, "NAS Bramble Utility", 0.0,
                    [&](const std::string& home) { Remember(home, mac, model, ip); }, &remembered);
        }
        XCloseDisplay(dpy);
    }
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    Run(std::string("python3 ") + BRAMBLE_LAN_TOOL + " down --lan " + lan);
    if (search.ms.empty() || bare.ms.empty())
        return 1;
    std::printf("bare frame with a list control (median of %zu): %.1f ms (%.1f ms of processor time); idle RSS "
                "(median): %ld KiB\n",
                bare.ms.size(), Median(bare.ms), Median(bare.cpuMs), Median(bare.rss));
    std::printf("start-up to the device list, nothing remembered (median of %zu): %.1f ms (%.1f ms of processor "
                "time); idle RSS (median): %ld KiB\n",
                search.ms.size(), Median(search.ms), Median(search.cpuMs), Median(search.rss));
    std::printf("processor time, device list / bare frame: %.2f\n", Median(search.cpuMs) / Median(bare.cpuMs));
    const double timeRatio = Median(search.ms) / Median(bare.ms);
    const double extraMB = (Median(search.rss) - Median(bare.rss)) / 1024.0;
    std::printf("device list / bare frame: %.2f (target: at most 1.30) %s\n", timeRatio,
                timeRatio <= 1.3 ? "met" : "NOT met");
    std::printf("memory beyond the bare frame: %+.1f MB (target: at most 10 MB) %s\n", extraMB,
                extraMB <= 10.0 ? "met" : "NOT met");
    if (remembered.ms.empty())
        return 1;
    std::printf("start-up to the main screen, remembered device answering (median of %zu): %.1f ms; idle RSS "
                "(median): %ld KiB\n",
                remembered.ms.size(), Median(remembered.ms), Median(remembered.rss));
    const double ratio = Median(remembered.ms) / Median(search.ms);
    std::printf("remembered / search: %.2f (target: at most 1.50) %s\n", ratio, ratio <= 1.5 ? "met" : "NOT met");
    return 0;
}
