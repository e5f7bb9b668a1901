// The one way tests reach the upload engine's job records directly: the
// job-list lock and a job's record under it, the list itself; and the moment a transfer's start
// is recorded.
#ifndef BRAMBLE_TESTS_SUPPORT_UPLOADQUEUETESTACCESS_H
#define BRAMBLE_TESTS_SUPPORT_UPLOADQUEUETESTACCESS_H

#include "upload/DorvikUploadQueue.h"

#include <functional>
#include <mutex>

class UploadQueueTestAccess
{
public:
    static std::mutex& JobListLock(DorvikUploadQueue& queue) { return queue.JobListLock(); }
    // The caller holds JobListLock(queue) while it uses the record.
    static FTPListElement* FindJobLocked(DorvikUploadQueue& queue, JobId id) { return queue.FindJobLocked(id); }
    // The job's state becomes state, as the job list changes it; the caller
    // holds JobListLock(queue).
    static void SetStateLocked(DorvikUploadQueue& queue, JobId id, int state)
    {
        queue.m_list.SetStateLocked(*queue.m_list.FindLocked(id), state);
    }
    // The job list, for what the upload worker tells it.
    static UploadJobList& JobList(DorvikUploadQueue& queue) { return queue.m_list; }
    // Called on the worker's thread right after a transfer's start is
    // recorded; set before the worker starts.
    static void SetAfterStartRecorded(DorvikUploadQueue& queue, std::function<void(JobId)> call)
    {
        queue.m_afterStartRecorded = std::move(call);
    }
    // Called by Pause on its caller's thread once it found the job uploading,
    // before it stops the worker.
    static void SetPauseFoundUploading(DorvikUploadQueue& queue, std::function<void(JobId)> call)
    {
        queue.m_pauseFoundUploading = std::move(call);
    }
    // What the upload worker tells the queue when a transfer of job id ended
    // (completed, or not) as the job now says.
    static void JobChanged(DorvikUploadQueue& queue, JobId id) { queue.m_worker->JobChanged(id); }
    // The worker records the start of job id's transfer under name, as its
    // transfer's start puts it into the job; false when it could not be.
    static bool RecordStart(DorvikUploadQueue& queue, JobId id, unsigned long long size, long long mtime,
                            const wxString& name)
    {
        bool held = false;
        return queue.m_store->RecordStart(
            id, size, mtime, FileVersionDetail(), name, &held, [](int) { return true; }, nullptr,
            [&] {
                queue.m_list.WithJob(id, [&](FTPListElement& job) {
                    job.started = true;
                    job.startedSize = size;
                    job.startedTime = mtime;
                    job.onDevice = 0;
                    queue.m_list.SetDeviceNameLocked(job, DeviceName{name, true});
                });
            });
    }
    // A save of the task file was asked for and waits out the save pause.
    static bool SaveDue(DorvikUploadQueue& queue) { return queue.m_store->SaveDue(); }
};

#endif
