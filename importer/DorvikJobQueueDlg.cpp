#include "importer/DorvikJobQueueDlg.h"

#include "core/KTBLanguage.h"
#include "device/NAS.h"
#include "discovery/WBKTBController.h"
#include "platform/MainThread.h"
#include "platform/MonotonicClock.h"
#include "platform/Opener.h"
#include "platform/ResourcePaths.h"
#include "ui/KTBButtonPicture.h"
#include "ui/KTBLayoutFont.h"
#include "ui/MessageBox.h"
#include "ui/ShellHost.h"
#include "ui/WBKTB_MainDlg.h"
#include "upload/DorvikUploadQueue.h"

#include <wx/bmpbuttn.h>
#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <algorithm>

wxBEGIN_EVENT_TABLE(DorvikJobQueueDlg, wxDialog)
    EVT_CHAR_HOOK(DorvikJobQueueDlg::OnCharHook)
    EVT_LEFT_DOWN(DorvikJobQueueDlg::OnLeftDown)
    EVT_LEFT_UP(DorvikJobQueueDlg::OnLeftUp)
    EVT_MOTION(DorvikJobQueueDlg::OnMouseMotion)
    EVT_MOUSE_CAPTURE_LOST(DorvikJobQueueDlg::OnMouseCaptureLost)
    EVT_BUTTON(ID_JOBQUEUE_CLOSE, DorvikJobQueueDlg::OnCloseButton)
    EVT_BUTTON(ID_JOBQUEUE_PAUSE, DorvikJobQueueDlg::OnPause)
    EVT_BUTTON(ID_JOBQUEUE_RESUME, DorvikJobQueueDlg::OnResume)
    EVT_BUTTON(ID_JOBQUEUE_REMOVE, DorvikJobQueueDlg::OnRemove)
    EVT_BUTTON(ID_JOBQUEUE_OPENFOLDER, DorvikJobQueueDlg::OnOpenDestination)
    EVT_BUTTON(ID_JOBQUEUE_CLEARCOMPLETED, DorvikJobQueueDlg::OnClearCompleted)
    EVT_LIST_ITEM_SELECTED(ID_JOBQUEUE_LIST, DorvikJobQueueDlg::OnItemSelected)
    EVT_LIST_ITEM_DESELECTED(ID_JOBQUEUE_LIST, DorvikJobQueueDlg::OnItemDeselected)
    EVT_LIST_ITEM_FOCUSED(ID_JOBQUEUE_LIST, DorvikJobQueueDlg::OnItemFocused)
    EVT_PAINT(DorvikJobQueueDlg::OnPaint)
    EVT_CLOSE(DorvikJobQueueDlg::OnClose)
    EVT_THREAD(ID_JOBLIST_UPDATE, DorvikJobQueueDlg::RefreshListCtrlItem)
wxEND_EVENT_TABLE()

namespace
{
const wxColour kToolbarGrey(197, 206, 211);
// Where a toolbar button's picture starts, from the button's left edge.
const int kPictureX = 5;
// The longest stretch the main thread spends on queued messages at a time.
const int kSliceMs = 10;
// How many changed rows are redrawn one by one before the whole list is.
const size_t kRowRefreshLimit = 64;
// The list's columns: status, file name and percentage, together as wide as
// the list's inside. The status column grows to its widest text; the file
// name's gives the room, down to its least.
const int kStatusWidth = 100;
const int kNameWidth = 400;
const int kPercentWidth = 100;
const int kNameLeastWidth = 170;
// Room beside a cell's text: the list's own margins, with a little to spare.
const int kCellMargin = 16;
// A text wider than its column less this is cut short.
const int kCellCut = 8;

// The list view draws the rows it shows from the window's row table.
class JobListView : public wxListCtrl
{
public:
    JobListView(wxWindow* parent, const JobRowTable& rows)
        : wxListCtrl(parent, ID_JOBQUEUE_LIST, wxPoint(20, 120), wxSize(610, 350),
                     wxLC_REPORT | wxLC_HRULES | wxLC_VIRTUAL),
          m_rows(rows)
    {
        m_red.SetTextColour(*wxRED);
    }

    wxString OnGetItemText(long item, long column) const override
    {
        if (item < 0 || (size_t)item >= m_rows.Size())
            return wxString();
        const JobRow& row = m_rows.At((size_t)item);
        const auto width = [this](const wxString& text) { return GetTextExtent(text).x; };
        switch (column) {
        case 0:
            // A status naming a long name keeps its number in sight, one
            // giving the device's words the time of its next try: the list
            // itself would cut it at its end.
            return ShownJobStatus(m_rows.StatusAt((size_t)item), m_rows.StatusNameAtOf((size_t)item),
                                  GetColumnWidth(0) - kCellCut, width, m_rows.StatusWordsOf((size_t)item));
        case 1:
            // Cut here on whole characters: the list, cutting one unit at a
            // time, leaves a name with decomposed marks without its "...".
            return ShownJobName(row.name, GetColumnWidth(1) - kCellCut, width);
        case 2:
            return row.percent;
        default:
            return wxString();
        }
    }

    wxItemAttr* OnGetItemAttr(long item) const override
    {
        if (item < 0 || (size_t)item >= m_rows.Size() || !m_rows.At((size_t)item).red)
            return nullptr;
        return &m_red;
    }

private:
    const JobRowTable& m_rows;
    mutable wxItemAttr m_red;
};

// The toolbar's layouts: x and width of each button, by interface language.
struct ToolbarSlot
{
    int x, width;
};
enum
{
    LAYOUT_DEFAULT,
    LAYOUT_ITALIAN,
    LAYOUT_RUSSIAN,
    LAYOUT_EUROPEAN
};
// Each label keeps at least 5 pixels of its button right of it, as
// much as the picture has left of it, at the toolkits' text sizes: the first
// three buttons of the default layout are a little wider than the fixed
// layout first gave them, the Italian Resume and the European Resume and
// Remove too, at the cost of the folder button, and the Russian Clear
// Completed ("Убрать завершённые"), at the cost of Open Destination Folder
// ("Открыть папку"); the gaps of 10 and the end at 600 stay.
const ToolbarSlot kLayouts[4][5] = {
    {{0, 66}, {76, 80}, {166, 80}, {256, 184}, {450, 150}},
    {{0, 75}, {85, 80}, {175, 75}, {260, 180}, {450, 150}},
    {{0, 66}, {76, 105}, {191, 89}, {290, 130}, {430, 170}},
    {{0, 66}, {76, 93}, {179, 91}, {280, 172}, {462, 138}},
};

int ToolbarLayout()
{
    const KTBLang lang = KTBCurrentLanguage();
    if (!KTBIsEuropean(lang))
        return LAYOUT_DEFAULT;
    if (lang == KTBLang::Italian)
        return LAYOUT_ITALIAN;
    if (lang == KTBLang::Russian)
        return LAYOUT_RUSSIAN;
    return LAYOUT_EUROPEAN;
}
}

NAS* DorvikJobQueueDlg::SelectedNAS() const
{
    return m_host.SelectedNAS();
}

DorvikJobQueueDlg::DorvikJobQueueDlg(ShellHost& host, wxWindow* parent, int id)
    : wxDialog(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxWANTS_CHARS),
      m_host(host),
      m_background(BRAMBLE_BUNDLE_PREFIX "./resource/dorvik_bg.png", wxSize(650, 490))
{
    SetClientSize(m_background.GetSize());
}

DorvikJobQueueDlg::~DorvikJobQueueDlg()
{
    // The command's thread uses the engine and reports here: it ends first.
    m_command.reset();
}

bool DorvikJobQueueDlg::Show(bool show)
{
    if (show) {
        BuildControls();
        SetTitle(GetTitleText());
    }
    return wxDialog::Show(show);
}

void DorvikJobQueueDlg::BuildControls()
{
    if (m_jobListCtrl)
        return;
    // The queue's own close picture, else the main screen's.
    wxBitmap close = KTBLoadPicture(BRAMBLE_BUNDLE_PREFIX "resource/dorvik_hk_close.png");
    if (!close.IsOk())
        close = KTBLoadPicture(BRAMBLE_BUNDLE_PREFIX "resource/hk_close.png");
    m_closeButton = new wxBitmapButton(this, ID_JOBQUEUE_CLOSE, close, wxPoint(610, 9),
                                       close.IsOk() ? close.GetSize() : wxSize(24, 24), wxBORDER_NONE | wxBU_EXACTFIT);
    if (close.IsOk())
        m_closeButton->SetBitmapPressed(close);
    m_closeButton->SetCursor(wxCursor(wxCURSOR_HAND));

    CreateToolbar();

    m_jobListCtrl = new JobListView(this, m_rows);
    m_jobListCtrl->InsertColumn(0, _("Status"), wxLIST_FORMAT_CENTRE, kStatusWidth);
    m_jobListCtrl->InsertColumn(1, _("File Name"), wxLIST_FORMAT_LEFT, kNameWidth);
    m_jobListCtrl->InsertColumn(2, _("Percentage"), wxLIST_FORMAT_LEFT, kPercentWidth);
    m_jobListCtrl->SetFont(KTBLayoutFont(14));
    // The list view's rows and its header are windows of its own, which the
    // mouse moves over.
    for (wxWindow* part : m_jobListCtrl->GetChildren()) {
        part->Bind(wxEVT_MOTION, &DorvikJobQueueDlg::OnRowsMouse, this);
        part->Bind(wxEVT_LEAVE_WINDOW, &DorvikJobQueueDlg::OnRowsMouse, this);
    }
    m_statusTexts.TakeNew();
    FitStatusColumn();
    m_jobListCtrl->SetItemCount((long)m_rows.Size());
    ShowSelection();
    UpdateButtons();
}

void DorvikJobQueueDlg::CreateToolbar()
{
    m_toolbar = new wxPanel(this, wxID_ANY, wxPoint(20, 90), wxSize(610, 30), wxBORDER_NONE);
    m_toolbar->SetBackgroundColour(kToolbarGrey);

    const struct
    {
        int id;
        const char* picture;
        const char* label;
        int labelX;
        wxButton** button;
    } buttons[] = {
        {ID_JOBQUEUE_PAUSE, BRAMBLE_BUNDLE_PREFIX "./resource/toolbar/pause.png", wxTRANSLATE("Pause"), 26,
         &m_pauseButton},
        {ID_JOBQUEUE_RESUME, BRAMBLE_BUNDLE_PREFIX "./resource/toolbar/resume.png", wxTRANSLATE("Resume"), 28,
         &m_resumeButton},
        {ID_JOBQUEUE_REMOVE, BRAMBLE_BUNDLE_PREFIX "./resource/toolbar/delete.png", wxTRANSLATE("Remove"), 28,
         &m_removeButton},
        {ID_JOBQUEUE_OPENFOLDER, BRAMBLE_BUNDLE_PREFIX "./resource/toolbar/folder.png",
         wxTRANSLATE("Open Destination Folder"), 35, &m_openFolderButton},
        {ID_JOBQUEUE_CLEARCOMPLETED, BRAMBLE_BUNDLE_PREFIX "./resource/toolbar/cleanup.png",
         wxTRANSLATE("Clear Completed"), 35, &m_clearButton},
    };
    const ToolbarSlot* layout = kLayouts[ToolbarLayout()];
    for (size_t i = 0; i < 5; ++i) {
        const auto& b = buttons[i];
        const ToolbarSlot slot = layout[i];
        const wxBitmap picture = KTBLoadPicture(b.picture);   // none when missing
        wxBitmapButton* button = new wxBitmapButton(m_toolbar, b.id, KTBPictureAtLeft(picture, slot.width, kPictureX),
                                                    wxPoint(slot.x, 0), wxSize(slot.width, 19), wxBU_AUTODRAW);
        if (picture.IsOk())
            button->SetBitmapPosition(wxLEFT);
        button->SetBackgroundColour(kToolbarGrey);
        button->SetCursor(wxCursor(wxCURSOR_HAND));
        button->SetFont(KTBLayoutFont(12));
        // The label lies on the button. A GTK button has no client area to
        // hold children, so it is the toolbar's, placed over the button; it
        // has no input window of its own, so a press on it is the button's.
        wxStaticText* label = new wxStaticText(m_toolbar, wxID_ANY, wxGetTranslation(b.label),
                                               wxPoint(slot.x + b.labelX, 4), wxDefaultSize, 0);
        label->SetFont(KTBLayoutFont(12));
        label->SetCursor(wxCursor(wxCURSOR_HAND));
        *b.button = button;
    }
}

void DorvikJobQueueDlg::FitStatusColumn()
{
    int widest = m_jobListCtrl->GetTextExtent(_("Status")).x;
    for (const wxString& text : m_statusTexts.All())
        widest = std::max(widest, m_jobListCtrl->GetTextExtent(text).x);
    const int status =
        std::min(std::max(kStatusWidth, widest + kCellMargin), kStatusWidth + kNameWidth - kNameLeastWidth);
    if (status <= m_jobListCtrl->GetColumnWidth(0))
        return;
    m_jobListCtrl->SetColumnWidth(0, status);
    m_jobListCtrl->SetColumnWidth(1, kStatusWidth + kNameWidth - status);
}

void DorvikJobQueueDlg::OnRowsMouse(wxMouseEvent& event)
{
    event.Skip();
    wxWindow* part = static_cast<wxWindow*>(event.GetEventObject());
    // Each part shows its own tip: the one the mouse leaves says nothing more.
    if (m_tipWindow && m_tipWindow != part)
        m_tipWindow->UnsetToolTip();
    m_tipWindow = part;
    m_mouseOverRows = !event.Leaving();
    m_mouseAt = m_jobListCtrl->ScreenToClient(part->ClientToScreen(event.GetPosition()));
    ShowRowTip();
}

void DorvikJobQueueDlg::ShowRowTip()
{
    wxString tip;
    const long top = m_jobListCtrl->GetTopItem();
    const long end = std::min((long)m_rows.Size(), top + m_jobListCtrl->GetCountPerPage() + 1);
    for (long row = top; m_mouseOverRows && row >= 0 && row < end; ++row) {
        wxRect rect;
        if (!m_jobListCtrl->GetItemRect(row, rect) || !rect.Contains(m_mouseAt))
            continue;
        const JobRow& shown = m_rows.At((size_t)row);
        const auto cut = [this](const wxString& text, int column) {
            return m_jobListCtrl->GetTextExtent(text).x > m_jobListCtrl->GetColumnWidth(column) - kCellCut;
        };
        tip = JobRowTip(shown, cut(shown.status, 0), cut(shown.name, 1));
        break;
    }
    if (!m_tipWindow || tip == m_tipWindow->GetToolTipText())
        return;
    if (tip.empty())
        m_tipWindow->UnsetToolTip();
    else
        m_tipWindow->SetToolTip(tip);
}

void DorvikJobQueueDlg::SetQueue(DorvikUploadQueue* queue)
{
    m_queue = queue;
    UpdateButtons();
}

void DorvikJobQueueDlg::SetOpener(Opener* opener)
{
    m_opener = opener;
}

bool DorvikJobQueueDlg::IsCommandRunning() const
{
    return m_command && m_command->Running();
}

void DorvikJobQueueDlg::WaitForCommand()
{
    m_command.reset();
    UpdateButtons();
}

// ---------------------------------------------------------------------------
// Messages

void DorvikJobQueueDlg::PostJobListMessage(const JobListMessage& message)
{
    std::lock_guard<std::mutex> lock(m_inboxLock);
    m_inbox.push_back(message);
    if (!m_wakePosted) {
        m_wakePosted = true;
        wxQueueEvent(this, new wxThreadEvent(wxEVT_THREAD, ID_JOBLIST_UPDATE));
    }
}

void DorvikJobQueueDlg::RefreshListCtrlItem(wxThreadEvent& WXUNUSED(event))
{
    {
        std::lock_guard<std::mutex> lock(m_inboxLock);
        m_wakePosted = false;
    }
    if (!ApplyMessages(kSliceMs))
        return;
    // More waits: the next slice after the events that came meanwhile.
    std::lock_guard<std::mutex> lock(m_inboxLock);
    if (!m_wakePosted) {
        m_wakePosted = true;
        wxQueueEvent(this, new wxThreadEvent(wxEVT_THREAD, ID_JOBLIST_UPDATE));
    }
}

void DorvikJobQueueDlg::ApplyAllMessages()
{
    ApplyMessages(-1);
}

bool DorvikJobQueueDlg::ApplyMessages(int budgetMs)
{
    const long long start = MonotonicMs();
    const size_t before = m_rows.Size();
    std::vector<JobId> removed;
    std::vector<long> changed;
    bool more = false;
    bool holdChanged = false;
    for (size_t n = 0;; ++n) {
        if (m_working.empty()) {
            std::lock_guard<std::mutex> lock(m_inboxLock);
            m_working.swap(m_inbox);
            if (m_working.empty())
                break;
        }
        if (budgetMs >= 0 && n % 64 == 63 && MonotonicMs() - start >= budgetMs) {
            more = true;
            break;
        }
        // Each message goes as it is applied, so that no slice ends with
        // freeing a whole batch.
        const JobListMessage& message = m_working.front();
        if (message.command == JobListMessage::REMOVE_ITEM) {
            removed.push_back(message.id);
        } else if (message.command == JobListMessage::HOLD) {
            holdChanged = true;
            m_statusTexts.Note(message.status);
            m_rows.Apply(message);
        } else {
            if (message.command == JobListMessage::ADD_ITEM || message.setStatus)
                m_statusTexts.Note(message.status);
            const long row = m_rows.Apply(message);
            if (row >= 0 && (size_t)row < before && changed.size() <= kRowRefreshLimit)
                changed.push_back(row);
        }
        m_working.pop_front();
    }

    const bool gone = !removed.empty() && m_rows.Remove(removed) > 0;
    if (!m_jobListCtrl) {
        if (gone)
            ShowSelection();
        return more;   // the rows are shown when the window first is
    }
    if (m_statusTexts.TakeNew())
        FitStatusColumn();
    if (gone || m_rows.Size() != before) {
        // A list that showed its last row shows the new last row; one the user
        // scrolled up in stays where it is.
        const bool followEnd = ShowsRow(before == 0 ? 0 : (long)before - 1);
        m_jobListCtrl->SetItemCount((long)m_rows.Size());
        if (gone)
            ShowSelection();
        if (followEnd && m_rows.Size() > before)
            m_jobListCtrl->EnsureVisible((long)m_rows.Size() - 1);
        m_jobListCtrl->Refresh();
    } else if (changed.size() > kRowRefreshLimit || holdChanged) {
        m_jobListCtrl->Refresh();
    } else {
        for (long row : changed)
            m_jobListCtrl->RefreshItem(row);
    }
    UpdateButtons();
    // The row under the mouse may say something else now.
    if (m_mouseOverRows)
        ShowRowTip();
    return more;
}

bool DorvikJobQueueDlg::ShowsRow(long row) const
{
    const long top = m_jobListCtrl->GetTopItem();
    return row >= top && row < top + std::max(m_jobListCtrl->GetCountPerPage(), 1);
}

// ---------------------------------------------------------------------------
// Selection and buttons

void DorvikJobQueueDlg::OnItemSelected(wxListEvent& WXUNUSED(event))
{
    if (m_showingSelection || m_selectionSyncPending)
        return;
    // A range selection reports each row; the record is read once after them.
    m_selectionSyncPending = true;
    CallAfter(&DorvikJobQueueDlg::SyncSelection);
}

void DorvikJobQueueDlg::OnItemDeselected(wxListEvent& event)
{
    OnItemSelected(event);
}

// A range taken with Shift (mouse or keys) reports no row of it, only the
// move of the focus, which comes before the range is marked: the record is
// read after it.
void DorvikJobQueueDlg::OnItemFocused(wxListEvent& event)
{
    OnItemSelected(event);
}

void DorvikJobQueueDlg::SyncSelection()
{
    m_selectionSyncPending = false;
    std::vector<JobId> now;
    for (long row = m_jobListCtrl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = m_jobListCtrl->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        if ((size_t)row < m_rows.Size())
            now.push_back(m_rows.At((size_t)row).id);
    }
    m_selection.Sync(now);
    UpdateButtons();
}

void DorvikJobQueueDlg::ShowSelection()
{
    std::vector<JobId> kept;
    for (JobId id : m_selection.Ids())
        if (m_rows.IndexOf(id) >= 0)
            kept.push_back(id);
    m_selection.Sync(kept);
    if (!m_jobListCtrl)
        return;
    m_showingSelection = true;
    m_jobListCtrl->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
    for (JobId id : m_selection.Ids())
        m_jobListCtrl->SetItemState(m_rows.IndexOf(id), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    m_showingSelection = false;
}

void DorvikJobQueueDlg::UpdateButtons()
{
    std::vector<int> states;
    bool waitOutPause = false;
    for (JobId id : m_selection.Ids()) {
        const long row = m_rows.IndexOf(id);
        if (row >= 0) {
            states.push_back(m_rows.At((size_t)row).state);
            waitOutPause = waitOutPause || m_rows.At((size_t)row).waitsOutPause;
        }
    }
    if (!m_pauseButton)
        return;
    const JobQueueButtons on = EnabledJobQueueButtons(states, m_rows.FinishedCount(), waitOutPause);
    const bool ready = m_queue && !IsCommandRunning();
    m_pauseButton->Enable(ready && on.pause);
    m_resumeButton->Enable(ready && on.resume);
    m_removeButton->Enable(ready && on.remove);
    m_openFolderButton->Enable(m_queue && on.openFolder);
    m_clearButton->Enable(ready && on.clear);
}

// ---------------------------------------------------------------------------
// Commands

void DorvikJobQueueDlg::RunCommand(std::function<void(DorvikUploadQueue&)> command)
{
    if (!m_queue || IsCommandRunning())
        return;
    DorvikUploadQueue* queue = m_queue;
    if (!m_command)
        m_command.reset(new BackgroundJob);
    m_command->Start([queue, command](const std::atomic<bool>&) { command(*queue); },
                     [this](bool) { UpdateButtons(); });
    UpdateButtons();
}

void DorvikJobQueueDlg::RunOnSelected(void (DorvikUploadQueue::*command)(const std::vector<JobId>&))
{
    if (m_selection.Empty())
        return;
    const std::vector<JobId> selected = m_selection.Ids();
    RunCommand([selected, command](DorvikUploadQueue& queue) { (queue.*command)(selected); });
}

void DorvikJobQueueDlg::OnPause(wxCommandEvent& WXUNUSED(event))
{
    RunOnSelected(&DorvikUploadQueue::Pause);
}

void DorvikJobQueueDlg::OnResume(wxCommandEvent& WXUNUSED(event))
{
    RunOnSelected(&DorvikUploadQueue::Resume);
}

void DorvikJobQueueDlg::OnRemove(wxCommandEvent& WXUNUSED(event))
{
    RunOnSelected(&DorvikUploadQueue::Remove);
}

void DorvikJobQueueDlg::OnClearCompleted(wxCommandEvent& WXUNUSED(event))
{
    RunCommand([](DorvikUploadQueue& queue) { queue.ClearCompleted(); });
}

void DorvikJobQueueDlg::OnOpenDestination(wxCommandEvent& WXUNUSED(event))
{
    if (!m_queue || m_selection.Ids().size() != 1)
        return;
    wxString account, folder;
    if (!m_queue->GetDestinationFolder(m_selection.Ids().front(), &account, &folder))
        return;
    // The device selected now, not the address the job was made with.
    NAS* nas = SelectedNAS();
    if (!nas)
        return;
    // Under the main screen: the share is mounted first, as Shared Folder does, and
    // the user is told when it cannot be.
    if (WBKTB_MainDlg* main = dynamic_cast<WBKTB_MainDlg*>(GetParent())) {
        main->OpenShareFolder(folder.BeforeFirst('/'), folder.AfterFirst('/'));
        return;
    }
    if (!m_opener && !m_ownOpener)
        m_ownOpener.reset(new DesktopOpener(nullptr, [this](const wxString& shown, const wxString& why) {
            wxString text = wxString::Format(_("%s could not be opened. Mount the device's shares with Shared "
                                               "Folder on the main screen, then try again."),
                                             shown);
            if (!why.empty())
                text << wxT("\n(") << why << wxT(")");
            ShowMessageBox(this, text, _("Warning"), wxICON_WARNING);
        }));
    Opener* opener = m_opener ? m_opener : m_ownOpener.get();
    opener->Open(JobFolderURL(account, nas->GetAccessIP(), folder));
}

// ---------------------------------------------------------------------------
// Window behaviour

wxString DorvikJobQueueDlg::GetTitleText() const
{
    NAS* nas = SelectedNAS();
    return (nas ? nas->GetModelID() : wxString()) + " " + _("Dorvik") + _(" File Importer Status");
}

void DorvikJobQueueDlg::OnPaint(wxPaintEvent& WXUNUSED(event))
{
    wxPaintDC dc(this);
    if (m_background.Get().IsOk())
        dc.DrawBitmap(m_background.Get(), 0, 0, true);
    dc.SetFont(KTBLayoutFont(15, wxFONTWEIGHT_BOLD));
    dc.SetTextForeground(wxColour(255, 255, 255));
    // The title bar, where the desktop shows one, says the same as the caption.
    const wxString title = GetTitleText();
    SetTitle(title);
    dc.DrawText(title, 15, 58);
}

void DorvikJobQueueDlg::OnLeftDown(wxMouseEvent& event)
{
    m_drag.Begin(this, event.GetPosition());
}

void DorvikJobQueueDlg::OnMouseMotion(wxMouseEvent& event)
{
    m_drag.Follow(this, event);
}

void DorvikJobQueueDlg::OnLeftUp(wxMouseEvent& WXUNUSED(event))
{
    KTBWindowDrag::End(this);
}

void DorvikJobQueueDlg::OnMouseCaptureLost(wxMouseCaptureLostEvent& WXUNUSED(event))
{
    // The capture is gone already; nothing to release.
}

// Escape in any control of the window hides it; the uploads go on. Ctrl+A
// (Cmd+A on a Mac) selects every row.
void DorvikJobQueueDlg::OnCharHook(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_ESCAPE) {
        Hide();
        return;
    }
    if (event.GetKeyCode() == 'A' && event.GetModifiers() == wxMOD_CMD && m_jobListCtrl) {
        SelectEveryRow();
        return;
    }
    event.Skip();
}

void DorvikJobQueueDlg::SelectEveryRow()
{
    // The list reports no row of it: the record is read at once.
    m_showingSelection = true;
    m_jobListCtrl->SetItemState(-1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    m_showingSelection = false;
    SyncSelection();
}

void DorvikJobQueueDlg::OnCloseButton(wxCommandEvent& WXUNUSED(event))
{
    Hide();
}

// A close request hides the window and forgets the selection.
void DorvikJobQueueDlg::OnClose(wxCloseEvent& WXUNUSED(event))
{
    m_selection.Clear();
    if (m_jobListCtrl) {
        m_showingSelection = true;
        m_jobListCtrl->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
        m_showingSelection = false;
    }
    UpdateButtons();
    Hide();
}
