/*
 * Hands a job to a worker thread and brings its end back through the application's event queue;
 * m_running and m_state have no lock, so the main thread alone may use them.
 */
#include "platform/MainThread.h"

#include "platform/OwnThread.h"

#include <wx/app.h>

void PostToMainThread(std::function<void()> fn)
{
    if (wxAppConsole* app = wxAppConsole::GetInstance())
        app->CallAfter(fn);
}

// Shared with the worker and the queued call, so it outlives the job object; alive is checked
// before this is touched.
struct BackgroundJob::State
{
    std::atomic<bool> cancel{false};
    bool alive = true;   // the job object still exists; read and written on the main thread only
};

BackgroundJob::BackgroundJob() {}

BackgroundJob::~BackgroundJob()
{
    if (m_state) {
        m_state->alive = false;
        m_state->cancel = true;
    }
    if (m_thread.joinable())
        m_thread.join();
}

bool BackgroundJob::Start(Work work, Done done)
{
    if (m_running)
        return false;
    if (m_thread.joinable())
        m_thread.join();
    m_running = true;
    std::shared_ptr<State> state = std::make_shared<State>();
    m_state = state;
    m_thread = OwnThread([this, state, work, done] {
        work(state->cancel);
        PostToMainThread([this, state, done] {
            if (!state->alive)
                return;
            // Cleared and joined before done runs, so done may call Start again.
            m_running = false;
            if (m_thread.joinable())
                m_thread.join();
            // A Cancel that arrives after work returned but before this call still reports true.
            if (done)
                done(state->cancel.load());
        });
    });
    return true;
}

void BackgroundJob::Cancel()
{
    if (m_state)
        m_state->cancel = true;
}
