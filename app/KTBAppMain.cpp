#include "app/KTBApp.h"

// The application object lives in the app library; registering it here links it in.
wxIMPLEMENT_APP_NO_MAIN(KTBApp);

int main(int argc, char** argv)
{
    return wxEntry(argc, argv);
}
