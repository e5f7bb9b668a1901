// Secret Service through libsecret. The synchronous calls may block (no
// session bus, a keyring daemon being started, an unlock prompt nobody
// answers), so each runs on a helper thread and is cancelled after the timeout.
#include "platform/SecretStore.h"

#include <libsecret/secret.h>

#include <wx/utils.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace
{
const SecretSchema* Schema()
{
    static const SecretSchema schema = {
        "org.nasbramble.Utility.Password",
        SECRET_SCHEMA_NONE,
        {
            {"group", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"device", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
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
    explicit LibsecretStore(int timeoutMs) : m_timeoutMs(timeoutMs), m_unavailable(!SessionBusConfigured()) {}

    Result Store(const wxString& group, const wxString& device, const wxString& secret) override
    {
        const std::string g = Utf8(group), d = Utf8(device), s = Utf8(secret);
        const std::string label = "NAS Bramble Utility (" + g + ", " + d + ")";
        return Run([&](GCancellable* cancel, GError** error) {
            const gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), s.c_str(),
                                                           cancel, error, "group", g.c_str(), "device", d.c_str(), nullptr);
            return ok ? SECRET_OK : SECRET_UNAVAILABLE;
        });
    }

    Result Lookup(const wxString& group, const wxString& device, wxString* secret) override
    {
        const std::string g = Utf8(group), d = Utf8(device);
        std::string found;
        const Result result = Run([&](GCancellable* cancel, GError** error) {
            gchar* value = secret_password_lookup_sync(Schema(), cancel, error, "group", g.c_str(), "device", d.c_str(), nullptr);
            if (!value)
                return (error && *error) ? SECRET_UNAVAILABLE : SECRET_NOT_FOUND;
            found = value;
            secret_password_free(value);
            return SECRET_OK;
        });
        if (result == SECRET_OK && secret)
            *secret = wxString::FromUTF8(found.data(), found.size());
        return result;
    }

    Result Remove(const wxString& group, const wxString& device) override
    {
        const std::string g = Utf8(group), d = Utf8(device);
        return Run([&](GCancellable* cancel, GError** error) {
            secret_password_clear_sync(Schema(), cancel, error, "group", g.c_str(), "device", d.c_str(), nullptr);
            return (error && *error) ? SECRET_UNAVAILABLE : SECRET_OK;
        });
    }

private:
    static std::string Utf8(const wxString& text)
    {
        const wxScopedCharBuffer buf = text.utf8_str();
        return std::string(buf.data(), buf.length());
    }

    Result Run(const std::function<Result(GCancellable*, GError**)>& call)
    {
        std::lock_guard<std::mutex> serial(m_callMutex);
        if (m_unavailable)
            return SECRET_UNAVAILABLE;

        GCancellable* cancel = g_cancellable_new();
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        Result result = SECRET_UNAVAILABLE;
        std::thread worker([&] {
            GError* error = nullptr;
            const Result r = call(cancel, &error);
            if (error)
                g_error_free(error);
            std::lock_guard<std::mutex> lock(m);
            result = r;
            done = true;
            cv.notify_one();
        });
        bool timedOut;
        {
            std::unique_lock<std::mutex> lock(m);
            timedOut = !cv.wait_for(lock, std::chrono::milliseconds(m_timeoutMs), [&] { return done; });
        }
        if (timedOut)
            g_cancellable_cancel(cancel);
        worker.join();
        g_object_unref(cancel);
        if (timedOut) {
            // Don't make every later call wait again.
            m_unavailable = true;
            return SECRET_UNAVAILABLE;
        }
        return result;
    }

    const int m_timeoutMs;
    std::atomic<bool> m_unavailable;
    std::mutex m_callMutex;
};
}

std::unique_ptr<SecretStore> SecretStore::CreateSystem(int timeoutMs)
{
    return std::unique_ptr<SecretStore>(new LibsecretStore(timeoutMs));
}
