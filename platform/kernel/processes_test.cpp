/*
 * Exercises the process table on a temporary device, both through the device calls (snapshot,
 * open, terminate) and through the host-side registration and listing. Rows without a host process
 * come from AddDeviceProcess; real host processes are forked children that attach to the same
 * device and register themselves, so the tests cross process boundaries through the shared state
 * database. A child reports its identifier over a pipe after registering, which tells the parent
 * that the row is there to be looked up. Walk and WalkTable turn a snapshot into a vector that the
 * tests then search by identifier.
 */
#include "platform/kernel/processes_host.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "platform/kernel/device_image.h"
#include "platform/kernel/files.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/streams.h"
#include "tests/support/device_fixture.h"

namespace {

using namespace ce;

// Walks from the first entry each time, so one snapshot can be walked repeatedly. The last-error
// check tells a walk that reached its end from one stopped by a bad handle or size.
std::vector<ProcessEntry> Walk(SnapshotHandle snapshot) {
  std::vector<ProcessEntry> entries;
  ProcessEntry entry;
  entry.size = kProcessEntrySize;
  for (bool more = Process32First(snapshot, entry); more; more = Process32Next(snapshot, entry)) {
    entries.push_back(entry);
  }
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  return entries;
}

std::vector<ProcessEntry> WalkTable() {
  SnapshotHandle snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  EXPECT_TRUE(snapshot);
  std::vector<ProcessEntry> entries = Walk(snapshot);
  EXPECT_TRUE(CloseToolhelp32Snapshot(snapshot));
  return entries;
}

// The pointer refers into entries, so the vector must outlive it. Passing a temporary is fine only
// where the result is just compared with nullptr.
const ProcessEntry* FindEntry(const std::vector<ProcessEntry>& entries, std::uint32_t processId) {
  for (const ProcessEntry& e : entries) {
    if (e.processId == processId) return &e;
  }
  return nullptr;
}

// A child host process that attaches to the device, registers itself as the
// program at devicePath and waits to be ended. The parent learns its device
// process identifier through a pipe. crash: the child ends at once without
// removing its registration, as a crashed program would.
struct ChildProgram {
  // -1 means that there is no child to end; Wait sets it again so that the destructor does not
  // signal or wait for a number already released.
  pid_t pid = -1;
  std::uint32_t processId = 0;

  ChildProgram(const std::filesystem::path& root, std::u16string_view devicePath, bool crash = false) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      std::string error;
      // The child leaves through _Exit on each path, so it never returns into the test or runs the
      // cleanup it copied from the parent. The codes 3 and 4 name the step that failed.
      if (!host::AttachDevice(root, &error)) std::_Exit(3);
      host::ProcessRegistration registration(devicePath);
      std::uint32_t id = registration.processId();
      // Sent after the registration, so the parent's read completes only when the registration has
      // been attempted; 0 reports that it failed.
      if (write(fds[1], &id, sizeof id) != sizeof id) std::_Exit(4);
      if (crash) std::_Exit(0);
      // pause returns after a handled signal, hence the loop.
      for (;;) pause();
    }
    // The parent must close its own write end: otherwise a child that died before writing would
    // leave the read below waiting forever instead of returning 0 bytes.
    close(fds[1]);
    if (read(fds[0], &processId, sizeof processId) != sizeof processId) processId = 0;
    close(fds[0]);
  }
  // The child's wait status.
  int Wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
  ~ChildProgram() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      Wait();
    }
  }
};

// GoogleTest builds a new fixture object for each test, so each starts with its own device.
class ProcessTable : public ::testing::Test {
 protected:
  uvo::test::TempDevice device_;
};

TEST_F(ProcessTable, SnapshotListsTheTableAsItWasWhenTaken) {
  std::uint32_t home = host::AddDeviceProcess(u"home.exe", u"\\Windows\\home.exe", true);
  std::uint32_t calc = host::AddDeviceProcess(u"calc.exe", u"\\Windows\\calc.exe");
  std::uint32_t word = host::AddDeviceProcess(u"pword.exe", u"\\Windows\\pword.exe");
  ASSERT_NE(home, 0u);
  // A set drops duplicates, so a size of 3 proves the identifiers distinct.
  EXPECT_EQ(std::set<std::uint32_t>({home, calc, word}).size(), 3u);

  SnapshotHandle snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_TRUE(snapshot);
  // Added after the snapshot was taken: the walk below must still give three entries, and only the
  // new snapshot at the end gives four.
  host::AddDeviceProcess(u"solitare.exe", u"\\Windows\\solitare.exe");
  std::vector<ProcessEntry> entries = Walk(snapshot);
  ASSERT_EQ(entries.size(), 3u);
  const std::pair<std::uint32_t, std::u16string> expected[] = {{home, u"home.exe"}, {calc, u"calc.exe"},
                                                                {word, u"pword.exe"}};
  for (const auto& [id, name] : expected) {
    const ProcessEntry* e = FindEntry(entries, id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->exeFile, name);
    EXPECT_EQ(e->size, kProcessEntrySize);
  }
  // First starts the walk again.
  EXPECT_EQ(Walk(snapshot).size(), 3u);
  EXPECT_TRUE(CloseToolhelp32Snapshot(snapshot));
  // The first close erased the handle, so the second finds nothing.
  EXPECT_FALSE(CloseToolhelp32Snapshot(snapshot));
  EXPECT_EQ(WalkTable().size(), 4u);
}

TEST_F(ProcessTable, EntryOfTheWrongSizeIsRefused) {
  host::AddDeviceProcess(u"home.exe", u"\\Windows\\home.exe");
  SnapshotHandle snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // Covers both neighbours of the right size, 563 and 565. The handle is valid, so the size alone
  // can cause the refusal.
  for (std::uint32_t size : {0u, 1u, kProcessEntrySize - 1, kProcessEntrySize + 1}) {
    SCOPED_TRACE(size);
    ProcessEntry entry;
    entry.size = size;
    SetLastError(0);
    EXPECT_FALSE(Process32First(snapshot, entry));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(Process32Next(snapshot, entry));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A refused call must not have written to the entry.
    EXPECT_TRUE(entry.exeFile.empty());
  }
  CloseToolhelp32Snapshot(snapshot);
}

TEST_F(ProcessTable, TerminatingADeviceProcessRemovesIt) {
  std::uint32_t calc = host::AddDeviceProcess(u"calc.exe", u"\\Windows\\calc.exe");
  ProcessHandle process = OpenProcess(0, false, calc);
  ASSERT_TRUE(process);
  EXPECT_TRUE(TerminateProcess(process, 1));
  EXPECT_EQ(FindEntry(WalkTable(), calc), nullptr);
  SetLastError(0);
  // The handle is still open, but the row it names was deleted, so the lookup finds no process.
  EXPECT_FALSE(TerminateProcess(process, 1));  // already gone
  EXPECT_TRUE(CloseHandle(process));
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(process));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_FALSE(OpenProcess(0, false, calc));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ProcessTable, TerminatingARegisteredProgramEndsItsHostProcess) {
  ChildProgram child(device_.root(), u"\\Program Files\\Notes\\notes.exe");
  ASSERT_NE(child.processId, 0u);
  const ProcessEntry* e = nullptr;
  // Kept in a variable because e points into it.
  std::vector<ProcessEntry> entries = WalkTable();
  e = FindEntry(entries, child.processId);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->exeFile, u"notes.exe");
  // The test program has no registration here, so its own identifier ends in 0x0003 and the
  // child's in 0x0002.
  EXPECT_NE(child.processId, GetCurrentProcessId());

  ProcessHandle process = OpenProcess(0, false, child.processId);
  ASSERT_TRUE(process);
  EXPECT_TRUE(TerminateProcess(process, 1));
  CloseHandle(process);
  int status = child.Wait();
  // The child was ended from outside by a signal, so the exit code 1 passed above does not appear
  // in its status.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(FindEntry(WalkTable(), child.processId), nullptr);
}

TEST_F(ProcessTable, ACrashedProgramLeavesNoProcessBehind) {
  ChildProgram child(device_.root(), u"\\Program Files\\Notes\\notes.exe", true);
  ASSERT_NE(child.processId, 0u);
  // Waiting releases the process number, so HostProcessRuns normally gets its answer from kill
  // alone. The next test covers the other path.
  child.Wait();
  std::vector<host::DeviceProcess> table;
  ASSERT_TRUE(host::ListDeviceProcesses(table));
  EXPECT_TRUE(table.empty());
  EXPECT_FALSE(OpenProcess(0, false, child.processId));
}

// Ended but not yet waited for by its parent, a host process still has its
// number; the program it was is gone all the same.
TEST_F(ProcessTable, AnEndedProgramNotYetWaitedForIsNoRunningProcess) {
  ChildProgram child(device_.root(), u"\\Program Files\\Notes\\notes.exe", true);
  ASSERT_NE(child.processId, 0u);
  siginfo_t info{};
  // WNOWAIT waits for the end but leaves the child unreaped. kill with signal 0 still succeeds on
  // it, so only the state Z in /proc shows that it has ended.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(host::HostProcessRuns(child.pid));
  std::vector<host::DeviceProcess> table;
  ASSERT_TRUE(host::ListDeviceProcesses(table));
  EXPECT_TRUE(table.empty());
  // Reaps the child at last, which the WNOWAIT call left to be done.
  child.Wait();
}

TEST_F(ProcessTable, TheRunningProgramIsInTheTableForItsLifetime) {
  device_.Build({{u"\\Program Files\\UVO BackUp\\UVOBackup.exe", "program"}});
  // Taken before registering, so this is the identifier derived from the host process number,
  // which is never 0.
  std::uint32_t before = GetCurrentProcessId();
  EXPECT_NE(before, 0u);
  std::uint32_t id = 0;
  {
    host::ProcessRegistration registration(u"\\Program Files\\UVO BackUp\\UVOBackup.exe");
    // Its file is in use, under any spelling of its path.
    SetLastError(0);
    EXPECT_FALSE(OpenStream(u"\\program files\\uvo backup\\UVOBACKUP.EXE", "r+b"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    id = registration.processId();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(GetCurrentProcessId(), id);
    EXPECT_EQ(GetModuleFileName(), u"\\Program Files\\UVO BackUp\\UVOBackup.exe");
    std::vector<host::DeviceProcess> table;
    ASSERT_TRUE(host::ListDeviceProcesses(table));
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].processId, id);
    EXPECT_EQ(table[0].exeFile, u"UVOBackup.exe");
    EXPECT_EQ(table[0].hostPid, getpid());
  }
  EXPECT_EQ(FindEntry(WalkTable(), id), nullptr);
  EXPECT_NE(GetCurrentProcessId(), id);
  // The same open mode that was refused during the registration now works, which ties the refusal
  // to the row in the table.
  StreamHandle stream = OpenStream(u"\\Program Files\\UVO BackUp\\UVOBackup.exe", "r+b");
  EXPECT_TRUE(stream);
  CloseStream(stream);
}

// A program that terminates its own process ends with the exit code it gave; any
// other process it terminates leaves it running.
TEST_F(ProcessTable, TerminatingItselfEndsTheProgramWithTheExitCode) {
  std::uint32_t calc = host::AddDeviceProcess(u"calc.exe", u"\\Windows\\calc.exe");
  // The child is forked here rather than through ChildProgram because it has to act on its own
  // registration instead of waiting. Each exit code from 3 to 6 marks a different step that went
  // wrong; 9 is the expected one.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string error;
    if (!host::AttachDevice(device_.root(), &error)) std::_Exit(3);
    host::ProcessRegistration registration(u"\\Program Files\\Notes\\notes.exe");
    ProcessHandle other = OpenProcess(0, false, calc);
    if (!other || !TerminateProcess(other, 1)) std::_Exit(4);
    ProcessHandle self = OpenProcess(0, false, GetCurrentProcessId());
    if (!self) std::_Exit(5);
    TerminateProcess(self, 9);
    // Reached only if TerminateProcess returned instead of ending the program.
    std::_Exit(6);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 9);
  std::vector<host::DeviceProcess> table;
  ASSERT_TRUE(host::ListDeviceProcesses(table));
  // Both rows are gone: calc was terminated by the child, and the child's own row was deleted
  // before it left, without its registration's destructor running.
  EXPECT_TRUE(table.empty());
}

}  // namespace
