/*
 * Holds one logged-in FTP connection for reuse, and replaces it once it has dropped or another
 * address, port or account is asked for.
 */
#include "upload/KeptConnection.h"

FtpResult KeptConnection::Open(const wxString& ip, unsigned short port, const wxString& account,
                               const wxString& password, const std::function<bool()>& mayLogIn)
{
    if (m_ftp && (!m_ftp->IsConnected() || m_ip != ip || m_port != port || m_account != account))
        Close();
    if (m_ftp) {
        FtpResult kept;
        kept.ok = true;
        return kept;
    }
    std::unique_ptr<MyFTP> ftp(new MyFTP);
    if (m_timeoutMs > 0)
        ftp->SetTimeoutMs(m_timeoutMs);
    ftp->SetStopFlag(&m_endWaits);
    // The map entry outlives this client, so the next login to the same server starts with what
    // was learnt.
    ftp->KeepAbilitiesIn(&m_abilities[wxString::Format("%s:%u", ip, (unsigned)port)]);
    const FtpResult login = ftp->Connect(ip, port, account, password, mayLogIn);
    // A client whose login failed is destroyed on return.
    if (login) {
        m_ftp = std::move(ftp);
        m_ip = ip;
        m_port = port;
        m_account = account;
    }
    return login;
}

void KeptConnection::Close()
{
    if (m_ftp) {
        m_ftp->Close();
        m_ftp.reset();
    }
}
