#include "ui/ShellHost.h"

namespace
{
ShellHost* s_host = nullptr;
}

ShellHost* GetShellHost()
{
    return s_host;
}

void SetShellHost(ShellHost* host)
{
    s_host = host;
}
