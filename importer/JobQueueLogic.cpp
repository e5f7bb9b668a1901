/*
 * Keeps the rows of the upload list and works out what the window shows from them: shortened
 * texts, tool tips, enabled buttons and a job's folder URL. Engine messages enter through Apply,
 * which finds the row by job id in an index held beside the row store; Remove closes the gaps and
 * corrects that index. Both keep a running count of finished rows, which decides whether clearing
 * is offered. The text functions get their measuring function from the caller, so they need no
 * window.
 */
#include "importer/JobQueueLogic.h"

#include "core/TextWrap.h"
#include "platform/ShareMounter.h"
#include "web/KTBShareTools.h"

#include <wx/arrstr.h>

#include <algorithm>
#include <unordered_set>

namespace
{
bool IsFinished(int state)
{
    // A job without a state counts as finished, but a failed or paused one doesn't.
    return state == JOB_NONE || state == JOB_COMPLETED;
}

// Moves a row without copying its texts.
void MoveRow(JobRow& to, JobRow& from)
{
    // List every field of JobRow here: one left out would stay behind when Remove closes a gap,
    // and the row would mix two jobs.
    to.id = from.id;
    to.state = from.state;
    to.waitsOutPause = from.waitsOutPause;
    to.holdable = from.holdable;
    to.red = from.red;
    to.status.swap(from.status);
    to.statusNameAt = from.statusNameAt;
    to.statusWords = from.statusWords;
    to.name.swap(from.name);
    to.percent.swap(from.percent);
    to.hint.swap(from.hint);
}
}

// ---------------------------------------------------------------------------
// Rows

void JobRowTable::Count(const JobRow& row, int sign)
{
    // Reads the state the row has now, so callers take a row out with -1 before changing its state
    // and put it back with +1 afterwards.
    if (IsFinished(row.state))
        m_finished += sign;
}

long JobRowTable::Apply(const JobListMessage& message)
{
    // A hold touches no row: StatusAt lays the held text over the holdable rows, and their own
    // statuses show again when the hold ends.
    if (message.command == JobListMessage::HOLD) {
        m_held = message.state != 0;
        m_heldText = message.status;
        return -1;
    }
    auto found = m_index.find(message.id);
    if (message.command == JobListMessage::ADD_ITEM) {
        JobRow row;
        row.id = message.id;
        row.state = message.state;
        row.waitsOutPause = message.waitsOutPause;
        row.holdable = message.holdable;
        row.red = message.red;
        row.status = message.status;
        row.statusNameAt = message.statusNameAt;
        row.statusWords = message.statusWords;
        row.name = message.fileName;
        row.percent = message.percentage;
        row.hint = message.hint;
        if (found != m_index.end()) {
            // The replaced row leaves the finished count before it is overwritten; its position,
            // and so its index entry, stays the same.
            Count(m_rows[found->second], -1);
            m_rows[found->second] = row;
            Count(row, +1);
            return (long)found->second;
        }
        // Must come before push_back, while the size is still the position the new row will get.
        m_index.emplace(row.id, m_rows.size());
        m_rows.push_back(row);
        Count(row, +1);
        return (long)m_rows.size() - 1;
    }
    if (message.command != JobListMessage::UPDATE_ITEM || found == m_index.end())
        return -1;
    JobRow& row = m_rows[found->second];
    Count(row, -1);
    row.state = message.state;
    row.waitsOutPause = message.waitsOutPause;
    if (message.setStatus)
        row.holdable = message.holdable;   // a progress message leaves it
    row.red = message.red;
    // The two positions point into the status text, so they change only together with it.
    if (message.setStatus) {
        row.status = message.status;
        row.statusNameAt = message.statusNameAt;
        row.statusWords = message.statusWords;
        row.hint = message.hint;
    }
    if (message.setPercentage)
        row.percent = message.percentage;
    Count(row, +1);
    return (long)found->second;
}

size_t JobRowTable::Remove(const std::vector<JobId>& ids)
{
    // Unknown and repeated ids drop out here, so the size of this set is the number of rows
    // removed.
    std::unordered_set<JobId> gone;
    for (JobId id : ids)
        if (m_index.count(id))
            gone.insert(id);
    if (gone.empty())
        return 0;
    size_t kept = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (gone.count(m_rows[i].id)) {
            Count(m_rows[i], -1);
            m_index.erase(m_rows[i].id);
            continue;
        }
        // With rows A B C D and B removed, C moves from 2 to 1 and D from 3 to 2, each with its
        // index entry corrected; A is already in place. The slot written to always belongs to a
        // row that has gone or moved on.
        if (kept != i) {
            MoveRow(m_rows[kept], m_rows[i]);
            m_index[m_rows[kept].id] = kept;
        }
        ++kept;
    }
    m_rows.resize(kept);
    return gone.size();
}

void JobRowTable::Clear()
{
    // The hold and its text stay, since they belong to the worker and not to the rows.
    m_rows.clear();
    m_index.clear();
    m_finished = 0;
}

long JobRowTable::IndexOf(JobId id) const
{
    auto found = m_index.find(id);
    return found == m_index.end() ? -1 : (long)found->second;
}

namespace
{
const wxString& Dots()
{
    static const wxString dots = wxString::FromUTF8("\xe2\x80\xa6");
    return dots;
}

// The most of the text's first characters (or its last, `end`) that fit in
// share, each whole (a letter with its marks), as a count of the text's units;
// found by halving (a long text costs a few measures).
size_t MostThatFit(const wxString& text, int share, bool end, const std::function<int(const wxString&)>& width)
{
    size_t low = 0, high = text.length();
    while (low < high) {
        // Rounds up so that the search ends: with low 3 and high 4, rounding down would try 3
        // forever. The halving relies on a longer piece never measuring narrower. A share too
        // small for one character, or negative, gives 0.
        const size_t n = (low + high + 1) / 2;
        if (width(end ? text.Right(n) : text.Left(n)) <= share)
            low = n;
        else
            high = n - 1;
    }
    // The cut lies at low when counted from the start, but at length - low when the end is kept;
    // shrinking low moves it to a whole character either way.
    while (low > 0 && !IsCharacterBoundary(text, end ? text.length() - low : low))
        --low;
    return low;
}

// The text shortened in its middle to room: its end and its start each take
// half of what "\u2026" leaves (the end any odd unit), each as many whole
// characters as fit.
wxString MiddleCut(const wxString& text, int room, const std::function<int(const wxString&)>& width)
{
    // With 11 units left, the end may take 6. If whole characters fill only 4 of them, the start
    // gets the other 7.
    const int left = room - width(Dots());
    const wxString tail = text.Right(MostThatFit(text, left - left / 2, true, width));
    return text.Left(MostThatFit(text, left - width(tail), false, width)) + Dots() + tail;
}
}   // namespace

wxString ShownJobName(const wxString& name, int room, const std::function<int(const wxString&)>& width)
{
    if (width(name) <= room)
        return name;
    return name.Left(MostThatFit(name, room - width(Dots()), false, width)) + Dots();
}

wxString ShownJobStatus(const wxString& status, size_t nameAt, int room,
                        const std::function<int(const wxString&)>& width, const StatusWords& words)
{
    // The npos test must come first: npos plus a length of 5 wraps round to 4 and would pass as a
    // position inside the text.
    const bool givesWords = words.at != wxString::npos && words.at + words.length <= status.length();
    const bool namesFile = nameAt != wxString::npos && nameAt <= status.length();
    if ((!givesWords && !namesFile) || width(status) <= room)
        return status;
    // A name the file went to keeps its number in sight first.
    if (givesWords && !namesFile) {
        // The device's words give way, cut at their end; what stands around
        // them shows whole.
        const wxString before = status.Left(words.at), after = status.Mid(words.at + words.length);
        const wxString said = status.Mid(words.at, words.length);
        const size_t kept = MostThatFit(said, room - width(before) - width(after) - width(Dots()), false, width);
        // Not even one character of the device's words fits beside the rest, so the whole text is
        // cut instead.
        if (kept == 0)
            return MiddleCut(status, room, width);
        // Trimming keeps a space from standing before the dots when the cut falls between words.
        return before + wxString(said.Left(kept)).Trim(true) + Dots() + after;
    }
    const wxString before = status.Left(nameAt);
    const int nameRoom = room - width(before);
    // In a room of 300, a lead-in of 210 leaves the name 90, less than a third, so the whole
    // status is cut; a lead-in of 180 leaves 120, and only the name is.
    if (nameRoom < room / 3)
        return MiddleCut(status, room, width);
    return before + MiddleCut(status.Mid(nameAt), nameRoom, width);
}

wxString JobRowTip(const JobRow& row, bool statusCut, bool nameCut)
{
    wxString tip;
    // A null entry stands for a text its column shows whole. With only the name cut, the tip is
    // the name, a line break and the hint.
    for (const wxString* line : {statusCut ? &row.status : nullptr, nameCut ? &row.name : nullptr, &row.hint})
        if (line && !line->empty())
            tip << (tip.empty() ? "" : "\n") << *line;
    return tip;
}

// ---------------------------------------------------------------------------
// Status texts

void JobStatusTexts::Note(const wxString& text)
{
    // The text is remembered even when it is empty or already listed, so a run of equal texts
    // skips the search through the list below.
    if (text == m_last)
        return;
    m_last = text;
    if (text.empty() || std::find(m_texts.begin(), m_texts.end(), text) != m_texts.end())
        return;
    m_texts.push_back(text);
    m_new = true;
}

bool JobStatusTexts::TakeNew()
{
    const bool was = m_new;
    m_new = false;
    return was;
}

// ---------------------------------------------------------------------------
// Selection and buttons

void JobSelection::Sync(const std::vector<JobId>& selectedNow)
{
    const std::unordered_set<JobId> now(selectedNow.begin(), selectedNow.end());
    std::vector<JobId> ids;
    std::unordered_set<JobId> kept;
    // The old record is walked first to keep its order, then the rows add what is new: a record of
    // 7, 3, 9 with rows 2, 3, 7 selected becomes 7, 3, 2. The set also drops repeated ids.
    for (JobId id : m_ids)
        if (now.count(id) && kept.insert(id).second)
            ids.push_back(id);
    for (JobId id : selectedNow)
        if (kept.insert(id).second)
            ids.push_back(id);
    m_ids.swap(ids);
}

JobQueueButtons EnabledJobQueueButtons(const std::vector<int>& selectedStates, size_t finishedRows,
                                       bool selectedWaitOutPause)
{
    JobQueueButtons on;
    on.resume = selectedWaitOutPause;
    for (int state : selectedStates) {
        // One fitting job is enough, so a mixed selection can enable both Pause and Resume.
        on.pause = on.pause || state == JOB_UPLOADING;
        on.resume = on.resume || state == JOB_ERROR || state == JOB_PAUSED;
    }
    on.remove = !selectedStates.empty();
    on.openFolder = selectedStates.size() == 1;
    on.clear = finishedRows > 0;
    return on;
}

// ---------------------------------------------------------------------------
// Folder URL

wxString JobFolderURL(const wxString& account, const wxString& address, const wxString& folder)
{
    wxString url = KTBNetworkDriveURL(account, address) + "/";
    if (folder.empty())
        return url;
    // Split before escaping, so that the slashes between folders stay separators. The '\0' turns
    // off wxSplit's escape character, which would otherwise make a backslash in a folder name
    // swallow the slash after it.
    const wxArrayString parts = wxSplit(folder, '/', '\0');
    for (size_t i = 0; i < parts.size(); ++i)
        url += (i ? "/" : "") + SmbURLEscape(parts[i]);
    return url;
}
