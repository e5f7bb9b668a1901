// Saves of the settings folder that fail: the settings file and the upload
// queue's task file live in one folder, and when it is full or read-only both
// fail alike. Every change between failing and working is logged; the user is
// told once per run, in a window, through the listener.
#ifndef BRAMBLE_CORE_KTBSAVEPROBLEMS_H
#define BRAMBLE_CORE_KTBSAVEPROBLEMS_H

#include <wx/string.h>

#include <mutex>

enum KTBSaveKind
{
    KTB_SAVE_SETTINGS,   // "KTB.conf"
    KTB_SAVE_UPLOADS     // the task file and its journal
};

class KTBSaveProblemListener
{
public:
    virtual ~KTBSaveProblemListener() {}
    // text: what cannot be saved and why, for the user. Called on any thread,
    // at most once per run; must return at once (show the window later, on the
    // main thread).
    virtual void OnSaveProblem(const wxString& text) = 0;
};

class KTBSaveProblems
{
public:
    // Not owned; null until the windows exist (a failure meanwhile is told
    // when one is set).
    void SetListener(KTBSaveProblemListener* listener);

    // A save of this kind into folder failed with errno err. toldByCaller:
    // the caller shows a window of its own that says so (a drop refused for
    // it), which is then the run's one word on the problem.
    void Failed(KTBSaveKind kind, const wxString& folder, int err, bool toldByCaller = false);
    // A save of this kind worked.
    void Saved(KTBSaveKind kind);
    bool IsFailing(KTBSaveKind kind) const;

    // What the user reads.
    static wxString Text(const wxString& folder, int err);
    // What the user reads of a folder of this computer that cannot be
    // written (errno err): the folder, named, as this computer's, and why,
    // in the program's own words; then the system's own text, as the system's
    // (it calls the disk a "device", which here is the storage box).
    static wxString FolderText(const wxString& folder, int err);

    // Why files cannot be written into folder after a write that failed
    // without saying why: EROFS, EACCES or ENOSPC when the folder shows it,
    // else fallback (EIO when 0).
    static int FolderWriteError(const wxString& folder, int fallback);

private:
    void TellLocked();

    mutable std::mutex m_mutex;
    KTBSaveProblemListener* m_listener = nullptr;
    bool m_failing[2] = {false, false};
    wxString m_text;   // the first problem of the run, until told
    bool m_told = false;
};

#endif
