// A real share mount: smbd serves a temporary share from the device namespace,
// a private D-Bus session runs gvfsd (with its FUSE folder) in the program's
// namespace, and the gio share mounter mounts the share at a mount point
// through the real command runner. Skips, saying why, where the desktop's
// mount service cannot run.
#include "LanFixture.h"

#include "platform/ShareMounter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <wx/filename.h>

using namespace bramble::nettest;

namespace {

const char kServer[] = "192.0.2.20";
const char kUser[] = "alice";
const char kPassword[] = "s&cret =+%";
const char kContent[] = "written on the share\n";

bool Executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

std::string Which(const std::string& name)
{
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/", "/usr/libexec/"})
        if (Executable(dir + name))
            return dir + name;
    return {};
}

// A background process in its own process group, output to a log file; stopped
// (the whole group) when the object goes.
class Daemon {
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
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                ::kill(-m_pid, SIGKILL);
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

template <typename F>
bool WaitFor(F ready, int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ready();
}

bool TcpOpen(const char* ip, int port)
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

bool IsMountPoint(const std::string& path)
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

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Sets environment variables for this process; the old values come back at the end.
class ScopedEnv {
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
    struct Old {
        std::string name, value;
        bool had;
    };
    std::vector<Old> m_old;
};

TEST(ShareMountNet, GioMountsTheShareAtItsMountPoint)
{
    BRAMBLE_SKIP_UNLESS_ROOT();
    const std::string smbd = Which("smbd"), smbpasswd = Which("smbpasswd"), dbus = Which("dbus-daemon"),
                      gvfsd = Which("gvfsd"), gvfsdFuse = Which("gvfsd-fuse"), gvfsdSmb = Which("gvfsd-smb"),
                      gio = Which("gio"), fusermount = Which("fusermount3");
    if (smbd.empty() || smbpasswd.empty() || dbus.empty() || gvfsd.empty() || gvfsdSmb.empty() || gio.empty())
        GTEST_SKIP() << "needs smbd, smbpasswd, dbus-daemon, gvfsd, gvfsd-smb and gio (scripts/install-deps.sh)";
    if (gvfsdFuse.empty())
        GTEST_SKIP() << "gvfsd-fuse is not installed: a gio mount has no local folder here";
    {
        int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd < 0)
            GTEST_SKIP() << "/dev/fuse cannot be opened (" << std::strerror(errno) << "): no FUSE here";
        ::close(fd);
    }

    char tmpl[] = "/tmp/bramble-smb-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    struct Cleanup {
        std::string dir;
        ~Cleanup() { wxFileName::Rmdir(wxString::FromUTF8(dir.c_str()), wxPATH_RMDIR_RECURSIVE); }
    };
    std::unique_ptr<Cleanup> cleanup(new Cleanup{dir});
    for (const char* sub : {"/share", "/private", "/lock", "/state", "/cache", "/run", "/xdg", "/home"})
        ASSERT_EQ(::mkdir((dir + sub).c_str(), 0700), 0);
    ::chmod((dir + "/share").c_str(), 0777);
    std::ofstream(dir + "/share/hello.txt") << kContent;
    std::ofstream(dir + "/users.map") << "root = " << kUser << "\n";
    const std::string conf = dir + "/smb.conf";
    std::ofstream(conf) << "[global]\n"
                           "  workgroup = WORKGROUP\n"
                           "  server role = standalone server\n"
                           "  interfaces = " << kServer << "/24\n"
                           "  bind interfaces only = yes\n"
                           "  smb ports = 445\n"
                           "  disable netbios = yes\n"
                           "  server min protocol = SMB2\n"
                           "  load printers = no\n  printing = bsd\n  printcap name = /dev/null\n"
                           "  disable spoolss = yes\n"
                           "  private dir = " << dir << "/private\n"
                           "  lock directory = " << dir << "/lock\n"
                           "  state directory = " << dir << "/state\n"
                           "  cache directory = " << dir << "/cache\n"
                           "  pid directory = " << dir << "/run\n"
                           "  ncalrpc dir = " << dir << "/run/ncalrpc\n"
                           "  log file = " << dir << "/smbd.log\n"
                           "  passdb backend = tdbsam:" << dir << "/private/passdb.tdb\n"
                           "  username map = " << dir << "/users.map\n"
                           "  map to guest = Never\n"
                           "[public]\n"
                           "  path = " << dir << "/share\n"
                           "  read only = no\n";
    std::ofstream(dir + "/password") << kPassword << "\n" << kPassword << "\n";

    Lan lan;
    ASSERT_TRUE(lan.Ok()) << lan.Error();
    const std::string devNs = lan.DeviceNamespace(0);
    ASSERT_EQ(RunCommand({"ip", "-n", devNs, "addr", "add", std::string(kServer) + "/24", "dev", "eth0"}, nullptr, 30),
              0);
    ASSERT_EQ(RunCommand({"sh", "-c", "\"$0\" -c \"$1\" -s -a root < \"$2\"", smbpasswd, conf, dir + "/password"},
                         nullptr, 30),
              0)
        << "smbpasswd could not add the share user";

    Daemon server({"ip", "netns", "exec", devNs, smbd, "--foreground", "--no-process-group", "-s", conf},
                  dir + "/smbd.out");
    ASSERT_TRUE(server.Started());
    const std::string bus = "unix:path=" + dir + "/bus";
    Daemon session({dbus, "--session", "--nofork", "--nopidfile", "--address=" + bus}, dir + "/dbus.out");
    ASSERT_TRUE(WaitFor([&] { return ::access((dir + "/bus").c_str(), F_OK) == 0; }, 10000))
        << "the private D-Bus session did not start: " << ReadFile(dir + "/dbus.out");

    const std::map<std::string, std::string> env = {
        {"DBUS_SESSION_BUS_ADDRESS", bus}, {"XDG_RUNTIME_DIR", dir + "/xdg"}, {"HOME", dir + "/home"},
        {"GIO_USE_VOLUME_MONITOR", "unix"}};
    std::unique_ptr<Daemon> gvfs;
    ShareMountResult result;
    ShareMountRequest req;
    const std::string point = dir + "/home/" + kServer + "/public";
    {
        // gvfsd and the smb backend it starts reach the server from the
        // program's namespace; mounts stay in this process's mount namespace.
        ProgramNamespace inside(lan);
        ASSERT_TRUE(inside.Ok());
        ASSERT_TRUE(WaitFor([&] { return server.Running() && TcpOpen(kServer, 445); }, 20000))
            << "smbd did not start: " << ReadFile(dir + "/smbd.out") << ReadFile(dir + "/smbd.log");
        gvfs.reset(new Daemon({gvfsd, "--replace"}, dir + "/gvfsd.out", env));
        ASSERT_TRUE(gvfs->Started());
        if (!WaitFor([&] { return IsMountPoint(dir + "/xdg/gvfs"); }, 15000))
            GTEST_SKIP() << "gvfsd-fuse did not mount its folder (" << ReadFile(dir + "/gvfsd.out")
                         << "): shares get no local path here";

        ASSERT_EQ(::mkdir((dir + "/home/" + kServer).c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(point.c_str(), 0700), 0);
        req.host = wxString::FromUTF8(kServer);
        req.share = wxT("public");
        req.user = wxString::FromUTF8(kUser);
        req.password = wxString::FromUTF8(kPassword);
        req.mountPoint = wxString::FromUTF8(point.c_str());
        ScopedEnv forGio(env);
        GioShareMounter mounter(nullptr, 60);
        result = mounter.Mount(req);
    }
    EXPECT_TRUE(result.ok) << result.message.utf8_str() << "\n" << ReadFile(dir + "/gvfsd.out")
                           << ReadFile(dir + "/smbd.log");
    if (result.ok) {
        EXPECT_EQ(ReadFile(point + "/hello.txt"), kContent);
        // Written through the mount point, seen on the server's disk.
        std::ofstream(point + "/back.txt") << "back\n";
        EXPECT_TRUE(WaitFor([&] { return ReadFile(dir + "/share/back.txt") == "back\n"; }, 5000));
    }

    // Unmount, stop gvfsd (it takes its FUSE folder along), then the rest.
    {
        ScopedEnv forGio(env);
        std::string out;
        EXPECT_EQ(RunCommand({gio, "mount", "-u", std::string(GioShareMounter::MountURL(req).utf8_str())}, &out, 20,
                             env),
                  0)
            << out;
    }
    gvfs.reset();
    if (IsMountPoint(dir + "/xdg/gvfs") && !fusermount.empty())
        RunCommand({fusermount, "-u", "-z", dir + "/xdg/gvfs"}, nullptr, 20);
    session.Stop();
    server.Stop();
    EXPECT_FALSE(IsMountPoint(dir + "/xdg/gvfs"));
}

}  // namespace
