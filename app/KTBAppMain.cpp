#include "app/KTBApp.h"

#include <wx/cmdline.h>

#include <cstdio>
#include <cstring>

// The application object lives in the app library; registering it here links it in.
wxIMPLEMENT_APP_NO_MAIN(KTBApp);

namespace
{
// The program defines no options of its own: these are the library's, which
// its start-up parses again. Asked for help, the program answers here, before
// the windowing system starts, so that it needs no display.
bool HelpAsked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-?") == 0)
            return true;
    }
    return false;
}

void PrintHelp(int argc, char** argv)
{
    wxCmdLineParser parser(argc, argv);
    parser.SetLogo("NAS Bramble Utility");
    parser.AddSwitch("h", "help", "show this help message", wxCMD_LINE_OPTION_HELP);
    parser.AddSwitch("", "verbose", "generate verbose log messages");
    std::fputs(parser.GetUsageString().utf8_str(), stdout);
}
}

int main(int argc, char** argv)
{
    if (HelpAsked(argc, argv)) {
        PrintHelp(argc, argv);
        return 0;
    }
    return wxEntry(argc, argv);
}
