/*
 * Turns failed and successful saves into log lines on each change of state, and into at most one
 * message per run for the listener. Failed and Saved keep a flag per kind; the first untold
 * failure leaves its text, which TellLocked hands over once a listener is set. One mutex guards
 * this state, while the static functions only build texts or probe a folder.
 */
#include "core/KTBSaveProblems.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

void KTBSaveProblems::SetListener(KTBSaveProblemListener* listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listener = listener;
    TellLocked();
}

void KTBSaveProblems::Failed(KTBSaveKind kind, const wxString& folder, int err, bool toldByCaller)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Comes before the early return below, so a caller's window counts even when this kind was
    // already failing.
    if (toldByCaller && !m_told) {
        // One event, one window: the caller's says what waits.
        m_told = true;
        m_text.clear();
    }
    if (m_failing[kind])
        return;
    m_failing[kind] = true;
    wxLogWarning("%s cannot be written in %s: %s.", kind == KTB_SAVE_SETTINGS ? "The settings" : "The upload queue",
                 folder, wxSysErrorMsgStr(err));
    if (!m_told && m_text.empty())
        m_text = Text(folder, err);
    TellLocked();
}

void KTBSaveProblems::Saved(KTBSaveKind kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_failing[kind])
        return;
    // The told mark stays set: a later failure is logged again but opens no second window.
    m_failing[kind] = false;
    wxLogMessage("%s can be written again.", kind == KTB_SAVE_SETTINGS ? "The settings" : "The upload queue");
}

bool KTBSaveProblems::IsFailing(KTBSaveKind kind) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failing[kind];
}

void KTBSaveProblems::TellLocked()
{
    // Needs m_mutex held by the caller. The listener runs under that lock, so calling back into
    // this object from it would deadlock.
    if (m_told || m_text.empty() || !m_listener)
        return;
    m_told = true;
    m_listener->OnSaveProblem(m_text);
}

wxString KTBSaveProblems::Text(const wxString& folder, int err)
{
    return _("Settings and uploads cannot be saved.") + "\n" + FolderText(folder, err) + "\n\n" +
           _("Uploads wait and go on by themselves once the folder can be written again.");
}

wxString KTBSaveProblems::FolderText(const wxString& folder, int err)
{
    // The folder as the user knows it: below the home folder with "~".
    wxString shown = folder;
    const wxString home = wxGetHomeDir();
    // The added "/" keeps a sibling out: with home "/home/ann", "/home/ann/.KTB" becomes "~/.KTB",
    // but "/home/anna" stays whole.
    if (!home.empty() && home != "/" && folder.StartsWith(home + "/"))
        shown = "~" + folder.Mid(home.length());
    wxString why;
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        why = wxString::Format(_("The folder %s on this computer is full."), shown);
        break;
    case EROFS:
        why = wxString::Format(_("The folder %s on this computer is read-only."), shown);
        break;
    case EACCES:
    case EPERM:
        why = wxString::Format(_("The folder %s on this computer may not be written to."), shown);
        break;
    default:
        why = wxString::Format(_("The folder %s on this computer cannot be written."), shown);
        break;
    }
    return why + "\n" + wxString::Format(_("The system says: %s"), wxSysErrorMsgStr(err));
}

int KTBSaveProblems::FolderWriteError(const wxString& folder, int fallback)
{
    const std::string path(folder.fn_str());
    struct statvfs fs;
    if (::statvfs(path.c_str(), &fs) == 0) {
        // Asked before free space, as a read-only file system can also report no free blocks.
        if (fs.f_flag & ST_RDONLY)
            return EROFS;
        if (fs.f_bavail == 0)
            return ENOSPC;
    }
    // A missing folder says nothing about permission, so ENOENT leaves the answer to the fallback.
    if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT)
        return errno;
    return fallback ? fallback : EIO;
}
