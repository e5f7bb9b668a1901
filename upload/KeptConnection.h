// The FTP connection that the upload worker keeps between jobs of the same
// address and account. Used by the worker's thread alone; its stop flag may
// be set from any thread.
#ifndef BRAMBLE_UPLOAD_KEPTCONNECTION_H
#define BRAMBLE_UPLOAD_KEPTCONNECTION_H

#include "upload/MyFTP.h"

#include <wx/string.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class KeptConnection
{
public:
    KeptConnection() = default;
    ~KeptConnection() { Close(); }

    // Set when the worker is asked to stop: the connection's waits end at
    // once instead of at the FTP time-out. Cleared when a worker starts.
    void SetStopping(bool stopping) { SetFlag(&m_stopping, stopping); }
    bool Stopping() const { return m_stopping.load(); }
    // Set when the job in hand is to end early (the door moved its device): the
    // waits end at once as for a stop, the worker goes on. Cleared when the
    // worker takes a job.
    void SetInterrupted(bool interrupted) { SetFlag(&m_interrupted, interrupted); }
    bool Interrupted() const { return m_interrupted.load(); }
    // The time limit of connections opened from now on (0: the client's own).
    void SetTimeoutMs(int ms) { m_timeoutMs = ms; }

    // The connection to ip:port as account: the kept one while it stands and
    // was opened for them, else a new login (sent only while mayLogIn says so,
    // see MyFTP::Connect). On failure none is kept, and the result says why.
    FtpResult Open(const wxString& ip, unsigned short port, const wxString& account, const wxString& password,
                   const std::function<bool()>& mayLogIn = nullptr);
    // True while a connection is kept (it may have failed since).
    bool IsOpen() const { return m_ftp != nullptr; }
    // True while a kept connection stands.
    bool IsUp() const { return m_ftp && m_ftp->IsConnected(); }
    // The kept connection; only while IsOpen().
    MyFTP& Ftp() { return *m_ftp; }
    // QUIT (while it stands) and closed; nothing when none is kept.
    void Close();

private:
    void SetFlag(std::atomic<bool>* flag, bool value)
    {
        std::lock_guard<std::mutex> lock(m_flagLock);
        *flag = value;
        m_endWaits = m_stopping || m_interrupted;
    }

    std::unique_ptr<MyFTP> m_ftp;
    // What each server (address and port) can do, as its connections learnt it.
    std::map<wxString, FtpServerAbilities> m_abilities;
    wxString m_ip, m_account;   // what m_ftp was opened for
    unsigned short m_port = 0;
    std::mutex m_flagLock;   // innermost: one setter at a time keeps m_endWaits in line
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_interrupted{false};
    std::atomic<bool> m_endWaits{false};   // the connection's stop flag: either of the two
    int m_timeoutMs = 0;

    KeptConnection(const KeptConnection&) = delete;
    KeptConnection& operator=(const KeptConnection&) = delete;
};

#endif
