// uvo-device dump and registry, run as the built tool on the sample device.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/run_command.h"

namespace {

namespace fs = std::filesystem;

using uvo::test::CommandResult;

// Keeps the error output together with the standard output, since the refusals checked below are
// looked up in the same text.
CommandResult Tool(const std::string& args) {
  return uvo::test::RunShell(std::string(UVO_DEVICE_BIN) + " " + args);
}

// Creates one sample device per test in a folder of its own. The tests add files straight to the
// device's fs folder on the host and read everything back through the tool.
class SampleDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array and not a pointer to a literal, because mkdtemp writes the final name into
    // it.
    char pattern[] = "/tmp/uvo-volumes-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    dir_ = root_ / "device";
    ASSERT_EQ(Tool("create '" + dir_.string() + "'").status, 0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // The path quoted for the shell. Single quotes suffice because the temporary path contains none.
  std::string Dir() const { return "'" + dir_.string() + "'"; }
  fs::path root_;
  fs::path dir_;
};

TEST_F(SampleDevice, DumpPrintsEveryVolumeAndRefusesDamagedOnes) {
  // Inside single quotes the shell leaves the backslash alone, so the tool receives \cemail.vol as
  // its argument.
  const CommandResult mail = Tool("dump " + Dir() + " '\\cemail.vol'");
  ASSERT_EQ(mail.status, 0) << mail.output;
  EXPECT_NE(mail.output.find("\"pmailMsgs\" type 1 flags 0x1001f records 60"), std::string::npos) << mail.output;
  EXPECT_NE(mail.output.find("  sort 0x00390040 delivery time flags 0x1\n"), std::string::npos) << mail.output;
  EXPECT_NE(mail.output.find("  record 0xc0de7701\n    0x80010013 own identifier: 3235804929 (0xc0de7701)\n"),
            std::string::npos);
  EXPECT_NE(mail.output.find("    0x82020041 conversation: blob 24:"), std::string::npos);
  EXPECT_NE(mail.output.find("\"pmailNamedProps\" type 3 flags 0x1f records 0"), std::string::npos);
  for (const char* volume : {"\\pim.vol", "\\mxip_initdb.vol", "\\ReplStorVol", "\\mxip_notify.vol",
                             "\\mxip_system.vol", "\\mxip_lang.vol"}) {
    SCOPED_TRACE(volume);
    const CommandResult run = Tool("dump " + Dir() + " '" + volume + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("database 0x"), std::string::npos);
  }
  const CommandResult pim = Tool("dump " + Dir() + " '\\pim.vol'");
  EXPECT_NE(pim.output.find("\"Contacts Database\" type 25 flags 0x1f records 320"), std::string::npos);

  // Added after the dumps above: a file that has a volume's extension but not its format, and a
  // real volume in a nested folder, to show that the listing searches below the root.
  std::ofstream(dir_ / "fs" / "broken.vol") << "not a volume";
  fs::create_directories(dir_ / "fs" / "My Documents" / "Old");
  fs::copy_file(dir_ / "fs" / "pim.vol", dir_ / "fs" / "My Documents" / "Old" / "pim copy.vol");
  // An empty args lists the device's volumes; a path dumps that one volume. Status 1 goes with a
  // volume that cannot be opened and 2 with a wrong command line.
  const struct {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      // Every volume of the device, wherever it lies, with its databases and record counts.
      {"", 0, "\\pim.vol\n  \"Contacts Database\"          type 25       320 records"},
      {"", 0, "\\My Documents\\Old\\pim copy.vol\n"},
      {"", 0, "  \"pmailNamedProps\"            type 3          0 records"},
      // / separates folders as well as \.
      {"'/pim.vol'", 0, "\"Contacts Database\" type 25 flags 0x1f records 320"},
      {"'/My Documents/Old/pim copy.vol'", 0, "    0x3a06001f first name: \""},
      {"'\\broken.vol'", 1, "cannot open the volume: it is no database volume, or a damaged one (error 11)"},
      {"'\\missing.vol'", 1, "cannot open the volume: the file does not exist (error 2)"},
      {"'/No Folder/x.vol'", 1, "cannot open the volume: a folder on the path does not exist (error 3)"},
      {"'\\My Documents'", 1, "cannot open the volume: access is denied (error 5)"},
      {"'\\pim.vol' extra", 2, "unexpected argument 'extra'"},
      {"--bogus", 2, "unknown option '--bogus'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandResult run = Tool("dump " + Dir() + " " + c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  // The listing passes over the damaged file without a word and still ends with 0, although naming
  // that file directly is an error.
  const CommandResult list = Tool("dump " + Dir());
  EXPECT_EQ(list.output.find("broken.vol"), std::string::npos) << list.output;
}

// The message and attachment files are named after records of the mail store:
// a message file carries its identifier rotated by two characters.
TEST_F(SampleDevice, MessageFilesNameRecordsOfTheMailStore) {
  const CommandResult mail = Tool("dump " + Dir() + " '\\cemail.vol'");
  ASSERT_EQ(mail.status, 0) << mail.output;
  std::vector<std::string> ids;
  const fs::path messaging = dir_ / "fs" / "Windows" / "Messaging";
  for (const auto& e : fs::directory_iterator(messaging)) {
    const std::string name = e.path().filename().string();
    // Undoes the rotation: "158a3c00.mpb" gives "8a3c00" followed by "15", which is record
    // 8a3c0015. The test for a regular file skips the Attachments folder.
    if (e.is_regular_file()) ids.push_back(name.substr(2, 6) + name.substr(0, 2));
  }
  for (const auto& e : fs::directory_iterator(messaging / "Attachments")) {
    const std::string name = e.path().filename().string();
    // An attachment's name holds two identifiers of eight digits with a dash between them:
    // "8a3c0015-8a3c0016.att" gives the characters 0 to 7 and 9 to 16.
    ids.push_back(name.substr(0, 8));
    ids.push_back(name.substr(9, 8));
  }
  // Without this check an empty folder would let the loop below pass without comparing anything.
  ASSERT_GE(ids.size(), 5u);
  for (const std::string& id : ids) {
    // The line break after the identifier makes the match a record's heading line and not a
    // mention of the number within a property.
    EXPECT_NE(mail.output.find("  record 0x" + id + "\n"), std::string::npos) << id;
  }
}

TEST_F(SampleDevice, RegistryPrintsEveryRoot) {
  const CommandResult run = Tool("registry " + Dir());
  ASSERT_EQ(run.status, 0) << run.output;
  // Most of these strings span a key's line and the line after it, so the value must come directly
  // below its key.
  for (const char* line : {"HKEY_CLASSES_ROOT\\.txt\n  (default) = sz \"txtfile\"\n",
                           "HKEY_CURRENT_USER\\ControlPanel\\Owner\n  \"Name\" = sz \"Anna Berg\"\n",
                           "HKEY_LOCAL_MACHINE\\Ident\n  \"Name\" = sz \"Pocket_PC\"\n",
                           "  \"Folders\" = multi_sz \"Storage Card\" \"Built-in Storage\"\n",
                           "HKEY_USERS\\.Default\\Software\n  \"Created\" = dword 0x01321962\n"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  }
  // A file with a valid start but nothing after its root line, which must be refused rather than
  // printed as an empty registry.
  std::ofstream(dir_ / "fs" / "bad.reg") << "UVO registry file 1\nroot HKEY_USERS\n";
  const CommandResult bad = Tool("registry " + Dir() + " --file '\\bad.reg'");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.output.find("not a valid registry file"), std::string::npos) << bad.output;
}

}  // namespace
