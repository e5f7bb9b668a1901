#include "core/KTBSaveProblems.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

void KTBSaveProblems::SetListener(KTBSaveProblemListener* listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listener = listener;
    TellLocked();
}

void KTBSaveProblems::Failed(KTBSaveKind kind, const wxString& folder, int err)
{
    std::lock_guard<std::mutex> lock(m_mutex);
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
    if (m_told || m_text.empty() || !m_listener)
        return;
    m_told = true;
    m_listener->OnSaveProblem(m_text);
}

wxString KTBSaveProblems::Text(const wxString& folder, int err)
{
    return wxString::Format(_("Settings and uploads cannot be saved in %s: %s.\n\nUploads wait and go on by "
                              "themselves once the folder can be written again."),
                            folder, wxSysErrorMsgStr(err));
}

int KTBSaveProblems::FolderWriteError(const wxString& folder, int fallback)
{
    const std::string path(folder.fn_str());
    struct statvfs fs;
    if (::statvfs(path.c_str(), &fs) == 0) {
        if (fs.f_flag & ST_RDONLY)
            return EROFS;
        if (fs.f_bavail == 0)
            return ENOSPC;
    }
    if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT)
        return errno;
    return fallback ? fallback : EIO;
}
