// The settings file "KTB.conf" in ".KTB" of the home folder, with typed access
// to every key the program uses. The configuration object stays inside: every
// call takes the object's own lock, so any thread may use the settings.
#ifndef BRAMBLE_CORE_KTBSETTINGS_H
#define BRAMBLE_CORE_KTBSETTINGS_H

#include "core/KTBDispute.h"

#include <wx/string.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class KTBSaveProblems;
class SecretStore;
class wxFileConfig;

// Key texts, exactly as stored in the file.
namespace KTBKey
{
extern const char* const SelectedGroup;     // "/Selected"
extern const char* const SelectedMAC1;      // "/Selected/MAC1"
extern const char* const SelectedModelID;   // "/Selected/ModelID"

extern const char* const DorvikGroup;        // "/Dorvik"
extern const char* const DorvikUsername;     // "/Dorvik/Username"
extern const char* const DorvikPassword;     // "/Dorvik/Password"
extern const char* const DorvikRememberMe;   // "/Dorvik/RememberMe"
extern const char* const DorvikMAC;          // "/Dorvik/MAC"
extern const char* const DorvikIP;           // "/Dorvik/IP"
extern const char* const DorvikPort;         // "/Dorvik/Port"
extern const char* const DorvikShareList;    // "/Dorvik/ShareList"
extern const char* const DorvikKey;          // "/Dorvik/Key"
extern const char* const DorvikKeyMAC;       // "/Dorvik/KeyMAC"
extern const char* const DorvikLoginIP;      // "/Dorvik/LoginIP"
extern const char* const DisputeGroup;       // "/Dispute"
extern const char* const DisputeMAC;         // "/Dispute/MAC"
extern const char* const DisputeHome;        // "/Dispute/Home"
extern const char* const DisputeHosts;       // "/Dispute/Hosts"
extern const char* const DorvikX;            // "/Dorvik/x"
extern const char* const DorvikY;            // "/Dorvik/y"
extern const char* const DorvikStayOnTop;    // "/Dorvik/StayOnTop"

extern const char* const MountUsername;     // "/Mount/Username"
extern const char* const MountPassword;     // "/Mount/Password"
extern const char* const MountRememberMe;   // "/Mount/RememberMe"
extern const char* const MountGuest;        // "/Mount/Guest"

extern const char* const WebUsername;     // "/Web/Username"
extern const char* const WebPassword;     // "/Web/Password"
extern const char* const WebRememberMe;   // "/Web/RememberMe"

// Admin password the share-list request sends to the device.
extern const char* const DeviceAdminPin;   // "/Device/AdminPin"
}

// The three saved logins.
enum KTBLoginGroup
{
    KTB_LOGIN_DORVIK,   // file importer (FTP) login, "/Dorvik"
    KTB_LOGIN_MOUNT,    // share mounting, "/Mount"
    KTB_LOGIN_WEB       // device web interface, "/Web"
};

struct KTBLogin
{
    wxString username;
    wxString password;
    bool rememberMe = false;
};

class KTBSettings
{
public:
    static constexpr int DEFAULT_DORVIK_X = 3;
    static constexpr int DEFAULT_DORVIK_Y = 10;
    static const char* const DEFAULT_ADMIN_PIN;

    // homeDir: the folder that holds ".KTB" (wxGetHomeDir() when empty).
    // secrets: where remembered passwords go; null keeps them in the file.
    explicit KTBSettings(const wxString& homeDir = wxString(), std::shared_ptr<SecretStore> secrets = nullptr);
    ~KTBSettings();   // flushes

    // Creates the folder (0700; an existing one is tightened to 0700), the
    // settings object, and tightens the program's existing files in it to
    // 0600. A link in the folder's place is used when it leads to a folder of
    // the user's own, whose mode stays as it is; a folder of somebody else is
    // neither read nor written (saves fail).
    // False when the folder cannot be made; the object exists all the same.
    // A damaged file gives what can be read of it: what is left out is
    // logged, a copy of the file as it was is kept (DamagedCopyPath), and the
    // next flush writes the file anew.
    bool Open();
    // Flushes and deletes the settings object.
    void Close();
    // Writes the file when its text changed (or was damaged): a new file,
    // 0600, synced to the disk and renamed over "KTB.conf", then the folder
    // synced, so that a power cut leaves the old or the new settings; never
    // written through a link. Settings without any entry remove the file
    // instead (an empty "KTB.conf" is a damaged one). False when the file
    // could not be written; the failure goes to the save problems given (see
    // KTBSaveProblems), and the changes are written at the next flush (and,
    // with saves in the background, by the saver after its retry pause).
    // With saves in the background the write is handed to the saver's
    // thread and this returns at once (true, unless the last write failed),
    // unless wait is set: then it returns once the file holds the settings as
    // they were at the call (or later ones), whichever thread handed them over.
    bool Flush(bool wait = false);
    // Saves from now on on a thread of their own, which waits for the disk in
    // place of the caller (the main thread) and tries a failed save again
    // after each retry pause until one works; Close waits for the last one.
    void SaveInBackground();
    // Not owned; outlives the settings. Null: failures are only logged.
    void SetSaveProblems(KTBSaveProblems* problems);
    // The saver tries a failed save again after this pause (default 5000).
    void SetSaveRetryMs(int ms) { m_saveRetryMs = ms; }

    // Test seam: told, on the flushing thread, where a flush that waits has
    // come to: it is about to look at the text to write, or to wait for the
    // saver. Set before saves run.
    enum class FlushStep
    {
        LooksAtText,
        WaitsForSaver
    };
    void SetFlushSeam(std::function<void(FlushStep)> seam) { m_flushSeam = std::move(seam); }

    // After Open: the file was damaged, and settings it held are lost.
    bool SettingsLost() const { return m_settingsLost; }
    wxString DamagedCopyPath() const;   // ".../.KTB/KTB.conf.damaged"
    // The copy Open kept of a damaged file; "" when none was made.
    wxString DamagedCopy() const { return m_damagedCopy; }

    wxString GetConfigDir() const { return m_configDir; }   // ".../.KTB", no trailing "/"
    wxString GetConfigFile() const;                         // ".../.KTB/KTB.conf"

    // "/Selected": the remembered device. HasSelected: "/Selected/MAC1" is a
    // 17-character MAC text.
    bool HasSelected() const;
    // Whether a device is remembered: "/Selected/MAC1" is kept, whatever its text
    // (the controller decides that a damaged one names no device). The one answer
    // that the tray menu, the start-up and the controller ask.
    bool HasRememberedDevice() const;
    wxString GetSelectedMAC() const;
    wxString GetSelectedModelID() const;
    // The six bytes of "/Selected/MAC1"; false (bytes untouched) when no device
    // is remembered or the text is not a 17-character MAC text.
    bool GetSelectedMACBytes(unsigned char mac[6]) const;
    void SetSelected(const wxString& macText, const wxString& modelID);   // flushes
    void ClearSelected();   // deletes the group and flushes, only when it exists

    // "/Dorvik": importer login and drop window.
    bool HasDorvikLogin() const;   // "/Dorvik/Username" exists
    wxString GetDorvikMAC() const;
    wxString GetDorvikIP() const;
    void SetDorvikIP(const wxString& ip);   // no flush
    int GetDorvikPort(int def) const;
    void SetDorvikPort(unsigned short port);
    wxString GetDorvikShareList() const;
    // The list and whether the key exists, read together.
    bool GetDorvikShareList(wxString* shares) const;
    bool HasDorvikShareList() const;
    void SetDorvikShareList(const wxString& shares);
    bool HasDorvikPosition() const;   // "/Dorvik/x" exists
    int GetDorvikX() const;
    int GetDorvikY() const;
    void SetDorvikPosition(int x, int y);   // no flush
    bool GetDorvikStayOnTop() const;
    void SetDorvikStayOnTop(bool onTop);   // flushes
    // The importer's login and the device it uploads to, in one step: the
    // login as SaveLogin, "/Dorvik/MAC", "/Dorvik/IP", "/Dorvik/Port",
    // "/Dorvik/ShareList" and the device's public key "/Dorvik/Key" with its MAC
    // "/Dorvik/KeyMAC" (an empty address, share list or key removes its entry).
    // Flushes.
    void SaveImporterLogin(const wxString& device, const KTBLogin& login, const wxString& ip, unsigned short port,
                           const wxString& shareList, const wxString& key = wxString());
    // "/Dorvik/Key": the public key of the device that holds the importer
    // login, as the device gave it (Base64 text); empty when none is kept for
    // it: a key counts only where "/Dorvik/KeyMAC", the device it was kept
    // with, is "/Dorvik/MAC".
    wxString GetDorvikKey() const;
    // Keeps `key` as the public key of device `mac` (an empty key removes it). No flush.
    void SetDorvikKey(const wxString& mac, const wxString& key);
    // "/Dorvik/LoginIP": the address the user gave for the importer's device
    // (the login's own address, or where the user chose the device since);
    // "/Dorvik/IP" may follow the device elsewhere, this one never does by
    // itself. SaveImporterLogin writes it with the address. No flush.
    wxString GetDorvikLoginIP() const;
    void SetDorvikLoginIP(const wxString& ip);
    // Deletes the seven importer-login entries and the device's key with its MAC (keeps x,
    // y, StayOnTop) when
    // a device is remembered and "/Dorvik/MAC" exists and differs from
    // "/Selected/MAC1"; flushes then. True when something was removed.
    bool RemoveForeignDorvikLogin();

    // "/Dispute": every open dispute on the user's devices, one group each
    // ("/Dispute/1", "/Dispute/2", ...): the device's MAC ("MAC"), where it was
    // placed for its uploads ("Home") and the hosts that answer for it elsewhere
    // ("Hosts", addresses each ended by ';'). The one dispute an earlier version
    // kept in "/Dispute" itself ("/Dispute/MAC", "/Dispute/Home",
    // "/Dispute/Hosts") is read as one of them. A dispute is read whole or not at
    // all (its MAC, its home and at least one host that reads as an address);
    // *damaged (when given) tells that the group held something else: a dispute
    // that does not read, a second one for a device, or an entry of no dispute.
    std::vector<KTBDispute> GetDisputes(bool* damaged = nullptr) const;
    // Keeps exactly these disputes in the group, written anew (none: the group
    // goes). wait: on disk when the call returns (see Flush). False when the
    // file could not be written (told as Flush tells it).
    bool SetDisputes(const std::vector<KTBDispute>& disputes, bool wait);

    // "/Mount/Guest".
    bool GetMountGuest() const;
    void SetMountGuest(bool guest);

    // Logins. device is the MAC text the password belongs to; it keys the
    // secret store. Saving writes user name, password and remember flag;
    // the "/Web" and "/Mount" passwords are kept only when rememberMe is set
    // (otherwise any earlier one is removed); the "/Dorvik" password is kept
    // always, as the upload queue needs it. No flush.
    // Calls that read or write a password may ask the secret store, which can
    // take seconds: they are serialised among themselves, but never hold the
    // settings' own lock while the store is asked, so every other call goes on.
    bool HasLogin(KTBLoginGroup group) const;   // its user name exists
    KTBLogin ReadLogin(KTBLoginGroup group, const wxString& device) const;
    // The login as the file holds it, without asking the secret store: when
    // the password is kept there, *passwordInStore is set and the password is
    // left empty (TryReadPassword reads it). For the main thread.
    KTBLogin ReadLoginFromFile(KTBLoginGroup group, const wxString& device, bool* passwordInStore) const;
    void SaveLogin(KTBLoginGroup group, const wxString& device, const KTBLogin& login);
    wxString ReadPassword(KTBLoginGroup group, const wxString& device) const;
    // The password as ReadPassword gives it; false (password untouched) when
    // it is in the secret store and the store did not answer.
    bool TryReadPassword(KTBLoginGroup group, const wxString& device, wxString* password) const;
    void WritePassword(KTBLoginGroup group, const wxString& device, const wxString& password, bool rememberMe);

    // Admin password for the device's share-list request.
    wxString GetDeviceAdminPin() const;
    void SetDeviceAdminPin(const wxString& pin);

    // Password form used in the file when no secret store is reachable:
    // Base64 of the UTF-8 bytes; empty for empty.
    static wxString EncodePassword(const wxString& password);
    // Reverse of the above; reads old values too (at most 1023 bytes, up to
    // the first zero byte, undecodable tail dropped, non-UTF-8 taken as the
    // locale's encoding).
    static wxString DecodePassword(const wxString& stored);

private:
    // What the file's password entry becomes once the password has been put
    // where it is kept.
    struct PasswordEntry
    {
        bool remove = false;   // delete the entry (the store holds it, or it is not kept)
        wxString value;        // else the entry's text
    };
    // Puts the password into the secret store, or removes it there. The caller
    // holds m_loginMutex, not m_mutex.
    PasswordEntry PlacePassword(KTBLoginGroup group, const wxString& device, const wxString& password, bool rememberMe);
    // The caller holds m_mutex.
    void WritePasswordEntry(KTBLoginGroup group, const PasswordEntry& entry);
    void WriteLoginEntries(KTBLoginGroup group, const KTBLogin& login, const PasswordEntry& entry);
    // The file's password for this device when it holds one; else whether the
    // store is to be asked. The caller holds m_mutex.
    bool FilePassword(KTBLoginGroup group, const wxString& device, wxString* password, bool* askStore) const;
    wxString ReadString(const char* key) const;
    // The file's text as the configuration object reads it without complaint.
    std::string ReadFileText();
    std::string SavedText() const;
    void TightenPermissions() const;
    void WriteOrDelete(const char* key, const wxString& value);

    wxString m_homeDir;
    wxString m_configDir;
    std::unique_ptr<wxFileConfig> m_config;
    std::shared_ptr<SecretStore> m_secrets;
    KTBSaveProblems* m_saveProblems = nullptr;   // guarded by m_mutex
    std::string m_savedText;                     // the file's text as last read or written
    bool m_mustWrite = false;                    // the file on disk is damaged: the next flush writes it anew
    bool m_folderUsable = true;                  // false: the folder is somebody else's; not read, not written
    bool m_settingsLost = false;
    wxString m_damagedCopy;
    // Password reads and writes, one at a time, each with its store call and its
    // file entries; taken before m_mutex, and never while holding it.
    mutable std::mutex m_loginMutex;
    mutable std::recursive_mutex m_mutex;   // the configuration object; never held across a store call

    // Writes text as the file (or removes the file for the empty text); false
    // with the errno in *err. Takes no lock.
    bool WriteFile(const std::string& text, int* err) const;
    void WriteFailed(int err);   // the caller holds m_mutex
    // Writes each text handed to it; after a write that failed it flushes
    // again each retry pause until one works.
    void SaverLoop();
    // Returns once the saver has written the text handed to it as number
    // handed (or a later one): whether that write worked. Not with m_mutex held.
    bool WaitForWrite(unsigned long long handed);
    void StopSaver();

    // The saver (SaveInBackground): the text to write next, handed over under
    // m_saverMutex, which is taken under m_mutex or alone. Texts are numbered
    // as they are handed over; a flush that waits waits for its number.
    std::mutex m_saverMutex;
    std::condition_variable m_saverCv;
    std::thread m_saver;
    bool m_saverStop = false;
    bool m_textQueued = false;
    std::string m_queuedText;
    unsigned long long m_handedText = 0;    // the number of the last text handed over
    unsigned long long m_writtenText = 0;   // the number of the last text the saver wrote or failed to
    bool m_writtenOk = true;                // how that write went
    bool m_lastWriteFailed = false;         // guarded by m_mutex
    std::atomic<int> m_saveRetryMs{5000};
    std::function<void(FlushStep)> m_flushSeam;
};

#endif
