// The process entry that every device program links: the platform starts the
// run and calls the program's WinMain.
#include <filesystem>

#include "platform/ui/program/program_start.h"

int main(int, char** argv) {
  return ce::host::RunProgramMain(std::filesystem::path(argv[0]).filename().c_str());
}
