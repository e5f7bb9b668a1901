// The FTP connection that the upload worker keeps between jobs of the same
// address and account. Used by the worker's thread alone; its stop flag may
// be set from any thread.
#ifndef BRAMBLE_UPLOAD_KEPTCONNECTION_H
#define BRAMBLE_UPLOAD_KEPTCONNECTION_H

#include "upload/MyFTP.h"

#include <wx/string.h>

#include <atomic>
#include <memory>

class KeptConnection
{
public:
    KeptConnection() = default;
    ~KeptConnection() { Close(); }

    // Set when the worker is asked to stop: the connection's waits end at
    // once instead of at the FTP time-out. Cleared when a worker starts.
    void SetStopping(bool stopping) { m_stopping = stopping; }
    bool Stopping() const { return m_stopping.load(); }
    // The time limit of connections opened from now on (0: the client's own).
    void SetTimeoutMs(int ms) { m_timeoutMs = ms; }

    // The connection to ip:port as account: the kept one while it stands and
    // was opened for them, else a new login. On failure none is kept, and
    // the result says why.
    FtpResult Open(const wxString& ip, unsigned short port, const wxString& account, const wxString& password);
    // True while a connection is kept (it may have failed since).
    bool IsOpen() const { return m_ftp != nullptr; }
    // True while a kept connection stands.
    bool IsUp() const { return m_ftp && m_ftp->IsConnected(); }
    // The kept connection; only while IsOpen().
    MyFTP& Ftp() { return *m_ftp; }
    // QUIT (while it stands) and closed; nothing when none is kept.
    void Close();

private:
    std::unique_ptr<MyFTP> m_ftp;
    wxString m_ip, m_account;   // what m_ftp was opened for
    std::atomic<bool> m_stopping{false};
    int m_timeoutMs = 0;

    KeptConnection(const KeptConnection&) = delete;
    KeptConnection& operator=(const KeptConnection&) = delete;
};

#endif
