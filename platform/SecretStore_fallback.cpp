/*
 * Wraps another secret store, handing calls and results through unchanged, and reports the first
 * failed Store through a callback. Failures of Lookup and Remove are returned but not reported.
 */
#include "platform/SecretStore.h"

#include <atomic>
#include <utility>

namespace
{
class TellingStore : public SecretStore
{
public:
    TellingStore(std::unique_ptr<SecretStore> inner, std::function<void()> fellBack)
        : m_inner(std::move(inner)),
          m_fellBack(std::move(fellBack))
    {
    }

    Result Store(const wxString& group, const wxString& device, const wxString& secret) override
    {
        const Result result = m_inner->Store(group, device, secret);
        // The flag is touched only after a failure, so a successful Store does not use up the one
        // notice. When two threads fail at once, exchange gives false to just one of them.
        if (result != SECRET_OK && !m_told.exchange(true) && m_fellBack)
            m_fellBack();
        return result;
    }
    Result Lookup(const wxString& group, const wxString& device, wxString* secret) override
    {
        return m_inner->Lookup(group, device, secret);
    }
    Result Remove(const wxString& group, const wxString& device) override { return m_inner->Remove(group, device); }

private:
    std::unique_ptr<SecretStore> m_inner;
    std::function<void()> m_fellBack;
    std::atomic<bool> m_told{false};
};
}

std::unique_ptr<SecretStore> SecretStore::TellingFallback(std::unique_ptr<SecretStore> inner,
                                                          std::function<void()> fellBack)
{
    return std::unique_ptr<SecretStore>(new TellingStore(std::move(inner), std::move(fellBack)));
}
