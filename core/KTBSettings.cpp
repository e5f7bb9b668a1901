#include "core/KTBSettings.h"
#include "core/KTBSaveProblems.h"
#include "core/MACText.h"

#include "platform/SecretStore.h"

#include <wx/base64.h>
#include <wx/convauto.h>
#include <wx/dir.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>

namespace KTBKey
{
const char* const SelectedGroup = "/Selected";
const char* const SelectedMAC1 = "/Selected/MAC1";
const char* const SelectedModelID = "/Selected/ModelID";

const char* const DorvikGroup = "/Dorvik";
const char* const DorvikUsername = "/Dorvik/Username";
const char* const DorvikPassword = "/Dorvik/Password";
const char* const DorvikRememberMe = "/Dorvik/RememberMe";
const char* const DorvikMAC = "/Dorvik/MAC";
const char* const DorvikIP = "/Dorvik/IP";
const char* const DorvikPort = "/Dorvik/Port";
const char* const DorvikShareList = "/Dorvik/ShareList";
const char* const DorvikX = "/Dorvik/x";
const char* const DorvikY = "/Dorvik/y";
const char* const DorvikStayOnTop = "/Dorvik/StayOnTop";

const char* const MountUsername = "/Mount/Username";
const char* const MountPassword = "/Mount/Password";
const char* const MountRememberMe = "/Mount/RememberMe";
const char* const MountGuest = "/Mount/Guest";

const char* const WebUsername = "/Web/Username";
const char* const WebPassword = "/Web/Password";
const char* const WebRememberMe = "/Web/RememberMe";

const char* const DeviceAdminPin = "/Device/AdminPin";
}

const char* const KTBSettings::DEFAULT_ADMIN_PIN = "0000";

namespace
{
const size_t MAX_PASSWORD_BYTES = 1023;

struct LoginKeys
{
    const char* name;       // secret store group
    const char* username;
    const char* password;
    const char* rememberMe;
};

const LoginKeys& KeysOf(KTBLoginGroup group)
{
    static const LoginKeys keys[] = {
        {"Dorvik", KTBKey::DorvikUsername, KTBKey::DorvikPassword, KTBKey::DorvikRememberMe},
        {"Mount", KTBKey::MountUsername, KTBKey::MountPassword, KTBKey::MountRememberMe},
        {"Web", KTBKey::WebUsername, KTBKey::WebPassword, KTBKey::WebRememberMe},
    };
    return keys[group];
}

void Chmod(const wxString& path, mode_t mode)
{
    ::chmod(path.fn_str(), mode);
}
}

KTBSettings::KTBSettings(const wxString& homeDir, std::shared_ptr<SecretStore> secrets)
    : m_homeDir(homeDir.empty() ? wxGetHomeDir() : homeDir), m_secrets(std::move(secrets))
{
    wxString dir = m_homeDir;
    while (dir.length() > 1 && dir.EndsWith("/"))
        dir.RemoveLast();
    m_configDir = (dir == "/" ? wxString() : dir) + "/.KTB";
}

KTBSettings::~KTBSettings()
{
    Close();
}

wxString KTBSettings::GetConfigFile() const
{
    return m_configDir + "/KTB.conf";
}

bool KTBSettings::Open()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    bool ok = true;
    if (::mkdir(m_configDir.fn_str(), 0700) != 0) {
        struct stat st;
        ok = ::stat(m_configDir.fn_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    TightenPermissions();

    m_config.reset(new wxFileConfig(wxEmptyString, wxEmptyString, GetConfigFile(), wxEmptyString,
                                    wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE, wxConvAuto()));
    // Texts come back exactly as stored: a "$NAME" in a user name stays as it is.
    m_config->SetExpandEnvVars(false);
    // Files the object writes are the user's alone.
    m_config->SetUmask(0077);
    return ok;
}

void KTBSettings::TightenPermissions() const
{
    struct stat st;
    if (::stat(m_configDir.fn_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    if ((st.st_mode & 0777) != 0700)
        Chmod(m_configDir, 0700);
    // Every file kept here (settings, upload tasks) holds logins.
    wxDir dir(m_configDir);
    if (!dir.IsOpened())
        return;
    wxString name;
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); more; more = dir.GetNext(&name)) {
        const wxString path = m_configDir + "/" + name;
        if (::lstat(path.fn_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) != 0600)
            Chmod(path, 0600);
    }
}

void KTBSettings::Close()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config)
        return;
    Flush();
    m_config.reset();
}

bool KTBSettings::Flush()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config)
        return false;
    errno = 0;
    const bool ok = m_config->Flush(false);
    const int err = errno;
    struct stat st;
    const wxString file = GetConfigFile();
    if (::stat(file.fn_str(), &st) == 0 && (st.st_mode & 0777) != 0600)
        Chmod(file, 0600);
    if (m_saveProblems) {
        if (ok)
            m_saveProblems->Saved(KTB_SAVE_SETTINGS);
        else
            m_saveProblems->Failed(KTB_SAVE_SETTINGS, m_configDir, KTBSaveProblems::FolderWriteError(m_configDir, err));
    }
    return ok;
}

void KTBSettings::SetSaveProblems(KTBSaveProblems* problems)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_saveProblems = problems;
}

wxString KTBSettings::ReadString(const char* key) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config)
        return wxString();
    return m_config->Read(key, wxString());
}

// ---- /Selected -------------------------------------------------------------

bool KTBSettings::HasSelected() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config || !m_config->HasGroup(KTBKey::SelectedGroup))
        return false;
    unsigned char mac[6];
    return KTBParseMACText(GetSelectedMAC(), mac);
}

bool KTBSettings::HasSelectedGroup() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_config && m_config->HasGroup(KTBKey::SelectedGroup);
}

wxString KTBSettings::GetSelectedMAC() const
{
    return ReadString(KTBKey::SelectedMAC1);
}

wxString KTBSettings::GetSelectedModelID() const
{
    return ReadString(KTBKey::SelectedModelID);
}

bool KTBSettings::GetSelectedMACBytes(unsigned char mac[6]) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config || !m_config->HasGroup(KTBKey::SelectedGroup))
        return false;
    return KTBParseMACText(GetSelectedMAC(), mac);
}

void KTBSettings::SetSelected(const wxString& macText, const wxString& modelID)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config)
        return;
    m_config->Write(KTBKey::SelectedMAC1, macText);
    m_config->Write(KTBKey::SelectedModelID, modelID);
    Flush();
}

void KTBSettings::ClearSelected()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config || !m_config->HasGroup(KTBKey::SelectedGroup))
        return;
    m_config->DeleteGroup(KTBKey::SelectedGroup);
    Flush();
}

// ---- /Dorvik ---------------------------------------------------------------

namespace
{
int ReadInt(wxFileConfig* config, const char* key, int def)
{
    if (!config)
        return def;
    wxString text;
    long value;
    if (!config->Read(key, &text) || !text.ToLong(&value))
        return def;
    return static_cast<int>(value);
}
}

bool KTBSettings::HasDorvikLogin() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_config && m_config->HasEntry(KTBKey::DorvikUsername);
}

wxString KTBSettings::GetDorvikMAC() const { return ReadString(KTBKey::DorvikMAC); }
wxString KTBSettings::GetDorvikIP() const { return ReadString(KTBKey::DorvikIP); }
wxString KTBSettings::GetDorvikShareList() const { return ReadString(KTBKey::DorvikShareList); }

void KTBSettings::SetDorvikIP(const wxString& ip)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_config)
        m_config->Write(KTBKey::DorvikIP, ip);
}

int KTBSettings::GetDorvikPort(int def) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return ReadInt(m_config.get(), KTBKey::DorvikPort, def);
}

void KTBSettings::SetDorvikPort(unsigned short port)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_config)
        m_config->Write(KTBKey::DorvikPort, static_cast<long>(port));
}

bool KTBSettings::GetDorvikShareList(wxString* shares) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_config && m_config->Read(KTBKey::DorvikShareList, shares);
}

bool KTBSettings::HasDorvikShareList() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_config && m_config->HasEntry(KTBKey::DorvikShareList);
}

void KTBSettings::SetDorvikShareList(const wxString& shares)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_config)
        m_config->Write(KTBKey::DorvikShareList, shares);
}

bool KTBSettings::HasDorvikPosition() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_config && m_config->HasEntry(KTBKey::DorvikX);
}

int KTBSettings::GetDorvikX() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return ReadInt(m_config.get(), KTBKey::DorvikX, DEFAULT_DORVIK_X);
}

int KTBSettings::GetDorvikY() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return ReadInt(m_config.get(), KTBKey::DorvikY, DEFAULT_DORVIK_Y);
}

void KTBSettings::SetDorvikPosition(int x, int y)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config)
        return;
    m_config->Write(KTBKey::DorvikX, static_cast<long>(x));
    m_config->Write(KTBKey::DorvikY, static_cast<long>(y));
}

bool KTBSettings::GetDorvikStayOnTop() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_config && m_config->ReadBool(KTBKey::DorvikStayOnTop, false);
}

void KTBSettings::SetDorvikStayOnTop(bool onTop)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config)
        return;
    m_config->Write(KTBKey::DorvikStayOnTop, onTop);
    Flush();
}

void KTBSettings::WriteOrDelete(const char* key, const wxString& value)
{
    if (value.empty())
        m_config->DeleteEntry(key, false);
    else
        m_config->Write(key, value);
}

void KTBSettings::SaveImporterLogin(const wxString& device, const KTBLogin& login, const wxString& ip,
                                    unsigned short port, const wxString& shareList)
{
    std::lock_guard<std::mutex> logins(m_loginMutex);
    const PasswordEntry entry = PlacePassword(KTB_LOGIN_DORVIK, device, login.password, login.rememberMe);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config)
        return;
    WriteLoginEntries(KTB_LOGIN_DORVIK, login, entry);
    m_config->Write(KTBKey::DorvikMAC, device);
    WriteOrDelete(KTBKey::DorvikIP, ip);
    SetDorvikPort(port);
    WriteOrDelete(KTBKey::DorvikShareList, shareList);
    Flush();
}

bool KTBSettings::RemoveForeignDorvikLogin()
{
    std::lock_guard<std::mutex> logins(m_loginMutex);
    wxString oldDevice;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_config || !m_config->HasGroup(KTBKey::SelectedGroup) || !m_config->HasEntry(KTBKey::DorvikMAC))
            return false;
        oldDevice = GetDorvikMAC();
        if (oldDevice == GetSelectedMAC())
            return false;
    }
    if (m_secrets && !oldDevice.empty())
        m_secrets->Remove(KeysOf(KTB_LOGIN_DORVIK).name, oldDevice);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config)
        return false;
    const char* const keys[] = {KTBKey::DorvikUsername, KTBKey::DorvikPassword, KTBKey::DorvikRememberMe,
                                KTBKey::DorvikMAC, KTBKey::DorvikIP, KTBKey::DorvikPort, KTBKey::DorvikShareList};
    for (const char* key : keys)
        m_config->DeleteEntry(key, true);
    Flush();
    return true;
}

// ---- /Mount ----------------------------------------------------------------

bool KTBSettings::GetMountGuest() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_config && m_config->ReadBool(KTBKey::MountGuest, false);
}

void KTBSettings::SetMountGuest(bool guest)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_config)
        m_config->Write(KTBKey::MountGuest, guest);
}

// ---- Logins ----------------------------------------------------------------

bool KTBSettings::HasLogin(KTBLoginGroup group) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_config && m_config->HasEntry(KeysOf(group).username);
}

bool KTBSettings::FilePassword(KTBLoginGroup group, const wxString& device, wxString* password,
                               bool* askStore) const
{
    *askStore = false;
    if (!m_config)
        return false;
    const LoginKeys& keys = KeysOf(group);
    // A value in the file is either an old one or was written because the
    // secret store could not be reached; a successful store removes it.
    if (m_config->HasEntry(keys.password)) {
        *password = DecodePassword(m_config->Read(keys.password, wxString()));
        return true;
    }
    *askStore = m_secrets && !device.empty();
    return false;
}

KTBLogin KTBSettings::ReadLoginFromFile(KTBLoginGroup group, const wxString& device, bool* passwordInStore) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    KTBLogin login;
    *passwordInStore = false;
    if (!m_config)
        return login;
    const LoginKeys& keys = KeysOf(group);
    login.username = m_config->Read(keys.username, wxString());
    FilePassword(group, device, &login.password, passwordInStore);
    login.rememberMe = m_config->ReadBool(keys.rememberMe, false);
    return login;
}

KTBLogin KTBSettings::ReadLogin(KTBLoginGroup group, const wxString& device) const
{
    std::lock_guard<std::mutex> logins(m_loginMutex);
    bool askStore = false;
    KTBLogin login = ReadLoginFromFile(group, device, &askStore);
    wxString secret;
    if (askStore && m_secrets->Lookup(KeysOf(group).name, device, &secret) == SecretStore::SECRET_OK)
        login.password = secret;
    return login;
}

void KTBSettings::SaveLogin(KTBLoginGroup group, const wxString& device, const KTBLogin& login)
{
    std::lock_guard<std::mutex> logins(m_loginMutex);
    const PasswordEntry entry = PlacePassword(group, device, login.password, login.rememberMe);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_config)
        WriteLoginEntries(group, login, entry);
}

wxString KTBSettings::ReadPassword(KTBLoginGroup group, const wxString& device) const
{
    wxString password;
    TryReadPassword(group, device, &password);
    return password;
}

bool KTBSettings::TryReadPassword(KTBLoginGroup group, const wxString& device, wxString* password) const
{
    std::lock_guard<std::mutex> logins(m_loginMutex);
    bool askStore = false;
    wxString found;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (FilePassword(group, device, &found, &askStore)) {
            *password = found;
            return true;
        }
    }
    if (askStore) {
        switch (m_secrets->Lookup(KeysOf(group).name, device, &found)) {
        case SecretStore::SECRET_OK:
            break;
        case SecretStore::SECRET_NOT_FOUND:
            found.clear();
            break;
        default:
            return false;
        }
    }
    *password = found;
    return true;
}

KTBSettings::PasswordEntry KTBSettings::PlacePassword(KTBLoginGroup group, const wxString& device,
                                                      const wxString& password, bool rememberMe)
{
    const LoginKeys& keys = KeysOf(group);
    const bool keep = group == KTB_LOGIN_DORVIK || rememberMe;
    PasswordEntry entry;
    if (!keep || password.empty()) {
        if (m_secrets && !device.empty())
            m_secrets->Remove(keys.name, device);
        entry.remove = !keep;   // a kept empty password is the empty text
        return entry;
    }
    if (m_secrets && !device.empty() && m_secrets->Store(keys.name, device, password) == SecretStore::SECRET_OK) {
        entry.remove = true;
        return entry;
    }
    entry.value = EncodePassword(password);
    return entry;
}

void KTBSettings::WritePasswordEntry(KTBLoginGroup group, const PasswordEntry& entry)
{
    const LoginKeys& keys = KeysOf(group);
    if (entry.remove)
        m_config->DeleteEntry(keys.password, false);
    else
        m_config->Write(keys.password, entry.value);
}

void KTBSettings::WriteLoginEntries(KTBLoginGroup group, const KTBLogin& login, const PasswordEntry& entry)
{
    const LoginKeys& keys = KeysOf(group);
    m_config->Write(keys.username, login.username);
    WritePasswordEntry(group, entry);
    m_config->Write(keys.rememberMe, login.rememberMe);
}

void KTBSettings::WritePassword(KTBLoginGroup group, const wxString& device, const wxString& password, bool rememberMe)
{
    std::lock_guard<std::mutex> logins(m_loginMutex);
    const PasswordEntry entry = PlacePassword(group, device, password, rememberMe);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_config)
        WritePasswordEntry(group, entry);
}

// ---- Device ----------------------------------------------------------------

wxString KTBSettings::GetDeviceAdminPin() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_config)
        return DEFAULT_ADMIN_PIN;
    return m_config->Read(KTBKey::DeviceAdminPin, wxString(DEFAULT_ADMIN_PIN));
}

void KTBSettings::SetDeviceAdminPin(const wxString& pin)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_config)
        m_config->Write(KTBKey::DeviceAdminPin, pin);
}

// ---- Conversions -----------------------------------------------------------

wxString KTBSettings::EncodePassword(const wxString& password)
{
    if (password.empty())
        return wxString();
    const wxScopedCharBuffer utf8 = password.utf8_str();
    return wxBase64Encode(utf8.data(), utf8.length());
}

wxString KTBSettings::DecodePassword(const wxString& stored)
{
    if (stored.empty())
        return wxString();
    const wxScopedCharBuffer src = stored.utf8_str();
    size_t errPos = 0;
    wxMemoryBuffer bytes = wxBase64Decode(src.data(), src.length(), wxBase64DecodeMode_Strict, &errPos);
    if (bytes.IsEmpty() && errPos > 0) {
        // Keep what decodes before the first bad character.
        bytes = wxBase64Decode(src.data(), errPos / 4 * 4, wxBase64DecodeMode_Strict);
    }
    const char* data = static_cast<const char*>(bytes.GetData());
    size_t len = std::min<size_t>(bytes.GetDataLen(), MAX_PASSWORD_BYTES);
    if (const void* zero = len ? std::memchr(data, 0, len) : nullptr)
        len = static_cast<const char*>(zero) - data;
    if (len == 0)
        return wxString();
    wxString text = wxString::FromUTF8(data, len);
    if (text.empty())
        text = wxString(data, wxConvLibc, len);
    if (text.empty())
        text = wxString(data, wxConvISO8859_1, len);
    return text;
}
