/*
 * Calls the device services on a temporary device and reads the results from the host's side: the
 * process table, the taskbar window's state and the recorded key events. The test of the protected
 * table needs no device, as it looks only at constant data.
 */
#include "shared/device_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/kernel/device_control_host.h"
#include "platform/kernel/processes_host.h"
#include "platform/ui/window.h"
#include "tests/support/device_fixture.h"

namespace uvo {
namespace {

std::vector<std::u16string> RunningNames() {
  std::vector<ce::host::DeviceProcess> table;
  EXPECT_TRUE(ce::host::ListDeviceProcesses(table));
  std::vector<std::u16string> names;
  for (const auto& p : table) names.push_back(p.exeFile);
  // Sorting makes the result independent of the table's order. Capitals sort before small letters,
  // so NK.exe comes ahead of home.exe in the expected list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DeviceControl, ProtectedNamesInAnyCaseAndTheProgramItselfSurvive) {
  test::TempDevice device;
  // Five of the nine names are protected in some letter case. Among the other four, home2.exe and
  // shell.exe.bak are near misses that only a comparison of the whole name tells apart.
  for (std::u16string_view name : {u"home.exe", u"HOME.EXE", u"Home.Exe", u"shell32.exe", u"NK.exe",
                                   u"home2.exe", u"calc.exe", u"shell.exe.bak", u"pword.exe"}) {
    ASSERT_NE(ce::host::AddDeviceProcess(name, u"\\Windows\\" + std::u16string(name)), 0u);
  }
  // Registers the test itself as a process whose name is not in the table, so only the check of
  // the process id can spare it.
  ce::host::ProcessRegistration self(u"\\Program Files\\UVO BackUp\\UVOBackup.exe");

  CloseUserApplications();

  EXPECT_EQ(RunningNames(), (std::vector<std::u16string>{u"HOME.EXE", u"Home.Exe", u"NK.exe", u"UVOBackup.exe",
                                                         u"home.exe", u"shell32.exe"}));
  CloseUserApplications();  // only protected processes and the program left: nothing more ends
  EXPECT_EQ(RunningNames().size(), 6u);
}

TEST(DeviceControl, TheProtectedTableHoldsNineteenNamesInSeventeenUnitSlots) {
  EXPECT_EQ(sizeof(ProtectedProcessNames), 19 * 17 * sizeof(char16_t));
  EXPECT_EQ(std::u16string_view(ProtectedProcessNames[0]), u"NK.exe");
  EXPECT_EQ(std::u16string_view(ProtectedProcessNames[16]), u"Shell.exe");
  EXPECT_EQ(std::u16string_view(ProtectedProcessNames[18]), u"shell32.exe");
}

TEST(DeviceControl, TheTaskbarIsDisabledAndEnabledAgain) {
  test::TempDevice device;
  ce::WindowHandle taskbar = DisableTaskbar();
  ASSERT_TRUE(taskbar);
  // Looks the window up again instead of using the returned handle, so the check is made on the
  // shell's own taskbar.
  EXPECT_FALSE(ce::IsWindowEnabled(ce::FindWindow(u"HHTaskBar", {})));
  EnableTaskbar(taskbar);
  EXPECT_TRUE(ce::IsWindowEnabled(ce::FindWindow(u"HHTaskBar", {})));
}

TEST(DeviceControl, EachKeepAwakeIsOneKeyUpOfKey252) {
  test::TempDevice device;
  SendKeepAwakeKey();
  SendKeepAwakeKey();
  std::vector<ce::host::KeyEventRecord> events;
  ASSERT_TRUE(ce::host::ListKeyEvents(events));
  // Two calls leave exactly two events, which shows that no key-down goes along with the key-up.
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e.virtualKey, 252);
    EXPECT_EQ(e.scanCode, 0);
    EXPECT_EQ(e.flags, ce::KEYEVENTF_KEYUP);
    EXPECT_EQ(e.extraInfo, 0u);
  }
}

}  // namespace
}  // namespace uvo
