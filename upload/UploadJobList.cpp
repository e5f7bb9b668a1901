#include "upload/UploadJobList.h"

#include "core/KTBHelpers.h"
#include "platform/MonotonicClock.h"
#include "platform/Utf8Text.h"

#include <wx/datetime.h>
#include <wx/intl.h>
#include <wx/time.h>

#include <algorithm>
#include <initializer_list>
#include <set>

namespace
{
JobListMessage RowOf(const FTPListElement& job, JobListMessage::Command command)
{
    JobListMessage m;
    m.command = command;
    m.id = job.id;
    m.state = job.state;
    m.waitsOutPause = UploadJobList::WaitsOutRefusal(job);
    m.red = job.state == JOB_ERROR;
    m.status = UploadJobList::RowStatusText(job, &m.statusNameAt, &m.statusWords);
    m.holdable = UploadJobList::Holdable(job);
    m.hint = UploadJobList::RowHint(job);
    if (command == JobListMessage::ADD_ITEM) {
        // The name as people read it, on one line.
        m.fileName = ReadableFileName(job.file.GetFullName());
        for (wxString::iterator it = m.fileName.begin(); it != m.fileName.end(); ++it)
            if (*it < 0x20)
                *it = wxUniChar(0xFFFD);
    }
    m.percentage = UploadJobList::PercentageText(job);
    return m;
}

// A row's text, and (when words is given) where in it the device's words
// stand: said, as the text gives them ("" for none).
wxString WithWords(const wxString& text, const wxString& said, StatusWords* words)
{
    if (words && !said.empty()) {
        const size_t at = text.find(said);
        if (at != wxString::npos)
            *words = StatusWords{at, said.length()};
    }
    return text;
}

// Sentences one after the other: a blank between them, but after a full-width
// stop (as Chinese and Japanese write them).
wxString Sentences(std::initializer_list<wxString> sentences)
{
    wxString text;
    for (const wxString& sentence : sentences) {
        if (!text.empty() && !text.EndsWith(wxString::FromUTF8("\xe3\x80\x82")))
            text += ' ';
        text += sentence;
    }
    return text;
}

// A server's words put into a row's sentence, which may go on after them
// (", as <name>"): without the full stop that ends them.
wxString InSentence(wxString words)
{
    while (words.EndsWith("."))
        words.RemoveLast();
    return words;
}
}

FTPListElement* UploadJobList::FindLocked(JobId id) const
{
    const int index = IndexOfLocked(id);
    return index < 0 ? nullptr : m_jobs[index].get();
}

int UploadJobList::IndexOfLocked(JobId id) const
{
    // Ids grow with the position: a binary search finds the job.
    auto it = std::lower_bound(m_jobs.begin(), m_jobs.end(), id,
                               [](const std::unique_ptr<FTPListElement>& job, JobId v) { return job->id < v; });
    if (it == m_jobs.end() || (*it)->id != id)
        return -1;
    return (int)(it - m_jobs.begin());
}

void UploadJobList::RequeueStoppedLocked(JobId stopped, const std::set<JobId>& named)
{
    if (stopped && !named.count(stopped))
        if (FTPListElement* other = FindLocked(stopped))
            if (other->state == JOB_PAUSED) {
                SetStateLocked(*other, JOB_REQUEUED);
                PostUpdateItem(*other);
            }
}

size_t UploadJobList::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_jobs.size();
}

std::vector<JobId> UploadJobList::Ids() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<JobId> ids;
    ids.reserve(m_jobs.size());
    for (const auto& job : m_jobs)
        ids.push_back(job->id);
    return ids;
}

bool UploadJobList::Get(JobId id, JobInfo* info) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const FTPListElement* job = FindLocked(id);
    if (!job)
        return false;
    info->id = job->id;
    info->fullPath = job->file.GetFullPath();
    info->fileName = job->file.GetFullName();
    info->account = job->account;
    info->destination = job->destination;
    info->ip = job->ip;
    info->mac = job->mac;
    info->port = job->port;
    info->sent = job->sent;
    info->size = job->size;
    info->state = job->state;
    info->refused = job->refused;
    info->waitCause = job->waitCause;
    info->door = job->door;
    return true;
}

std::vector<JobListMessage> UploadJobList::AllRows() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<JobListMessage> rows;
    rows.reserve(m_jobs.size());
    for (const auto& job : m_jobs)
        rows.push_back(RowOf(*job, JobListMessage::ADD_ITEM));
    return rows;
}

void UploadJobList::SetState(JobId id, int state, int failure, const wxString& words)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (FTPListElement* job = FindLocked(id)) {
        SetStateLocked(*job, state);
        job->failure = failure;
        job->failureWords = GivesWords(failure) ? ReplyWords(words) : wxString();
        PostUpdateItem(*job);
    }
}

void UploadJobList::SetStateLocked(FTPListElement& job, int state)
{
    if (!job.state.m_listed) {
        job.state.m_value = state;
        return;
    }
    if (job.state == state)
        return;
    const bool kept = job.KeptInTaskFile();
    LineLocked(job, false);
    job.state.m_value = state;
    LineLocked(job, true);
    m_notKept = m_notKept + kept - job.KeptInTaskFile();
}

void UploadJobList::SetDoorLocked(FTPListElement& job, UploadDoor::State door)
{
    if (!job.state.m_listed || job.door == door) {
        job.door = door;
        return;
    }
    LineLocked(job, false);
    job.door = door;
    LineLocked(job, true);
}

void UploadJobList::LineLocked(const FTPListElement& job, bool join)
{
    if (!InLine(job))
        return;
    const wxString device = job.mac.Lower();
    if (join) {
        Line& line = m_inLine[device];
        (job.state == JOB_REQUEUED ? line.requeued : line.queued).insert(job.id);
        return;
    }
    auto line = m_inLine.find(device);
    if (line == m_inLine.end())
        return;
    (job.state == JOB_REQUEUED ? line->second.requeued : line->second.queued).erase(job.id);
    if (line->second.requeued.empty() && line->second.queued.empty())
        m_inLine.erase(line);
}

JobId UploadJobList::Append(std::unique_ptr<FTPListElement> job)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const JobId id = job->id = m_nextId++;
    AddLocked(std::move(job));
    return id;
}

void UploadJobList::AddLocked(std::unique_ptr<FTPListElement> job)
{
    NoteDoorLocked(*job);
    m_notKept += !job->KeptInTaskFile();
    job->state.m_listed = true;
    LineLocked(*job, true);
    if (!job->mac.empty())
        m_byDevice[job->mac.Lower()].emplace(job->id, job.get());
    if (!job->deviceName.name.empty())
        m_byName[NameKeyOf(*job)].insert(job->id);
    m_jobs.push_back(std::move(job));
    PostAddItem(*m_jobs.back());
}

wxString UploadJobList::NameKey(const wxString& mac, const wxString& folder, const wxString& name)
{
    // No part holds a line end: a job whose path does is refused, and takes no name.
    return mac.Lower() + '\n' + folder + '\n' + name;
}

wxString UploadJobList::NameKeyOf(const FTPListElement& job)
{
    const int slash = job.destination.Find('/', true);
    return NameKey(job.mac, slash == wxNOT_FOUND ? wxString() : job.destination.Left(slash), job.deviceName.name);
}

void UploadJobList::SetDeviceNameLocked(FTPListElement& job, const DeviceName& name)
{
    if (job.deviceName == name)
        return;
    const bool indexed = FindLocked(job.id) == &job;
    if (indexed && !job.deviceName.name.empty() && job.deviceName.name != name.name) {
        auto held = m_byName.find(NameKeyOf(job));
        if (held != m_byName.end()) {
            held->second.erase(job.id);
            if (held->second.empty())
                m_byName.erase(held);
        }
    }
    job.deviceName = name;
    if (indexed && !name.name.empty())
        m_byName[NameKeyOf(job)].insert(job.id);
}

void UploadJobList::UnindexLocked(const FTPListElement& job)
{
    LineLocked(job, false);
    if (!job.deviceName.name.empty()) {
        auto held = m_byName.find(NameKeyOf(job));
        if (held != m_byName.end()) {
            held->second.erase(job.id);
            if (held->second.empty())
                m_byName.erase(held);
        }
    }
    if (job.mac.empty())
        return;
    auto device = m_byDevice.find(job.mac.Lower());
    if (device == m_byDevice.end())
        return;
    device->second.erase(job.id);
    if (device->second.empty())
        m_byDevice.erase(device);
}

bool UploadJobList::NamesDevice(const wxString& mac) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return !mac.empty() && m_byDevice.count(mac.Lower()) != 0;
}

bool UploadJobList::NameHeldByOther(const wxString& mac, const wxString& folder, const wxString& name,
                                    JobId except) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto held = m_byName.find(NameKey(mac, folder, name));
    if (held == m_byName.end())
        return false;
    return held->second.size() > 1 || !held->second.count(except);
}

void UploadJobList::Requeue(const std::vector<JobId>& ids)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        FTPListElement* job = FindLocked(*it);
        // One that waits out the pause after its device refused goes at once.
        if (job && (job->state == JOB_ERROR || job->state == JOB_PAUSED || WaitsOutRefusal(*job))) {
            // Tried again from the first of a few tries.
            if (!m_refusals.empty())
                ForgetRefusalsLocked(job->mac.Lower());
            SetStateLocked(*job, JOB_REQUEUED);
            PostUpdateItem(*job);
        }
    }
}

bool UploadJobList::AnyUploading(const std::set<JobId>& ids) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return AnyUploadingLocked(ids);
}

bool UploadJobList::AnyUploadingLocked(const std::set<JobId>& ids) const
{
    bool uploading = false;
    for (JobId id : ids) {
        const FTPListElement* job = FindLocked(id);
        if (job && job->state == JOB_UPLOADING)
            uploading = true;
    }
    return uploading;
}

std::set<wxString> UploadJobList::MACsLocked() const
{
    std::set<wxString> macs;
    for (const auto& device : m_byDevice)
        macs.insert(macs.end(), device.first);
    return macs;
}

bool UploadJobList::DoorChangedLocked(const wxString& mac)
{
    const wxString lower = mac.Lower();
    if (lower.empty())
        return false;
    const UploadDoor::State now = m_door.StateOf(lower);
    if (!m_refusals.empty())
        FollowRefusalsLocked(lower, now);
    bool uploading = false;
    ForDeviceLocked(lower, [&](FTPListElement& job) {
        SetDoorLocked(job, now);
        if (job.state == JOB_UPLOADING) {
            uploading = true;
            return;
        }
        if (now == UploadDoor::State::Placed && job.state == JOB_PAUSED && job.resumeWhenPlaced)
            SetStateLocked(job, JOB_REQUEUED);
        if (now == UploadDoor::State::Placed)
            job.resumeWhenPlaced = false;
        if (job.state == JOB_QUEUED || job.state == JOB_REQUEUED || job.resumeWhenPlaced)
            PostUpdateItem(job);
    });
    return uploading;
}

void UploadJobList::RemoveFinished()
{
    std::lock_guard<std::mutex> lock(m_lock);
    RemoveLocked([](const FTPListElement& job) { return job.state == JOB_NONE || job.state == JOB_COMPLETED; });
}

bool UploadJobList::GetDestinationFolder(JobId id, wxString* account, wxString* folder) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const FTPListElement* job = FindLocked(id);
    if (!job)
        return false;
    *account = job->account;
    const int slash = job->destination.Find('/', true);
    *folder = slash == wxNOT_FOUND ? wxString() : job->destination.Left(slash);
    return true;
}

std::vector<wxString> UploadJobList::UnplacedWaitedFor() const
{
    std::vector<wxString> macs;
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& device : m_byDevice) {
        // The jobs of a device that the door places, disputes or has heard are
        // not looked at.
        if (m_door.StateOf(device.first) != UploadDoor::State::NotPlaced)
            continue;
        for (const auto& job : device.second)
            if (job.second->door == UploadDoor::State::NotPlaced && Waits(*job.second)) {
                macs.push_back(device.first);
                break;
            }
    }
    // A device the door places whose jobs wait out a pause after it refused
    // them: asked for, it answers before their next try, and a try that times
    // out there then counts as a refusal. Only the devices with a count are
    // looked at.
    const size_t unplaced = macs.size();
    for (const auto& refusing : m_refusals) {
        if (m_door.StateOf(refusing.first) != UploadDoor::State::Placed)
            continue;
        auto device = m_byDevice.find(refusing.first);
        if (device == m_byDevice.end())
            continue;
        for (const auto& job : device->second)
            if (WaitsOutRefusal(*job.second)) {
                macs.push_back(device->first);
                break;
            }
    }
    if (macs.size() != unplaced)
        std::sort(macs.begin(), macs.end());
    return macs;
}

int UploadJobList::NextWaiting()
{
    std::lock_guard<std::mutex> lock(m_lock);
    const long long now = m_refusals.empty() ? 0 : NowMs();
    // Ids grow with the position: the lowest is the first in the list.
    JobId requeued = 0, queued = 0;
    for (const auto& device : m_inLine) {
        if (!m_refusals.empty() && HeldBackLocked(device.first, now))
            continue;   // looked at again at the next search
        const Line& line = device.second;
        if (!line.requeued.empty() && (!requeued || *line.requeued.begin() < requeued))
            requeued = *line.requeued.begin();
        if (!line.queued.empty() && (!queued || *line.queued.begin() < queued))
            queued = *line.queued.begin();
    }
    const JobId found = requeued ? requeued : queued;
    return found ? IndexOfLocked(found) : -1;
}

bool UploadJobList::HeldBackLocked(const wxString& lowerMac, long long now) const
{
    auto it = m_refusals.find(lowerMac);
    return it != m_refusals.end() && it->second.notBefore > now;
}

long long UploadJobList::NowMs() const
{
    return m_now ? m_now() : MonotonicMs();
}

void UploadJobList::FollowRefusalsLocked(const wxString& lowerMac, UploadDoor::State now)
{
    auto it = m_refusals.find(lowerMac);
    if (it == m_refusals.end())
        return;
    Refusals& refusals = it->second;
    const bool placed = now == UploadDoor::State::Placed;
    if (placed == (refusals.since >= 0))
        return;
    const long long clock = NowMs();
    if (placed) {
        refusals.since = clock;
    } else {
        refusals.counted += std::max(0LL, clock - refusals.since);
        refusals.since = -1;
    }
}

UploadJobList::RefusalOutcome UploadJobList::NoteRefusal(const wxString& mac, const wxString& address, int cause,
                                                         long long triedAt, const wxString& words, long long cutAt,
                                                         bool tookBytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const wxString lower = mac.Lower();
    Refusals& refusals = m_refusals[lower];
    const long long now = NowMs();
    // The try began while the door placed the device there; a count that a
    // cut begins, at the cut: the transfer before it was no refusal. A cut
    // of a transfer that took bytes begins the count, whatever was counted.
    const long long began = triedAt < 0 ? now : std::min(triedAt, now);
    if (refusals.address != address || refusals.tries == 0 || tookBytes)
        refusals = Refusals{address, 0, 0, cutAt >= 0 || tookBytes ? now : began, 0};
    else if (refusals.since < 0)
        refusals.since = began;
    const long long transfer = cutAt >= 0 ? std::max(0LL, now - std::max(cutAt, refusals.since)) : 0;
    refusals.counted += now - refusals.since - transfer;
    refusals.since = now;
    (cause == JOB_FAILED_STOR_CUT ? refusals.cuts : refusals.refusals) = true;
    RefusalOutcome outcome;
    outcome.tries = ++refusals.tries;
    outcome.refusingMs = refusals.counted;
    outcome.cuts = refusals.cuts;
    outcome.refusals = refusals.refusals;
    // The rule: see UploadJobList.h.
    const long long first = m_refusalPauseMs, longest = first * kLongestRefusalPauseMs / kFirstRefusalPauseMs,
                    giveUp = first * kRefusalGiveUpMs / kFirstRefusalPauseMs;
    const bool last = refusals.counted >= giveUp;
    if (last) {
        outcome.pauseMs = -1;
        m_refusals.erase(lower);
    } else {
        outcome.pauseMs = refusals.tries > 6 ? longest : std::min(longest, first << (refusals.tries - 1));
        refusals.notBefore = now + outcome.pauseMs;
    }
    ForDeviceLocked(lower, [&](FTPListElement& job) {
        if (!Waits(job))
            return;
        job.failureWords = GivesWords(cause) ? ReplyWords(words) : wxString();
        if (last) {
            SetStateLocked(job, JOB_ERROR);
            job.failure = cause;
            job.waitCause = JOB_FAILED_OTHER;
            job.resumeWhenPlaced = false;
            outcome.failed.push_back(
                FailedJob{job.id, job.file.GetFullPath(), job.size.GetValue(), job.started, job.readBack});
        } else {
            job.waitCause = cause;
            // Its row says when, by the clock the user reads.
            job.retryAt = (wxGetUTCTimeMillis().GetValue() + outcome.pauseMs + 999) / 1000;
        }
        PostUpdateItem(job);
    });
    return outcome;
}

std::vector<std::pair<JobId, wxString>> UploadJobList::LoginRefused(const wxString& mac, const wxString& account,
                                                                    const wxString& password, unsigned loginsGiven,
                                                                    JobId id, bool* again)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::pair<JobId, wxString>> others;
    const auto fail = [this](FTPListElement& job) {
        SetStateLocked(job, JOB_ERROR);
        job.failure = JOB_FAILED_NO_LOGIN;
        job.waitCause = JOB_FAILED_OTHER;
        job.resumeWhenPlaced = false;
        PostUpdateItem(job);
    };
    if (again)
        *again = false;
    if (FTPListElement* job = FindLocked(id)) {
        if (job->loginsGiven == loginsGiven) {
            fail(*job);
        } else {
            SetStateLocked(*job, JOB_REQUEUED);
            job->failure = JOB_FAILED_OTHER;
            job->waitCause = JOB_FAILED_OTHER;
            PostUpdateItem(*job);
            if (again)
                *again = true;
        }
    }
    // Passwords are compared here only, in memory, as the jobs hold them.
    ForDeviceLocked(mac, [&](FTPListElement& job) {
        if (job.id != id && Waits(job) && job.account == account && job.passwordUnread == PASSWORD_READ &&
            job.password == password) {
            fail(job);
            others.emplace_back(job.id, job.file.GetFullPath());
        }
    });
    return others;
}

void UploadJobList::PasswordRead(JobId id, unsigned loginsGiven, const wxString& password)
{
    std::lock_guard<std::mutex> lock(m_lock);
    FTPListElement* read = FindLocked(id);
    if (!read || read->loginsGiven != loginsGiven || read->passwordUnread == PASSWORD_READ)
        return;
    ForDeviceLocked(read->mac, [&](FTPListElement& job) {
        if (&job != read && job.state != JOB_UPLOADING && job.passwordUnread == read->passwordUnread &&
            job.account == read->account && (job.passwordUnread == PASSWORD_UNREAD_LOGIN || job.ip == read->ip)) {
            job.password = password;
            job.passwordUnread = PASSWORD_READ;
        }
    });
    read->password = password;
    read->passwordUnread = PASSWORD_READ;
}

void UploadJobList::ForgetRefusals(const wxString& mac)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_refusals.empty())
        ForgetRefusalsLocked(mac.Lower());
}

void UploadJobList::ForgetRefusalsLocked(const wxString& lowerMac)
{
    if (!m_refusals.erase(lowerMac))
        return;
    ForDeviceLocked(lowerMac, [this](FTPListElement& job) {
        if (job.waitCause != JOB_FAILED_OTHER) {
            job.waitCause = JOB_FAILED_OTHER;
            if (Waits(job))
                PostUpdateItem(job);
        }
    });
}

long long UploadJobList::MsUntilRefusalPauseEnds() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_refusals.empty())
        return -1;
    const long long now = NowMs();
    long long soonest = -1;
    for (const auto& refusals : m_refusals)
        if (refusals.second.notBefore > now && (soonest < 0 || refusals.second.notBefore - now < soonest))
            soonest = refusals.second.notBefore - now;
    return soonest;
}

JobId UploadJobList::IdAt(int index) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return index >= 0 && index < (int)m_jobs.size() ? m_jobs[index]->id : 0;
}

bool UploadJobList::SameLoginAt(int index, const wxString& ip, const wxString& account) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return index >= 0 && index < (int)m_jobs.size() && m_jobs[index]->ip == ip && m_jobs[index]->account == account;
}

wxString UploadJobList::StatusText(int state)
{
    switch (state) {
    case JOB_NONE:
        return wxString();
    case JOB_COMPLETED:
        return _("Completed");
    case JOB_REQUEUED:
        return _("Queued");
    case JOB_UPLOADING:
        return _("Uploading");
    case JOB_ERROR:
        return _("Error");
    case JOB_QUEUED:
        return _("Queued");
    case JOB_PAUSED:
        return _("Paused");
    default:
        return _("Unknown status");
    }
}

wxString UploadJobList::FailureText(int failure)
{
    switch (failure) {
    case JOB_FAILED_NO_REPLY:
        return _("No reply");
    case JOB_FAILED_NOT_THERE:
        return _("Missing on the device");
    case JOB_FAILED_FTP_REFUSED:
        return _("FTP connection refused");
    case JOB_FAILED_DATA_REFUSED:
        return _("Data connection failed");
    case JOB_FAILED_FTP_CLOSED:
        return _("FTP connection closed");
    case JOB_FAILED_NO_GREETING:
        return _("FTP server not answering");
    case JOB_FAILED_NO_LOGIN:
        // What to do, as the row has room for; its tool tip says it in full (RowHint).
        return _("Login refused: log in again with Dorvik");
    case JOB_FAILED_DISK_FULL:
        // TRANSLATORS: the status of an upload that the device refused because its disk is full; Resume is the
        // upload queue's button. Keep it short: the status column is narrow (its tool tip says it in full).
        return _("Device disk full: make room, then Resume");
    default:
        return wxString();
    }
}

bool UploadJobList::GivesWords(int failure)
{
    return failure == JOB_FAILED_STOR_REFUSED || failure == JOB_FAILED_STOR_CUT || failure == JOB_FAILED_SERVICE_CUT;
}

wxString UploadJobList::CauseText(int failure, const wxString& words)
{
    return failure == JOB_FAILED_STOR_CUT || failure == JOB_FAILED_SERVICE_CUT ? InSentence(words)
                                                                               : FailureText(failure);
}

wxString UploadJobList::StoppedText(int failure, const wxString& words)
{
    // A device that refused: the row named the cause while the job waited,
    // and says that the job stopped for it now.
    switch (failure) {
    case JOB_FAILED_FTP_REFUSED:
    case JOB_FAILED_DATA_REFUSED:
    case JOB_FAILED_FTP_CLOSED:
    case JOB_FAILED_NO_GREETING:
    case JOB_FAILED_STOR_CUT:
    case JOB_FAILED_SERVICE_CUT:
        return wxString::Format(_("Stopped: %s"), CauseText(failure, words));
    default:
        return FailureText(failure);
    }
}

wxString UploadJobList::RowStatusText(const FTPListElement& job, size_t* nameAt, StatusWords* words)
{
    if (nameAt)
        *nameAt = wxString::npos;
    if (words)
        *words = StatusWords();
    if (job.state == JOB_ERROR && job.refused == JOB_REFUSED_NAME)
        return _("Invalid name");
    // It goes on by itself once its device is placed: by the user's choice
    // among the hosts, or once the device has answered alone. The row says
    // what it waits for: the program looks for the device, checks that no
    // other host answers as it, or waits for the user's choice.
    const bool waits = Waits(job);
    if (waits && job.door == UploadDoor::State::Disputed)
        return _("Disputed: choose its address");
    // Its device answered but refused it: the row says why, and when it is
    // tried again by itself; while its device is not placed, it is tried
    // again once found, and the row says why meanwhile.
    if (waits && job.waitCause != JOB_FAILED_OTHER) {
        if (job.door == UploadDoor::State::Placed)
            return RetryText(job, words);
        const wxString cause = CauseText(job.waitCause, job.failureWords);
        return WithWords(cause, GivesWords(job.waitCause) ? cause : wxString(), words);
    }
    if (waits && job.door == UploadDoor::State::Heard)
        return _("Checking the device");
    // A job that names no device (a hand-made task file) is never placed.
    if (waits && job.door == UploadDoor::State::NotPlaced)
        return job.mac.empty() ? _("Waiting for the device") : _("Looking for the device");
    if (job.state == JOB_ERROR && job.refused == JOB_REFUSED_NOT_REGULAR)
        return _("Special file");
    // The copy on the device is read back to tell whether it holds the
    // job's file, or a begun transfer of it: a large one takes as long as
    // its upload.
    if (job.state == JOB_UPLOADING && job.compareBytes > 0)
        // TRANSLATORS: the status of an upload while the file of its name on the device is read back and compared
        // with the file to send; its percentage column shows how much of it was compared.
        return _("Comparing with the copy on the device");
    // Nothing is sent while its device is connected to: the row says what
    // it waited for, and that it is tried again now.
    if (job.state == JOB_UPLOADING && job.connecting) {
        if (job.waitCause == JOB_FAILED_OTHER)
            return StatusText(JOB_QUEUED);
        const wxString cause = CauseText(job.waitCause, job.failureWords);
        // TRANSLATORS: the status of an upload that its device refused, tried again now; %s: why
        return WithWords(wxString::Format(_("%s, trying again"), cause), GivesWords(job.waitCause) ? cause : wxString(),
                         words);
    }
    // The device refused its STOR otherwise than for want of room, or
    // another step with a 5xx reply: in its own words, which tell why.
    const wxString status = job.state == JOB_ERROR && job.failure == JOB_FAILED_STOR_REFUSED
                                // TRANSLATORS: the status of an upload that the device refused; %s: the device's
                                // own reply, as it sent it (not translated), e.g. "550 Permission denied".
                                ? wxString::Format(_("Refused: %s"), InSentence(job.failureWords))
                                : job.state == JOB_ERROR && job.failure != JOB_FAILED_OTHER
                                      ? StoppedText(job.failure, job.failureWords)
                                      : StatusText(job.state);
    // Another file had its name on the device: the row says which name the
    // file went to, or where its transfer went; a name only chosen is no
    // place where anything went.
    const wxString said = job.state == JOB_ERROR && GivesWords(job.failure) ? InSentence(job.failureWords) : wxString();
    const wxString own = job.destination.AfterLast('/');
    const DeviceName& name = job.deviceName;
    if (name.name.empty() || name.name == own || (!name.taken && job.state != JOB_COMPLETED) || status.empty())
        return WithWords(status, said, words);
    const wxString readable = ReadableFileName(name.name);
    const wxString text = wxString::Format(_("%s, as %s"), status, readable);
    if (nameAt && text.EndsWith(readable))
        *nameAt = text.length() - readable.length();
    return WithWords(text, said, words);
}

wxString UploadJobList::ReplyWords(const wxString& reply)
{
    wxString words;
    bool blank = true;   // none at the start
    for (wxString::const_iterator it = reply.begin(); it != reply.end(); ++it) {
        const wxUniChar::value_type c = (*it).GetValue();
        if (IsControlOrDirectionMark(c) || c == ' ') {
            if (!blank)
                words += ' ';
            blank = true;
            continue;
        }
        words += *it;
        blank = false;
        if (words.length() > kReplyWordsMax)
            break;
    }
    words.Trim(true);
    if (words.length() > kReplyWordsMax)
        words = words.Left(kReplyWordsMax - 1).Trim(true) + wxString::FromUTF8("\xe2\x80\xa6");
    return words;
}

wxString UploadJobList::RetryText(const FTPListElement& job, StatusWords* words)
{
    if (words)
        *words = StatusWords();
    const wxString cause = CauseText(job.waitCause, job.failureWords);
    // TRANSLATORS: the status of an upload that its device refused, waiting to be tried again; first %s: why,
    // second %s: the time of the next try (hours:minutes:seconds). Keep it short: the status column is narrow.
    return WithWords(wxString::Format(_("%s, retry at %s"), cause, wxDateTime((time_t)job.retryAt).Format("%H:%M:%S")),
                     GivesWords(job.waitCause) ? cause : wxString(), words);
}

wxString UploadJobList::RowHint(const FTPListElement& job)
{
    if (job.state == JOB_ERROR && job.failure == JOB_FAILED_NO_LOGIN && !job.refused)
        return _("The device refused the upload login. Press the Dorvik button on the main screen and log in again: "
                 "these uploads then go on.");
    if (job.state == JOB_ERROR && job.failure == JOB_FAILED_DISK_FULL && !job.refused)
        return _("The device's disk is full. Make room on it (delete or move files on the device), then select this "
                 "upload and press Resume: it goes on from what the device holds.");
    if (job.state == JOB_ERROR && (job.failure == JOB_FAILED_STOR_CUT || job.failure == JOB_FAILED_SERVICE_CUT) &&
        !job.refused) {
        // What happened, what the device held of the file when it was last
        // read back (never where a try began), and what to do.
        const wxString what =
            job.failure == JOB_FAILED_STOR_CUT
                // TRANSLATORS: the start of the tool tip of an upload whose device cut its uploads again and again;
                // its status gives the device's own reply.
                ? _("The device cut its uploads again and again.")
                // TRANSLATORS: the start of the tool tip of an upload whose device's FTP server closed the connection
                // again and again (it was busy, or at its limit of connections); its status gives the device's own
                // reply.
                : _("The device's FTP server closed the connection again and again.");
        const wxString held =
            !job.started ? _("No part of this file is on the device yet.")
            : job.readBack >= 0
                // TRANSLATORS: in the tool tip of an upload given up on; first %llu: the bytes of the file that the
                // device held, second %llu: the file's size in bytes.
                ? wxString::Format(_("When it was last read back, the device held %llu of this file's %llu bytes."),
                                   (unsigned long long)job.readBack, job.size.GetValue())
                // TRANSLATORS: in the tool tip of an upload given up on after its transfer was cut: what the device
                // holds of the file is not known.
                : _("What the device holds of this file was not read back since its last transfer.");
        // TRANSLATORS: the end of the tool tip of an upload given up on; Resume is the upload queue's button.
        return Sentences({what, held, _("Select this upload and press Resume to try again.")});
    }
    if (job.state == JOB_ERROR && job.failure == JOB_FAILED_STOR_REFUSED && job.failureWords.StartsWith("421") &&
        !job.refused)
        // TRANSLATORS: the tool tip of an upload that the device's FTP server closed the connection on; its status
        // gives the device's own reply. Resume is the upload queue's button.
        return _("The device's FTP server closed the connection. Select this upload and press Resume to try again.");
    return wxString();
}

wxString UploadJobList::PercentageText(const FTPListElement& job)
{
    int p = 0;
    // The share of the copy on the device compared so far.
    if (job.state == JOB_UPLOADING && job.compareBytes > 0)
        p = (int)((double)job.comparedBytes / (double)job.compareBytes * 100);
    // What the transfer counted is not on the device.
    else if (job.state == JOB_ERROR && job.failure == JOB_FAILED_NOT_THERE)
        p = 0;
    else if (job.size != 0)
        p = (int)(job.sent.ToDouble() / job.size.ToDouble() * 100);
    else if (job.state == JOB_COMPLETED)
        p = 100;
    return KTBPercentText(p);
}

// Written as the row's percentage, so that the uploading row's figure lines up
// with the others'.
wxString UploadJobList::ProgressText(const FTPListElement& job)
{
    return PercentageText(job);
}

void UploadJobList::Post(const JobListMessage& m)
{
    if (m_sink)
        m_sink->PostJobListMessage(m);
}

void UploadJobList::PostAddItem(const FTPListElement& job)
{
    if (m_sink)
        Post(RowOf(job, JobListMessage::ADD_ITEM));
}

void UploadJobList::PostUpdateItem(const FTPListElement& job)
{
    if (m_sink)
        Post(RowOf(job, JobListMessage::UPDATE_ITEM));
}

void UploadJobList::PostProgress(const FTPListElement& job, const wxString& text)
{
    JobListMessage m;
    m.command = JobListMessage::UPDATE_ITEM;
    m.id = job.id;
    m.state = job.state;
    m.red = job.state == JOB_ERROR;
    m.setStatus = false;
    m.percentage = text;
    Post(m);
}

void UploadJobList::PostHold(bool held)
{
    JobListMessage m;
    m.command = JobListMessage::HOLD;
    m.state = held ? 1 : 0;
    m.status = HeldText();
    std::lock_guard<std::mutex> lock(m_lock);   // in line with the rows' messages
    Post(m);
}

wxString UploadJobList::HeldText()
{
    return _("Held while a share is chosen");
}

bool UploadJobList::Holdable(const FTPListElement& job)
{
    if (job.state == JOB_UPLOADING)
        return true;
    return Waits(job) && job.state != JOB_PAUSED && job.waitCause == JOB_FAILED_OTHER &&
           job.door == UploadDoor::State::Placed;
}

bool UploadJobList::AnyGoesOn() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& job : m_jobs)
        if (job->state == JOB_UPLOADING || (Waits(*job) && !job->refused))
            return true;
    return false;
}

void UploadJobList::PostRemoveItem(JobId id)
{
    JobListMessage m;
    m.command = JobListMessage::REMOVE_ITEM;
    m.id = id;
    Post(m);
}
