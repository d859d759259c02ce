// uvo-device inspect, verify and extract on backup executables made by the
// system's own archiver and AppendPayload, read on the host with no device.
#include <gtest/gtest.h>
#include <unistd.h>

#include "archive/backup_file.h"
#include "archive/folder_archiver.h"
#include "archive/zip_test_support.h"
#include "platform/kernel/files.h"
#include "tests/support/device_fixture.h"

namespace uvo {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::ReadHostBytes;
using test::RunShell;
using test::WriteHostBytes;

// Runs uvo-device from a folder outside any device image, with no device named.
test::CommandResult Tool(const std::string& args) {
  // The env call drops UVO_DEVICE for this one command, even when the test run itself has it set.
  // The arguments reach the shell as they are, so callers must quote their paths.
  return RunShell("cd / && env -u UVO_DEVICE " + std::string(UVO_DEVICE_BIN) + " " + args);
}

// Builds one real backup for each test: a 4000-byte program with an archive of the temporary
// folder appended, copied to backup_. Tests may damage backup_ freely, since the next one gets a
// new copy.
class BackupInspector : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program is only a run of 4000 letters, which gives inspect a known host size to report.
    // Paths that end in a backslash become folders.
    device_.Build({{u"\\UVOBackup.exe", std::string(4000, 'E')},
                   {u"\\My Documents\\", ""},
                   {u"\\UVO_backup_temp\\RegBackUp.reg", std::string(3000, 'r')},
                   {u"\\UVO_backup_temp\\MessageBackup.zip", "already packed"},
                   {u"\\UVO_backup_temp\\Empty\\", ""}});
    ZipWriterPtr archive = CreateZipArchive(u"\\My Documents\\2006_5_14.zip");
    ArchiveFolder(u"\\UVO_backup_temp", archive.get());
    // The archive must be closed before it is appended, because a ZIP's directory stands at the
    // end, after the last entry.
    ASSERT_EQ(CloseZipArchive(archive), 1);
    // AppendPayload adds to the file it is given, so it works on a copy and the program stays as
    // it was.
    ASSERT_TRUE(ce::CopyFile(u"\\UVOBackup.exe", u"\\My Documents\\2006_5_14.exe", true));
    ASSERT_EQ(AppendPayload(u"\\My Documents\\2006_5_14.exe", u"\\My Documents\\2006_5_14.zip"), kAppendDone);
    // A copy outside the image: the tools need no device.
    backup_ = device_.root() / "copy" / "backup.exe";
    fs::create_directories(backup_.parent_path());
    fs::copy_file(test::HostPathOf(u"\\My Documents\\2006_5_14.exe"), backup_);
  }
  test::TempDevice device_;
  fs::path backup_;
};

TEST_F(BackupInspector, InspectShowsTrailerAndEntries) {
  const test::CommandResult r = Tool("inspect " + Quote(backup_));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("host size:    4000\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("payload name: 2006_5_14.zip\n"), std::string::npos) << r.output;
  // Three things were put into the archived folder; the fourth entry is the folder itself.
  EXPECT_NE(r.output.find("entries:      4\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("----D  UVO_backup_temp/Empty/"), std::string::npos) << r.output;
  // The spaces belong to the match: the size must stand right-aligned in its column, with a gap
  // after it.
  EXPECT_NE(r.output.find("        3000 "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("---A-  UVO_backup_temp/RegBackUp.reg"), std::string::npos) << r.output;
}

TEST_F(BackupInspector, VerifyFindsDamageAnywhere) {
  test::CommandResult r = Tool("verify " + Quote(backup_));
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string good = ReadHostBytes(backup_);

  // A stored entry's data changed: its CRC fails.
  std::string bytes = good;
  // The entry's data lies in the file uncompressed, so it can be found by its text. Changing one
  // letter keeps every length and offset, which leaves the CRC as the only thing that can tell.
  bytes[bytes.find("already packed")] = 'A';
  WriteHostBytes(backup_, bytes);
  r = Tool("verify " + Quote(backup_));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("damaged: UVO_backup_temp/MessageBackup.zip"), std::string::npos) << r.output;

  // The signature cut off: the archive reads, the trailer does not.
  WriteHostBytes(backup_, good.substr(0, good.size() - 1));
  r = Tool("verify " + Quote(backup_));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("trailer:"), std::string::npos) << r.output;

  // Verifying writes nothing.
  EXPECT_EQ(std::distance(fs::directory_iterator(backup_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(BackupInspector, ExtractsAllOrChosenEntriesOnTheHost) {
  // Neither folder exists yet; extract has to create its target.
  const fs::path all = device_.root() / "all", some = device_.root() / "some";
  test::CommandResult r = Tool("extract " + Quote(backup_) + " " + Quote(all));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadHostBytes(all / "UVO_backup_temp" / "RegBackUp.reg"), std::string(3000, 'r'));
  EXPECT_EQ(ReadHostBytes(all / "UVO_backup_temp" / "MessageBackup.zip"), "already packed");
  // An empty folder comes back only because it has an entry of its own; no file below it would
  // cause it to be made.
  EXPECT_TRUE(fs::is_directory(all / "UVO_backup_temp" / "Empty"));

  r = Tool("extract " + Quote(backup_) + " " + Quote(some) + " UVO_backup_temp/RegBackUp.reg");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::exists(some / "UVO_backup_temp" / "RegBackUp.reg"));
  EXPECT_FALSE(fs::exists(some / "UVO_backup_temp" / "MessageBackup.zip"));

  // Status 1 means the run failed, here on a missing backup; status 2 means the command line was
  // wrong, here for want of a target folder.
  EXPECT_EQ(Tool("extract " + Quote(device_.root() / "missing.exe") + " " + Quote(some)).status, 1);
  EXPECT_EQ(Tool("extract " + Quote(backup_)).status, 2);
}

// Host files below folder, relative, sorted.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> found;
  // A missing folder counts as empty. The iterator would throw on it, and tests ask about targets
  // that extract may never have created.
  if (!fs::exists(folder)) return found;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    // Folders are left out, so an extraction that made only folders gives an empty list.
    if (!e.is_directory()) found.push_back(fs::relative(e.path(), folder).string());
  }
  // The order in which a directory is walked is unspecified, so the list is sorted to be
  // comparable.
  std::sort(found.begin(), found.end());
  return found;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // The search moves on by one character after each match, so overlapping matches count too: "aa"
  // occurs twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(BackupInspector, ExtractsNamedEntriesAndFolders) {
  struct Row {
    // Pasted into the shell command as it stands, which is why the names with backslashes carry
    // their own single quotes.
    std::string names;
    int status;
    std::vector<std::string> files;
    // An empty text is found in any output, so the rows that succeed demand nothing of the
    // message.
    std::string output;
  };
  const std::string reg = "UVO_backup_temp/RegBackUp.reg", zip = "UVO_backup_temp/MessageBackup.zip";
  // Either kind of slash separates names, and one at the start or end does not matter. Naming a
  // folder takes everything below it, but the name must be whole: UVO_backup finds nothing
  // although UVO_backup_temp begins with it. One unknown name stops the whole call, so
  // RegBackUp.reg is not written in the row that also asks for Missing.reg.
  const std::vector<Row> rows = {
      {"UVO_backup_temp/RegBackUp.reg", 0, {reg}, ""},
      {"'UVO_backup_temp\\RegBackUp.reg'", 0, {reg}, ""},
      {"UVO_backup_temp", 0, {zip, reg}, ""},
      {"'\\UVO_backup_temp\\'", 0, {zip, reg}, ""},
      {"UVO_backup_temp/Empty/", 0, {}, ""},
      {"UVO_backup_temp/RegBackUp.reg UVO_backup_temp/Missing.reg", 1, {},
       "no entry UVO_backup_temp/Missing.reg in "},
      {"UVO_backup", 1, {}, "no entry UVO_backup in "},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].names);
    // Each row gets a folder of its own, so files from an earlier row cannot pass for its results.
    const fs::path out = device_.root() / ("named" + std::to_string(i));
    const test::CommandResult r = Tool("extract " + Quote(backup_) + " " + Quote(out) + " " + rows[i].names);
    EXPECT_EQ(r.status, rows[i].status) << r.output;
    EXPECT_EQ(FilesIn(out), rows[i].files);
    EXPECT_NE(r.output.find(rows[i].output), std::string::npos) << r.output;
  }
  // named4 belongs to the fifth row, the one that names the empty folder. FilesIn does not show
  // folders, so it is checked here. A row inserted ahead of it would shift the number.
  EXPECT_TRUE(fs::is_directory(device_.root() / "named4" / "UVO_backup_temp" / "Empty"));
}

TEST_F(BackupInspector, ExtractSaysOnceWhyTheFolderTakesNothing) {
  const fs::path file = device_.root() / "a file";
  WriteHostBytes(file, "x");
  struct Row {
    fs::path dir;
    std::string reason;
  };
  // The first target is a file itself. The second lies beneath that file, so the host cannot
  // create it and its own error text is expected in the message.
  std::vector<Row> rows = {{file, "not a folder"}, {file / "sub", "cannot be created: Not a directory"}};
  const fs::path readOnly = device_.root() / "read-only";
  fs::create_directories(readOnly);
  // The owner may list and enter the folder but not create anything in it.
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
  if (geteuid() != 0) rows.push_back({readOnly, "permission denied"});  // root writes anyway
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dir.string());
    const test::CommandResult r = Tool("extract " + Quote(backup_) + " " + Quote(row.dir));
    EXPECT_EQ(r.status, 1) << r.output;
    // The backup has four entries, but the trouble lies with the folder. The reason must therefore
    // come once, on a single line, and not again for each entry.
    EXPECT_EQ(Count(r.output, row.reason), 1u) << r.output;
    EXPECT_EQ(Count(r.output, "\n"), 1u) << r.output;
  }
  // The file that stood in the way must be neither replaced nor emptied.
  EXPECT_EQ(ReadHostBytes(file), "x");
  fs::permissions(readOnly, fs::perms::owner_all);
}

TEST_F(BackupInspector, ExtractRefusesWhatDoesNotFit) {
  const fs::path scratch = device_.root() / "scratch.zip", big = device_.root() / "big.zip";
  std::vector<test::RawEntry> entries;
  // Each entry really holds one byte, so the archive stays small; only the sizes it declares are
  // made huge afterwards.
  for (int i = 0; i < 300; ++i) entries.push_back({"f" + std::to_string(i), "x"});
  std::string bytes = test::ZipBytes(scratch, entries);
  // Each entry says it unpacks to 4 GB: together more than any test machine has free.
  for (int i = 0; i < 300; ++i) test::DeclareEntry(bytes, "f" + std::to_string(i), test::Crc32("x"), 0xFFFFFFF0);
  WriteHostBytes(big, bytes);
  const fs::path out = device_.root() / "out";
  const test::CommandResult r = Tool("extract " + Quote(big) + " " + Quote(out));
  EXPECT_EQ(r.status, 1) << r.output;
  // The total is 300 times 0xFFFFFFF0, that is 300 times 4294967280. It is far beyond 32 bits, so
  // the sizes have to be added up in a wider type to give this figure.
  EXPECT_NE(r.output.find("unpack to 1288490184000 bytes, more than"), std::string::npos) << r.output;
  // The refusal must come before the first file is written, not when the disk is full.
  EXPECT_TRUE(FilesIn(out).empty());
}

TEST_F(BackupInspector, VerifyOfAPlainArchiveChecksItsEntries) {
  const fs::path plain = device_.root() / "plain.zip";
  test::MakeRawZip(plain, {{"a.txt", "aaa"}, {"b.txt", "bbb", 8}});
  test::CommandResult r = Tool("verify " + Quote(plain));
  EXPECT_EQ(r.status, 0) << r.output;
  // A missing trailer is reported but is no damage by itself: the entries are sound, so the status
  // stays 0.
  EXPECT_EQ(r.output, "no backup trailer: a plain ZIP archive\n2 entries, ok\n");
  std::string bytes = ReadHostBytes(plain);
  // The data of a.txt lies in the archive as plain text, so it can be found and changed without
  // touching the archive's structure.
  bytes[bytes.find("aaa")] = 'A';
  WriteHostBytes(plain, bytes);
  r = Tool("verify " + Quote(plain));
  EXPECT_EQ(r.status, 1) << r.output;
  // A damaged entry does not cut the check short: the closing line still counts both entries.
  EXPECT_NE(r.output.find("damaged: a.txt: its data fails its CRC check\n2 entries, DAMAGED"), std::string::npos)
      << r.output;
  WriteHostBytes(plain, "no archive at all");
  r = Tool("verify " + Quote(plain));
  EXPECT_EQ(r.status, 1) << r.output;
  // Here neither a trailer nor an archive is found. Unlike the plain archive above, that is
  // damage, and both reasons are given.
  EXPECT_EQ(r.output, "no backup trailer: no backup signature at the end\narchive: no ZIP end record at the end of the file\nDAMAGED\n");
}

// A backup whose central entries give their local headers' offsets the ZIP64
// way (0xFFFFFFFF, the value in the ZIP64 extra field), as they must past 4 GiB:
// Info-ZIP, verify and extract all read it.
TEST_F(BackupInspector, Zip64OffsetsAreReadByVerifyAndExtract) {
  const fs::path backup = device_.root() / "z64.exe";
  const std::string payload = test::CraftZip({{"UVO_backup_temp/RegBackUp.reg", "registry", false, false, true},
                                              {"My Documents/a.txt", "a document", false, true, true}});
  // The literal is split after \x7f because the E that follows would otherwise be read as another
  // hex digit.
  WriteHostBytes(backup, test::BackupBytes("\x7f" "ELF" + std::string(500, 'p'), "z64.zip", payload));
  // An independent reader goes first. If it finds errors, the crafted file is wrong and the
  // results of the tool below mean nothing.
  const test::CommandResult tested = RunShell("unzip -tq " + Quote(backup));
  EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;
  const test::CommandResult verified = Tool("verify " + Quote(backup));
  EXPECT_EQ(verified.status, 0) << verified.output;
  EXPECT_NE(verified.output.find("2 entries, ok\n"), std::string::npos) << verified.output;
  const fs::path out = device_.root() / "z64";
  const test::CommandResult extracted = Tool("extract " + Quote(backup) + " " + Quote(out));
  EXPECT_EQ(extracted.status, 0) << extracted.output;
  EXPECT_EQ(ReadHostBytes(out / "My Documents" / "a.txt"), "a document");
  EXPECT_EQ(ReadHostBytes(out / "UVO_backup_temp" / "RegBackUp.reg"), "registry");
}

// verify, extract and the check the restore runs agree on every hostile file:
// damage, and nothing of what they must not write is written.
TEST_F(BackupInspector, HostileFilesAreDamageForVerifyAndExtract) {
  const fs::path hostile = device_.root() / "hostile.exe";
  const std::vector<test::HostileCase> cases = test::HostileArchives(device_.root() / "scratch.zip");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    WriteHostBytes(hostile, cases[i].bytes);
    const test::CommandResult verified = Tool("verify " + Quote(hostile));
    EXPECT_EQ(verified.status, 1) << verified.output;
    EXPECT_NE(verified.output.find("DAMAGED\n"), std::string::npos) << verified.output;
    // The target is a folder inside a numbered one, and the search below starts from the numbered
    // one. A file that climbed one level out of the target is therefore found too.
    const fs::path out = device_.root() / "hostile" / std::to_string(i) / "out";
    const test::CommandResult extracted = Tool("extract " + Quote(hostile) + " " + Quote(out));
    EXPECT_EQ(extracted.status, 1) << extracted.output;
    for (const std::string& name : FilesIn(out.parent_path())) {
      // Files may be present without failing the test. What must not turn up in any of them is the
      // text that marks forbidden content.
      EXPECT_EQ(ReadHostBytes(out.parent_path() / name).find("evil"), std::string::npos) << name;
    }
  }
}

TEST_F(BackupInspector, ExtractRefusesEntriesThroughLinksAndOutOfTheFolder) {
  const fs::path outside = device_.root() / "outside", out = device_.root() / "out", archive = device_.root() / "l.zip";
  fs::create_directories(outside);
  fs::create_directories(out);
  // Puts a link to a folder elsewhere inside the target: if links were followed, dir/evil would be
  // written to outside.
  fs::create_directory_symlink(outside, out / "dir");
  // Two entries go through the link, one directly and one by way of a further folder. The third
  // goes one level down and two up, so it would land beside the target. The last is harmless.
  test::MakeRawZip(archive, {{"dir/evil", "evil"}, {"dir/sub/evil2", "evil"}, {"a/../../up.txt", "up"}, {"ok.txt", "ok"}});
  const test::CommandResult r = Tool("extract " + Quote(archive) + " " + Quote(out));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("dir/evil: refused: its path meets a link at "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("dir/sub/evil2: refused: its path meets a link at "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("a/../../up.txt: refused: its name leaves the folder"), std::string::npos) << r.output;
  EXPECT_TRUE(FilesIn(outside).empty());
  // The refusals do not stop the rest: ok.txt is still written, though the status is 1. The link
  // is not listed, since it counts as a directory and the walk does not follow it.
  EXPECT_EQ(FilesIn(out), std::vector<std::string>{"ok.txt"});
}

// inspect and verify say which of the pieces a restore puts back a backup
// lacks. A full backup (an archive of the root) should hold all eight; a
// custom one holds those of the categories chosen, which it does not record.
TEST(BackupPieces, InspectAndVerifyNameThePiecesABackupLacks) {
  // The process id keeps runs that share the temporary folder apart. No fixture cleans up here, so
  // the test removes the folder itself at the end.
  const fs::path dir = fs::path(::testing::TempDir()) / ("uvo-pieces-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The reports do not follow this order: they begin with EmailBackup.vol and name pim.vol before
  // mxip_initdb.vol, as the expected texts below do.
  const std::vector<std::string> full = {"UVO_backup_temp/mxip_initdb.vol", "UVO_backup_temp/pim.vol",
                                         "EmailBackup.vol", "UVO_backup_temp/ReplStor.vol", "notifyBackup.vol",
                                         "systemBackup.vol", "langBackup.vol", "RegBackUp.reg"};
  struct Row {
    const char* what;
    std::vector<std::string> entries;
    const char* pieces;
  };
  std::vector<std::string> partial = {"Windows/", "UVO_backup_temp/"};
  // Drops the four names that contain "Backup.vol": the mail store and the notify, system and lang
  // files. RegBackUp.reg differs in its capital U and its ending, so it stays.
  for (const std::string& piece : full)
    if (piece.find("Backup.vol") == std::string::npos) partial.push_back(piece);
  std::vector<std::string> whole = {"Windows/", "UVO_backup_temp/", "My Documents/a.doc"};
  whole.insert(whole.end(), full.begin(), full.end());
  std::vector<std::string> otherCase = whole;
  // Relies on RegBackUp.reg being the last name in full, as whole ends with that list.
  otherCase.back() = "regbackup.REG";
  // The rows reported as full backups have Windows/ at the top level, which none of the custom
  // ones has. A custom backup is only told which pieces it holds, never which are absent. Its
  // pieces are recognised in another folder and in other letter case, and are shown as the archive
  // spells them: My Documents/Emailbackup.vol. MessageBackup.zip is not counted as a piece.
  const std::vector<Row> rows = {
      {"a whole full backup", whole, "full backup, every piece present"},
      {"letter case aside", otherCase, "full backup, every piece present"},
      {"a full backup without its mail store and clones", partial,
       "full backup, pieces absent: EmailBackup.vol, notifyBackup.vol, systemBackup.vol, langBackup.vol"},
      {"a full backup of nothing but files", {"Windows/", "My Documents/a.doc"},
       "full backup, pieces absent: EmailBackup.vol, UVO_backup_temp/pim.vol, UVO_backup_temp/mxip_initdb.vol, "
       "UVO_backup_temp/ReplStor.vol, notifyBackup.vol, systemBackup.vol, langBackup.vol, RegBackUp.reg"},
      {"a custom backup of the registry", {"UVO_backup_temp/", "UVO_backup_temp/RegBackUp.reg"},
       "custom backup, pieces: UVO_backup_temp/RegBackUp.reg"},
      {"a custom backup of e-mail into My Documents",
       {"My Documents/", "My Documents/a.doc", "My Documents/Emailbackup.vol", "My Documents/MessageBackup.zip"},
       "custom backup, pieces: My Documents/Emailbackup.vol"},
      {"a custom backup of My Documents alone", {"My Documents/", "My Documents/a.doc"}, "custom backup, pieces: none"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<test::RawEntry> entries;
    // A name that ends in a slash stands for a folder, so it gets no data.
    for (const std::string& name : row.entries) entries.push_back({name, name.ends_with('/') ? "" : "data"});
    const fs::path backup = dir / "backup.exe";
    WriteHostBytes(backup, test::BackupBytes("program", "backup.zip", test::ZipBytes(dir / "scratch.zip", entries)));
    const test::CommandResult inspected = Tool("inspect " + Quote(backup));
    EXPECT_EQ(inspected.status, 0) << inspected.output;
    // The newlines on both sides make this a match of the whole line, so an extra piece at its end
    // would fail the test.
    EXPECT_NE(inspected.output.find(std::string("\npieces:       ") + row.pieces + "\n"), std::string::npos)
        << inspected.output;
    const test::CommandResult verified = Tool("verify " + Quote(backup));
    EXPECT_EQ(verified.status, 0) << verified.output;
    // The newline put before the output lets the pieces line match even when it is the very first
    // one.
    EXPECT_NE(("\n" + verified.output).find(std::string("\n") + row.pieces + "\n"), std::string::npos)
        << verified.output;
  }
  // A plain archive is no backup: nothing is said of pieces.
  test::MakeRawZip(dir / "plain.zip", {{"Windows/", ""}});
  EXPECT_EQ(Tool("inspect " + Quote(dir / "plain.zip")).output.find("pieces"), std::string::npos);
  // The comma matters: verify does print "no backup trailer" for a plain archive, while "backup,"
  // occurs only in the lines about pieces.
  EXPECT_EQ(Tool("verify " + Quote(dir / "plain.zip")).output.find("backup,"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace uvo
