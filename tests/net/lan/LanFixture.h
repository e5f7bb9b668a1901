// LanFixture.h - a LAN of network namespaces with simulated devices, for GoogleTest.
//
// Header-only (standard library and POSIX). It drives tests/net/lan/lan.py and
// tools/nas-sim; both paths come from the macros BRAMBLE_LAN_TOOL and
// BRAMBLE_NAS_SIM (set by tests/net/CMakeLists.txt) or the environment
// variables of the same names. Needs root: call BRAMBLE_SKIP_UNLESS_ROOT() first.
//
//   TEST(Discovery, FindsTwoDevices)
//   {
//       BRAMBLE_SKIP_UNLESS_ROOT();
//       bramble::nettest::Lan lan;                      // program ns + one device ns
//       ASSERT_TRUE(lan.Ok()) << lan.Error();
//       int sim = lan.StartSim({"--devices", "2", "--status", "4"});
//       ASSERT_GE(sim, 0) << lan.Error();
//       {
//           bramble::nettest::ProgramNamespace inside(lan);  // this thread only
//           ASSERT_TRUE(inside.Ok());
//           // ... create sockets / the controller here: they live in the program ns,
//           // whose adapters are lan.Adapters() (eth0 192.0.2.1/24, MAC 02:b0:00:00:00:01)
//       }
//       for (const std::string& line : lan.Requests(sim))   // one JSON line per request
//           EXPECT_EQ(bramble::nettest::JsonString(line, "src"), "192.0.2.1");
//   }                                                    // everything is torn down here
//
// LanOptions: secondAdapter adds eth1 198.51.100.1/24 (MAC 02:b0:00:00:00:02) on a
// second segment; deviceNamespaces and segments ("a", "b", "ab" per namespace)
// place device namespaces; defaultRoute gives the program ns a default route on
// eth0 (it stays inside the namespaces).  Devices add their own addresses to
// their namespace's interfaces (eth0 on the first segment it is on, eth1 on the
// second); put "iface" in a profile to choose.  Every Lan has unique names, so
// tests may run in parallel; a crashed test's leftovers go with
// `lan.py cleanup-stale`.  To run a whole program inside the program namespace
// instead: lan.py run [--sim "OPTIONS"] -- PROGRAM.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifndef BRAMBLE_LAN_TOOL
#define BRAMBLE_LAN_TOOL ""
#endif
#ifndef BRAMBLE_NAS_SIM
#define BRAMBLE_NAS_SIM ""
#endif

#define BRAMBLE_SKIP_UNLESS_ROOT()                          \
    do {                                                    \
        if (::geteuid() != 0)                               \
            GTEST_SKIP() << "network namespaces need root"; \
    } while (0)

namespace bramble
{
namespace nettest
{

// In a forked child: adds `env` to the environment and runs argv (searched in
// PATH); exits 127 when it cannot.
[[noreturn]] inline void ExecChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
{
    for (const auto& kv : env)
        ::setenv(kv.first.c_str(), kv.second.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

// Runs argv (no shell), returns its exit status (-1 when it could not run);
// standard output goes to *out when given. Bounded by timeoutSeconds.
inline int RunCommand(const std::vector<std::string>& argv, std::string* out = nullptr, int timeoutSeconds = 180,
                      const std::map<std::string, std::string>& env = {})
{
    if (argv.empty())
        return -1;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ExecChild(argv, env);
    }
    ::close(fds[1]);
    std::string buf;
    char chunk[4096];
    int waited = 0;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        int r = ::poll(&p, 1, 1000);
        if (r == 0) {
            if (++waited >= timeoutSeconds) {
                ::kill(pid, SIGKILL);
                break;
            }
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buf.append(chunk, size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (out)
        *out = buf;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "key=value" lines into a map.
inline std::map<std::string, std::string> ParseKeyValues(const std::string& text)
{
    std::map<std::string, std::string> kv;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return kv;
}

// The value of a top-level string field of one of the simulator's JSON lines
// ("src", "dst", "hex", "name", "header_mac", "iface", "error"); empty when absent.
inline std::string JsonString(const std::string& line, const std::string& key)
{
    std::string pat = "\"" + key + "\": \"";
    size_t pos = line.find(pat);
    if (pos == std::string::npos)
        return {};
    pos += pat.size();
    std::string out;
    for (; pos < line.size() && line[pos] != '"'; ++pos) {
        if (line[pos] == '\\' && pos + 1 < line.size())
            ++pos;
        out += line[pos];
    }
    return out;
}

// A top-level number field ("code", "version", "length", "sport", "received"); -1 when absent.
inline long JsonNumber(const std::string& line, const std::string& key)
{
    std::string pat = "\"" + key + "\": ";
    size_t pos = line.find(pat);
    if (pos == std::string::npos)
        return -1;
    return std::strtol(line.c_str() + pos + pat.size(), nullptr, 10);
}

inline std::vector<unsigned char> FromHex(const std::string& hex)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

inline std::string ToHex(const unsigned char* data, size_t len)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

struct LanOptions
{
    bool secondAdapter = false;
    int deviceNamespaces = 1;
    std::string segments;   // e.g. "a,b": segments of each device namespace
    bool defaultRoute = false;
};

struct LanAdapter
{
    std::string iface, mac, ip, mask;
};

struct SimProcess
{
    int pid = 0;
    std::string readyFile, recordFile, logFile;
    bool running = false;
};

class Lan
{
public:
    explicit Lan(const LanOptions& opts = LanOptions())
    {
        std::vector<std::string> argv = {Python(),
                                         Tool(),
                                         "up",
                                         "--owner",
                                         std::to_string(::getpid()),
                                         "--device-ns",
                                         std::to_string(opts.deviceNamespaces)};
        if (opts.secondAdapter)
            argv.push_back("--second-adapter");
        if (!opts.segments.empty()) {
            argv.push_back("--segments");
            argv.push_back(opts.segments);
        }
        if (opts.defaultRoute)
            argv.push_back("--default-route");
        std::string out;
        if (Tool().empty()) {
            m_error = "BRAMBLE_LAN_TOOL is not set";
            return;
        }
        if (RunCommand(argv, &out, 120, SimEnv()) != 0) {
            m_error = "lan.py up failed: " + out;
            return;
        }
        m_info = ParseKeyValues(out);
        m_name = m_info["name"];
        int adapters = std::atoi(m_info["adapter_count"].c_str());
        for (int i = 0; i < adapters; ++i) {
            std::string p = "adapter" + std::to_string(i) + "_";
            m_adapters.push_back({m_info[p + "iface"], m_info[p + "mac"], m_info[p + "ip"], m_info[p + "mask"]});
        }
        m_ok = !m_name.empty();
    }

    ~Lan()
    {
        if (!m_name.empty())
            RunCommand({Python(), Tool(), "down", "--lan", m_name}, nullptr, 120, SimEnv());
    }

    Lan(const Lan&) = delete;
    Lan& operator=(const Lan&) = delete;

    bool Ok() const { return m_ok; }
    const std::string& Error() const { return m_error; }
    const std::string& Name() const { return m_name; }
    std::string ProgramNamespace() const { return Info("program_ns"); }
    std::string DeviceNamespace(int i) const { return Info("device_ns" + std::to_string(i)); }
    const std::vector<LanAdapter>& Adapters() const { return m_adapters; }

    // Starts nas-sim with these options in device namespace `ns` and waits until
    // its sockets are open. Returns the simulator's index, or -1 (see Error()).
    int StartSim(const std::vector<std::string>& options, int ns = 0)
    {
        std::vector<std::string> argv = {Python(), Tool(), "sim", "--lan", m_name, "--ns", std::to_string(ns), "--"};
        argv.insert(argv.end(), options.begin(), options.end());
        std::string out;
        if (RunCommand(argv, &out, 180, SimEnv()) != 0) {
            m_error = "lan.py sim failed: " + out;
            return -1;
        }
        auto kv = ParseKeyValues(out);
        SimProcess sim;
        sim.pid = std::atoi(kv["pid"].c_str());
        sim.readyFile = kv["ready"];
        sim.recordFile = kv["record"];
        sim.logFile = kv["log"];
        sim.running = sim.pid > 0;
        m_sims.push_back(sim);
        return int(m_sims.size()) - 1;
    }

    // Stops a simulator (SIGTERM; it removes its addresses). Its record stays readable.
    void StopSim(int sim)
    {
        if (sim < 0 || sim >= int(m_sims.size()) || !m_sims[size_t(sim)].running)
            return;
        RunCommand({Python(), Tool(), "stop-sim", "--lan", m_name, "--pid", std::to_string(m_sims[size_t(sim)].pid)},
                   nullptr, 60, SimEnv());
        m_sims[size_t(sim)].running = false;
    }

    const SimProcess& Sim(int sim) const { return m_sims.at(size_t(sim)); }

    // The simulator's device list as JSON (mac, nas_id, ip, ip2, key, ...), read at start.
    std::string SimSummary(int sim) const
    {
        auto it = m_summaries.find(sim);
        if (it != m_summaries.end())
            return it->second;
        std::ifstream in(Sim(sim).readyFile);
        std::stringstream ss;
        ss << in.rdbuf();
        return m_summaries[sim] = ss.str();
    }

    // Every request the simulator received so far, one JSON line each, in order.
    std::vector<std::string> Requests(int sim) const
    {
        std::vector<std::string> lines;
        std::ifstream in(Sim(sim).recordFile);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty())
                lines.push_back(line);
        return lines;
    }

    std::string SimLog(int sim) const
    {
        std::ifstream in(Sim(sim).logFile);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Runs a command inside the program namespace; returns its exit status.
    int RunInProgramNamespace(const std::vector<std::string>& command, std::string* out = nullptr,
                              int timeoutSeconds = 600)
    {
        std::vector<std::string> argv = {"ip", "netns", "exec", ProgramNamespace()};
        argv.insert(argv.end(), command.begin(), command.end());
        return RunCommand(argv, out, timeoutSeconds);
    }

    // The interpreter for the tools: $BRAMBLE_PYTHON, else the system's python3
    // (start-up of a version-manager shim costs seconds per call), else python3.
    static std::string Python()
    {
        const char* env = std::getenv("BRAMBLE_PYTHON");
        if (env && *env)
            return env;
        return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    }

    static std::string Tool()
    {
        const char* env = std::getenv("BRAMBLE_LAN_TOOL");
        return env && *env ? env : BRAMBLE_LAN_TOOL;
    }

private:
    static std::map<std::string, std::string> SimEnv()
    {
        const char* env = std::getenv("BRAMBLE_NAS_SIM");
        std::string sim = env && *env ? env : BRAMBLE_NAS_SIM;
        if (sim.empty())
            return {};
        return {{"NAS_SIM", sim}};
    }

    std::string Info(const std::string& key) const
    {
        auto it = m_info.find(key);
        return it == m_info.end() ? std::string() : it->second;
    }

    bool m_ok = false;
    std::string m_error;
    std::string m_name;
    std::map<std::string, std::string> m_info;
    std::vector<LanAdapter> m_adapters;
    std::vector<SimProcess> m_sims;
    mutable std::map<int, std::string> m_summaries;
};

// Moves the calling thread into the LAN's program namespace; the destructor
// moves it back. Sockets made meanwhile stay in the program namespace.
class ProgramNamespace
{
public:
    explicit ProgramNamespace(const Lan& lan)
    {
        m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        std::string path = "/run/netns/" + lan.ProgramNamespace();
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_home >= 0 && fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0)
            m_ok = true;
        if (fd >= 0)
            ::close(fd);
    }
    ~ProgramNamespace()
    {
        if (m_ok)
            ::setns(m_home, CLONE_NEWNET);
        if (m_home >= 0)
            ::close(m_home);
    }
    ProgramNamespace(const ProgramNamespace&) = delete;
    ProgramNamespace& operator=(const ProgramNamespace&) = delete;
    bool Ok() const { return m_ok; }

private:
    int m_home = -1;
    bool m_ok = false;
};

}   // namespace nettest
}   // namespace bramble
