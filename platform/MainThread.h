// Work handed between the main thread and worker threads: a call queued for
// the main thread, and one job on a thread of its own whose end is reported
// on the main thread.
#ifndef BRAMBLE_PLATFORM_MAINTHREAD_H
#define BRAMBLE_PLATFORM_MAINTHREAD_H

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// Queues fn for the main thread's event loop; safe from any thread. Dropped
// when there is no application object.
void PostToMainThread(std::function<void()> fn);

class BackgroundJob
{
public:
    typedef std::function<void(const std::atomic<bool>& cancel)> Work;
    typedef std::function<void(bool cancelled)> Done;

    BackgroundJob();
    // Asks the work to stop and waits for its thread; done is not called then.
    ~BackgroundJob();

    // Runs work on a new thread, then done on the main thread. False (and
    // nothing runs) while an earlier job has not reported its end.
    bool Start(Work work, Done done);
    // Sets the flag the work sees; done still follows, with cancelled true.
    void Cancel();
    bool Running() const { return m_running; }

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
    bool m_running = false;

    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;
};

#endif
