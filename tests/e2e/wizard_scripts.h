// The installed UVOBackup: the create options that install it, and UI scripts
// that drive its wizard, shared by the end-to-end tests that run it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_command.h"

namespace uvo::test {

// The program under test's size in whole megabytes, rounded up.
inline std::uint64_t ProgramMegabytes() { return (std::filesystem::file_size(UVOBACKUP_BIN) >> 20) + 1; }

// The create options that install the program under test on a device whose
// content besides it is up to fillMegabytes. The device keeps the program and
// up to three more copies of it at once (inside a full backup, as the backup
// executable's own program, a restore's temporary file), and a sanitizer build
// of the program is several times a release build's size: its storage grows
// with the program, so that every build sees the room the tests are made for.
inline std::string ProgramOnDevice(std::uint64_t fillMegabytes = 0) {
  const std::uint64_t storage = 128 + 2 * fillMegabytes + 4 * ProgramMegabytes();
  return " --program " + Quote(UVOBACKUP_BIN) + " --storage " + std::to_string(storage) + "MB";
}

// The wizard from the main menu to the progress dialog: a full backup, or a
// custom one with the option page's items ticked (0 PIM, 1 e-mail, 2
// registry, 3 My Documents); the file page's name replaced by fileName when
// one is given; saved in My Documents.
inline std::string BackupScript(const std::vector<int>& ticks, const std::string& fileName = "") {
  std::string script = "wait IDD_MAINMENU_P\n";
  if (!ticks.empty()) {
    script += "click 1020\nclick 1028\nwait IDD_OPTION_P\n";
    for (int tick : ticks) script += "tick 1043 " + std::to_string(tick) + "\n";
  }
  script += "click 1028\nwait IDD_PATHMENU_P\n";
  // Typed over the proposed name, as a person selects it and types.
  if (!fileName.empty()) script += "type 1009 \"" + fileName + "\"\ncheck 1009 \"" + fileName + "\"\n";
  script += "choose 1014 \"My Documents\"\nclick 1028\nwait IDD_NOTICE_P\nclick 1028\nwait IDD_WARN_P\nclick 1028\n";
  return script;
}

}  // namespace uvo::test
