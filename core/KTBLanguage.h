// Interface language: the "LANG" file beside the executable picks the
// language of the "KTB" catalogue and the layout flags some windows read.
#ifndef BRAMBLE_CORE_KTBLANGUAGE_H
#define BRAMBLE_CORE_KTBLANGUAGE_H

#include <wx/string.h>

#include <vector>

class wxLocale;

// The languages the language file can choose; English when it names none.
enum class KTBLang
{
    English,
    German,
    Dutch,
    French,
    Danish,
    Italian,
    ChineseTraditional,
    Spanish,
    Russian
};

// The interface language: English until KTBDetectLanguage sets it at
// start-up, read-only afterwards. Some windows are laid out by it.
KTBLang KTBCurrentLanguage();
// Every language of the file except Traditional Chinese takes the wider
// layouts (longer button texts); English does not.
bool KTBIsEuropean(KTBLang lang = KTBCurrentLanguage());
// Sets the interface language; for start-up and tests.
void KTBSetCurrentLanguage(KTBLang lang);

// The folder of the running executable, from its real path (/proc/self/exe,
// links resolved), no trailing "/". Falls back to the folder of argv0 when the
// real path is not available.
wxString KTBGetExecutableDir(const wxString& argv0 = wxString());

// Reads the first line of langFile, sets the interface language by it, and
// returns the wxLanguage to use (wxLANGUAGE_ENGLISH for a missing file,
// no line or an unknown code). Codes compare case-sensitively, untrimmed.
int KTBDetectLanguage(const wxString& langFile);

// The table entry of one code ("de", "zh_tw" ...); null for an unknown code.
struct KTBLanguageEntry
{
    const char* code;
    int language;
    KTBLang lang;
    bool european;
};
const KTBLanguageEntry* KTBFindLanguage(const wxString& code);
// Every entry of the table, in the order above.
const std::vector<KTBLanguageEntry>& KTBLanguages();

// LC_CTYPE=UTF-8 in the environment; where that is not a valid locale (Linux)
// C.UTF-8 is used instead.
void KTBSetCtypeUTF8();

// Initialises locale for language, with the catalogue "KTB" looked up under
// exeDir + "/locale". Problems are logged to stderr, never in a dialog: a
// chosen language whose system locale is missing is reported (its catalogue
// is still used); English without an English locale quietly runs in C.UTF-8.
// True when the locale was set and the catalogue found; the program goes on
// either way (texts then stay English where nothing was found).
bool KTBInitLocale(wxLocale& locale, int language, const wxString& exeDir);

#endif
