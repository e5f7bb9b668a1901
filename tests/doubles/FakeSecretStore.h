// Test double of the secret store: in memory, and can be switched to "unreachable".
// Its calls may come from several threads at once.
#ifndef BRAMBLE_TESTS_DOUBLES_FAKESECRETSTORE_H
#define BRAMBLE_TESTS_DOUBLES_FAKESECRETSTORE_H

#include "platform/SecretStore.h"

#include <atomic>
#include <map>
#include <mutex>

class FakeSecretStore : public SecretStore
{
public:
    Result Store(const wxString& group, const wxString& device, const wxString& secret) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!reachable)
            return SECRET_UNAVAILABLE;
        secrets[group + "|" + device] = secret;
        return SECRET_OK;
    }
    Result Lookup(const wxString& group, const wxString& device, wxString* secret) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!reachable)
            return SECRET_UNAVAILABLE;
        auto it = secrets.find(group + "|" + device);
        if (it == secrets.end())
            return SECRET_NOT_FOUND;
        *secret = it->second;
        return SECRET_OK;
    }
    Result Remove(const wxString& group, const wxString& device) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!reachable)
            return SECRET_UNAVAILABLE;
        secrets.erase(group + "|" + device);
        return SECRET_OK;
    }

    std::atomic<bool> reachable{true};
    // Tests read and fill it while no call runs.
    std::map<wxString, wxString> secrets;
    std::mutex mutex;
};

#endif
