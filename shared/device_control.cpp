/*
 * Acts on the whole device through the platform's kernel and window calls. Closing applications
 * walks a snapshot of the processes and tests each entry against the protected names, while the
 * other services come down to one or two calls.
 */
#include "shared/device_control.h"

#include <string_view>

#include "platform/kernel/device_control.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/processes.h"
#include "platform/ui/window.h"

namespace uvo {

const char16_t ProtectedProcessNames[kProtectedProcessCount][kProcessNameSlot] = {
    u"NK.exe",      u"filesys.exe",  u"device.exe",  u"telshell.exe", u"gwes.exe",
    u"rapisrv.exe", u"rnaapp.exe",   u"repllog.exe", u"connmgr.exe",  u"srvtrust.exe",
    u"services.exe", u"home.exe",    u"appman.exe",  u"udp2tcp.exe",  u"cdial.exe",
    u"cprog.exe",   u"Shell.exe",    u"edm.exe",     u"shell32.exe",
};

namespace {

constexpr std::uint32_t kKeepAwakeKey = 252;

bool IsProtected(std::u16string_view exeFile) {
  for (const auto& slot : ProtectedProcessNames) {
    // Reads a slot only up to its first zero, so a name may fill at most 16 of the 17 units. Whole
    // names are compared: home.exe does not protect home2.exe.
    if (ce::CompareNoCase(exeFile, std::u16string_view(slot)) == 0) return true;
  }
  return false;
}

}  // namespace

int SoftReset() {
  return ce::KernelIoControl(ce::IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr) ? 1 : 0;
}

void CloseUserApplications() {
  ce::SnapshotHandle snapshot = ce::CreateToolhelp32Snapshot(ce::TH32CS_SNAPPROCESS, 0);
  if (!snapshot) return;
  ce::ProcessEntry entry;
  // The Toolhelp calls require the structure's size to be set before the first of them.
  entry.size = ce::kProcessEntrySize;
  for (bool more = ce::Process32First(snapshot, entry); more; more = ce::Process32Next(snapshot, entry)) {
    const std::uint32_t self = ce::GetCurrentProcessId();
    // This program's name is not in the table, so it is spared by its process id; otherwise the
    // loop could end itself halfway.
    if (IsProtected(entry.exeFile) || entry.processId == self) continue;
    if (ce::ProcessHandle process = ce::OpenProcess(0, false, entry.processId)) {
      ce::TerminateProcess(process, 1);
      ce::CloseHandle(process);
    }
  }
  // Windows CE releases a snapshot with this call, not with CloseHandle.
  ce::CloseToolhelp32Snapshot(snapshot);
}

ce::WindowHandle DisableTaskbar() {
  ce::WindowHandle taskbar = ce::FindWindow(u"HHTaskBar", {});
  ce::EnableWindow(taskbar, false);
  return taskbar;
}

void EnableTaskbar(ce::WindowHandle taskbar) { ce::EnableWindow(taskbar, true); }

void SendKeepAwakeKey() { ce::keybd_event(kKeepAwakeKey, 0, ce::KEYEVENTF_KEYUP, 0); }

}  // namespace uvo
