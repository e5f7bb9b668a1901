// Language table of the faulty tree: German, and Dutch without its catalogue.
const Entry s_languages[] = {
    {"de", wxLANGUAGE_GERMAN, &g_langDE, true},
    {"nl", wxLANGUAGE_DUTCH, &g_langNL, true},
};
