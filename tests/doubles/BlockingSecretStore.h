// Test double of a secret store that does not answer: while held, every call
// waits (it has entered when Entered() says so) until the test lets it go;
// then it answers as the in-memory store does.
#ifndef BRAMBLE_TESTS_DOUBLES_BLOCKINGSECRETSTORE_H
#define BRAMBLE_TESTS_DOUBLES_BLOCKINGSECRETSTORE_H

#include "tests/doubles/FakeSecretStore.h"

#include <chrono>
#include <condition_variable>
#include <thread>

class BlockingSecretStore : public FakeSecretStore
{
public:
    Result Store(const wxString& group, const wxString& device, const wxString& secret) override
    {
        Wait();
        return FakeSecretStore::Store(group, device, secret);
    }
    Result Lookup(const wxString& group, const wxString& device, wxString* secret) override
    {
        Wait();
        return FakeSecretStore::Lookup(group, device, secret);
    }
    Result Remove(const wxString& group, const wxString& device) override
    {
        Wait();
        return FakeSecretStore::Remove(group, device);
    }

    void Hold()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = true;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_held = false;
        }
        m_changed.notify_all();
    }
    // Waits (bounded) until a call waits in the store; false when none came.
    bool Entered(int seconds = 30)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_waiting > 0; });
    }
    // Calls made so far, and those made on the given thread.
    int Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    int CallsOn(std::thread::id thread)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_callsOn.find(thread);
        return it == m_callsOn.end() ? 0 : it->second;
    }

private:
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_calls;
        ++m_callsOn[std::this_thread::get_id()];
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_held; });
        --m_waiting;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    int m_waiting = 0;
    int m_calls = 0;
    std::map<std::thread::id, int> m_callsOn;
};

#endif
