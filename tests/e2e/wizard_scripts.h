// UI scripts that drive the wizard of the installed UVOBackup, shared by the
// end-to-end tests that make backups through it.
#pragma once

#include <string>
#include <vector>

namespace uvo::test {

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
