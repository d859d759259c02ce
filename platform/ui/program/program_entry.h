// The entry point every device program defines. The platform starts the run
// (program_start.h) and then calls it.
#pragma once

#include "platform/ui/resources.h"

// The program's own entry point: the instance handle, then the previous
// instance (always null), the command line (always empty) and the show mode.
int WinMain(ce::ModuleHandle instance, ce::ModuleHandle previousInstance, const char16_t* commandLine,
            int showCommand);
