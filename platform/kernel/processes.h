// The device's process table (kept in the device's state database, shared by
// every program on the device), process snapshots, open and terminate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/types.h"

namespace ce {

inline constexpr std::uint32_t TH32CS_SNAPPROCESS = 2;
inline constexpr std::uint32_t kProcessEntrySize = 564;

struct ProcessEntry {
  std::uint32_t size = 0;  // must be kProcessEntrySize before Process32First
  std::uint32_t processId = 0;
  std::uint32_t threadCount = 0;
  std::u16string exeFile;  // executable file name, e.g. u"home.exe"
};

SnapshotHandle CreateToolhelp32Snapshot(std::uint32_t flags, std::uint32_t processId);  // invalid on failure
bool Process32First(SnapshotHandle snapshot, ProcessEntry& entry);
bool Process32Next(SnapshotHandle snapshot, ProcessEntry& entry);
bool CloseToolhelp32Snapshot(SnapshotHandle snapshot);

ProcessHandle OpenProcess(std::uint32_t desiredAccess, bool inherit, std::uint32_t processId);
// Removes the process from the device and ends its host process, if it has one.
bool TerminateProcess(ProcessHandle process, std::uint32_t exitCode);
bool CloseHandle(ProcessHandle process);
std::uint32_t GetCurrentProcessId();

}  // namespace ce
