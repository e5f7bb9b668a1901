// The interface languages the window tests run in: English, and each language of
// the program's table with its catalogue from the build's bundle.
#ifndef BRAMBLE_TESTS_GUI_LANGUAGECASE_H
#define BRAMBLE_TESTS_GUI_LANGUAGECASE_H

#include "core/KTBLanguage.h"
#include "tests/support/Catalogue.h"

#include <wx/filename.h>
#include <wx/intl.h>

#include <ostream>
#include <vector>

// A language of the interface: English, or one of the language table's with
// its catalogue from the build's bundle.
struct LanguageCase
{
    const char* code;   // "en" for English, else the language file's code
    int language;
    bool european;   // the wider layouts the language takes
    KTBLang id;
};

// Test names and messages show the language's code.
inline void PrintTo(const LanguageCase& lang, std::ostream* out)
{
    *out << lang.code;
}

inline std::vector<LanguageCase> AllLanguages()
{
    std::vector<LanguageCase> all = {{"en", wxLANGUAGE_ENGLISH, false, KTBLang::English}};
    for (const KTBLanguageEntry& entry : KTBLanguages())
        all.push_back({entry.code, entry.language, entry.european, entry.lang});
    return all;
}

inline bool IsEnglish(const LanguageCase& lang)
{
    return lang.id == KTBLang::English;
}

// The catalogue's source beside the sources, named by the code or by the library's
// name of the language ("zh_tw.po" or "zh_TW.po"): a language without one has
// nothing to show yet.
inline bool HasCatalogue(const LanguageCase& lang)
{
    if (IsEnglish(lang))
        return true;
    const wxString dir = wxString(BRAMBLE_TEST_LOCALE_SOURCES) + "/";
    return wxFileName::FileExists(dir + lang.code + ".po") ||
           wxFileName::FileExists(dir + wxLocale::GetLanguageCanonicalName(lang.language) + ".po");
}

// The catalogue as the library looks it up for the language ("de" under "de_DE",
// "zh_TW" for "zh_tw"); none for English.
struct Language : TestCatalogue
{
    explicit Language(const LanguageCase& lang)
        : TestCatalogue(BRAMBLE_TEST_BUNDLE_DIR,
                        IsEnglish(lang)
                            ? ""
                            : static_cast<const char*>(wxLocale::GetLanguageCanonicalName(lang.language).utf8_str()))
    {
    }
};

// The language in force for the life of the object; English after it.
struct InterfaceLanguage
{
    explicit InterfaceLanguage(const LanguageCase& lang) { KTBSetCurrentLanguage(lang.id); }
    ~InterfaceLanguage() { KTBSetCurrentLanguage(KTBLang::English); }
    InterfaceLanguage(const InterfaceLanguage&) = delete;
    InterfaceLanguage& operator=(const InterfaceLanguage&) = delete;
};

#endif
