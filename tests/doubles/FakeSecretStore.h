// Test double of the secret store: in memory, and can be switched to "unreachable".
#ifndef BRAMBLE_TESTS_DOUBLES_FAKESECRETSTORE_H
#define BRAMBLE_TESTS_DOUBLES_FAKESECRETSTORE_H

#include "platform/SecretStore.h"

#include <map>

class FakeSecretStore : public SecretStore
{
public:
    Result Store(const wxString& group, const wxString& device, const wxString& secret) override
    {
        if (!reachable)
            return SECRET_UNAVAILABLE;
        secrets[group + "|" + device] = secret;
        return SECRET_OK;
    }
    Result Lookup(const wxString& group, const wxString& device, wxString* secret) override
    {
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
        if (!reachable)
            return SECRET_UNAVAILABLE;
        secrets.erase(group + "|" + device);
        return SECRET_OK;
    }

    bool reachable = true;
    std::map<wxString, wxString> secrets;
};

#endif
