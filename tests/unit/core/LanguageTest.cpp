/*
 * Checks how the first line of a file picks the program's language, and how the matching
 * translations and system locale are then set up. KTBDetectLanguage both returns a language and
 * leaves it as the current one, which Current() reads back as a set of flags. KTBInitLocale can
 * change the locale of the whole process, so each wxLocale lives in a scope that ends before the
 * next case, and the loops also put the old locale back by hand. The tests of real translations
 * are skipped where the catalogues have not been built.
 */
#include "core/KTBLanguage.h"

#include <gtest/gtest.h>

#include <wx/filename.h>
#include <wx/intl.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
struct Flags
{
    // The table rows fill these by position, so a new flag has to take the same place in the rows
    // and in Current(), and be added to the comparison below.
    bool de, nl, fr, da, it, zhTW, es, ru, european;
};

Flags Current()
{
    const KTBLang lang = KTBCurrentLanguage();
    return {lang == KTBLang::German,  lang == KTBLang::Dutch,   lang == KTBLang::French,
            lang == KTBLang::Danish,  lang == KTBLang::Italian, lang == KTBLang::ChineseTraditional,
            lang == KTBLang::Spanish, lang == KTBLang::Russian, KTBIsEuropean(lang)};
}

// What KTBInitLocale writes to stderr (the program's log goes there).
std::string StderrOfInitLocale(wxLocale& locale, int language, const wxString& exeDir)
{
    char path[] = "/tmp/bramble-stderr-XXXXXX";
    const int file = mkstemp(path);
    std::fflush(stderr);
    const int saved = dup(2);
    // Redirecting descriptor 2 itself catches what is written through stderr and also what goes
    // straight to the descriptor.
    dup2(file, 2);
    KTBInitLocale(locale, language, exeDir);
    // Has to come before descriptor 2 is restored, or buffered text would go to the real stderr
    // and be absent from the file.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(file);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path);
    return text.str();
}

bool operator==(const Flags& a, const Flags& b)
{
    return a.de == b.de && a.nl == b.nl && a.fr == b.fr && a.da == b.da && a.it == b.it && a.zhTW == b.zhTW &&
           a.es == b.es && a.ru == b.ru && a.european == b.european;
}
}

TEST(Language, FirstLineOfLangFileChoosesLanguageAndFlags)
{
    const Flags none = {};
    struct Case
    {
        std::string content;
        int language;
        Flags flags;
    };
    // The code must match exactly, case included; a UTF-8 byte order mark before it and a line end
    // after it are dropped. So DE, or de followed by a blank, gives English, and a de on the
    // second line is not looked at. The byte order mark is a separate literal because d and e are
    // hex digits and would be drawn into its last escape.
    const Case cases[] = {
        {"de", wxLANGUAGE_GERMAN, {true, false, false, false, false, false, false, false, true}},
        {"de\r\n", wxLANGUAGE_GERMAN, {true, false, false, false, false, false, false, false, true}},
        {"\xEF\xBB\xBF"
         "de\n",
         wxLANGUAGE_GERMAN,
         {true, false, false, false, false, false, false, false, true}},
        {"nl\n", wxLANGUAGE_DUTCH, {false, true, false, false, false, false, false, false, true}},
        {"fr\n", wxLANGUAGE_FRENCH, {false, false, true, false, false, false, false, false, true}},
        {"da\n", wxLANGUAGE_DANISH, {false, false, false, true, false, false, false, false, true}},
        {"it\n", wxLANGUAGE_ITALIAN, {false, false, false, false, true, false, false, false, true}},
        {"zh_tw\n", wxLANGUAGE_CHINESE_TRADITIONAL, {false, false, false, false, false, true, false, false, false}},
        {"es\n", wxLANGUAGE_SPANISH, {false, false, false, false, false, false, true, false, true}},
        {"ru\n", wxLANGUAGE_RUSSIAN, {false, false, false, false, false, false, false, true, true}},
        {"DE\n", wxLANGUAGE_ENGLISH, none},
        {"zh_TW\n", wxLANGUAGE_ENGLISH, none},
        {"de \n", wxLANGUAGE_ENGLISH, none},
        {"Deutsch\n", wxLANGUAGE_ENGLISH, none},
        {"en\nde\n", wxLANGUAGE_ENGLISH, none},
        {"", wxLANGUAGE_ENGLISH, none},
    };
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bramble-LANG-test";
    for (const Case& c : cases) {
        // Start from another language so stale flags would show.
        {
            std::ofstream(path) << "ru";
        }
        KTBDetectLanguage(path);
        {
            // Binary mode keeps the CR LF and the byte order mark as given. The temporary stream
            // closes at the end of the statement, so the text is in the file before it is read.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        }
        EXPECT_EQ(KTBDetectLanguage(path), c.language) << c.content;
        EXPECT_TRUE(Current() == c.flags) << c.content;
    }
    std::remove(path.c_str());
    EXPECT_EQ(KTBDetectLanguage("/nonexistent-bramble/LANG"), wxLANGUAGE_ENGLISH);
    EXPECT_TRUE(Current() == none);
}

TEST(Language, ExecutableDirIsTheRealFolderOfTheProgram)
{
    const wxString dir = KTBGetExecutableDir("ignored");
    EXPECT_TRUE(wxFileName::FileExists(dir + "/unit_core")) << dir;
    EXPECT_FALSE(dir.EndsWith("/"));
}

TEST(Language, CtypeFallsBackToAValidUtf8Locale)
{
    KTBSetCtypeUTF8();
    const char* value = std::getenv("LC_CTYPE");
    ASSERT_NE(value, nullptr);
#ifdef __linux__
    EXPECT_STREQ(value, "C.UTF-8");
#else
    EXPECT_STREQ(value, "UTF-8");
#endif
}

// The German catalogue built into the bundle beside the program.
TEST(Language, GermanCatalogueIsLookedUp)
{
    const wxString bundle = KTBGetExecutableDir() + "/../../NAS_Bramble_Utility.app/Contents/MacOS";
    if (!wxFileName::FileExists(bundle + "/locale/de/LC_MESSAGES/KTB.mo"))
        GTEST_SKIP() << "catalogues are built with the windows (BRAMBLE_GUI)";
    wxLocale locale;
    // The system may lack a German C locale; the catalogue must still be used.
    KTBInitLocale(locale, wxLANGUAGE_GERMAN, bundle);
    EXPECT_EQ(wxGetTranslation("Connect"), "Verbinden");
    EXPECT_EQ(wxGetTranslation("Unreachable"), "Nicht erreichbar");
    EXPECT_EQ(wxGetTranslation("no such text"), "no such text");
}

namespace
{
// The translation of a one-line msgid in a catalogue source kept unwrapped.
std::string TranslationIn(const std::string& poFile, const std::string& msgid)
{
    std::ifstream in(poFile);
    std::string line;
    const std::string wanted = "msgid \"" + msgid + "\"";
    while (std::getline(in, line)) {
        // Position 8 is just past the opening quote, and the length leaves out the closing one
        // too: msgstr "Verbinden" has 18 characters, of which 18 - 9 = 9 are kept. An empty msgstr
        // line is exactly 9 long and is passed over, so an untranslated text gives the empty
        // result.
        if (line == wanted && std::getline(in, line) && line.rfind("msgstr \"", 0) == 0 && line.size() > 9)
            return line.substr(8, line.size() - 9);
    }
    return std::string();
}
}

// Each catalogue of the sources is built into the bundle, and the program's own
// start-up call finds it for its language from the table, system locale included.
TEST(Language, EveryCatalogueIsLoadedFromTheBundle)
{
    const wxString bundle = KTBGetExecutableDir() + "/../../NAS_Bramble_Utility.app/Contents/MacOS";
    if (!wxFileName::DirExists(bundle + "/locale"))
        GTEST_SKIP() << "catalogues are built with the windows (BRAMBLE_GUI)";
    int catalogues = 0;
    for (const KTBLanguageEntry& entry : KTBLanguages()) {
        // Named by the code or by the library's name of the language ("zh_TW").
        std::string po = std::string(BRAMBLE_TEST_LOCALE_SOURCES) + "/" + entry.code + ".po";
        if (!wxFileName::FileExists(po))
            po = std::string(BRAMBLE_TEST_LOCALE_SOURCES) + "/" +
                 std::string(wxLocale::GetLanguageCanonicalName(entry.language).utf8_str()) + ".po";
        if (!wxFileName::FileExists(po))
            continue;
        SCOPED_TRACE(entry.code);
        ++catalogues;
        const std::string expected = TranslationIn(po, "Connect");
        ASSERT_FALSE(expected.empty());
        // wxGetTranslation returns the text itself when it finds nothing, so a translation equal
        // to the text could not prove that the catalogue was loaded.
        ASSERT_NE(expected, "Connect");
        // Copied, since a later setlocale call may overwrite the string it points to.
        const std::string saved = std::setlocale(LC_ALL, nullptr);
        {
            wxLocale locale;
            EXPECT_TRUE(KTBInitLocale(locale, entry.language, bundle)) << "locale or catalogue not found";
            EXPECT_EQ(std::string(wxGetTranslation("Connect").utf8_str()), expected);
        }
        // Comes after the block, because the destructor of wxLocale sets the process locale as
        // well.
        std::setlocale(LC_ALL, saved.c_str());
    }
    // Without this the test would pass if the loop had skipped every language.
    EXPECT_GE(catalogues, 1);
}

TEST(Language, MissingCatalogueKeepsEnglish)
{
    wxLocale locale;
    EXPECT_FALSE(KTBInitLocale(locale, wxLANGUAGE_RUSSIAN, "/nonexistent-bramble"));
    EXPECT_EQ(wxGetTranslation("Connect"), "Connect");
}

// English is what the texts are written in: a system without an English locale
// is no news to the user. A chosen language whose locale is missing is.
TEST(Language, OnlyAChosenLanguageWithoutItsLocaleIsReported)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    struct Case
    {
        int language;
        const char* name;
    };
    const Case cases[] = {{wxLANGUAGE_ENGLISH, "English"}, {wxLANGUAGE_GERMAN, "German"}};
    for (const Case& c : cases) {
        const bool available = wxLocale::IsAvailable(c.language);
        // Worked out from the machine the test runs on: without a German locale German must be
        // reported, with one it must not. English is expected to stay unreported either way.
        const bool reported = c.language != wxLANGUAGE_ENGLISH && !available;
        std::string out;
        {
            wxLocale locale;
            out = StderrOfInitLocale(locale, c.language, "/nonexistent-bramble");
            if (c.language == wxLANGUAGE_ENGLISH) {
                EXPECT_EQ(wxGetTranslation("Connect"), "Connect");
                if (!available) {
                    // Read while the wxLocale still exists, since its destructor puts the earlier
                    // locale back.
                    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C.UTF-8");
                }
            }
        }
        EXPECT_EQ(out.find("Cannot set locale") != std::string::npos, reported) << c.name << ": " << out;
        std::setlocale(LC_ALL, saved.c_str());
    }
}
