// uvo-device copy and diff, run as the built tool on the sample device: a copy
// is the device whole; changes show by category; a device compares equal with
// its own full backup until it changes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "archive/backup_file.h"
#include "archive/folder_archiver.h"
#include "archive/zip_writer.h"
#include "platform/kernel/device_image.h"
#include "platform/kernel/files.h"
#include "platform/kernel/streams.h"
#include "platform/objectstore/object_store.h"
#include "platform/registry/registry.h"
#include "tests/support/device_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/volume_fixture.h"
#include "transfer/mail_export.h"
#include "transfer/registry_transfer.h"
#include "transfer/volume_clone.h"

namespace {

namespace fs = std::filesystem;
using uvo::test::CommandResult;
using uvo::test::Quote;

// The arguments are pasted into a shell command line as they stand, so a path has to go through
// Quote first, as A() and B() do. The result carries the exit status and the printed output, which
// the tests check together.
CommandResult Tool(const std::string& args) { return uvo::test::RunShell(std::string(UVO_DEVICE_BIN) + " " + args); }

// The device path functions of namespace ce take no device argument: they work on the attached
// image, so a path such as \My Documents means whichever folder was attached last.
void Attach(const fs::path& dir) {
  std::string error;
  ASSERT_TRUE(ce::host::AttachDevice(dir, &error)) << error;
}

// Each test starts with a newly created sample device in root_/a. Nothing is made at root_/b,
// because the copy command refuses a target that already holds something.
class DiffCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array, and
    // root_ can be set only after the call.
    char pattern[] = "/tmp/uvo-diff-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(Tool("create " + Quote(root_ / "a")).status, 0);
  }
  void TearDown() override {
    // A failed assertion can end a test with a device still attached, so detaching happens here
    // too, before the folder goes away. The error_code overload keeps remove_all from throwing out
    // of the teardown.
    ce::host::DetachDevice();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string A() const { return Quote(root_ / "a"); }
  std::string B() const { return Quote(root_ / "b"); }
  fs::path root_;
};

// Edits the attached device: a file gone, another hidden, a contact added, a
// key of the system hive added.
void ChangeDevice() {
  // Each edit below accounts for one count in the diff output that both tests expect: one file
  // removed, one attribute change, one record added, one key added. Another edit here means
  // changing those strings as well.
  ASSERT_TRUE(ce::DeleteFile(u"\\My Documents\\Meeting notes.txt"));
  // ARCHIVE is 0x20 and HIDDEN is 0x02, giving 0x22. Setting ARCHIVE again keeps the bit the file
  // already has, so the verbose diff shows 0x20 -> 0x22 and only the hidden bit differs.
  ASSERT_TRUE(ce::SetFileAttributes(u"\\My Documents\\Budget 2006.xls",
                                    ce::FILE_ATTRIBUTE_ARCHIVE | ce::FILE_ATTRIBUTE_HIDDEN));
  ce::CEGUID guid;
  ASSERT_TRUE(ce::MountVolume(u"\\pim.vol", &guid, ce::OPEN_EXISTING));
  const ce::DatabaseHandle contacts = ce::OpenDatabase(guid, 0, u"Contacts Database", 0);
  // The property id 0x4013 shows up in the verbose diff as 0x4013001f: the id fills the high 16
  // bits and the string type 0x001f the low 16 bits.
  const ce::CEPROPVAL contact[] = {uvo::test::Str(0x4013, u"Added, Someone")};
  // Object id 0 asks for a new record instead of changing an existing one; the call returns the
  // new record's id, and 0 means failure.
  ASSERT_NE(ce::WriteRecordProps(contacts, 0, contact), 0u);
  ce::CloseHandle(contacts);
  ce::UnmountVolume(guid);
  ce::HKEY key;
  std::uint32_t disposition = 0;
  ASSERT_EQ(ce::RegCreateKeyEx(ce::HKEY_LOCAL_MACHINE, u"Software\\Changed", &key, &disposition), 0);
  // A REG_DWORD is stored little-endian, so these four bytes are the number 1. The value sits in
  // the new key, and the summary still reports just "1 keys added".
  const std::uint8_t one[] = {1, 0, 0, 0};
  ASSERT_EQ(ce::RegSetValueEx(key, u"Value", ce::REG_DWORD, one), 0);
  ce::RegCloseKey(key);
}

TEST_F(DiffCommand, ACopyIsTheDeviceWholeAndChangesShowByCategory) {
  CommandResult r = Tool("copy " + A() + " " + B());
  ASSERT_EQ(r.status, 0) << r.output;
  Attach(root_ / "a");
  const auto original = uvo::test::ReadTree(u"\\");
  Attach(root_ / "b");
  EXPECT_EQ(uvo::test::ReadTree(u"\\"), original) << "contents and attributes";
  ce::host::DetachDevice();

  // The exit status tells the outcomes apart: 0 for equal, 1 for differences or a refused
  // operation, 2 for wrong usage.
  r = Tool("diff " + A() + " " + B());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("files: equal\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("volume \\cemail.vol: equal\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("registry: equal\n"), std::string::npos) << r.output;

  Attach(root_ / "b");
  ChangeDevice();
  ce::host::DetachDevice();
  r = Tool("diff " + A() + " " + B());
  EXPECT_EQ(r.status, 1) << r.output;
  // Changes are told from the first argument to the second: the file is missing in b, the second
  // one, so it counts as removed.
  EXPECT_NE(r.output.find("files: 1 removed, 1 attributes\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("volume \\pim.vol: 1 records added\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("registry: 1 keys added\n"), std::string::npos) << r.output;
  // Detail lines start with two spaces. The summary "files: 1 removed" has a single space before
  // the word, so this search does not match it.
  EXPECT_EQ(r.output.find("  removed"), std::string::npos) << "details only with --verbose";
  r = Tool("diff --verbose " + A() + " " + B());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("  removed \\My Documents\\Meeting notes.txt\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("  attributes \\My Documents\\Budget 2006.xls 0x20 -> 0x22\n"), std::string::npos);
  EXPECT_NE(r.output.find("  \"Contacts Database\": record added {0x4013001f \"Added, Someone\"}\n"),
            std::string::npos);
  EXPECT_NE(r.output.find("  key added HKEY_LOCAL_MACHINE\\Software\\Changed\n"), std::string::npos);

  // Refusals: a target that holds something, a source that is no device, a bad argument.
  EXPECT_EQ(Tool("copy " + A() + " " + B()).status, 1);
  // The fs folder inside a device exists but is not a device by itself, so it is refused as a
  // source.
  EXPECT_EQ(Tool("copy " + Quote(root_ / "a" / "fs") + " " + Quote(root_ / "c")).status, 1);
  // A target inside its own source is refused, and the next check makes sure that not even the
  // folder was created.
  EXPECT_EQ(Tool("copy " + A() + " " + Quote(root_ / "a" / "inside")).status, 1);
  EXPECT_FALSE(fs::exists(root_ / "a" / "inside"));
  EXPECT_EQ(Tool("diff " + A()).status, 2);
  EXPECT_EQ(Tool("diff " + A() + " " + Quote(root_ / "missing")).status, 1);
}

// Makes a full backup of the attached device as the backup engine lays it out,
// as a backup executable on the storage card.
void MakeFullBackup() {
  ASSERT_TRUE(ce::CreateDirectory(u"\\UVO_backup_temp"));
  ASSERT_TRUE(ce::CopyFile(u"\\mxip_initdb.vol", u"\\UVO_backup_temp\\mxip_initdb.vol", false));
  ASSERT_TRUE(ce::CopyFile(u"\\pim.vol", u"\\UVO_backup_temp\\pim.vol", false));
  ASSERT_EQ(uvo::CloneVolume(u"\\ReplStorVol", u"\\UVO_backup_temp\\ReplStor.vol"), 1);
  ASSERT_EQ(uvo::ExportMailStore(u"\\EmailBackup.vol"), 1);
  ASSERT_EQ(uvo::CloneVolume(u"\\mxip_notify.vol", u"\\notifyBackup.vol"), 1);
  ASSERT_EQ(uvo::CloneVolume(u"\\mxip_system.vol", u"\\systemBackup.vol"), 1);
  ASSERT_EQ(uvo::CloneVolume(u"\\mxip_lang.vol", u"\\langBackup.vol"), 1);
  ASSERT_EQ(uvo::SaveRegistry(u"\\RegBackUp.reg"), 1);
  uvo::ListStorageCards();
  uvo::ZipWriterPtr archive = uvo::CreateZipArchive(u"\\Storage Card\\backup.zip");
  uvo::ArchiveFolder(u"\\", archive.get());
  // A ZIP archive's central directory is written at its end, so the archive must be closed before
  // its bytes are appended to the program.
  ASSERT_EQ(uvo::CloseZipArchive(archive), 1);
  {
    // 3000 filler bytes form the program part, so the archive does not begin at offset 0 of
    // backup.exe. The inner scope ends the stream before AppendPayload works on the same file.
    const std::string program(3000, 'P');
    ce::ScopedStream exe(ce::OpenStream(u"\\Storage Card\\backup.exe", "wb"));
    ASSERT_EQ(ce::WriteStream(exe.get(), std::as_bytes(std::span(program))), program.size());
  }
  ASSERT_EQ(uvo::AppendPayload(u"\\Storage Card\\backup.exe", u"\\Storage Card\\backup.zip"), uvo::kAppendDone);
  // The pieces must go again, or the device would hold files it lacked before the backup. The
  // folder is removed last, since it has to be empty. Only backup.exe stays, on the card.
  for (const char16_t* piece : {u"\\UVO_backup_temp\\mxip_initdb.vol", u"\\UVO_backup_temp\\pim.vol",
                                u"\\UVO_backup_temp\\ReplStor.vol", u"\\EmailBackup.vol", u"\\notifyBackup.vol",
                                u"\\systemBackup.vol", u"\\langBackup.vol", u"\\RegBackUp.reg",
                                u"\\Storage Card\\backup.zip"}) {
    ASSERT_TRUE(ce::DeleteFile(piece));
  }
  ASSERT_TRUE(ce::RemoveDirectory(u"\\UVO_backup_temp"));
}

TEST_F(DiffCommand, ADeviceEqualsItsFullBackupUntilItChanges) {
  Attach(root_ / "a");
  MakeFullBackup();
  ce::host::DetachDevice();
  // On the host the card's files lie under cards/Storage Card, beside the fs folder, so this is
  // the file the device calls \Storage Card\backup.exe.
  const std::string backup = Quote(root_ / "a" / "cards" / "Storage Card" / "backup.exe");
  CommandResult r = Tool("diff --verbose " + A() + " " + backup);
  EXPECT_EQ(r.status, 0) << r.output;
  // The backup keeps mail as EmailBackup.vol and the other store as ReplStor.vol, yet the diff
  // must match them to the device's volumes and report them under the device's names.
  EXPECT_NE(r.output.find("volume \\cemail.vol: equal\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("volume \\ReplStorVol: equal\n"), std::string::npos) << r.output;

  Attach(root_ / "a");
  ChangeDevice();
  ce::host::DetachDevice();
  // The backup was made before the changes, so it goes first as the old state; the counts then
  // equal those of the diff between a device and its changed copy.
  r = Tool("diff " + backup + " " + A());
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("files: 1 removed, 1 attributes\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("volume \\pim.vol: 1 records added\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("registry: 1 keys added\n"), std::string::npos) << r.output;
}

}  // namespace
