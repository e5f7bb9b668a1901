// Language table of the faulty tree: German, and Dutch without its catalogue.
const Entry s_languages[] = {
    {"de", wxLANGUAGE_GERMAN, KTBLang::German, true},
    {"nl", wxLANGUAGE_DUTCH, KTBLang::Dutch, true},
};
