// Language table of the faulty tree: German, Russian, and Dutch without its catalogue.
const Entry s_languages[] = {
    {"de", wxLANGUAGE_GERMAN, KTBLang::German, true},
    {"ru", wxLANGUAGE_RUSSIAN, KTBLang::Russian, true},
    {"nl", wxLANGUAGE_DUTCH, KTBLang::Dutch, true},
};
