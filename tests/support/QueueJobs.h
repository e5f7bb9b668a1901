// Every job of an upload engine, in list order, as copies.
#ifndef BRAMBLE_TESTS_SUPPORT_QUEUEJOBS_H
#define BRAMBLE_TESTS_SUPPORT_QUEUEJOBS_H

#include "upload/DorvikUploadQueue.h"

#include <vector>

inline std::vector<JobInfo> QueueJobs(const DorvikUploadQueue& queue)
{
    std::vector<JobInfo> out;
    for (JobId id : queue.GetJobIds()) {
        JobInfo info;
        if (queue.GetJob(id, &info))
            out.push_back(info);
    }
    return out;
}

#endif
