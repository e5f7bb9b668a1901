// Feeds arbitrary bytes to the settings reader as "KTB.conf" and reads every key the
// program reads, as at start-up. Any assertion counts as a failure, the toolkit's own
// file reader's included: the settings clean the text before that reader sees it.
#include "core/KTBSettings.h"

#include "FuzzScratch.h"

#include <wx/init.h>
#include <wx/log.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string g_home;
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    std::fprintf(stderr, "assertion failed at %s:%d in %s: %s %s\n", (const char*)file.utf8_str(), line,
                 (const char*)func.utf8_str(), (const char*)cond.utf8_str(), (const char*)msg.utf8_str());
    std::abort();
}

void ReadLogin(const KTBSettings& settings, KTBLoginGroup group, const wxString& device)
{
    bool inStore = false;
    (void)settings.HasLogin(group);
    (void)settings.ReadLoginFromFile(group, device, &inStore);
    (void)settings.ReadLogin(group, device);
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static wxInitializer wx;
    wxSetAssertHandler(FailOnAssert);
    wxLog::EnableLogging(false);
    g_home = FuzzScratchDir("settings");
    ::mkdir((g_home + "/.KTB").c_str(), 0700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::ofstream out(g_home + "/.KTB/KTB.conf", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), (std::streamsize)size);
    }
    // No secret store: passwords are read from the file.
    KTBSettings settings(wxString::FromUTF8(g_home.c_str()), nullptr);
    settings.Open();
    unsigned char mac[6];
    (void)settings.HasSelected();
    (void)settings.HasRememberedDevice();
    const wxString device = settings.GetSelectedMAC();
    (void)settings.GetSelectedModelID();
    (void)settings.GetSelectedMACBytes(mac);
    (void)settings.HasDorvikLogin();
    (void)settings.GetDorvikMAC();
    (void)settings.GetDorvikIP();
    (void)settings.GetDorvikPort(21);
    wxString shares;
    (void)settings.GetDorvikShareList(&shares);
    (void)settings.HasDorvikShareList();
    (void)settings.HasDorvikPosition();
    (void)settings.GetDorvikX();
    (void)settings.GetDorvikY();
    (void)settings.GetDorvikStayOnTop();
    (void)settings.GetMountGuest();
    (void)settings.GetDeviceAdminPin();
    ReadLogin(settings, KTB_LOGIN_DORVIK, device);
    ReadLogin(settings, KTB_LOGIN_MOUNT, device);
    ReadLogin(settings, KTB_LOGIN_WEB, device);
    // A start-up may also find the importer's login foreign and remove it, which writes.
    (void)settings.RemoveForeignDorvikLogin();
    settings.Close();
    return 0;
}
