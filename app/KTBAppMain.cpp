#include "app/KTBApp.h"

int main(int argc, char** argv)
{
    return wxEntry(argc, argv);
}
