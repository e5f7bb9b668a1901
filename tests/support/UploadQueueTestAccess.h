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
    // The job list, for what the upload worker tells it.
    static UploadJobList& JobList(DorvikUploadQueue& queue) { return queue.m_list; }
    // Called on the worker's thread right after a transfer's start is
    // recorded; set before the worker starts.
    static void SetAfterStartRecorded(DorvikUploadQueue& queue, std::function<void(JobId)> call)
    {
        queue.m_afterStartRecorded = std::move(call);
    }
};

#endif
