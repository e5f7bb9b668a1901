// Secret Service through libsecret. The synchronous calls may block (no
// session bus, a keyring daemon being started, an unlock prompt nobody
// answers), so each runs on a helper thread that the caller gives up on at the
// time limit.
#include "platform/SecretStore.h"
#include "platform/SecretStoreCalls.h"
#include "platform/Utf8Text.h"

#include <libsecret/secret.h>

#include <wx/utils.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
const SecretSchema* Schema()
{
    static const SecretSchema schema = {"org.nasbramble.Utility.Password",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"group", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"device", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// True when a session bus can be found without D-Bus starting one itself.
bool SessionBusConfigured()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    const std::string bus = std::string(runtime) + "/bus";
    return ::access(bus.c_str(), F_OK) == 0;
}

class LibsecretStore : public SecretStore
{
public:
    LibsecretStore(int timeoutMs, int retryAfterMs) : m_calls(timeoutMs, retryAfterMs), m_noBus(!SessionBusConfigured())
    {
    }

    Result Store(const wxString& group, const wxString& device, const wxString& secret) override
    {
        const std::string g = Utf8(group), d = Utf8(device), s = Utf8(secret);
        const std::string label = "NAS Bramble Utility (" + g + ", " + d + ")";
        return Run([g, d, s, label](GCancellable* cancel, GError** error) {
                   const gboolean ok =
                       secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), s.c_str(), cancel,
                                                  error, "group", g.c_str(), "device", d.c_str(), nullptr);
                   return Outcome{ok ? SECRET_OK : SECRET_UNAVAILABLE, std::string()};
               })
            .result;
    }

    Result Lookup(const wxString& group, const wxString& device, wxString* secret) override
    {
        const std::string g = Utf8(group), d = Utf8(device);
        const Outcome outcome = Run([g, d](GCancellable* cancel, GError** error) {
            gchar* value =
                secret_password_lookup_sync(Schema(), cancel, error, "group", g.c_str(), "device", d.c_str(), nullptr);
            if (!value)
                return Outcome{(error && *error) ? SECRET_UNAVAILABLE : SECRET_NOT_FOUND, std::string()};
            Outcome found{SECRET_OK, value};
            secret_password_free(value);
            return found;
        });
        if (outcome.result == SECRET_OK && secret)
            *secret = Utf8ToText(outcome.value);
        return outcome.result;
    }

    Result Remove(const wxString& group, const wxString& device) override
    {
        const std::string g = Utf8(group), d = Utf8(device);
        return Run([g, d](GCancellable* cancel, GError** error) {
                   secret_password_clear_sync(Schema(), cancel, error, "group", g.c_str(), "device", d.c_str(),
                                              nullptr);
                   return Outcome{(error && *error) ? SECRET_UNAVAILABLE : SECRET_OK, std::string()};
               })
            .result;
    }

private:
    struct Outcome
    {
        Result result = SECRET_UNAVAILABLE;
        std::string value;   // the secret a lookup found
    };

    static std::string Utf8(const wxString& text)
    {
        const wxScopedCharBuffer buf = text.utf8_str();
        return std::string(buf.data(), buf.length());
    }

    // Runs one libsecret call within the time limit. The call's thread owns its texts
    // and a reference to the cancellable, so a call that ignores the cancel (an unlock
    // prompt nobody answers) keeps running on its own while the caller returns at the
    // limit.
    Outcome Run(const std::function<Outcome(GCancellable*, GError**)>& call)
    {
        if (m_noBus)
            return Outcome();
        const std::shared_ptr<GCancellable> cancel(g_cancellable_new(), g_object_unref);
        Outcome outcome;
        if (!m_calls.Run<Outcome>(
                [call, cancel]() {
                    GError* error = nullptr;
                    Outcome o = call(cancel.get(), &error);
                    if (error)
                        g_error_free(error);
                    return o;
                },
                [cancel]() { g_cancellable_cancel(cancel.get()); }, &outcome))
            return Outcome();
        return outcome;
    }

    SecretStoreCalls m_calls;
    const bool m_noBus;   // no session bus to ask: nothing will answer
};
}

std::unique_ptr<SecretStore> SecretStore::CreateSystem(int timeoutMs, int retryAfterMs)
{
    return std::unique_ptr<SecretStore>(new LibsecretStore(timeoutMs, retryAfterMs));
}
