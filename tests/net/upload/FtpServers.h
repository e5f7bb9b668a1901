// FTP servers on loopback for the upload tests and benchmark: the simulated
// device's own server (tools/nas-sim with --ftp-root, pyftpdlib) and vsftpd
// with a configuration of its own. Each runs in a temporary folder, on a free
// port of 127.0.0.1, and is ended by its process id.
#pragma once

#include "LanFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bramble
{
namespace ftptest
{

inline int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, (sockaddr*)&a, sizeof a);
    ::getsockname(fd, (sockaddr*)&a, &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

inline bool Accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((unsigned short)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, (sockaddr*)&a, sizeof a) == 0;
    ::close(fd);
    return ok;
}

inline std::string MakeTempDir(const char* name)
{
    std::string tmpl = std::string("/tmp/bramble-") + name + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    return ::mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Process
{
public:
    bool Start(const std::vector<std::string>& argv, const std::string& logFile)
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            ::setpgid(0, 0);
            nettest::ExecChild(argv, {});
        }
        return m_pid > 0;
    }
    void Stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(-m_pid, SIGTERM);
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    ~Process() { Stop(); }

private:
    pid_t m_pid = -1;
};

// Polls (bounded) until the port accepts a connection.
inline bool WaitForPort(int port, int seconds = 30)
{
    for (int i = 0; i < seconds * 20; ++i) {
        if (Accepts(port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The simulated device on 127.0.0.1 with its FTP server. Its users are
// admin/admin (shares public, music, photo, video, rw) and guest/guest
// (public, rw). faultsJson: the device's "faults" list as JSON text; rate:
// bytes per second of each upload (0: no limit).
class SimFtpServer
{
public:
    explicit SimFtpServer(const std::string& faultsJson = "[]", const std::string& pasvAddress = std::string(),
                          long rate = 0)
    {
        m_dir = MakeTempDir("simftp");
        port = FreePort();
        std::ofstream(m_dir + "/profile.json")
            << "{\"devices\": [{\"ip\": \"127.0.0.1\", \"ftp_rate\": " << rate << ", \"ftp_port\": " << port
            << (pasvAddress.empty() ? std::string() : ", \"ftp_pasv_address\": \"" + pasvAddress + "\"")
            << ", \"users\": [{\"name\": \"admin\", \"password\": \"admin\", \"admin\": true, \"shares\": "
               "[\"public,rw\", \"music,rw\", \"photo,rw\", \"video,rw\"]}, {\"name\": \"guest\", \"password\": "
               "\"guest\", \"shares\": [\"public,rw\"]}], \"faults\": "
            << faultsJson << "}]}\n";
        m_ok = m_process.Start({"/usr/bin/python3", BRAMBLE_NAS_SIM, "--profile", m_dir + "/profile.json", "--port",
                                "0", "--no-web", "--ftp-root", m_dir + "/root", "--ftp-log", m_dir + "/ftp.jsonl"},
                               m_dir + "/sim.log") &&
               WaitForPort(port);
    }
    ~SimFtpServer()
    {
        m_process.Stop();
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }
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
    int port = 0;

private:
    std::string m_dir;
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
        m_dir = MakeTempDir("vsftpd");
        port = FreePort();
        const std::string root = m_dir + "/root";
        ::mkdir(root.c_str(), 0755);
        ::mkdir((root + "/public").c_str(), 0777);
        std::system(("chown ftp:ftp '" + root + "/public'").c_str());
        ::chmod(m_dir.c_str(), 0755);
        std::ofstream(m_dir + "/vsftpd.conf")
            << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port
            << "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\n"
               "write_enable=YES\nanon_upload_enable=YES\n"
               "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
               "anon_root="
            << root
            << "\nno_anon_password=YES\nanon_umask=022\npasv_enable=YES\n"
               "connect_from_port_20=NO\nseccomp_sandbox=NO\nxferlog_enable=NO\n"
               "secure_chroot_dir=/var/run/vsftpd/empty\nmax_clients=0\n"
               "max_per_ip=0\nuse_localtime=NO\nhide_ids=YES\nanon_max_rate="
            << maxRate << "\n";
        m_ok =
            m_process.Start({"/usr/sbin/vsftpd", m_dir + "/vsftpd.conf"}, m_dir + "/vsftpd.log") && WaitForPort(port);
    }
    ~VsftpdServer()
    {
        m_process.Stop();
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    bool Ok() const { return m_ok; }
    std::string Log() const { return ReadFile(m_dir + "/vsftpd.log"); }
    std::string Root() const { return m_dir + "/root"; }
    int port = 0;

private:
    std::string m_dir;
    Process m_process;
    bool m_ok = false;
};

}   // namespace ftptest
}   // namespace bramble
