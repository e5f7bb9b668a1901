// A private Secret Service for tests: its own D-Bus session bus and a
// gnome-keyring daemon with a fresh login keyring unlocked by a test password,
// under a temporary HOME. Restores nothing: each test program is its own process.
#ifndef BRAMBLE_TESTS_SUPPORT_SECRETSERVICESESSION_H
#define BRAMBLE_TESTS_SUPPORT_SECRETSERVICESESSION_H

#include "tests/support/TempFolder.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class SecretServiceSession
{
public:
    // Empty error text on success.
    std::string Start()
    {
        m_folder.reset(new TempFolder("keyring"));
        if (m_folder->Path().empty())
            return "mkdtemp failed";
        m_root = m_folder->Path();
        const char* dirs[] = {"home", "data", "config", "cache", "run"};
        for (const char* d : dirs)
            mkdir((m_root + "/" + d).c_str(), 0700);
        setenv("HOME", (m_root + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_root + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (m_root + "/cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (m_root + "/run").c_str(), 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");

        FILE* bus = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!bus)
            return "cannot start dbus-daemon";
        char address[512] = {0};
        char pid[64] = {0};
        const bool got = fgets(address, sizeof(address), bus) && fgets(pid, sizeof(pid), bus);
        pclose(bus);
        if (!got)
            return "dbus-daemon printed no address (is dbus installed?)";
        std::string addr(address);
        while (!addr.empty() && (addr.back() == '\n' || addr.back() == '\r'))
            addr.pop_back();
        m_busPid = std::atoi(pid);
        setenv("DBUS_SESSION_BUS_ADDRESS", addr.c_str(), 1);

        FILE* keyring =
            popen("timeout 20 gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null", "w");
        if (!keyring)
            return "cannot start gnome-keyring-daemon";
        fputs("bramble-test-password", keyring);
        if (pclose(keyring) != 0)
            return "gnome-keyring-daemon failed (is gnome-keyring installed?)";
        return std::string();
    }

    // Holds the session bus (as a store that does not answer) or lets it go on.
    void Freeze(bool frozen)
    {
        if (m_busPid > 0)
            kill(m_busPid, frozen ? SIGSTOP : SIGCONT);
    }

    ~SecretServiceSession()
    {
        // The keyring daemon leaves when its bus goes away.
        if (m_busPid > 0) {
            kill(m_busPid, SIGCONT);
            kill(m_busPid, SIGTERM);
        }
    }

private:
    std::unique_ptr<TempFolder> m_folder;
    std::string m_root;
    int m_busPid = 0;
};

#endif
