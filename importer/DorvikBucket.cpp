#include "importer/DorvikBucket.h"

#include "core/KTBSettings.h"
#include "device/NAS.h"
#include "discovery/WBKTBController.h"
#include "importer/DorvikJobQueueDlg.h"
#include "importer/ShareQueryDlg.h"
#include "platform/ResourcePaths.h"
#include "ui/KTBLayoutFont.h"
#include "ui/KTBWrapLabel.h"
#include "ui/MessageBox.h"
#include "ui/OpenModalDialogs.h"
#include "ui/ShellHost.h"
#include "upload/AddFileList.h"
#include "upload/DorvikUploadQueue.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/popupwin.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>

// The menu-bar icon's menu, shown on a right click, carries the ids 513 to
// 521; the application runs their commands whichever window received them.
#define ID_TRAY_COMMAND_FIRST 513
#define ID_TRAY_COMMAND_LAST 521

wxBEGIN_EVENT_TABLE(DorvikBucket, wxFrame)
    EVT_PAINT(DorvikBucket::OnPaint)
    EVT_RIGHT_DOWN(DorvikBucket::OnRightDown)
    EVT_LEFT_DCLICK(DorvikBucket::OnLeftDClick)
    EVT_LEFT_DOWN(DorvikBucket::OnLeftDown)
    EVT_LEFT_UP(DorvikBucket::OnLeftUp)
    EVT_MOTION(DorvikBucket::OnMotion)
    EVT_MOUSE_CAPTURE_LOST(DorvikBucket::OnCaptureLost)
    EVT_LEAVE_WINDOW(DorvikBucket::OnLeaveWindow)
    EVT_CLOSE(DorvikBucket::OnClose)
    EVT_TIMER(ID_DORVIK_BUCKET_TIMER, DorvikBucket::OnTimer)
    EVT_MENU_RANGE(ID_TRAY_COMMAND_FIRST, ID_TRAY_COMMAND_LAST, DorvikBucket::OnTrayMenu)
wxEND_EVENT_TABLE()

namespace
{
// Pixels of this colour lie outside the window's outline.
const wxColour kOutside(255, 3, 3);
const wxColour kGraphColour(62, 255, 10);
// Where the label starts when it fits there.
const wxPoint kLabelAt(40, 10);
// The picture's frame left and right of the label's room, and the least size
// a label too wide for that room is drawn at.
const int kLabelFrame = 4;
const double kLeastLabelPoints = 2.0;
// Stand-in for a missing picture: the picture's size, one colour.
const wxSize kPictureSize(72, 96);

wxBitmap LoadPicture(const char* bundlePath)
{
    wxImage image;
    {
        wxLogNull quiet;   // a missing picture is not reported
        image.LoadFile(ResourcePaths::Resolve(bundlePath), wxBITMAP_TYPE_PNG);
    }
    if (!image.IsOk()) {
        image.Create(kPictureSize.x, kPictureSize.y);
        image.SetRGB(wxRect(kPictureSize), 36, 71, 107);
    }
    // The outline colour is the mask; the picture is otherwise opaque.
    if (image.HasAlpha())
        image.ClearAlpha();
    image.SetMaskColour(kOutside.Red(), kOutside.Green(), kOutside.Blue());
    return wxBitmap(image);
}

// The picture's mask is exactly its outline colour. (Compared by colour, the
// masked pixels no longer read as that colour, and the outline would be the
// whole rectangle.)
wxRegion Outline(const wxBitmap& picture)
{
    return wxRegion(picture);
}

// A copy of the selected device's share list; empty when none is selected.
wxArrayString SelectedShareList(ShellHost& host)
{
    NAS* nas = host.SelectedNAS();
    return nas ? nas->GetShareList() : wxArrayString();
}
}

DorvikBucket::DorvikBucket(ShellHost& host, wxWindow* parent, int id, const wxPoint& pos, long style)
    : wxFrame(parent, id, wxEmptyString, pos, wxDefaultSize, style | wxWANTS_CHARS | wxFRAME_SHAPED | wxBORDER_NONE),
      m_host(host)
{
    m_idleBitmap = LoadPicture(BRAMBLE_BUNDLE_PREFIX "resource/icons/Dorvik/Dorvik.png");
    m_workingBitmap = LoadPicture(BRAMBLE_BUNDLE_PREFIX "resource/icons/Dorvik/Dorvik_working.png");
    m_idleShape = Outline(m_idleBitmap);
    m_workingShape = Outline(m_workingBitmap);
    SetClientSize(m_idleBitmap.GetSize());
    // The graph keeps below its label, whatever rate it shows, so the label stays readable.
    const wxFont labelFont = LabelFont();
    int labelHeight = 0;
    for (long long rate : {0LL, 1LL << 30}) {
        int height = 0;
        GetTextExtent(SpeedLabel(rate), nullptr, &height, nullptr, nullptr, &labelFont);
        labelHeight = std::max(labelHeight, height);
    }
    m_graph.SetTop(kLabelAt.y + labelHeight + 1);
    SetTitle(_("Dorvik"));
    m_timer.SetOwner(this, ID_DORVIK_BUCKET_TIMER);
    m_timer.Start(1000, wxTIMER_CONTINUOUS);
    RestoreToolTip();
    if (wxTheApp)
        wxTheApp->Bind(wxEVT_KEY_DOWN, &DorvikBucket::OnAppKeyDown, this);
    KTBSettings* settings = m_host.GetSettings();
    if (settings && settings->GetDorvikStayOnTop())
        SetWindowStyleFlag(GetWindowStyleFlag() | wxSTAY_ON_TOP);
}

DorvikBucket::~DorvikBucket()
{
    m_timer.Stop();
    if (wxTheApp)
        wxTheApp->Unbind(wxEVT_KEY_DOWN, &DorvikBucket::OnAppKeyDown, this);
    // Normally stopped at exit already; a worker still running finishes the
    // batches in its list into the engine, which outlives this window.
    StopAddFileThread();
}

// GTK keeps its own idea of where a top-level window is, from the
// ConfigureNotify events the X server and the window manager send. The one
// caused by placing the window before it is mapped may only be read once the
// manager has taken the window into its frame but not yet moved the frame into
// place; GTK then asks the server where the window is and takes the frame's
// passing corner (0, 0). A manager that sends no further report of an
// untouched window (openbox) leaves it there. GTK matches drags against that
// position, so every drop then missed this window, and the position kept at
// close was wrong. Asking for the position again, one pixel off and back, has
// the manager report where the window really is.
bool DorvikBucket::Show(bool show)
{
    const bool changed = wxFrame::Show(show);
    if (changed && show) {
        const wxPoint at = GetPosition();
        Move(at.x, at.y + 1);
        Move(at);
    }
    return changed;
}

bool DorvikBucket::IsStayOnTop() const
{
    return (GetWindowStyleFlag() & wxSTAY_ON_TOP) != 0;
}

void DorvikBucket::SetJobQueue(DorvikJobQueueDlg* window, DorvikUploadQueue* queue)
{
    if (queue != m_queue && m_addFileThread) {
        // Batches in hand go to the engine they were dropped for.
        m_addFileThread->Stop();
        m_addFileThread.reset();
    }
    m_jobQueueDlg = window;
    m_queue = queue;
    if (!m_dropTarget) {
        m_dropTarget = new DnDFile(this);
        SetDropTarget(m_dropTarget);   // the window owns it from here
    }
}

void DorvikBucket::StartAddFileThread()
{
    if (m_addFileThread || m_addFileStopped || !m_queue)
        return;
    DorvikUploadQueue* queue = m_queue;
    m_addFileThread.reset(new DorvikAddFileThread(m_addFileList, m_queue, [this, queue](const BatchOutcome& outcome) {
        // The upload worker is started, and the user told, from the main thread only.
        CallAfter([this, outcome, folder = queue->TaskFolder()] { BatchDone(outcome, folder); });
    }));
    if (!m_addFileThread->Run()) {
        // The batch stays in the list; the next drop tries again.
        wxLogError("Can't create/run DorvikAddFileThread!");
        m_addFileThread.reset();
    }
}

void DorvikBucket::StopAddFileThread()
{
    m_addFileStopped = true;
    if (!m_heldDrops.empty()) {
        wxLogMessage("Held drops not taken: %zu (the program ends before the window holding them was answered).",
                     m_heldDrops.size());
        m_heldDrops.clear();
        if (m_heldNote)
            m_heldNote->Hide();
    }
    // Batches that never met a worker are handed over too.
    if (!m_addFileThread && m_queue && m_addFileList.Size() > 0) {
        m_addFileThread.reset(new DorvikAddFileThread(m_addFileList, m_queue, nullptr));
        m_addFileThread->Run();
    }
    if (m_addFileThread) {
        m_addFileThread->Stop();
        m_addFileThread.reset();
    }
}

unsigned long long DorvikBucket::QueueBatch(std::unique_ptr<AddFileElement> batch)
{
    const unsigned long long number = m_addFileList.Append(std::move(batch));
    StartAddFileThread();
    return m_addFileThread ? number : 0;
}

bool DorvikBucket::DropAnswer(unsigned long long number)
{
    if (number == 0)
        return true;
    // The drop is answered once its jobs are on disk, as taken (from then on
    // a kill loses none of them), or as not taken when they cannot be saved.
    // A worker that takes far longer (a large folder before it still being
    // listed, a disk that hangs) does not hold the windows for good; should
    // that batch not be kept after all, the window says so all the same.
    BatchOutcome outcome;
    if (m_addFileList.WaitHandedOver(number, kDropOnDiskWaitMs, &outcome))
        return outcome.kept;
    wxLogMessage("A drop is taken before its uploads are on disk (still being made after %d s); they are saved "
                 "once made.",
                 kDropOnDiskWaitMs / 1000);
    return true;
}

bool DorvikBucket::Drop(const wxArrayString& files, bool* held)
{
    // Behind drops held before it, this one is held too: they are taken in
    // order once no modal window is open, and the drag here is answered at once.
    *held = HoldsDrops();
    if (*held) {
        HoldDrop(files);
        return true;
    }
    const TakenDrop drop = TakeDrop(files);
    // Refused when its uploads could not be saved: nothing of it was taken.
    return drop.taken && DropAnswer(drop.number);
}

bool DorvikBucket::HoldsDrops() const
{
    return OpenModalDialogs::IsModalOpen() || !m_heldDrops.empty();
}

void DorvikBucket::HoldDrop(const wxArrayString& files)
{
    m_heldDrops.push_back(files);
    wxLogMessage("A drop waits until the window open over the program is answered.");
    // The window the drop waits for comes to the front: the user, who sees
    // nothing come of the drop yet, sees what to answer.
    if (wxDialog* holding = OpenModalDialogs::Innermost())
        holding->Raise();
    UpdateHeldNote();
    AskForHeldDrops();
}

void DorvikBucket::AskForHeldDrops()
{
    if (m_heldAsked)
        return;
    m_heldAsked = true;
    wxWeakRef<DorvikBucket> self(this);
    OpenModalDialogs::WhenNoModal([self] {
        if (self)
            self->TakeHeldDrops();
    });
}

void DorvikBucket::TakeHeldDrops()
{
    // A drop's chooser shown here runs events: a drop made meanwhile is held
    // behind the others, and taken by this loop in its turn.
    while (!m_heldDrops.empty() && !OpenModalDialogs::IsModalOpen()) {
        const wxArrayString files = m_heldDrops.front();
        m_heldDrops.pop_front();
        // Its answer went to the dragging program already: a batch that cannot
        // be saved is told of in a window all the same (BatchDone).
        TakeDrop(files);
    }
    m_heldAsked = false;
    UpdateHeldNote();
    // A modal window opened meanwhile holds the rest.
    if (!m_heldDrops.empty())
        AskForHeldDrops();
}

void DorvikBucket::UpdateHeldNote()
{
    if (m_heldDrops.empty()) {
        if (m_heldNote)
            m_heldNote->Hide();
        return;
    }
    if (wxDialog* holding = OpenModalDialogs::Innermost())
        m_holder = holding->GetTitle();
    const wxString text = HeldDropText(m_holder);
    if (!m_heldNote) {
        m_heldNote = new wxPopupWindow(this, wxBORDER_SIMPLE);
        m_heldNote->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK));
        wxStaticText* label = new wxStaticText(m_heldNote, wxID_ANY, wxEmptyString, wxPoint(6, 4));
        label->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT));
    }
    wxStaticText* label = static_cast<wxStaticText*>(m_heldNote->GetChildren().front());
    if (label->GetLabel() != text || !m_heldNote->IsShown()) {
        label->SetLabel(text);
        KTBWrapLabel(label, FromDIP(280));
        m_heldNote->SetClientSize(label->GetBestSize() + wxSize(12, 8));
        // Below this window where the screen has room, else above it; kept on the screen.
        const wxRect at = GetScreenRect();
        const wxSize size = m_heldNote->GetSize();
        const wxRect screen = wxDisplay(this).GetGeometry();
        wxPoint where(at.GetLeft(), at.GetBottom() + 4);
        if (where.y + size.y > screen.GetBottom())
            where.y = at.GetTop() - 4 - size.y;
        where.x = std::max(screen.GetLeft(), std::min(where.x, screen.GetRight() - size.x));
        where.y = std::max(screen.GetTop(), where.y);
        m_heldNote->Move(where);
        m_heldNote->Show();
    }
}

wxString DorvikBucket::HeldNoteText() const
{
    if (!m_heldNote || m_heldNote->GetChildren().empty())
        return wxString();
    // As it reads, whatever lines the note breaks it into.
    wxString text = m_heldNote->GetChildren().front()->GetLabel();
    text.Replace("\n", " ");
    return text;
}

DorvikBucket::TakenDrop DorvikBucket::TakeDrop(const wxArrayString& files)
{
    TakenDrop drop;
    DorvikUploadQueue* queue = m_queue;
    // Nothing to hand a batch to (start-up has not finished, or the exit has begun).
    if (!queue || files.empty())
        return drop;
    const bool hasDirectory = DropHasDirectory(files);
    // What the batch needs of the device and the settings, taken here on the
    // main thread: the worker reads neither.
    const wxArrayString shareList = SelectedShareList(m_host);
    const auto take = [this, queue, &files, &drop, hasDirectory, shareList] {
        std::unique_ptr<AddFileElement> batch(new AddFileElement);
        batch->files = files;
        batch->hasDirectory = hasDirectory;
        batch->share = GetImportShare();
        batch->shareList = shareList;
        batch->login = queue->ReadLogin();
        drop.number = QueueBatch(std::move(batch));
        drop.taken = true;
    };
    if (!hasDirectory) {
        take();
        return drop;
    }
    ShareQueryDlg chooser(this, files);
    chooser.FillShares(shareList);
    // Answered: the uploads go on, and the batch is queued at once, ahead of
    // the drops held meanwhile.
    chooser.OnAnswer([&](int result) {
        queue->ResumeWorker();
        if (result == 1) {
            SetImportShare(chooser.GetShare());
            take();
        }
    });
    queue->PauseWorker();
    // A chooser not shown (the program ends) is answered here.
    chooser.Answered(chooser.ShowModal());
    return drop;
}

bool DorvikBucket::IsAddFileThreadRunning() const
{
    return m_addFileThread && m_addFileThread->Running();
}

void DorvikBucket::BatchDone(const BatchOutcome& outcome, const wxString& folder)
{
    // Nothing after the exit stopped the workers: the task file keeps the jobs.
    if (!m_queue || m_addFileStopped)
        return;
    if (outcome.kept)
        m_queue->StartFTPThread();
    else
        // The one window of this event: what became of the drop, and what waits.
        ShowMessageBox(this, DropNotKeptText(folder, outcome.error, m_queue->HasJobsThatGoOn()), _("Drop not taken"),
                       wxICON_WARNING);
}

bool DorvikBucket::ShowsWorkingPicture() const
{
    return m_queue && !m_queue->IsIdle();
}

wxFont DorvikBucket::LabelFont() const
{
    return KTBLayoutFont(10);
}

wxRect DorvikBucket::LabelRect(const wxString& label) const
{
    wxClientDC dc(const_cast<DorvikBucket*>(this));
    return LabelRectIn(dc, label);
}

wxRect DorvikBucket::LabelRectIn(wxDC& dc, const wxString& label) const
{
    // The room between the picture's frame on either side. A text wider than
    // that (a large rate, wide units, a desktop that draws text larger) is
    // drawn smaller until it fits, rather than cut at the window's edge.
    const int room = GetClientSize().x - 2 * kLabelFrame;
    wxFont font = LabelFont();
    dc.SetFont(font);
    wxSize text = dc.GetTextExtent(label);
    while (text.x > room && font.GetFractionalPointSize() > kLeastLabelPoints) {
        const double smaller =
            std::min(font.GetFractionalPointSize() * room / text.x, font.GetFractionalPointSize() - 0.25);
        font.SetFractionalPointSize(std::max(smaller, kLeastLabelPoints));
        dc.SetFont(font);
        text = dc.GetTextExtent(label);
    }
    const int x = std::max(kLabelFrame, std::min(kLabelAt.x, GetClientSize().x - kLabelFrame - text.x));
    return wxRect(wxPoint(x, kLabelAt.y), text);
}

void DorvikBucket::OnTimer(wxTimerEvent& WXUNUSED(event))
{
    Tick();
}

void DorvikBucket::Tick()
{
    const bool working = m_queue && !m_queue->IsIdle();
    if (working)
        m_graph.BusyTick(m_queue->TakeUploadedBytes());
    else
        m_graph.IdleTick();   // bytes counted since stay for the next busy second
    if (!m_shapeSet || working != m_working) {
        SetShape(working ? m_workingShape : m_idleShape);
        m_working = working;
        m_shapeSet = true;
    }
    Refresh(true);
}

void DorvikBucket::OnPaint(wxPaintEvent& WXUNUSED(event))
{
    wxPaintDC dc(this);
    if (!ShowsWorkingPicture()) {
        dc.DrawBitmap(m_idleBitmap, 0, 0, true);
        return;
    }
    dc.DrawBitmap(m_workingBitmap, 0, 0, true);
    dc.SetPen(wxPen(kGraphColour, 1, wxPENSTYLE_SOLID));
    wxPoint points[SpeedGraph::SAMPLES];
    for (int i = 0; i < SpeedGraph::SAMPLES; ++i)
        points[i] = m_graph.Point(i);
    dc.DrawLines(SpeedGraph::SAMPLES, points);
    dc.SetTextForeground(kGraphColour);
    const wxString label = m_graph.Label();
    dc.DrawText(label, LabelRectIn(dc, label).GetPosition());
}

void DorvikBucket::OnRightDown(wxMouseEvent& WXUNUSED(event))
{
    // None while the wizard applies its settings.
    wxMenu* menu = m_host.CreateTrayMenu();
    if (!menu)
        return;
    m_host.SetBucketMenuActive(true);
    PopupMenu(menu);
    m_host.SetBucketMenuActive(false);
    delete menu;
}

void DorvikBucket::OnTrayMenu(wxCommandEvent& event)
{
    m_host.RunTrayCommand(event.GetId());
}

void DorvikBucket::OnLeftDClick(wxMouseEvent& WXUNUSED(event))
{
    if (!m_jobQueueDlg)
        return;
    m_jobQueueDlg->Show(true);
    m_jobQueueDlg->Raise();
}

void DorvikBucket::OnLeftDown(wxMouseEvent& event)
{
    m_drag.Begin(this, event.GetPosition());
}

void DorvikBucket::OnMotion(wxMouseEvent& event)
{
    m_drag.Follow(this, event);
}

void DorvikBucket::OnLeftUp(wxMouseEvent& WXUNUSED(event))
{
    KTBWindowDrag::End(this);
}

void DorvikBucket::OnCaptureLost(wxMouseCaptureLostEvent& WXUNUSED(event))
{
    // The capture is gone already; nothing to release.
}

void DorvikBucket::HoldToolTip()
{
    m_toolTipHeld = true;
    UnsetToolTip();
}

void DorvikBucket::DragEnded()
{
    // A drop leaves the pointer on the window: a tool tip shown now would cover
    // what the drop opens and stay up until the pointer moves away.
    if (!GetScreenRect().Contains(wxGetMousePosition()))
        RestoreToolTip();
}

void DorvikBucket::RestoreToolTip()
{
    m_toolTipHeld = false;
    // The only way back to a closed upload-queue window is a double-click here: say so.
    SetToolTip(_("Drag files or folders onto this panel to transfer them to the NAS.") + wxT("\n") +
               _("Double-click this panel to show the upload queue again."));
}

void DorvikBucket::OnLeaveWindow(wxMouseEvent& event)
{
    if (m_toolTipHeld)
        RestoreToolTip();
    event.Skip();
}

// Keeps the position for the next start; the window stays as it is.
void DorvikBucket::OnClose(wxCloseEvent& WXUNUSED(event))
{
    const wxPoint at = GetPosition();
    if (KTBSettings* settings = m_host.GetSettings())
        settings->SetDorvikPosition(at.x, at.y);
}

void DorvikBucket::OnAppKeyDown(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_ESCAPE)
        Hide();
    if (event.GetEventObject() != this)
        event.Skip();
}

wxDragResult DnDFile::OnEnter(wxCoord x, wxCoord y, wxDragResult def)
{
    m_bucket->HoldToolTip();
    return wxFileDropTarget::OnEnter(x, y, def);
}

wxDragResult DnDFile::OnDragOver(wxCoord x, wxCoord y, wxDragResult def)
{
    const wxDragResult offered = wxFileDropTarget::OnDragOver(x, y, def);
    return offered == wxDragMove && m_bucket->HoldsDrops() ? wxDragCopy : offered;
}

void DnDFile::OnLeave()
{
    m_bucket->DragEnded();
    wxFileDropTarget::OnLeave();
}

bool DnDFile::OnDropFiles(wxCoord WXUNUSED(x), wxCoord WXUNUSED(y), const wxArrayString& filenames)
{
    // However the drop ends, the tool tip waits until the pointer has left.
    struct EndDrag
    {
        DorvikBucket* bucket;
        ~EndDrag() { bucket->DragEnded(); }
    } endDrag{m_bucket};
    return m_bucket->Drop(filenames, &m_held);
}

wxDragResult DnDFile::OnData(wxCoord x, wxCoord y, wxDragResult def)
{
    m_held = false;
    const wxDragResult result = wxFileDropTarget::OnData(x, y, def);
    return m_held && result != wxDragNone ? wxDragCopy : result;
}
