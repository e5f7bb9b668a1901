// The login Keychain through the Security framework: one generic password per
// (group, device), service "org.nasbramble.Utility.Password/<group>", account
// the device. A locked Keychain may ask the user and block, so each call runs
// within the store's time limit like every secret store's.
#include "platform/SecretStore.h"
#include "platform/SecretStoreCalls.h"
#include "platform/Utf8Text.h"

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <functional>
#include <memory>
#include <string>

namespace
{
// A Core Foundation object released when it goes.
template <typename T> struct CFOwned
{
    explicit CFOwned(T ref = nullptr) : ref(ref) {}
    ~CFOwned()
    {
        if (ref)
            CFRelease(ref);
    }
    // A copy would release the same reference a second time.
    CFOwned(const CFOwned&) = delete;
    CFOwned& operator=(const CFOwned&) = delete;
    T ref;
};

// The caller owns the returned reference and has to release it; the callers here do so by holding
// it in a CFOwned.
CFStringRef NewCFString(const std::string& text)
{
    return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                   (CFIndex)text.size(), kCFStringEncodingUTF8, false);
}

// The query naming one secret.
CFMutableDictionaryRef NewQuery(const std::string& group, const std::string& device)
{
    CFMutableDictionaryRef query = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                             &kCFTypeDictionaryValueCallBacks);
    // Both strings are released on return; the dictionary keeps its own references through the
    // type callbacks it was created with. The dictionary itself passes to the caller to release.
    const CFOwned<CFStringRef> service(NewCFString("org.nasbramble.Utility.Password/" + group));
    const CFOwned<CFStringRef> account(NewCFString(device));
    CFDictionarySetValue(query, kSecClass, kSecClassGenericPassword);
    CFDictionarySetValue(query, kSecAttrService, service.ref);
    CFDictionarySetValue(query, kSecAttrAccount, account.ref);
    return query;
}

// Each operation turns its arguments into UTF-8 strings, runs a lambda through Run on a helper
// thread, and maps the framework's status to a Result inside that lambda. What comes back is a
// self-contained Outcome, so no Core Foundation object crosses between threads.
class KeychainStore : public SecretStore
{
public:
    KeychainStore(int timeoutMs, int retryAfterMs) : m_calls(timeoutMs, retryAfterMs) {}

    Result Store(const wxString& group, const wxString& device, const wxString& secret) override
    {
        // Captured by value below: the lambda may still be running after this method has given up
        // and returned, so it must not refer to the parameters or to this object.
        const std::string g = TextToUtf8(group), d = TextToUtf8(device), s = TextToUtf8(secret);
        return Run([g, d, s]() {
                   const CFOwned<CFMutableDictionaryRef> query(NewQuery(g, d));
                   const CFOwned<CFDataRef> value(
                       CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(s.data()), (CFIndex)s.size()));
                   const CFOwned<CFMutableDictionaryRef> change(CFDictionaryCreateMutable(
                       kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
                   CFDictionarySetValue(change.ref, kSecValueData, value.ref);
                   // Update comes first because adding an item that already exists fails as a
                   // duplicate. Only the data is changed; an existing item keeps its label.
                   OSStatus status = SecItemUpdate(query.ref, change.ref);
                   if (status == errSecItemNotFound) {
                       const CFOwned<CFStringRef> label(NewCFString("NAS Bramble Utility (" + g + ", " + d + ")"));
                       // The query has served its purpose as a search, so it is extended into the
                       // attributes of the new item: class, service and account are already in it.
                       CFDictionarySetValue(query.ref, kSecAttrLabel, label.ref);
                       CFDictionarySetValue(query.ref, kSecValueData, value.ref);
                       status = SecItemAdd(query.ref, nullptr);
                   }
                   return Outcome{status == errSecSuccess ? SECRET_OK : SECRET_UNAVAILABLE, std::string()};
               })
            .result;
    }

    Result Lookup(const wxString& group, const wxString& device, wxString* secret) override
    {
        const std::string g = TextToUtf8(group), d = TextToUtf8(device);
        const Outcome outcome = Run([g, d]() {
            const CFOwned<CFMutableDictionaryRef> query(NewQuery(g, d));
            // Asks for the secret's bytes rather than the item's attributes; with a limit of one
            // match the result is a single CFData, not an array.
            CFDictionarySetValue(query.ref, kSecReturnData, kCFBooleanTrue);
            CFDictionarySetValue(query.ref, kSecMatchLimit, kSecMatchLimitOne);
            CFTypeRef found = nullptr;
            const OSStatus status = SecItemCopyMatching(query.ref, &found);
            // A Copy function hands its result to the caller to release. This holds it until the
            // bytes have been copied into the Outcome, and does nothing when found stayed null.
            const CFOwned<CFTypeRef> owned(found);
            if (status == errSecItemNotFound)
                return Outcome{SECRET_NOT_FOUND, std::string()};
            // The type check is what makes the cast below valid.
            if (status != errSecSuccess || !found || CFGetTypeID(found) != CFDataGetTypeID())
                return Outcome{SECRET_UNAVAILABLE, std::string()};
            const CFDataRef data = static_cast<CFDataRef>(found);
            return Outcome{SECRET_OK, std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                                                  (size_t)CFDataGetLength(data))};
        });
        // Written here on the calling thread, not in the lambda, so a call that ends late never
        // touches the caller's string. On any other result the string stays as it was; a null
        // pointer just asks whether the secret exists.
        if (outcome.result == SECRET_OK && secret)
            *secret = Utf8ToText(outcome.value);
        return outcome.result;
    }

    Result Remove(const wxString& group, const wxString& device) override
    {
        const std::string g = TextToUtf8(group), d = TextToUtf8(device);
        return Run([g, d]() {
                   const CFOwned<CFMutableDictionaryRef> query(NewQuery(g, d));
                   const OSStatus status = SecItemDelete(query.ref);
                   // An absent item counts as removed, so removing the same secret twice gives
                   // SECRET_OK both times.
                   const bool done = status == errSecSuccess || status == errSecItemNotFound;
                   return Outcome{done ? SECRET_OK : SECRET_UNAVAILABLE, std::string()};
               })
            .result;
    }

private:
    struct Outcome
    {
        // The default doubles as the answer when the call gave none.
        Result result = SECRET_UNAVAILABLE;
        std::string value;   // the secret a lookup found
    };

    // The Security framework has no way to cancel a call: one that waits for
    // an answer from the user is left to end on its own.
    Outcome Run(const std::function<Outcome()>& call)
    {
        Outcome outcome;
        // False covers a call past its limit, a store being left alone and a thread that could not
        // be started; callers see SECRET_UNAVAILABLE for all three.
        if (!m_calls.Run<Outcome>(call, std::function<void()>(), &outcome))
            return Outcome();
        return outcome;
    }

    // Shared by the three operations, so they run one at a time and a late Store also holds back
    // Lookup and Remove. With the default limits, a call given up after 5000 ms has the next ones
    // refused for 30000 ms more, and longer if it still has not ended.
    SecretStoreCalls m_calls;
};
}

std::unique_ptr<SecretStore> SecretStore::CreateSystem(int timeoutMs, int retryAfterMs)
{
    return std::unique_ptr<SecretStore>(new KeychainStore(timeoutMs, retryAfterMs));
}
