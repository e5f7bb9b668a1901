// Dropped batches on their way from the drop window to the upload queue: the
// batch record, the first-in first-out list the drop target appends to, and
// the add-file worker that hands each batch to the upload engine in drop order.
//
// Everything a batch needs is copied into it on the main thread at the drop
// (the importer login and the device's share list), so the worker reads
// neither the settings nor any device record. A password kept in the secret
// store is not read at the drop: the upload worker reads it.
#ifndef BRAMBLE_UPLOAD_ADDFILELIST_H
#define BRAMBLE_UPLOAD_ADDFILELIST_H

#include "upload/DorvikUploadQueue.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <thread>

// One accepted drop.
struct AddFileElement
{
    wxArrayString files;         // the dropped paths, absolute, in drop order
    wxString share;              // the import share at the drop; used when hasDirectory
    bool hasDirectory = false;   // one of the paths named an existing folder
    wxArrayString shareList;     // the selected device's share list at the drop
    DorvikLogin login;           // the importer login at the drop
    // Given by the list: 1, 2, 3 ... in drop order.
    unsigned long long number = 0;
};

// What became of a batch the worker took: kept (its jobs in the task file
// and in the queue), or refused (its save failed, errno in error: none of its
// jobs is anywhere).
struct BatchOutcome
{
    bool kept = true;
    int error = 0;
};

class AddFileList
{
public:
    // Returns the batch's number.
    unsigned long long Append(std::unique_ptr<AddFileElement> batch);
    // The worker has handed over the batches up to number, the last one with
    // this outcome.
    void HandedOver(unsigned long long number, const BatchOutcome& outcome);
    // Waits up to `ms` until batch number is handed over; false when it is
    // not. *outcome: what became of it.
    bool WaitHandedOver(unsigned long long number, int ms, BatchOutcome* outcome = nullptr) const;
    // The oldest batch, removed from the list; waits up to `ms` for one while
    // the list is empty and `stop` is not set. Null when none came.
    std::unique_ptr<AddFileElement> TakeFront(int ms, const std::atomic<bool>& stop);
    // Ends a TakeFront that waits (after its `stop` was set).
    void Wake();
    size_t Size() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<AddFileElement>> m_batches;
    unsigned long long m_appended = 0;
    unsigned long long m_handedOver = 0;
    std::map<unsigned long long, int> m_refused;   // the batches not kept, by number: their error
    mutable std::condition_variable m_handedOverChanged;
};

// The add-file worker: takes the batches from the front of a list one at a
// time and turns each into upload jobs (DorvikUploadQueue::AddBatch, which
// returns once they are on disk, or refuses the batch when they cannot be);
// after each batch it tells the list and calls `batchDone` with the outcome
// on its own thread.
class DorvikAddFileThread
{
public:
    DorvikAddFileThread(AddFileList& list, DorvikUploadQueue* queue,
                        std::function<void(const BatchOutcome&)> batchDone);
    // Stops the worker as Stop() does.
    ~DorvikAddFileThread();

    // Starts the worker; false when one runs already, there is no queue, or
    // no thread could be made.
    bool Run();
    // Hands over every batch still waiting, the one in hand first, then ends
    // the worker; returns once it has ended. Nothing dropped is lost at exit:
    // the jobs are made and the task file keeps them.
    void Stop();
    bool Running() const { return m_thread.joinable(); }

private:
    void Entry();

    AddFileList& m_list;
    DorvikUploadQueue* m_queue;
    std::function<void(const BatchOutcome&)> m_batchDone;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;

    DorvikAddFileThread(const DorvikAddFileThread&) = delete;
    DorvikAddFileThread& operator=(const DorvikAddFileThread&) = delete;
};

#endif
