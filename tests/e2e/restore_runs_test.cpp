// Restores through the real program on fresh sample devices: a scheduled full
// backup is made, the device changed, and the backup executable run on the
// device under a UI script; uvo-device diff then compares the device with the
// one at backup time. The restore's script is one line, the answer Yes: the
// program then restores and resets the device by itself. Also: declining, a
// damaged backup, and a restore ended early and run again; custom backups made
// through the wizard.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/device_image.h"
#include "platform/kernel/files.h"
#include "tests/e2e/device_storage.h"
#include "tests/e2e/wizard_scripts.h"
#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;

using uvo::test::CommandResult;
using uvo::test::Quote;

constexpr char kBackup[] = "'\\My Documents\\2006_12_31.exe'";

// A temporary folder for the devices of one test, and the steps the tests share.
class RestoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "uvo-restore-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    dev = dir / "dev";
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }
  // A fresh sample device with the program installed.
  static void MakeDevice(const fs::path& device) {
    ASSERT_EQ(Tool("create " + Quote(device) + uvo::test::ProgramOnDevice()).status, 0);
  }
  static CommandResult Tool(const std::string& args) {
    return uvo::test::RunShell("env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(UVO_DEVICE_BIN) + " " + args);
  }
  // A scheduled full backup into My Documents, made now as 2006_12_31.exe.
  static void BackUpNow(const fs::path& device, int timeout = 60) {
    std::ofstream(device / "fs/Program Files/UVO BackUp/Schedulelog.ini")
        << "[Schbackfile]\nSUN=7\nTime=22:30\nPath=\\My Documents\nReset=0\n";
    ASSERT_EQ(Tool("clock " + Quote(device) + " --set '2006-12-31 22:30'").status, 0);
    const CommandResult backup =
        Tool("run " + Quote(device) + " --display headless --timeout " + std::to_string(timeout));
    ASSERT_EQ(backup.status, 0) << backup.output;
    ASSERT_TRUE(fs::exists(device / "fs/My Documents/2006_12_31.exe"));
  }
  fs::path Copy(const fs::path& from, const std::string& name) {
    const fs::path to = dir / name;
    fs::remove_all(to);
    EXPECT_EQ(Tool("copy " + Quote(from) + " " + Quote(to)).status, 0);
    return to;
  }
  // Files deleted and edited, a contact and a message deleted, a value of the system hive changed.
  void ChangeDevice(const fs::path& device) {
    fs::remove(device / "fs/My Documents/Meeting notes.txt");
    std::ofstream(device / "fs/My Documents/Budget 2006.xls", std::ios::app) << "edited";
    std::ofstream(device / "fs/My Documents/After the backup.txt") << "new";
    for (const std::string& sql :
         {Quote(device / "fs/pim.vol") + " \"DELETE FROM records WHERE oid = (SELECT r.oid FROM records r JOIN "
                                         "databases d ON r.db = d.oid WHERE d.name = 'Contacts Database' LIMIT 1)\"",
          Quote(device / "fs/cemail.vol") + " \"DELETE FROM records WHERE oid = (SELECT MAX(oid) FROM records)\"",
          Quote(device / "state/device.db") + " \"UPDATE registry_values SET data = X'02000000' WHERE name = 'Instl'\""}) {
      ASSERT_EQ(uvo::test::RunShell("sqlite3 " + sql).status, 0) << sql;
    }
  }
  // Runs a backup executable on the device under the script's lines.
  CommandResult Restore(const fs::path& device, const std::string& script, const std::string& backup = kBackup,
                        int timeout = 120) {
    std::ofstream(dir / "restore.script") << script;
    return Tool("run " + Quote(device) + " " + backup + " --display headless --script " +
                Quote(dir / "restore.script") + " --timeout " + std::to_string(timeout));
  }
  // A restore cut short after the confirmation, as by a power-off (SIGTERM to uvo-device).
  void CutRestoreShort(const fs::path& device) {
    std::ofstream(dir / "cut.script") << "answer Yes\n";
    uvo::test::StartedCommand cut({UVO_DEVICE_BIN, "run", device.string(), "\\My Documents\\2006_12_31.exe",
                                   "--display", "headless", "--script", (dir / "cut.script").string()},
                                  dir / "cut.log");
    ASSERT_TRUE(cut.WaitForOutput("-> 6", 60000)) << cut.Output();
    cut.Signal(SIGTERM);
    cut.Wait();
  }
  // Makes a device file read-only, as a user would on the device.
  static void MakeReadOnly(const fs::path& device, std::u16string_view path) {
    std::string error;
    ASSERT_TRUE(ce::host::AttachDevice(device, &error)) << error;
    EXPECT_TRUE(ce::SetFileAttributes(path, ce::FILE_ATTRIBUTE_READONLY | ce::FILE_ATTRIBUTE_ARCHIVE));
    ce::host::DetachDevice();
  }
  // The text of the program's one "UVO Backup" box of the run, as the run prints it.
  static std::string BoxText(const CommandResult& run) {
    const std::string head = "message box \"UVO Backup\": \"";
    const std::size_t at = run.output.find(head);
    if (at == std::string::npos) return {};
    const std::size_t start = at + head.size();
    return run.output.substr(start, run.output.find("\" -> ", start) - start);
  }
  // What uvo-device diff --verbose reports beyond the allowed paths (a path
  // ending in \ allows the folder's files).
  static std::vector<std::string> Differences(const fs::path& a, const fs::path& b,
                                              const std::vector<std::string>& allowed) {
    const CommandResult diff = Tool("diff " + Quote(a) + " " + Quote(b) + " --verbose");
    std::vector<std::string> found;
    std::istringstream lines(diff.output);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line.starts_with("files:") || line.ends_with(": equal")) continue;
      std::string path = line;
      for (const char* kind : {"  added ", "  changed ", "  removed "}) {
        if (line.starts_with(kind)) path = line.substr(std::string(kind).size());
      }
      if (line.starts_with("  attributes ")) path = line.substr(13, line.rfind(" 0x", line.rfind(" -> ") - 1) - 13);
      if (line.starts_with("volume ") && line.ends_with(": added")) path = line.substr(7, line.size() - 14);
      bool ok = false;
      for (const std::string& a : allowed) ok |= a.ends_with('\\') ? path.starts_with(a) : path == a;
      if (!ok) found.push_back(line);
    }
    return found;
  }
  // What a backup unpacks to, as Info-ZIP totals its entries.
  static std::uintmax_t UnpackedSize(const fs::path& backup) {
    const CommandResult list = uvo::test::RunShell("unzip -l " + Quote(backup) + " 2>/dev/null | tail -1", false);
    return std::stoull(list.output);
  }
  // A fresh device with a custom backup of the ticked categories made through
  // the wizard into My Documents as BackUp2007_1_3.exe.
  void CustomBackup(const fs::path& device, const std::vector<int>& ticks) {
    MakeDevice(device);
    ASSERT_EQ(Tool("clock " + Quote(device) + " --set '2007-01-03 10:00'").status, 0);
    std::ofstream(dir / "backup.script") << uvo::test::BackupScript(ticks)
                                         << "wait \"UVO Backup\" 60000\nanswer No\n";
    const CommandResult backup =
        Tool("run " + Quote(device) + " --display headless --script " + Quote(dir / "backup.script"));
    ASSERT_EQ(backup.status, 0) << backup.output;
  }
  static std::size_t FilesIn(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file();
    return n;
  }
  fs::path dir, dev;
};

// Devices with a scheduled full backup, made at the start of each test.
class RestoreRuns : public RestoreFixture {
 protected:
  void SetUp() override {
    RestoreFixture::SetUp();
    MakeDevice(dev);
    BackUpNow(dev);
  }
};

// What a full restore leaves by design: files made after the backup, the set-aside
// initialisation volume and the identifier table. The message files are renamed after
// their records' new identifiers, so they are compared by number.
const std::vector<std::string> kByDesign = {"\\My Documents\\After the backup.txt", "\\mxip_initdb.volc",
                                            "\\Windows\\UVOTemp.vol", "\\Windows\\UVOTemp.vol-journal",
                                            "\\Windows\\Messaging\\"};

TEST_F(RestoreRuns, AFullRestoreBringsTheDeviceBackAsItWasBackedUp) {
  const fs::path atBackup = Copy(dev, "at-backup");
  ChangeDevice(dev);
  ASSERT_FALSE(Differences(atBackup, dev, kByDesign).empty());

  const CommandResult run = Restore(dev, "answer Yes\n");
  EXPECT_NE(run.output.find("device reset"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\"Caution\": \"Restore cannot be canceled. Do you want to proceed? \" -> 6"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(Differences(atBackup, dev, kByDesign), std::vector<std::string>{});
  EXPECT_EQ(FilesIn(dev / "fs/Windows/Messaging"), FilesIn(atBackup / "fs/Windows/Messaging"));
  for (const char* gone : {"UVO_backup_temp", "EmailBackup.vol", "RegBackUp.reg", "pim.volc", "UVORestore.ini"}) {
    EXPECT_FALSE(fs::exists(dev / "fs" / gone)) << gone;
  }
}

// Files the restore cannot write (a file made read-only since the backup, a
// folder in the way) are named in the one box before the reset; everything
// else comes back.
TEST_F(RestoreRuns, FilesThatCannotBeWrittenAreNamedBeforeTheReset) {
  const fs::path atBackup = Copy(dev, "at-backup");
  ChangeDevice(dev);
  MakeReadOnly(dev, u"\\My Documents\\Budget 2006.xls");
  fs::create_directory(dev / "fs/My Documents/Meeting notes.txt");

  const CommandResult run = Restore(dev, "answer Yes\nanswer OK\n");
  EXPECT_NE(run.output.find("device reset"), std::string::npos) << run.output;
  const std::string box = BoxText(run);
  EXPECT_TRUE(box.starts_with("These pieces could not be put back:")) << run.output;
  for (const char* named : {"\\My Documents\\Budget 2006.xls (cannot be replaced: access denied",
                            "\\My Documents\\Meeting notes.txt (refused: a folder has its name)"}) {
    EXPECT_NE(box.find(named), std::string::npos) << named << "\n" << box;
  }
  std::vector<std::string> allowed = kByDesign;
  allowed.insert(allowed.end(), {"\\My Documents\\Budget 2006.xls", "\\My Documents\\Meeting notes.txt"});
  EXPECT_EQ(Differences(atBackup, dev, allowed), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(dev / "fs/UVORestore.ini"));
}

// A reset the kernel refuses (here the device's state cannot record it) ends
// the run with a box saying the device must be restarted; the restore has
// done its work, and the restart completes it.
TEST_F(RestoreRuns, AResetTheKernelRefusesEndsTheRunAskingForARestart) {
  const fs::path atBackup = Copy(dev, "at-backup");
  ChangeDevice(dev);
  ASSERT_EQ(uvo::test::RunShell("sqlite3 " + Quote(dev / "state/device.db") +
                                " \"CREATE TRIGGER refuse_resets BEFORE INSERT ON resets "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END\"")
                .status,
            0);

  const CommandResult run = Restore(dev, "answer Yes\nanswer OK\n", kBackup, 20);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(BoxText(run), "The device could not be reset. Please restart the device.") << run.output;
  EXPECT_EQ(run.output.find("device reset"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(dev / "fs/UVORestore.ini"));
  // The restart the box asks for applies the registry put back.
  ASSERT_EQ(uvo::test::RunShell("sqlite3 " + Quote(dev / "state/device.db") + " 'DROP TRIGGER refuse_resets'").status, 0);
  ASSERT_EQ(Tool("reset " + Quote(dev)).status, 0);
  EXPECT_EQ(Differences(atBackup, dev, kByDesign), std::vector<std::string>{});
}

// A full backup past 4 GiB, whose later entries lie where only ZIP64 fields
// reach, verifies and restores whole. Runs only when asked, with the variable
// UVO_LARGE_BACKUP_TEST=1 (ctest's time limit is too short; run the test program
// itself, filtered to this test): it needs about 20 GB of free disk space (a
// 6.6 GB device, a 4.7 GB backup and its archive beside it while it is made)
// and takes about 16 minutes on two busy cores.
TEST_F(RestoreFixture, ABackupPast4GiBVerifiesAndRestores) {
  if (!getenv("UVO_LARGE_BACKUP_TEST")) GTEST_SKIP() << "set UVO_LARGE_BACKUP_TEST=1 to run it";
  const std::string create = "create " + Quote(dev) + " --program " + Quote(UVOBACKUP_BIN);
  ASSERT_EQ(Tool(create + " --fill 6600MB --storage 32GB").status, 0);
  ASSERT_NO_FATAL_FAILURE(BackUpNow(dev, 600));
  const fs::path file = dev / "fs/My Documents/2006_12_31.exe";
  ASSERT_GT(fs::file_size(file), std::uintmax_t{1} << 32);
  const CommandResult verified = Tool("verify " + Quote(file));
  EXPECT_EQ(verified.status, 0) << verified.output;
  EXPECT_NE(verified.output.find(" entries, ok\n"), std::string::npos) << verified.output;

  ChangeDevice(dev);
  ASSERT_FALSE(Differences(file, dev, kByDesign).empty());
  const CommandResult run = Restore(dev, "answer Yes\n");
  EXPECT_NE(run.output.find("device reset"), std::string::npos) << run.output;
  EXPECT_EQ(Differences(file, dev, kByDesign), std::vector<std::string>{});
}

TEST_F(RestoreRuns, DecliningLeavesTheDeviceUnchanged) {
  ChangeDevice(dev);
  const fs::path before = Copy(dev, "before");
  const CommandResult run = Restore(dev, "answer No\n");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("program ended with status 0"), std::string::npos) << run.output;
  const CommandResult diff = Tool("diff " + Quote(before) + " " + Quote(dev));
  EXPECT_EQ(diff.status, 0) << diff.output;
}

TEST_F(RestoreRuns, ADamagedBackupIsRefusedAndTheDeviceStaysUnchanged) {
  ChangeDevice(dev);
  const fs::path backup = dev / "fs/My Documents/2006_12_31.exe";
  {
    std::fstream file(backup, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(-400, std::ios::end);
    const char byte = static_cast<char>(file.peek() ^ 0x5A);
    file.seekp(-400, std::ios::end);
    file.put(byte);
  }
  const fs::path before = Copy(dev, "before");
  const CommandResult run = Restore(dev, "answer Yes\nanswer OK\n");
  EXPECT_NE(run.output.find("message box \"UVO Backup\": \"This backup is damaged and cannot be restored."),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("device reset"), std::string::npos) << run.output;
  const CommandResult diff = Tool("diff " + Quote(before) + " " + Quote(dev));
  EXPECT_EQ(diff.status, 0) << diff.output;
}

// A backup that lost its trailer, cut short or added to by a careless copy, is
// named as damaged before anything on the device changes (a set-aside volume
// of an earlier restore stays too); verify and inspect call it damaged.
TEST_F(RestoreRuns, ABackupThatLostItsTrailerIsNamedAndNothingChanges) {
  ChangeDevice(dev);
  std::ofstream(dev / "fs/pim.volc") << "set aside";
  const fs::path backup = dev / "fs/My Documents/2006_12_31.exe";
  const fs::path whole = dir / "whole.exe";
  fs::copy_file(backup, whole);
  const std::uintmax_t size = fs::file_size(whole);
  struct Row {
    const char* what;
    void (*damage)(const fs::path& file, std::uintmax_t size);
  };
  const Row rows[] = {
      {"cut short", [](const fs::path& file, std::uintmax_t size) { fs::resize_file(file, size - 5000); }},
      {"added to", [](const fs::path& file, std::uintmax_t) { std::ofstream(file, std::ios::app) << "copied twice"; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::copy_file(whole, backup, fs::copy_options::overwrite_existing);
    row.damage(backup, size);
    const fs::path before = Copy(dev, "before");
    const CommandResult run = Restore(dev, "answer OK\n");
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string box = BoxText(run);
    EXPECT_TRUE(box.starts_with("This backup is damaged and cannot be restored. Nothing on the device was changed."))
        << run.output;
    EXPECT_NE(box.find("the backup was cut short or had data added"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Caution"), std::string::npos) << run.output;
    const CommandResult diff = Tool("diff " + Quote(before) + " " + Quote(dev));
    EXPECT_EQ(diff.status, 0) << diff.output;
    for (const char* command : {"verify", "inspect"}) {
      const CommandResult checked = Tool(std::string(command) + " " + Quote(backup));
      EXPECT_EQ(checked.status, 1) << command << "\n" << checked.output;
      EXPECT_NE(checked.output.find("cut short or had data added"), std::string::npos) << checked.output;
    }
  }
  fs::copy_file(whole, backup, fs::copy_options::overwrite_existing);
  EXPECT_EQ(Tool("verify " + Quote(backup)).status, 0);
}

// Room is what the restore adds at its peak, not all that the backup unpacks
// to: most of it replaces files of about its own size. A device with too
// little room refuses before anything changes, its box's figures apart; with
// half the unpacked size free (and room for the program's temporary copy,
// the backup's largest file, several times larger in a sanitizer build) it
// restores.
TEST_F(RestoreFixture, RoomIsWhatTheRestoreAddsNotAllThatItUnpacks) {
  ASSERT_EQ(Tool("create " + Quote(dev) + " --fill 20MB" + uvo::test::ProgramOnDevice(20)).status, 0);
  ASSERT_NO_FATAL_FAILURE(BackUpNow(dev));
  const fs::path atBackup = Copy(dev, "at-backup");
  ChangeDevice(dev);
  const std::uintmax_t unpacked = UnpackedSize(dev / "fs/My Documents/2006_12_31.exe");
  ASSERT_GT(unpacked, 20u << 20);

  uvo::test::SetFreeStorage(dev, 1 << 20);
  const fs::path before = Copy(dev, "before");
  CommandResult run = Restore(dev, "answer Yes\nanswer OK\n");
  std::smatch figures;
  ASSERT_TRUE(std::regex_search(run.output, figures,
                                std::regex("no room for this backup: it needs ([0-9]+) KB and ([0-9]+) KB are free")))
      << run.output;
  EXPECT_GT(std::stoull(figures[1]), std::stoull(figures[2])) << run.output;
  EXPECT_EQ(run.output.find("device reset"), std::string::npos) << run.output;
  EXPECT_EQ(Tool("diff " + Quote(before) + " " + Quote(dev)).status, 0);

  uvo::test::SetFreeStorage(dev, unpacked / 2 + fs::file_size(UVOBACKUP_BIN));
  run = Restore(dev, "answer Yes\n");
  EXPECT_NE(run.output.find("device reset"), std::string::npos) << run.output;
  EXPECT_EQ(Differences(atBackup, dev, kByDesign), std::vector<std::string>{});
}

// A restore cut short after the confirmation, as by a power-off (SIGTERM to
// uvo-device). Run again, it ends as a restore that ran once.
TEST_F(RestoreRuns, ARestoreCutShortAndRunAgainEndsAsOneThatRanOnce) {
  ChangeDevice(dev);
  const fs::path once = Copy(dev, "once");
  ASSERT_NE(Restore(once, "answer Yes\n").output.find("device reset"), std::string::npos);

  ASSERT_NO_FATAL_FAILURE(CutRestoreShort(dev));
  const CommandResult again = Restore(dev, "answer Yes\n");
  EXPECT_NE(again.output.find("device reset"), std::string::npos) << again.output;
  EXPECT_EQ(Differences(once, dev, {"\\Windows\\UVOTemp.vol", "\\Windows\\UVOTemp.vol-journal", "\\Windows\\Messaging\\"}),
            std::vector<std::string>{});
  EXPECT_EQ(FilesIn(dev / "fs/Windows/Messaging"), FilesIn(once / "fs/Windows/Messaging"));
}

// The restore's bookkeeping never reaches a backup: the identifier table's
// journal, which a restore leaves at the reset, is gone after the next start,
// and the marker of a restore cut short and not yet run again stays for that
// run alone. A full backup made then holds neither.
TEST_F(RestoreRuns, TheRestoresBookkeepingNeverReachesABackup) {
  const fs::path journal = dev / "fs/Windows/UVOTemp.vol-journal", marker = dev / "fs/UVORestore.ini";
  const fs::path backup = dev / "fs/My Documents/2006_12_31.exe";
  auto entries = [&backup] { return uvo::test::RunShell("unzip -l " + Quote(backup), false).output; };

  ASSERT_NE(Restore(dev, "answer Yes\n").output.find("device reset"), std::string::npos);
  EXPECT_TRUE(fs::exists(journal));
  // A scheduled backup never overwrites a file: the earlier backup makes room.
  fs::rename(backup, dir / "first.exe");
  ASSERT_NO_FATAL_FAILURE(BackUpNow(dev));
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(entries().find("UVOTemp.vol"), std::string::npos) << entries();

  ASSERT_NO_FATAL_FAILURE(CutRestoreShort(dev));
  ASSERT_TRUE(fs::exists(marker));
  fs::rename(backup, dir / "second.exe");
  ASSERT_NO_FATAL_FAILURE(BackUpNow(dev));
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(journal));
  const std::string listed = entries();
  EXPECT_NE(listed.find("My Documents/"), std::string::npos) << listed;
  for (const char* never : {"UVORestore.ini", "UVOTemp.vol"}) EXPECT_EQ(listed.find(never), std::string::npos) << listed;
  EXPECT_EQ(Tool("verify " + Quote(backup)).status, 0);
}

// Custom backups made through the wizard put back exactly their own pieces:
// what the backup holds returns to its state at backup time, every other
// change made since stays. The registry file that a backup with My Documents
// keeps there is consumed by the restore.
using CustomRestoreRuns = RestoreFixture;

TEST_F(CustomRestoreRuns, ACustomRestorePutsBackOnlyWhatTheBackupHolds) {
  struct Row {
    const char* name;
    std::vector<int> ticks;
    std::vector<std::string> changesKept;  // diff --verbose's lines, record details left out
  };
  const std::vector<Row> rows = {
      {"registry and My Documents",
       {2, 3},
       {"volume \\cemail.vol: 1 records removed", "volume \\pim.vol: 1 records removed"}},
      {"PIM and e-mail",
       {0, 1},
       {"  removed \\My Documents\\Meeting notes.txt", "  changed \\My Documents\\Budget 2006.xls",
        "registry: 1 values changed", "  value changed HKEY_LOCAL_MACHINE\\Software\\Apps\\UVO BackUp \"Instl\""}},
  };
  std::vector<std::string> allowed = kByDesign;
  allowed.push_back("\\My Documents\\RegBackUp.reg");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path device = dir / row.name;
    CustomBackup(device, row.ticks);
    const fs::path atBackup = Copy(device, std::string(row.name) + " at backup");
    ChangeDevice(device);

    const CommandResult run = Restore(device, "answer Yes\n", "'\\My Documents\\BackUp2007_1_3.exe'");
    EXPECT_NE(run.output.find("device reset"), std::string::npos) << run.output;
    std::vector<std::string> kept = Differences(atBackup, device, allowed);
    std::erase_if(kept, [](const std::string& line) { return line.starts_with("  \""); });
    std::sort(kept.begin(), kept.end());
    std::vector<std::string> expected = row.changesKept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(FilesIn(device / "fs/Windows/Messaging"), FilesIn(atBackup / "fs/Windows/Messaging"));
    EXPECT_FALSE(fs::exists(device / "fs/My Documents/RegBackUp.reg"));
  }
}

// A message file the custom backup's message archive cannot write (a folder
// has taken its name) is named, and the archive is kept; the mail store is
// put back all the same.
TEST_F(CustomRestoreRuns, AMessageFileThatCannotBeWrittenIsNamedAndItsArchiveKept) {
  CustomBackup(dev, {1});
  fs::path message;
  for (const auto& e : fs::recursive_directory_iterator(dev / "fs/Windows/Messaging")) {
    if (e.is_regular_file()) message = e.path();
  }
  ASSERT_FALSE(message.empty());
  fs::remove(message);
  fs::create_directory(message);
  std::string devicePath = "\\" + fs::relative(message, dev / "fs").string();
  std::replace(devicePath.begin(), devicePath.end(), '/', '\\');

  const CommandResult run = Restore(dev, "answer Yes\nanswer OK\n", "'\\My Documents\\BackUp2007_1_3.exe'");
  EXPECT_NE(run.output.find("device reset"), std::string::npos) << run.output;
  const std::string box = BoxText(run);
  EXPECT_TRUE(box.starts_with("These pieces could not be put back:")) << run.output;
  for (const std::string& named : {devicePath + " (refused: a folder has its name)",
                                   std::string("\\Windows\\Messaging (kept as \\UVO_backup_temp\\MessageBackup.zip)")}) {
    EXPECT_NE(box.find(named), std::string::npos) << named << "\n" << box;
  }
  EXPECT_TRUE(fs::exists(dev / "fs/UVO_backup_temp/MessageBackup.zip"));
  EXPECT_FALSE(fs::exists(dev / "fs/UVO_backup_temp/Emailbackup.vol"));
}

}  // namespace
