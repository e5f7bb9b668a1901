/*
 * Finds the selected device by asking the host's controller afresh.
 */
#include "ui/ShellHost.h"

#include "discovery/WBKTBController.h"

NAS* ShellHost::SelectedNAS()
{
    WBKTBController* controller = GetController();
    return controller ? controller->GetSelectedNAS() : nullptr;
}
