// The upload-queue window's plain logic: its rows (one per job, tied to the
// job by its id), the record of selected jobs, which toolbar buttons a
// selection enables, and the URL of a job's folder. No window is touched here.
#ifndef BRAMBLE_IMPORTER_JOBQUEUELOGIC_H
#define BRAMBLE_IMPORTER_JOBQUEUELOGIC_H

#include "upload/JobListMessage.h"

#include <wx/string.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

struct JobRow
{
    JobId id = 0;
    int state = JOB_NONE;
    bool waitsOutPause = false;   // queued, waiting out a pause after its device refused it
    bool holdable = false;        // goes as soon as the upload worker may (JobListMessage::holdable)
    bool red = false;
    wxString status;                        // column 0
    size_t statusNameAt = wxString::npos;   // where the name the file went to begins in it (JobListMessage)
    StatusWords statusWords;                // where the device's words stand in it (JobListMessage)
    wxString name;                          // column 1: the local file's name, without its folder
    wxString percent;                       // column 2
    wxString hint;                          // what the user can do about the job, for the row's tool tip
};

// The tool tip of a row: each of its texts that its column cuts, whole, and
// what the user can do about its job; empty when it would add nothing.
wxString JobRowTip(const JobRow& row, bool statusCut, bool nameCut);

// A row's status as its column shows it in room (measured by width): whole
// where it fits; else the name the file went to (from nameAt) shortened in its
// middle on whole characters (a letter with its marks), its start, "\u2026"
// and its end kept, so that its number and extension show; else (a status that
// names no file) the device's words in it (`words`) cut short at their end on
// whole characters with "\u2026", what stands before and after them whole (the
// time of the next try shows). Where the rest leaves the name or the words too
// little room, the whole text is shortened in its middle. A status that gives
// neither is left to the column.
wxString ShownJobStatus(const wxString& status, size_t nameAt, int room,
                        const std::function<int(const wxString&)>& width, const StatusWords& words = StatusWords());

// A file's name as its column shows it in room (measured by width): whole
// where it fits; else as many of its first characters as fit, each whole (a
// letter with its marks), and "\u2026". The list would cut it itself, one
// unit at a time, and a name with decomposed marks lost its "..." there.
wxString ShownJobName(const wxString& name, int room, const std::function<int(const wxString&)>& width);

// The rows of the list view in job order. The queue only appends jobs, so a
// new job's row goes at the end; a change finds its job's row wherever it
// stands now; removals close the gaps in one pass. News of a job that has no
// row (it was removed meanwhile) changes nothing, and a second "new" for a job
// that has its row replaces that row instead of adding one.
class JobRowTable
{
public:
    // Applies a new job's row or a change; returns the row index, or -1 when
    // no one row changed (a hold of the worker changes every holdable row:
    // see Held). Removals go through Remove.
    long Apply(const JobListMessage& message);
    // Removes the rows of these jobs; returns how many rows went.
    size_t Remove(const std::vector<JobId>& ids);
    void Clear();

    size_t Size() const { return m_rows.size(); }
    const JobRow& At(size_t index) const { return m_rows[index]; }
    // The text of a row's status column: why it is held while the worker is.
    const wxString& StatusAt(size_t index) const
    {
        const JobRow& row = m_rows[index];
        return m_held && row.holdable ? m_heldText : row.status;
    }
    // Where the name the file went to begins in StatusAt(index); npos for none.
    size_t StatusNameAtOf(size_t index) const
    {
        const JobRow& row = m_rows[index];
        return m_held && row.holdable ? wxString::npos : row.statusNameAt;
    }
    // Where the device's words stand in StatusAt(index); at npos for none.
    StatusWords StatusWordsOf(size_t index) const
    {
        const JobRow& row = m_rows[index];
        return m_held && row.holdable ? StatusWords() : row.statusWords;
    }
    bool Held() const { return m_held; }
    // The row of a job, or -1.
    long IndexOf(JobId id) const;
    // How many rows show a finished job (completed or without a state).
    size_t FinishedCount() const { return m_finished; }

private:
    void Count(const JobRow& row, int sign);

    // A deque: growing it never copies the rows already there (the toolkit's
    // strings have no cheap move), so a long queue fills without stalls.
    std::deque<JobRow> m_rows;
    std::unordered_map<JobId, size_t> m_index;
    size_t m_finished = 0;
    bool m_held = false;   // the upload worker is held (JobListMessage::HOLD)
    wxString m_heldText;
};

// The jobs the user selected, in the order of selection, each once. Kept by
// job id, so a row that moves up when an earlier row goes still names its job.
class JobSelection
{
public:
    // Brings the record in line with the rows now selected (given by job id,
    // in row order): jobs still selected keep their place, newly selected ones
    // follow in row order, the others leave.
    void Sync(const std::vector<JobId>& selectedNow);
    void Clear() { m_ids.clear(); }
    const std::vector<JobId>& Ids() const { return m_ids; }
    bool Empty() const { return m_ids.empty(); }

private:
    std::vector<JobId> m_ids;
};

// The distinct status texts the rows were given, so that the status column
// can be made as wide as the widest of them in whatever language they come.
class JobStatusTexts
{
public:
    // Notes a row's text; the text noted last costs one comparison.
    void Note(const wxString& text);
    // True once after a text not seen before was noted.
    bool TakeNew();
    const std::vector<wxString>& All() const { return m_texts; }

private:
    std::vector<wxString> m_texts;
    wxString m_last;
    bool m_new = false;
};

struct JobQueueButtons
{
    bool pause = false;        // a selected job is uploading
    bool resume = false;       // a selected job failed, is paused, or waits out a refusal pause
    bool remove = false;       // a job is selected
    bool openFolder = false;   // exactly one job is selected
    bool clear = false;        // a finished job is listed
};

// Which toolbar buttons act on what is selected: selectedStates holds the
// state of each selected job; finishedRows counts the finished jobs listed;
// selectedWaitOutPause: a selected job waits out a pause after its device
// refused it, which Resume ends.
JobQueueButtons EnabledJobQueueButtons(const std::vector<int>& selectedStates, size_t finishedRows,
                                       bool selectedWaitOutPause = false);

// The folder a job uploads into, as a URL for the file manager: "smb://", the
// account (percent-encoded), "@", the device's address, "/", then the
// destination's folder part with each folder percent-encoded. No password
// goes in: the file manager asks for it.
wxString JobFolderURL(const wxString& account, const wxString& address, const wxString& folder);

#endif
