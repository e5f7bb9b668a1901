// The upload-queue window: one row per upload job (status, file name,
// percentage), the toolbar with Pause, Resume, Remove, Open Destination Folder
// and Clear Completed, and a close button. A borderless, painted dialog that
// the user moves by dragging its picture; created once at start-up and only
// shown and hidden afterwards.
//
// The jobs live in the upload engine (upload/DorvikUploadQueue.h). The window
// is the engine's message sink: each message names its job by id and is
// handed to the main thread, which applies the queued messages in order, a
// slice at a time, to the rows (importer/JobQueueLogic.h). The list view is
// virtual: it draws the rows it shows from that table, so a queue of tens of
// thousands of jobs fills and scrolls at once. Commands name the selected jobs
// by id and run off the main thread, since stopping the upload worker waits.
#ifndef BRAMBLE_IMPORTER_DORVIKJOBQUEUEDLG_H
#define BRAMBLE_IMPORTER_DORVIKJOBQUEUEDLG_H

#include "ui/KTBPicture.h"
#include "ui/KTBWindowDrag.h"
#include "importer/JobQueueLogic.h"
#include "upload/JobListMessage.h"

#include <wx/bitmap.h>
#include <wx/dialog.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class wxBitmapButton;
class wxButton;
class wxListCtrl;
class wxListEvent;
class wxPanel;
class wxThreadEvent;
class BackgroundJob;
class DorvikUploadQueue;
class NAS;
class Opener;
class ShellHost;

#define ID_JOBQUEUE_CLOSE 8962
#define ID_JOBQUEUE_LIST 8965
#define ID_JOBQUEUE_PAUSE 8967
#define ID_JOBQUEUE_RESUME 8968
#define ID_JOBQUEUE_REMOVE 8969
#define ID_JOBQUEUE_OPENFOLDER 8970
#define ID_JOBQUEUE_CLEARCOMPLETED 8971
#define ID_JOBLIST_UPDATE 8972

class DorvikJobQueueDlg : public wxDialog, public JobListSink
{
public:
    // Leaves the window hidden.
    DorvikJobQueueDlg(ShellHost& host, wxWindow* parent, int id);
    ~DorvikJobQueueDlg() override;

    // The engine whose jobs the window shows and steers; not owned. Set it
    // before the engine posts its first message; null detaches the window
    // (after WaitForCommand) when the engine goes.
    void SetQueue(DorvikUploadQueue* queue);
    // Where Open Destination Folder hands its URL; null: the desktop's handler.
    void SetOpener(Opener* opener);
    // Waits until a command running off the main thread has ended (exit).
    void WaitForCommand();
    // True while a command runs off the main thread.
    bool IsCommandRunning() const;

    // JobListSink: any thread; queues the message for the main thread.
    void PostJobListMessage(const JobListMessage& message) override;

    // Applies every message queued so far at once (tests and benchmarks; the
    // window itself works through them a slice at a time).
    void ApplyAllMessages();

    // Read access for tests and benchmarks.
    const JobRowTable& Rows() const { return m_rows; }
    const JobSelection& Selection() const { return m_selection; }
    // The controls, made first when asked for.
    wxListCtrl* GetJobList()
    {
        BuildControls();
        return m_jobListCtrl;
    }
    wxPanel* GetToolbar()
    {
        BuildControls();
        return m_toolbar;
    }
    wxButton* GetPauseButton()
    {
        BuildControls();
        return m_pauseButton;
    }
    wxButton* GetResumeButton()
    {
        BuildControls();
        return m_resumeButton;
    }
    wxButton* GetRemoveButton()
    {
        BuildControls();
        return m_removeButton;
    }
    wxButton* GetOpenFolderButton()
    {
        BuildControls();
        return m_openFolderButton;
    }
    wxButton* GetClearButton()
    {
        BuildControls();
        return m_clearButton;
    }
    wxBitmapButton* GetCloseButton()
    {
        BuildControls();
        return m_closeButton;
    }
    // The window makes its controls when it is first shown: it stays hidden
    // from start-up until the user asks for it, while its rows follow the
    // engine from the start.
    bool Show(bool show = true) override;
    // The painted title, which the title bar says too: the selected device's
    // model, " ", "Dorvik", " File Importer Status". Both follow the selected
    // device when the window is shown and at each repaint.
    wxString GetTitleText() const;

    // Commands (toolbar buttons).
    void OnPause(wxCommandEvent& event);
    void OnResume(wxCommandEvent& event);
    void OnRemove(wxCommandEvent& event);
    void OnOpenDestination(wxCommandEvent& event);
    void OnClearCompleted(wxCommandEvent& event);
    void OnItemSelected(wxListEvent& event);
    void OnItemDeselected(wxListEvent& event);
    void OnItemFocused(wxListEvent& event);

    // Window behaviour.
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMouseMotion(wxMouseEvent& event);
    void OnMouseCaptureLost(wxMouseCaptureLostEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnCloseButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void RefreshListCtrlItem(wxThreadEvent& event);

private:
    ShellHost& m_host;   // the controller and settings this window works with
    NAS* SelectedNAS() const;
    void BuildControls();
    void CreateToolbar();
    // Widens the status column to its widest text, from the file name's.
    void FitStatusColumn();
    // The row under the mouse says in its tool tip each of its texts that
    // its column cuts, and what the user can do about its job.
    void OnRowsMouse(wxMouseEvent& event);
    void ShowRowTip();
    // Works through queued messages for at most `budgetMs` (all of them when
    // negative); true when some are left.
    bool ApplyMessages(int budgetMs);
    // Whether the list view shows row `row` whole (row 0 of an empty list too).
    bool ShowsRow(long row) const;
    // Reads which rows the list view shows selected into the record.
    void SyncSelection();
    // Selects every row (Ctrl+A).
    void SelectEveryRow();
    // Makes the list view select exactly the recorded jobs' rows.
    void ShowSelection();
    void UpdateButtons();
    // Runs a command of the engine off the main thread; the buttons stay
    // disabled until it has ended.
    void RunCommand(std::function<void(DorvikUploadQueue&)> command);
    // The same for a command on the selected jobs, in the order of selection.
    void RunOnSelected(void (DorvikUploadQueue::*command)(const std::vector<JobId>&));

    DorvikUploadQueue* m_queue = nullptr;
    Opener* m_opener = nullptr;
    std::unique_ptr<Opener> m_ownOpener;
    std::unique_ptr<BackgroundJob> m_command;

    KTBBackgroundPicture m_background;   // read when first painted
    KTBWindowDrag m_drag;
    wxPanel* m_toolbar = nullptr;
    wxButton* m_pauseButton = nullptr;
    wxButton* m_resumeButton = nullptr;
    wxButton* m_removeButton = nullptr;
    wxButton* m_openFolderButton = nullptr;
    wxButton* m_clearButton = nullptr;
    wxBitmapButton* m_closeButton = nullptr;
    wxListCtrl* m_jobListCtrl = nullptr;

    JobRowTable m_rows;
    JobStatusTexts m_statusTexts;
    JobSelection m_selection;
    bool m_selectionSyncPending = false;
    bool m_mouseOverRows = false;
    wxPoint m_mouseAt;                 // over the rows, in the list view's coordinates
    wxWindow* m_tipWindow = nullptr;   // the part of the list view the mouse is over
    bool m_showingSelection = false;

    // Messages from any thread, waiting for the main thread.
    std::mutex m_inboxLock;
    std::deque<JobListMessage> m_inbox;   // grows without copying what it holds
    bool m_wakePosted = false;
    std::deque<JobListMessage> m_working;   // taken from the inbox, being applied

    wxDECLARE_EVENT_TABLE();
};

#endif
