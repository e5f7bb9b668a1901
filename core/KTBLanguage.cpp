#include "core/KTBLanguage.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/textfile.h>
#include <wx/translation.h>
#include <wx/convauto.h>

#include <clocale>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <string>
#include <unistd.h>

namespace
{
KTBLang s_current = KTBLang::English;

const KTBLanguageEntry s_languages[] = {
    {"de", wxLANGUAGE_GERMAN, KTBLang::German, true},
    {"nl", wxLANGUAGE_DUTCH, KTBLang::Dutch, true},
    {"fr", wxLANGUAGE_FRENCH, KTBLang::French, true},
    {"da", wxLANGUAGE_DANISH, KTBLang::Danish, true},
    {"it", wxLANGUAGE_ITALIAN, KTBLang::Italian, true},
    {"zh_tw", wxLANGUAGE_CHINESE_TRADITIONAL, KTBLang::ChineseTraditional, false},
    {"es", wxLANGUAGE_SPANISH, KTBLang::Spanish, true},
    {"ru", wxLANGUAGE_RUSSIAN, KTBLang::Russian, true},
};

// Makes the library's messages go to stderr while it is in scope.
class StderrLog
{
public:
    StderrLog() : m_ours(new wxLogStderr), m_old(wxLog::SetActiveTarget(m_ours)) {}
    ~StderrLog()
    {
        wxLog::SetActiveTarget(m_old);
        delete m_ours;
    }

private:
    wxLog* m_ours;
    wxLog* m_old;
};
}

wxString KTBGetExecutableDir(const wxString& argv0)
{
    char buf[PATH_MAX];
    const ssize_t len = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    wxString path;
    if (len > 0) {
        path = wxString(buf, wxConvFile, static_cast<size_t>(len));
    } else if (!argv0.empty()) {
        wxFileName name(argv0);
        name.MakeAbsolute();
        name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
        path = name.GetFullPath();
        if (char* real = ::realpath(path.fn_str(), nullptr)) {
            path = wxString(real, wxConvFile);
            std::free(real);
        }
    }
    if (path.empty())
        return wxString();
    wxString dir = wxFileName(path).GetPath(wxPATH_GET_VOLUME);
    return dir;
}

const KTBLanguageEntry* KTBFindLanguage(const wxString& code)
{
    for (const KTBLanguageEntry& entry : s_languages) {
        if (code == entry.code)
            return &entry;
    }
    return nullptr;
}

KTBLang KTBCurrentLanguage()
{
    return s_current;
}

bool KTBIsEuropean(KTBLang lang)
{
    for (const KTBLanguageEntry& entry : s_languages)
        if (entry.lang == lang)
            return entry.european;
    return false;
}

void KTBSetCurrentLanguage(KTBLang lang)
{
    s_current = lang;
}

const std::vector<KTBLanguageEntry>& KTBLanguages()
{
    static const std::vector<KTBLanguageEntry> all(std::begin(s_languages), std::end(s_languages));
    return all;
}

int KTBDetectLanguage(const wxString& langFile)
{
    wxString line;
    {
        // A missing file means English; the user is not told. The library's own
        // reports about an unreadable file go to the log as they are.
        wxTextFile file;
        if (wxFileName::FileExists(langFile) && file.Open(langFile, wxConvAuto()) && file.GetLineCount() > 0)
            line = file.GetLine(0);
    }

    const KTBLanguageEntry* entry = KTBFindLanguage(line);
    s_current = entry ? entry->lang : KTBLang::English;
    return entry ? entry->language : wxLANGUAGE_ENGLISH;
}

void KTBSetCtypeUTF8()
{
    ::setenv("LC_CTYPE", "UTF-8", 1);
#ifdef __linux__
    // glibc has no locale called just "UTF-8".
    const char* saved = std::setlocale(LC_CTYPE, nullptr);
    const std::string old = saved ? saved : "C";
    if (!std::setlocale(LC_CTYPE, "UTF-8"))
        ::setenv("LC_CTYPE", "C.UTF-8", 1);
    std::setlocale(LC_CTYPE, old.c_str());
#endif
}

namespace
{
// The program's own catalogue comes from the one folder given, never from a
// folder named for an earlier language set-up: the library's list of lookup
// folders only grows. Other catalogues (the library's own) are looked up as
// the library does.
class BundleTranslationsLoader : public wxFileTranslationsLoader
{
public:
    explicit BundleTranslationsLoader(const wxString& localeDir) : m_localeDir(localeDir) {}

    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& lang) override
    {
        if (domain != "KTB")
            return wxFileTranslationsLoader::LoadCatalog(domain, lang);
        const wxString file =
            m_localeDir + wxFILE_SEP_PATH + lang + wxFILE_SEP_PATH + "LC_MESSAGES" + wxFILE_SEP_PATH + domain + ".mo";
        return wxFileName::FileExists(file) ? wxMsgCatalog::CreateFromFile(file, domain) : nullptr;
    }

private:
    wxString m_localeDir;
};
}

bool KTBInitLocale(wxLocale& locale, int language, const wxString& exeDir)
{
    StderrLog toStderr;
    if (language == wxLANGUAGE_ENGLISH) {
        // The texts are written in English and there is no English catalogue:
        // only the C library's locale is set, the one the library would have
        // chosen, without building the library's table of every language at
        // start-up. Without an English locale the program runs in C.UTF-8 and
        // has nothing to tell the user.
        for (const char* name : {"en_GB.UTF-8", "en_GB.utf8", "en_US.UTF-8", "en_US.utf8", "C.UTF-8"})
            if (std::setlocale(LC_ALL, name))
                return true;
        std::setlocale(LC_ALL, "C");
        return true;
    }
    bool ok = locale.Init(language, wxLOCALE_LOAD_DEFAULT);
    if (wxTranslations* translations = wxTranslations::Get())
        translations->SetLoader(new BundleTranslationsLoader(exeDir + wxFILE_SEP_PATH + "locale"));
    if (!locale.AddCatalog("KTB") && language != wxLANGUAGE_ENGLISH)
        ok = false;
    return ok;
}
