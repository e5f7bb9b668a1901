// Remembered passwords in the desktop's secret store (Secret Service through
// libsecret on Linux, the Keychain on macOS). One secret per (group, device),
// e.g. ("Dorvik", MAC text).
#ifndef BRAMBLE_PLATFORM_SECRETSTORE_H
#define BRAMBLE_PLATFORM_SECRETSTORE_H

#include <wx/string.h>

#include <functional>
#include <memory>

class SecretStore
{
public:
    enum Result
    {
        SECRET_OK,           // done (Remove: also when there was nothing to remove)
        SECRET_NOT_FOUND,    // Lookup: the store answered but holds no such secret
        SECRET_UNAVAILABLE   // no store reachable, locked, refused, or it timed out
    };

    virtual ~SecretStore() {}

    virtual Result Store(const wxString& group, const wxString& device, const wxString& secret) = 0;
    virtual Result Lookup(const wxString& group, const wxString& device, wxString* secret) = 0;
    virtual Result Remove(const wxString& group, const wxString& device) = 0;

    // Lookup where "nothing stored" reads as an empty secret: false only when
    // the store could not answer.
    bool LookupOrEmpty(const wxString& group, const wxString& device, wxString* secret)
    {
        switch (Lookup(group, device, secret)) {
        case SECRET_OK:
            return true;
        case SECRET_NOT_FOUND:
            secret->clear();
            return true;
        default:
            return false;
        }
    }

    // The platform's store. Every call gives up after timeoutMs. A store that
    // did not answer in time is asked again only retryAfterMs later, and not
    // while that earlier call still runs; meanwhile the object answers
    // SECRET_UNAVAILABLE at once. Calls may block: make them off the main thread.
    static std::unique_ptr<SecretStore> CreateSystem(int timeoutMs = 5000, int retryAfterMs = 30000);

    // `inner`, and `fellBack` called the first time one of its Store calls fails:
    // every caller then keeps the secret in its own file instead. Called once, on
    // the thread that stored; it must return at once.
    static std::unique_ptr<SecretStore> TellingFallback(std::unique_ptr<SecretStore> inner,
                                                        std::function<void()> fellBack);
};

#endif
