/*
 * Carries dropped batches from the thread that appends them to a worker thread. Append numbers and
 * queues a batch; the worker's Entry takes the oldest, has the upload queue make its jobs, records
 * the outcome with HandedOver and then calls back. One mutex guards the queue and the outcomes,
 * with one condition variable for arriving batches and another for callers waiting on an outcome.
 */
#include "upload/AddFileList.h"

#include "platform/OwnThread.h"

#include <algorithm>
#include <chrono>
#include <system_error>

unsigned long long AddFileList::Append(std::unique_ptr<AddFileElement> batch)
{
    unsigned long long number;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Numbered under the same lock as the push, so that numbers and queue order agree; the
        // local copy is returned because batch is null after the move.
        number = batch->number = ++m_appended;
        m_batches.push_back(std::move(batch));
    }
    m_changed.notify_all();
    return number;
}

void AddFileList::HandedOver(unsigned long long number, const BatchOutcome& outcome)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_handedOver = std::max(m_handedOver, number);
        if (!outcome.kept)
            m_refused[number] = outcome.error;
    }
    m_handedOverChanged.notify_all();
}

bool AddFileList::WaitHandedOver(unsigned long long number, int ms, BatchOutcome* outcome) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_handedOverChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_handedOver >= number; }))
        return false;
    if (outcome) {
        // Only refusals are recorded, so a number not found counts as kept: if 2 was refused with
        // error 5 and 3 was kept, asking for 2 gives false and 5, for 3 true and 0.
        const auto refused = m_refused.find(number);
        outcome->kept = refused == m_refused.end();
        outcome->error = outcome->kept ? 0 : refused->second;
    }
    return true;
}

std::unique_ptr<AddFileElement> AddFileList::TakeFront(int ms, const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !m_batches.empty() || stop.load(); });
    // A waiting batch is returned even when stop is set, which lets Entry empty the list before it
    // ends.
    if (m_batches.empty())
        return nullptr;
    std::unique_ptr<AddFileElement> front = std::move(m_batches.front());
    m_batches.pop_front();
    return front;
}

void AddFileList::Wake()
{
    // Taken so that a worker between its test and its wait cannot miss the call.
    {
        std::lock_guard<std::mutex> lock(m_lock);
    }
    m_changed.notify_all();
}

size_t AddFileList::Size() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_batches.size();
}

void AddFileList::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_batches.clear();
}

DorvikAddFileThread::DorvikAddFileThread(AddFileList& list, DorvikUploadQueue* queue,
                                         std::function<void(const BatchOutcome&)> batchDone)
    : m_list(list),
      m_queue(queue),
      m_batchDone(std::move(batchDone))
{
}

DorvikAddFileThread::~DorvikAddFileThread()
{
    Stop();
}

bool DorvikAddFileThread::Run()
{
    if (m_thread.joinable() || !m_queue)
        return false;
    m_stop = false;
    try {
        m_thread = OwnThread(&DorvikAddFileThread::Entry, this);
    } catch (const std::system_error&) {
        return false;   // the system gives no thread; the batches stay in the list
    }
    return true;
}

void DorvikAddFileThread::Stop()
{
    if (!m_thread.joinable())
        return;
    // Set before Wake: a worker woken first could find its test still false and sleep on, for up
    // to a second.
    m_stop = true;
    m_list.Wake();
    m_thread.join();
}

void DorvikAddFileThread::Entry()
{
    for (;;) {
        // The list is looked at again at once after a batch, and woken by a
        // drop; the wait only bounds an idle pass.
        std::unique_ptr<AddFileElement> batch = m_list.TakeFront(1000, m_stop);
        if (!batch) {
            if (m_stop)
                break;
            continue;
        }
        BatchOutcome outcome;
        outcome.kept = m_queue->AddBatch(batch->files, batch->hasDirectory, batch->share, batch->shareList,
                                         batch->login, &outcome.error);
        // Recorded before the callback, so a WaitHandedOver made there finds this batch done, and
        // before the reset, which frees the number.
        m_list.HandedOver(batch->number, outcome);
        batch.reset();
        if (m_batchDone)
            m_batchDone(outcome);
    }
}
