#include "platform/kernel/device_control_host.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "platform/kernel/clock.h"
#include "platform/kernel/device_image.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/processes_host.h"
#include "tests/support/device_fixture.h"

namespace {

using namespace ce;

std::multiset<std::u16string> ProcessNames() {
  std::vector<host::DeviceProcess> table;
  EXPECT_TRUE(host::ListDeviceProcesses(table));
  std::multiset<std::u16string> names;
  for (const host::DeviceProcess& p : table) names.insert(p.exeFile);
  return names;
}

std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DeviceControl : public ::testing::Test {
 protected:
  void SetUp() override {
    host::AddDeviceProcess(u"NK.exe", u"\\Windows\\NK.exe", true);
    host::AddDeviceProcess(u"home.exe", u"\\Windows\\home.exe", true);
    host::AddDeviceProcess(u"calc.exe", u"\\Windows\\calc.exe");
  }
  // Runs UVOBackup.exe in a process of its own that does what before says and
  // then asks for the reboot; its exit status is checked to be the reset's.
  void RebootFromProgram(const std::function<void()>& before) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string error;
      if (!host::AttachDevice(device_.root(), &error)) std::_Exit(3);
      host::ProcessRegistration registration(u"\\Program Files\\UVO BackUp\\UVOBackup.exe");
      before();
      KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr);
      std::_Exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), host::kDeviceResetExitStatus);
  }
  uvo::test::TempDevice device_;
};

TEST_F(DeviceControl, OtherControlCodesAreNotSupported) {
  for (std::uint32_t code : {0u, IOCTL_HAL_REBOOT - 1, IOCTL_HAL_REBOOT + 1, 0x01010054u}) {
    SCOPED_TRACE(code);
    SetLastError(0);
    EXPECT_FALSE(KernelIoControl(code, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  }
  std::vector<host::SoftResetRecord> resets;
  ASSERT_TRUE(host::ListSoftResets(resets));
  EXPECT_TRUE(resets.empty());
}

// The reboot request in a program: its host process ends with the reset status,
// the reset is logged with the program's path, the reset actions ran in order and
// only the boot processes run afterwards, under new identifiers.
TEST_F(DeviceControl, RebootRequestResetsTheDeviceAndEndsTheProgram) {
  std::filesystem::path actionLog = device_.root() / "actions.log";
  std::set<std::uint32_t> idsBefore;
  {
    std::vector<host::DeviceProcess> table;
    ASSERT_TRUE(host::ListDeviceProcesses(table));
    for (const host::DeviceProcess& p : table) idsBefore.insert(p.processId);
  }
  RebootFromProgram([&] {
    for (const char* step : {"first ", "second"}) {
      host::AddSoftResetAction([=] { std::ofstream(actionLog, std::ios::app) << step; });
    }
  });

  EXPECT_EQ(ReadHostFile(actionLog), "first second");
  std::vector<host::SoftResetRecord> resets;
  ASSERT_TRUE(host::ListSoftResets(resets));
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0].program, u"\\Program Files\\UVO BackUp\\UVOBackup.exe");
  SystemTime now = GetLocalTime();
  char today[32];
  std::snprintf(today, sizeof today, "%04u-%02u-%02u", now.year, now.month, now.day);
  EXPECT_EQ(resets[0].time.substr(0, 10), today);

  EXPECT_EQ(ProcessNames(), (std::multiset<std::u16string>{u"NK.exe", u"home.exe"}));
  std::vector<host::DeviceProcess> table;
  ASSERT_TRUE(host::ListDeviceProcesses(table));
  for (const host::DeviceProcess& p : table) EXPECT_FALSE(idsBefore.contains(p.processId));
}

// A run that posted its quit request and then reset the device never returns
// the request's code: the reset log keeps it. A reset without one keeps none.
TEST_F(DeviceControl, TheResetLogKeepsTheQuitCodeOfTheRunItEnded) {
  RebootFromProgram([] {
    host::NoteQuitExitCode(7);
    host::NoteQuitExitCode(5);
  });
  ASSERT_TRUE(host::PerformSoftReset());
  std::vector<host::SoftResetRecord> resets;
  ASSERT_TRUE(host::ListSoftResets(resets));
  ASSERT_EQ(resets.size(), 2u);
  EXPECT_EQ(resets[0].quitExitCode, 5);
  EXPECT_EQ(resets[1].quitExitCode, std::nullopt);
}

// A reset from a host tool ends every program running on the device but leaves
// the caller running.
TEST_F(DeviceControl, ResetFromTheHostEndsTheDevicesPrograms) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string error;
    if (!host::AttachDevice(device_.root(), &error)) std::_Exit(3);
    host::ProcessRegistration registration(u"\\Program Files\\Notes\\notes.exe");
    char ready = 1;
    if (write(fds[1], &ready, 1) != 1) std::_Exit(4);
    for (;;) pause();
  }
  char ready = 0;
  ASSERT_EQ(read(fds[0], &ready, 1), 1);
  close(fds[0]);
  close(fds[1]);
  EXPECT_TRUE(ProcessNames().contains(u"notes.exe"));

  ASSERT_TRUE(host::PerformSoftReset());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(ProcessNames(), (std::multiset<std::u16string>{u"NK.exe", u"home.exe"}));
  std::vector<host::SoftResetRecord> resets;
  ASSERT_TRUE(host::ListSoftResets(resets));
  EXPECT_EQ(resets.size(), 1u);
  // A second reset starts the boot processes once more, not twice.
  ASSERT_TRUE(host::PerformSoftReset());
  EXPECT_EQ(ProcessNames(), (std::multiset<std::u16string>{u"NK.exe", u"home.exe"}));
  ASSERT_TRUE(host::ListSoftResets(resets));
  EXPECT_EQ(resets.size(), 2u);
}

TEST_F(DeviceControl, KeyEventsAreLoggedAsSent) {
  keybd_event(0xFC, 0, KEYEVENTF_KEYUP, 0);
  keybd_event(0x41, 0x1E, 0, 0x1234);
  std::vector<host::KeyEventRecord> events;
  ASSERT_TRUE(host::ListKeyEvents(events));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].virtualKey, 0xFC);
  EXPECT_EQ(events[0].scanCode, 0);
  EXPECT_EQ(events[0].flags, KEYEVENTF_KEYUP);
  EXPECT_EQ(events[0].extraInfo, 0u);
  EXPECT_EQ(events[0].processId, GetCurrentProcessId());
  EXPECT_FALSE(events[0].time.empty());
  EXPECT_EQ(events[1].virtualKey, 0x41);
  EXPECT_EQ(events[1].scanCode, 0x1E);
  EXPECT_EQ(events[1].flags, 0u);
  EXPECT_EQ(events[1].extraInfo, 0x1234u);
}

}  // namespace
