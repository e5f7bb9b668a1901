// The drop window: a small borderless frame shaped like its picture that
// floats on the desktop. Files and folders dropped on it become upload jobs
// (through its drop target, DnDFile, and the add-file worker); while the
// queue uploads it shows the working picture with the speed of the last 60
// seconds. Right click: the menu-bar icon's menu; double click: the upload
// queue's window; drag: moves it; Escape (in any window of the program that
// leaves the key alone): hides it. Created once at start-up, hidden.
#ifndef BRAMBLE_IMPORTER_DORVIKBUCKET_H
#define BRAMBLE_IMPORTER_DORVIKBUCKET_H

#include "ui/KTBWindowDrag.h"
#include "importer/BucketLogic.h"
#include "upload/AddFileList.h"

#include <wx/arrstr.h>
#include <wx/bitmap.h>
#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/region.h>
#include <wx/timer.h>

#include <deque>
#include <memory>

class DorvikJobQueueDlg;
class DorvikUploadQueue;
class DnDFile;
class wxDC;
class ShellHost;

#define ID_DORVIK_BUCKET_TIMER 4370

class DorvikBucket : public wxFrame
{
public:
    // style: 0 or wxSTAY_ON_TOP; "/Dorvik/StayOnTop" in the settings adds the latter.
    DorvikBucket(ShellHost& host, wxWindow* parent, int id, const wxPoint& pos, long style);
    ~DorvikBucket() override;

    bool IsStayOnTop() const;
    // Showing also makes the window manager report where the window is (see
    // the definition).
    bool Show(bool show = true) override;

    // The upload queue's window (double click) and its engine (drops, the
    // speed); neither owned. Installs the drop target. Both null detach the
    // window from an engine that goes away.
    void SetJobQueue(DorvikJobQueueDlg* window, DorvikUploadQueue* queue);
    DnDFile* GetFileDropTarget() const { return m_dropTarget; }

    // The share for dropped batches that hold a folder, from the share
    // chooser's last OK; kept for this run only.
    void SetImportShare(const wxString& share) { m_importShare = share; }
    wxString GetImportShare() const { return m_importShare; }

    // Starts the add-file worker unless one runs (not any more once stopped).
    void StartAddFileThread();
    // At exit: hands every batch still waiting over to the upload queue, then
    // ends the worker; returns when it has ended. Drops after this only wait
    // in the list for a later call.
    void StopAddFileThread();
    bool IsAddFileThreadRunning() const;

    // Read access for tests.
    // Dropped batches the add-file worker has not taken yet.
    size_t WaitingBatches() const { return m_addFileList.Size(); }
    // Drops held (answered to the dragging program, not taken yet): they wait
    // for a modal window's answer.
    size_t WaitingDrops() const { return m_heldDrops.size(); }
    // The note beside the window that says drops are held, and what it says;
    // null until a drop was first held.
    const wxWindow* HeldNote() const { return m_heldNote; }
    wxString HeldNoteText() const;
    const SpeedGraph& Graph() const { return m_graph; }
    const wxRegion& IdleOutline() const { return m_idleShape; }
    bool ShowsWorkingPicture() const;
    // Where a speed label of this text is drawn: at (40, 10) when it fits
    // there, else moved left so that it ends inside the picture's frame; a
    // text too wide for the frame is drawn smaller.
    wxRect LabelRect(const wxString& label) const;

    void OnPaint(wxPaintEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnLeftDClick(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnLeaveWindow(wxMouseEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnTimer(wxTimerEvent& event);
    // One second of the timer: samples the speed and sets the outline.
    void Tick();
    void OnTrayMenu(wxCommandEvent& event);
    // Connected to the application: every key-down no window handled.
    void OnAppKeyDown(wxKeyEvent& event);

private:
    friend class DnDFile;
    ShellHost& m_host;   // the controller and settings this window works with

    // A drop's batch: queued for the add-file worker, which is started; its
    // number, 0 when no worker runs (the exit has begun: the exit hands it over).
    unsigned long long QueueBatch(std::unique_ptr<AddFileElement> batch);
    // The answer to the drop of batch number: once the worker has put its
    // jobs on disk (true) or could not (false: the drop is refused), or true
    // after kDropOnDiskWaitMs; true at once for number 0.
    bool DropAnswer(unsigned long long number);
    static const int kDropOnDiskWaitMs = 10000;
    // One drop on the window (the drop target's): true when it was taken, or
    // held. Drops are taken one at a time, in the order they came, and one
    // share chooser shows at a time. A drop made while a chooser or another
    // modal window is open, or while earlier drops are held, is held: it is
    // answered at once (the dragging program waits for no window of ours),
    // the window that holds it comes to the front, and a note beside this
    // window says that the drop waits for it; once no modal window is open
    // (the gate of the modal windows, OpenModalDialogs::WhenNoModal) the held
    // drops are taken in order (HoldDrop, TakeHeldDrops).
    struct TakenDrop
    {
        bool taken = false;              // its batch queued
        unsigned long long number = 0;   // its batch's (QueueBatch)
    };
    bool Drop(const wxArrayString& files, bool* held);
    // Its share is chosen when it holds a folder, then its batch is queued (or
    // it is refused).
    TakenDrop TakeDrop(const wxArrayString& files);
    void HoldDrop(const wxArrayString& files);
    // A drop made now is held.
    bool HoldsDrops() const;
    // Asks the gate of the modal windows for TakeHeldDrops, unless asked.
    void AskForHeldDrops();
    // Takes the held drops in order while no modal window is open; the note
    // goes once none is held.
    void TakeHeldDrops();
    // Shows the note naming the window that holds the drops, or hides it.
    void UpdateHeldNote();
    // On the main thread after each batch the worker handed over: a batch not
    // kept is told of in a window over this one (DropNotKeptText).
    void BatchDone(const BatchOutcome& outcome, const wxString& folder);
    // A drag came over the window: its tool tip goes (it would stay up over the
    // share chooser and after the drop).
    void HoldToolTip();
    // The drag left or dropped: the tool tip comes back once the pointer is
    // off the window.
    void DragEnded();
    void RestoreToolTip();
    wxFont LabelFont() const;
    // LabelRect on `dc`, which is left with the label's font.
    wxRect LabelRectIn(wxDC& dc, const wxString& label) const;

    DorvikJobQueueDlg* m_jobQueueDlg = nullptr;
    DorvikUploadQueue* m_queue = nullptr;
    AddFileList m_addFileList;   // the worker takes from it: goes after the worker
    std::unique_ptr<DorvikAddFileThread> m_addFileThread;
    bool m_addFileStopped = false;
    std::deque<wxArrayString> m_heldDrops;   // the held drops, in the order they came
    wxString m_holder;                       // the title of the window that holds them
    wxWindow* m_heldNote = nullptr;          // a child of this window
    bool m_heldAsked = false;                // TakeHeldDrops waits at the gate
    KTBWindowDrag m_drag;
    DnDFile* m_dropTarget = nullptr;
    wxString m_importShare;
    wxBitmap m_idleBitmap;
    wxBitmap m_workingBitmap;
    wxRegion m_idleShape;
    wxRegion m_workingShape;
    bool m_working = false;       // the outline applied at the last tick
    bool m_shapeSet = false;      // until the first tick the window is the picture's rectangle
    bool m_toolTipHeld = false;   // off from a drag's start until the pointer leaves
    SpeedGraph m_graph;
    wxTimer m_timer;

    wxDECLARE_EVENT_TABLE();
};

// The drop window's drop target. A drop that holds a folder asks for the
// share first (the upload worker held meanwhile); Cancel refuses the drop. A
// drop made while the chooser or another modal window is open is held: the
// drag is answered at once as a copy, and the drop is taken once that window
// is answered.
// An accepted drop becomes one batch with the importer login and the device's
// share list copied into it, queued in the drop window for the add-file worker;
// the drop is answered as taken once the batch's uploads are saved, and as not
// taken when they cannot be.
class DnDFile : public wxFileDropTarget
{
public:
    explicit DnDFile(DorvikBucket* bucket) : m_bucket(bucket) {}
    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
    // A drop made now would be held: a copy is what the window offers.
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
    void OnLeave() override;
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) override;
    // A held drop is answered as a copy whatever the drag proposed: nothing of
    // it is taken yet, so the dragging program must not remove the files.
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

private:
    DorvikBucket* m_bucket;
    bool m_held = false;   // the last drop was held
};

#endif
