// A language's catalogue from the build's bundle in force for the life of the
// object (none for English); the translations in force before are dropped.
#ifndef BRAMBLE_TESTS_SUPPORT_CATALOGUE_H
#define BRAMBLE_TESTS_SUPPORT_CATALOGUE_H

#include <wx/string.h>
#include <wx/translation.h>

class TestCatalogue
{
public:
    TestCatalogue(const char* bundleDir, const char* code)
    {
        wxTranslations::Set(nullptr);
        if (*code) {
            wxFileTranslationsLoader::AddCatalogLookupPathPrefix(wxString(bundleDir) + "/locale");
            wxTranslations* translations = new wxTranslations;
            translations->SetLanguage(code);
            m_loaded = translations->AddCatalog("KTB");
            wxTranslations::Set(translations);
        }
    }
    ~TestCatalogue() { wxTranslations::Set(nullptr); }
    TestCatalogue(const TestCatalogue&) = delete;
    TestCatalogue& operator=(const TestCatalogue&) = delete;
    bool Loaded() const { return m_loaded; }

private:
    bool m_loaded = false;
};

#endif
