// FTP servers on loopback for the upload tests and benchmark: the simulated
// device's own server (tools/nas-sim with --ftp-root, pyftpdlib) and vsftpd
// with a configuration of its own. Each runs in a temporary folder and listens
// on 127.0.0.1 at port 0, so that it takes a free port itself; the test reads
// which one from the kernel. Each is ended by its process id.
#pragma once

#include "LanFixture.h"

#include "tests/support/LoopbackPorts.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bramble
{
namespace ftptest
{

inline std::string ReadFile(const std::string& path)
{
    // In one piece: a byte at a time, the tests' files of many MiB took
    // minutes under the sanitizers.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The TCP port of 127.0.0.1 (or any IPv4 address) that process `pid` listens
// on; 0 while it listens on none. Read from the kernel's socket table, so it is
// the port that process bound, whoever else listens elsewhere.
inline int ListeningPort(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> sockets;
    if (DIR* fds = ::opendir((proc + "/fd").c_str())) {
        while (const dirent* e = ::readdir(fds)) {
            char target[64];
            const ssize_t n = ::readlink((proc + "/fd/" + e->d_name).c_str(), target, sizeof target - 1);
            if (n > 9 && std::strncmp(target, "socket:[", 8) == 0)
                sockets.insert(std::string(target + 8, (size_t)n - 9));
        }
        ::closedir(fds);
    }
    std::istringstream table(ReadFile(proc + "/net/tcp"));
    std::string line;
    std::getline(table, line);   // the heading
    while (std::getline(table, line)) {
        std::istringstream row(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        row >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (state == "0A" && sockets.count(inode) && local.find(':') != std::string::npos)
            return (int)std::strtol(local.c_str() + local.find(':') + 1, nullptr, 16);
    }
    return 0;
}

class Process
{
public:
    // Returns once the child runs the program: until then it holds this
    // process's sockets (a server of the test listening among them), and its
    // listening port could be taken for one of those.
    bool Start(const std::vector<std::string>& argv, const std::string& logFile)
    {
        int started[2];   // its write end goes with the exec
        if (::pipe2(started, O_CLOEXEC) != 0)
            return false;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(started[0]);
            const int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            ::setpgid(0, 0);
            nettest::ExecChild(argv, {});
        }
        ::close(started[1]);
        char byte;
        while (m_pid > 0 && ::read(started[0], &byte, 1) < 0 && errno == EINTR) {}
        ::close(started[0]);
        return m_pid > 0;
    }
    void Stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(-m_pid, SIGTERM);
        ::kill(m_pid, SIGTERM);
        if (WaitUntil([this] { return Ended(); }, std::chrono::seconds(5)))
            return;
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    ~Process() { Stop(); }

    // The port that the process listens on, once it does (port 0 given to the
    // server: the kernel picks a free one); 0 when it ended before listening.
    int WaitForListeningPort()
    {
        int port = 0;
        WaitUntil([&] { return (port = m_pid > 0 ? ListeningPort(m_pid) : 0) > 0 || Ended(); });
        return port;
    }

    pid_t Pid() const { return m_pid; }

private:
    bool Ended()
    {
        if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            m_pid = -1;
        return m_pid <= 0;
    }
    pid_t m_pid = -1;
};

// The simulated device on 127.0.0.1 with its FTP server. Its users are
// admin/admin (shares public, music, photo, video, rw) and guest/guest
// (public, rw). faultsJson: the device's "faults" list as JSON text; rate:
// bytes per second of each upload (0: no limit); dataTimeout: seconds a data
// connection may stand without a byte before the device cuts it with "421"
// (0: the device's own, some minutes).
class SimFtpServer
{
public:
    explicit SimFtpServer(const std::string& faultsJson = "[]", const std::string& pasvAddress = std::string(),
                          long rate = 0, int dataTimeout = 0)
    {
        std::ofstream(m_dir + "/profile.json")
            << "{\"devices\": [{\"ip\": \"127.0.0.1\", \"ftp_rate\": " << rate << ", \"ftp_port\": 0"
            << (dataTimeout > 0 ? ", \"ftp_data_timeout\": " + std::to_string(dataTimeout) : std::string())
            << (pasvAddress.empty() ? std::string() : ", \"ftp_pasv_address\": \"" + pasvAddress + "\"")
            << ", \"users\": [{\"name\": \"admin\", \"password\": \"admin\", \"admin\": true, \"shares\": "
               "[\"public,rw\", \"music,rw\", \"photo,rw\", \"video,rw\"]}, {\"name\": \"guest\", \"password\": "
               "\"guest\", \"shares\": [\"public,rw\"]}], \"faults\": "
            << faultsJson << "}]}\n";
        m_ok = m_process.Start({"/usr/bin/python3", BRAMBLE_NAS_SIM, "--profile", m_dir + "/profile.json", "--port",
                                "0", "--no-web", "--ftp-root", m_dir + "/root", "--ftp-log", m_dir + "/ftp.jsonl"},
                               m_dir + "/sim.log") &&
               (port = m_process.WaitForListeningPort()) > 0;
    }
    ~SimFtpServer() { m_process.Stop(); }
    bool Ok() const { return m_ok; }
    std::string Log() const { return ReadFile(m_dir + "/sim.log"); }
    // The device's files: root + "/public/..." etc.
    std::string Root() const { return m_dir + "/root/127.0.0.1"; }
    // The commands received, one "CMD arg" text each (the password as "***").
    std::vector<std::string> Commands() const
    {
        std::vector<std::string> out;
        std::istringstream in(ReadFile(m_dir + "/ftp.jsonl"));
        std::string line;
        while (std::getline(in, line)) {
            const std::string cmd = nettest::JsonString(line, "cmd");
            if (cmd.empty())
                continue;
            const std::string arg = nettest::JsonString(line, "arg");
            out.push_back(arg.empty() ? cmd : cmd + " " + arg);
        }
        return out;
    }
    // Waits until the last command received is QUIT: the client has ended its
    // connection (the upload worker does so once idle, a moment after its last
    // job has settled).
    bool WaitForQuit() const
    {
        return WaitUntil([this] {
            const std::vector<std::string> commands = Commands();
            return !commands.empty() && commands.back() == "QUIT";
        });
    }
    // Waits until the server holds an upload where a "hold_after" fault
    // stops it (the `times`-th since it started): the transfer stands midway,
    // however slowly the program runs.
    bool WaitHeld(size_t times = 1) const
    {
        return WaitUntil([this, times] {
            const std::string log = ReadFile(m_dir + "/ftp.jsonl");
            size_t held = 0;
            for (size_t at = log.find("\"event\": \"held\""); at != std::string::npos;
                 at = log.find("\"event\": \"held\"", at + 1))
                ++held;
            return held >= times;
        });
    }
    // Waits until the device cut a data connection that stood past its data timeout.
    bool WaitDataTimeout() const
    {
        return WaitUntil(
            [this] { return ReadFile(m_dir + "/ftp.jsonl").find("\"event\": \"data timeout\"") != std::string::npos; });
    }
    // Lets the uploads held so far go on.
    void Release() { ::kill(m_process.Pid(), SIGUSR2); }
    int port = 0;

private:
    TempFolder m_folder{"simftp"};
    std::string m_dir = m_folder.Path();
    Process m_process;
    bool m_ok = false;
};

// vsftpd with anonymous uploads into its root's "public" folder; maxRate
// limits each transfer (bytes per second, 0: no limit).
class VsftpdServer
{
public:
    explicit VsftpdServer(long maxRate = 0)
    {
        const std::string root = m_dir + "/root";
        ::mkdir(root.c_str(), 0755);
        ::mkdir((root + "/public").c_str(), 0777);
        std::system(("chown ftp:ftp '" + root + "/public'").c_str());
        ::chmod(m_dir.c_str(), 0755);
        std::ofstream(m_dir + "/vsftpd.conf") << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port="
                                                 "0\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\n"
                                                 "write_enable=YES\nanon_upload_enable=YES\n"
                                                 "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
                                                 "anon_root="
                                              << root
                                              << "\nno_anon_password=YES\nanon_umask=022\npasv_enable=YES\n"
                                                 "connect_from_port_20=NO\nseccomp_sandbox=NO\nxferlog_enable=NO\n"
                                                 "secure_chroot_dir=/var/run/vsftpd/empty\nmax_clients=0\n"
                                                 "max_per_ip=0\nuse_localtime=NO\nhide_ids=YES\nanon_max_rate="
                                              << maxRate << "\n";
        m_ok = m_process.Start({"/usr/sbin/vsftpd", m_dir + "/vsftpd.conf"}, m_dir + "/vsftpd.log") &&
               (port = m_process.WaitForListeningPort()) > 0;
    }
    ~VsftpdServer() { m_process.Stop(); }
    bool Ok() const { return m_ok; }
    std::string Log() const { return ReadFile(m_dir + "/vsftpd.log"); }
    std::string Root() const { return m_dir + "/root"; }
    int port = 0;

private:
    TempFolder m_folder{"vsftpd"};
    std::string m_dir = m_folder.Path();
    Process m_process;
    bool m_ok = false;
};

}   // namespace ftptest
}   // namespace bramble
