// Writes task records as the upload queue writes its task file: each record
// a waiting job, saved by the queue's task store.
#ifndef BRAMBLE_TESTS_SUPPORT_TASKFILEWRITER_H
#define BRAMBLE_TESTS_SUPPORT_TASKFILEWRITER_H

#include "upload/DorvikTaskFile.h"
#include "upload/UploadTaskStore.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TaskFileWriter : private TaskStoreJobs
{
public:
    TaskFileWriter(const wxString& path, std::shared_ptr<SecretStore> secrets) : m_store(MakeSetup(path, secrets), this)
    {
        // Only the saves asked for here, a failed one too.
        m_store.SetSaveDelayMs(24 * 3600 * 1000);
        m_store.SetSaveRetryMs(24 * 3600 * 1000);
    }

    // The records as the whole file; false when it could not be written.
    bool Save(const std::vector<TaskRecord>& records)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_jobs.clear();
            for (const TaskRecord& r : records) {
                m_jobs.push_back(JobOfRecord(r));
                m_lastId = std::max(m_lastId, r.id);
            }
        }
        m_store.JobsChanged();
        return m_store.FlushTasks();
    }

    // The file's records, read as a start of the program reads them: no id
    // the file or its journal keeps from being given again is given here.
    std::vector<TaskRecord> Load()
    {
        std::vector<TaskRecord> records = File().Load();
        GiveIdsFrom(File().FirstFreeId());
        return records;
    }

    // The start of job id's transfer under name, recorded as the upload
    // worker records it; false when it could not be. begin (when given)
    // begins the transfer once the journal holds the record, as the worker's
    // STOR does.
    bool RecordStart(unsigned long long id, unsigned long long size, long long mtime, const FileVersionDetail& detail,
                     const std::function<bool()>& begin = nullptr, const wxString& name = wxString())
    {
        bool held = false;
        return m_store.RecordStart(
            id, size, mtime, detail, name, &held, [](int) { return true; }, begin,
            [&] {
                // Into the job, as the worker puts it: a save from now on keeps it.
                std::lock_guard<std::mutex> lock(m_lock);
                if (FTPListElement* job = Find(id)) {
                    job->started = true;
                    job->startedSize = size;
                    job->startedTime = mtime;
                    job->startedDetail = detail;
                    job->onDevice = 0;
                    job->deviceName = DeviceName{name, true};
                }
            });
    }

    // Job id's transfer ended: completed, or with onDevice bytes on the
    // device; the store is told as the worker tells it.
    void EndTransfer(unsigned long long id, bool completed, unsigned long long onDevice = 0)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (FTPListElement* job = Find(id)) {
                job->state.SetUnlisted(completed ? JOB_COMPLETED : JOB_PAUSED);
                job->onDevice = onDevice;
            }
        }
        m_store.JobChanged(id);
    }

    // The exit's save: false when the file could not be written.
    bool Flush() { return m_store.FlushTasks(); }

    // The store's task file (its journal included).
    DorvikTaskFile& File() { return *m_store.File(); }

private:
    static UploadTaskStore::Setup MakeSetup(const wxString& path, std::shared_ptr<SecretStore> secrets)
    {
        UploadTaskStore::Setup setup;
        setup.path = path;
        setup.secrets = secrets;
        return setup;
    }

    FTPListElement* Find(unsigned long long id)
    {
        for (const auto& job : m_jobs)
            if (job->id == id)
                return job.get();
        return nullptr;
    }

    void WithJobsLocked(const std::function<void(const Jobs& jobs)>& use) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        use(m_jobs);
    }
    unsigned long long LastIdGivenLocked() override { return m_lastId; }
    std::unique_ptr<FTPListElement> NewSavedJob(const TaskRecord& record) override { return JobOfRecord(record); }
    void BeginRestore() override {}
    void GiveIdsFrom(unsigned long long first) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lastId = std::max(m_lastId, first - 1);
    }
    bool AppendRestored(Jobs* batch, bool) override
    {
        batch->clear();
        return false;
    }
    void EndRestore() override {}
    void EndDeferredStart(bool) override {}

    std::mutex m_lock;
    Jobs m_jobs;                       // declared before the store: it outlives the store's last save
    unsigned long long m_lastId = 0;   // the highest id saved or kept from being given
    UploadTaskStore m_store;
};

#endif
