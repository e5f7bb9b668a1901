// A real SMB share for share-mount tests and benchmarks: smbd serves a
// temporary folder from the device namespace of a test LAN, a private D-Bus
// session runs gvfsd (with its FUSE folder) in the program's namespace, so
// "gio mount" from there reaches the share. Also the small process helpers
// these need.
#ifndef BRAMBLE_TESTS_NET_WEB_SAMBASHARE_H
#define BRAMBLE_TESTS_NET_WEB_SAMBASHARE_H

#include "LanFixture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <wx/filename.h>

namespace bramble
{
namespace nettest
{

constexpr char kSmbServer[] = "192.0.2.20";
constexpr char kSmbUser[] = "alice";
constexpr char kSmbPassword[] = "s&cret =+%";
constexpr char kSmbContent[] = "written on the share\n";

inline bool Executable(const std::string& path)
{
    return ::access(path.c_str(), X_OK) == 0;
}

inline std::string Which(const std::string& name)
{
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/", "/usr/libexec/"})
        if (Executable(dir + name))
            return dir + name;
    return {};
}

// A background process in its own process group, output to a log file; stopped
// (the whole group) when the object goes.
class Daemon
{
public:
    Daemon(const std::vector<std::string>& argv, const std::string& log,
           const std::map<std::string, std::string>& env = {})
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setpgid(0, 0);
            int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            if (null >= 0)
                ::dup2(null, 0);
            ExecChild(argv, env);
        }
        if (m_pid > 0)
            ::setpgid(m_pid, m_pid);
    }
    ~Daemon() { Stop(); }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    bool Started() const { return m_pid > 0; }
    bool Running()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        return true;
    }
    void Stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(-m_pid, SIGTERM);
        if (WaitUntil([this] { return ::waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, std::chrono::seconds(5))) {
            ::kill(-m_pid, SIGKILL);
            m_pid = -1;
            return;
        }
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

template <typename F> bool WaitFor(F ready, int ms = kWaitMs)
{
    return WaitUntil(ready, std::chrono::milliseconds(ms),
                     [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
}

inline bool TcpOpen(const char* ip, int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &sa.sin_addr);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

inline bool IsMountPoint(const std::string& path)
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, point;
        fields >> id >> parent >> devno >> root >> point;
        if (point == path)
            return true;
    }
    return false;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Sets environment variables for this process; the old values come back at the end.
class ScopedEnv
{
public:
    explicit ScopedEnv(const std::map<std::string, std::string>& vars)
    {
        for (const auto& kv : vars) {
            const char* old = std::getenv(kv.first.c_str());
            m_old.push_back({kv.first, old ? old : "", old != nullptr});
            ::setenv(kv.first.c_str(), kv.second.c_str(), 1);
        }
    }
    ~ScopedEnv()
    {
        for (const Old& o : m_old) {
            if (o.had)
                ::setenv(o.name.c_str(), o.value.c_str(), 1);
            else
                ::unsetenv(o.name.c_str());
        }
    }

private:
    struct Old
    {
        std::string name, value;
        bool had;
    };
    std::vector<Old> m_old;
};

// The shares "public" and "video" of kSmbServer, user kSmbUser / kSmbPassword,
// "public" holding "hello.txt" (kSmbContent). Construct it after the LAN, outside the program
// namespace; everything it started is stopped, and its folder removed, when
// it goes.
class SambaShare
{
public:
    // Why the share cannot be served on this machine (a skip, not a failure);
    // empty when it can.
    static std::string Unavailable()
    {
        if (Which("smbd").empty() || Which("smbpasswd").empty() || Which("dbus-daemon").empty() ||
            Which("gvfsd").empty() || Which("gvfsd-smb").empty() || Which("gio").empty())
            return "needs smbd, smbpasswd, dbus-daemon, gvfsd, gvfsd-smb and gio (scripts/install-deps.sh)";
        if (Which("gvfsd-fuse").empty())
            return "gvfsd-fuse is not installed: a gio mount has no local folder here";
        int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return std::string("/dev/fuse cannot be opened (") + std::strerror(errno) + "): no FUSE here";
        ::close(fd);
        return std::string();
    }

    // Folders, configuration, the share user, smbd in the device namespace
    // and the private D-Bus session. Error() says what failed.
    explicit SambaShare(Lan& lan)
    {
        if (m_folder.Path().empty()) {
            m_error = "no temporary folder";
            return;
        }
        m_dir = m_folder.Path();
        for (const char* sub : {"/share", "/video", "/private", "/lock", "/state", "/cache", "/run", "/xdg", "/home"})
            if (::mkdir((m_dir + sub).c_str(), 0700) != 0)
                m_error = "cannot make " + m_dir + sub;
        if (!m_error.empty())
            return;
        ::chmod((m_dir + "/share").c_str(), 0777);
        std::ofstream(m_dir + "/share/hello.txt") << kSmbContent;
        std::ofstream(m_dir + "/users.map") << "root = " << kSmbUser << "\n";
        const std::string conf = m_dir + "/smb.conf";
        const std::string& dir = m_dir;
        std::ofstream(conf) << "[global]\n"
                               "  workgroup = WORKGROUP\n"
                               "  server role = standalone server\n"
                               "  interfaces = "
                            << kSmbServer
                            << "/24\n"
                               "  bind interfaces only = yes\n"
                               "  smb ports = 445\n"
                               "  disable netbios = yes\n"
                               "  server min protocol = SMB2\n"
                               "  load printers = no\n  printing = bsd\n  printcap name = /dev/null\n"
                               "  disable spoolss = yes\n"
                               "  private dir = "
                            << dir
                            << "/private\n"
                               "  lock directory = "
                            << dir
                            << "/lock\n"
                               "  state directory = "
                            << dir
                            << "/state\n"
                               "  cache directory = "
                            << dir
                            << "/cache\n"
                               "  pid directory = "
                            << dir
                            << "/run\n"
                               "  ncalrpc dir = "
                            << dir
                            << "/run/ncalrpc\n"
                               "  log file = "
                            << dir
                            << "/smbd.log\n"
                               "  passdb backend = tdbsam:"
                            << dir
                            << "/private/passdb.tdb\n"
                               "  username map = "
                            << dir
                            << "/users.map\n"
                               "  map to guest = Never\n"
                               "[public]\n"
                               "  path = "
                            << dir
                            << "/share\n"
                               "  read only = no\n"
                               "[video]\n"
                               "  path = "
                            << dir
                            << "/video\n"
                               "  read only = no\n";
        std::ofstream(m_dir + "/password") << kSmbPassword << "\n" << kSmbPassword << "\n";

        const std::string devNs = lan.DeviceNamespace(0);
        if (RunCommand({"ip", "-n", devNs, "addr", "add", std::string(kSmbServer) + "/24", "dev", "eth0"}, nullptr,
                       30) != 0) {
            m_error = "cannot give the device namespace the server address";
            return;
        }
        if (RunCommand(
                {"sh", "-c", "\"$0\" -c \"$1\" -s -a root < \"$2\"", Which("smbpasswd"), conf, m_dir + "/password"},
                nullptr, 30) != 0) {
            m_error = "smbpasswd could not add the share user";
            return;
        }
        m_server.reset(
            new Daemon({"ip", "netns", "exec", devNs, Which("smbd"), "--foreground", "--no-process-group", "-s", conf},
                       m_dir + "/smbd.out"));
        const std::string bus = "unix:path=" + m_dir + "/bus";
        m_session.reset(new Daemon({Which("dbus-daemon"), "--session", "--nofork", "--nopidfile", "--address=" + bus},
                                   m_dir + "/dbus.out"));
        if (!m_server->Started() || !WaitFor([&] { return ::access((m_dir + "/bus").c_str(), F_OK) == 0; })) {
            m_error = "the private D-Bus session did not start: " + ReadFile(m_dir + "/dbus.out");
            return;
        }
        m_env = {{"DBUS_SESSION_BUS_ADDRESS", bus},
                 {"XDG_RUNTIME_DIR", m_dir + "/xdg"},
                 {"HOME", m_dir + "/home"},
                 {"GIO_USE_VOLUME_MONITOR", "unix"}};
    }

    ~SambaShare()
    {
        // Unmount, stop gvfsd (it takes its FUSE folder along), then the rest.
        if (m_gvfs) {
            ScopedEnv forGio(m_env);
            RunCommand({Which("gio"), "mount", "-u",
                        std::string("smb://WORKGROUP;") + kSmbUser + "@" + kSmbServer + "/public"},
                       nullptr, 20, m_env);
        }
        m_gvfs.reset();
        if (!m_dir.empty() && IsMountPoint(m_dir + "/xdg/gvfs") && !Which("fusermount3").empty())
            RunCommand({Which("fusermount3"), "-u", "-z", m_dir + "/xdg/gvfs"}, nullptr, 20);
        m_session.reset();
        m_server.reset();
    }

    SambaShare(const SambaShare&) = delete;
    SambaShare& operator=(const SambaShare&) = delete;

    const std::string& Error() const { return m_error; }
    const std::string& Dir() const { return m_dir; }
    // The environment gio and gvfsd run with: the private session, a home in Dir().
    const std::map<std::string, std::string>& Env() const { return m_env; }

    // From inside the program namespace: waits for smbd, then starts gvfsd.
    // Empty when the desktop's mount service runs; else why not (skipReason
    // set when the machine cannot do it, as opposed to a failure).
    // locale: the language the service speaks (LANG, LC_ALL and LANGUAGE of
    // gvfsd and the backends it starts), as a desktop in that language runs it;
    // empty: the test's own.
    std::string StartMountService(bool* skipReason, const std::string& locale = std::string())
    {
        *skipReason = false;
        if (!WaitFor([&] { return m_server->Running() && TcpOpen(kSmbServer, 445); }))
            return "smbd did not start: " + ReadFile(m_dir + "/smbd.out") + ReadFile(m_dir + "/smbd.log");
        std::map<std::string, std::string> env = m_env;
        if (!locale.empty())
            env = LocaleEnv(locale);
        m_gvfs.reset(new Daemon({Which("gvfsd"), "--replace"}, m_dir + "/gvfsd.out", env));
        if (!m_gvfs->Started())
            return "gvfsd did not start";
        if (!WaitFor([&] { return IsMountPoint(m_dir + "/xdg/gvfs"); })) {
            *skipReason = true;
            return "gvfsd-fuse did not mount its folder (" + ReadFile(m_dir + "/gvfsd.out") +
                   "): shares get no local path here";
        }
        return std::string();
    }

    // Stops the mount service (its mounts end with it) and starts it again
    // speaking `locale`.
    std::string RestartMountService(bool* skipReason, const std::string& locale)
    {
        StopMountService();
        return StartMountService(skipReason, locale);
    }

    // The environment of a desktop session in `locale`, around the private session.
    std::map<std::string, std::string> LocaleEnv(const std::string& locale) const
    {
        std::map<std::string, std::string> env = m_env;
        env["LANG"] = env["LC_ALL"] = env["LC_MESSAGES"] = locale;
        env["LANGUAGE"] = locale.substr(0, 2);
        return env;
    }

    // What the services wrote, for a failure message.
    std::string Logs() const { return ReadFile(m_dir + "/gvfsd.out") + ReadFile(m_dir + "/smbd.log"); }
    // Stops the session and the server now (the test checks what is left).
    void Stop()
    {
        StopMountService();
        m_session.reset();
        m_server.reset();
    }
    // Stops gvfsd and what it started, its FUSE folder included.
    void StopMountService()
    {
        m_gvfs.reset();
        if (IsMountPoint(m_dir + "/xdg/gvfs") && !Which("fusermount3").empty())
            RunCommand({Which("fusermount3"), "-u", "-z", m_dir + "/xdg/gvfs"}, nullptr, 20);
    }

private:
    TempFolder m_folder{"smb"};
    std::string m_dir;
    std::string m_error;
    std::map<std::string, std::string> m_env;
    std::unique_ptr<Daemon> m_server;
    std::unique_ptr<Daemon> m_session;
    std::unique_ptr<Daemon> m_gvfs;
};

}   // namespace nettest
}   // namespace bramble

#endif
