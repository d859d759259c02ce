// uvo-device create, status, clock and reset, run as the built tool on device
// folders in a temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/run_command.h"

#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "platform/kernel/files_host.h"
#include "platform/kernel/storage_cards.h"

namespace {

namespace fs = std::filesystem;

using uvo::test::CommandResult;
using uvo::test::Quote;

// Runs the built tool; only its standard output is kept.
CommandResult Tool(const std::string& args) {
  return uvo::test::RunShell(std::string(UVO_DEVICE_BIN) + " " + args, false);
}

// The lines of the status output from the one starting with `from` up to the next
// section heading.
std::string Section(const std::string& status, const std::string& from) {
  // The search includes the line break before the heading, so `from` matches at the start of a
  // line and not inside another one. A heading on the very first line of the output is therefore
  // not found and gives an empty string.
  std::size_t start = status.find("\n" + from);
  if (start == std::string::npos) return {};
  // Lines indented by two spaces belong to the section, so the end moves on past them and stops at
  // the first line break followed by something else, or at the end of the text.
  std::size_t end = status.find("\n", start + 1);
  while (end != std::string::npos && status.compare(end + 1, 2, "  ") == 0) end = status.find("\n", end + 1);
  // Neither the line break before the heading nor the last one is returned: "\nprocesses  23\n
  // a\nresets" has start 0 and end 18, which gives the 17 characters "processes  23\n  a".
  return status.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// Every file under the image's fs/, rom/ and cards/ with its bytes.
std::map<std::string, std::string> HostContents(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const char* area : {"fs", "rom", "cards"}) {
    // The iterator throws when an area is missing, so a device without one of the three folders
    // fails the test instead of comparing as empty.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root / area)) {
      if (e.is_directory()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      // Paths are kept relative to root, so that two devices in different folders have the same
      // keys.
      tree[fs::relative(e.path(), root).string()] = bytes.str();
    }
  }
  return tree;
}

// Every object of the device below folder as the device lists it: attributes,
// size and times (object identifiers are left out: they come from the host).
void ListDevice(const std::u16string& folder, std::map<std::u16string, std::string>& out) {
  ce::FindData data;
  // The device's root is passed as an empty folder name, which makes the pattern "\*" and lets the
  // paths below start with a single backslash.
  ce::FindHandle find = ce::FindFirstFile(folder + u"\\*", data);
  if (!find) return;
  // The first find has already filled data, so the entry is recorded before the next one is asked
  // for.
  do {
    std::u16string path = folder + u"\\" + data.name;
    out[path] = std::to_string(data.attributes) + " " + std::to_string(data.size) + " " +
                std::to_string(data.creationTime.Ticks()) + " " + std::to_string(data.lastWriteTime.Ticks());
    // The recursive call has its own data and find handle, so this folder's search goes on
    // undisturbed afterwards.
    if (data.attributes & ce::FILE_ATTRIBUTE_DIRECTORY) ListDevice(path, out);
  } while (ce::FindNextFile(find, data));
  ce::FindClose(find);
}

// Attaches the device in the test process, lists it from the root and detaches again, so that the
// next device can be attached. A failed attach is reported with EXPECT, because ASSERT cannot be
// used in a function that returns a value.
std::map<std::u16string, std::string> DeviceTree(const fs::path& dir) {
  std::map<std::u16string, std::string> tree;
  std::string error;
  EXPECT_TRUE(ce::host::AttachDevice(dir, &error)) << error;
  ListDevice(u"", tree);
  ce::host::DetachDevice();
  return tree;
}

// Reports each path whose entry differs, rather than two long maps.
template <class Key>
void ExpectSameTree(const std::map<Key, std::string>& a, const std::map<Key, std::string>& b) {
  // The loop walks the paths of a alone; an entry that exists just in b shows up through this
  // comparison of the sizes.
  EXPECT_EQ(a.size(), b.size());
  for (const auto& [path, entry] : a) {
    auto it = b.find(path);
    // The key may be a narrow or a UTF-16 string. The converted name serves the messages; the
    // lookup uses the key as it is.
    std::string name = ce::ToUtf8(std::u16string(path.begin(), path.end()));
    if (it == b.end()) {
      ADD_FAILURE() << name << " is missing from the second device";
    } else if (it->second != entry) {
      // For host trees the entry is a file's whole content, so entries of 100 bytes or more are
      // left out of the message. The short attribute lines of device trees are printed in full.
      ADD_FAILURE() << name << " differs" << (entry.size() < 100 ? ": " + entry + " / " + it->second : "");
    }
  }
}

// Gives each test a fresh temporary folder to create devices in. Tests run the tool as a separate
// process and may also attach a device in their own process to look inside it.
class UvoDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "uvo-device-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // A failed ASSERT leaves a test early with its device still attached, so it is detached here
    // before its files are removed.
    ce::host::DetachDevice();
    // With an error code remove_all does not throw, so a failed clean-up does not fail the test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(UvoDevice, CreateMakesTheSampleDeviceTheSameEveryTime) {
  CommandResult first = Tool("create " + Quote(dir_ / "a"));
  ASSERT_EQ(first.status, 0) << first.output;
  // A second later the device clock's offset from the host differs: no time on
  // the device may depend on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_EQ(Tool("create " + Quote(dir_ / "b")).status, 0);
  std::map<std::string, std::string> a = HostContents(dir_ / "a");
  ExpectSameTree(a, HostContents(dir_ / "b"));
  std::map<std::u16string, std::string> deviceA = DeviceTree(dir_ / "a");
  EXPECT_GT(deviceA.size(), 60u);
  ExpectSameTree(deviceA, DeviceTree(dir_ / "b"));
  // The sample content, without the program that create installs.
  std::uintmax_t bytes = 0;
  // The installed program's size depends on the build, so it is left out of the limits of 200 KB
  // and 2 MB.
  for (const auto& [path, content] : a) {
    if (!path.ends_with("UVOBackup.exe")) bytes += content.size();
  }
  EXPECT_GT(bytes, 200u * 1024);
  EXPECT_LT(bytes, 2u * 1024 * 1024);

  CommandResult statusA = Tool("status " + Quote(dir_ / "a"));
  CommandResult statusB = Tool("status " + Quote(dir_ / "b"));
  ASSERT_EQ(statusA.status, 0);
  // The process lists are compared and not the whole outputs, since status also prints the running
  // clock.
  EXPECT_EQ(Section(statusA.output, "processes"), Section(statusB.output, "processes"));
}

TEST_F(UvoDevice, SampleDeviceHoldsTheExpectedContent) {
  fs::path dev = dir_ / "dev";
  ASSERT_EQ(Tool("create " + Quote(dev)).status, 0);
  std::string error;
  ASSERT_TRUE(ce::host::AttachDevice(dev, &error)) << error;
  const ce::host::DeviceConfig& config = ce::host::CurrentConfig();
  EXPECT_EQ(config.screenWidth, 240);
  EXPECT_EQ(config.screenHeight, 320);
  EXPECT_EQ(config.dpi, 96);

  // mustHave names the attribute bits the object has to carry. The ROM attribute is checked both
  // ways: a row without it also demands that the object is not in ROM.
  struct Expected {
    std::u16string path;
    std::uint32_t mustHave;
  };
  const Expected files[] = {
      {u"\\My Documents\\Résumé 2006.doc", ce::FILE_ATTRIBUTE_ARCHIVE},
      {u"\\My Documents\\My Pictures\\Flower.jpg", 0},
      {u"\\My Documents\\Personal", ce::FILE_ATTRIBUTE_DIRECTORY},
      {u"\\Windows\\shell32.exe", ce::FILE_ATTRIBUTE_INROM},
      {u"\\Windows\\coredll.dll", ce::FILE_ATTRIBUTE_INROM},
      {u"\\Windows\\Alarm1.wav", ce::FILE_ATTRIBUTE_INROM},
      {u"\\Windows\\stwater_240_320.jpg", 0},
      // Record 0x8A3C0015 carried rotated by two characters.
      {u"\\Windows\\Messaging\\158a3c00.mpb", 0},
      {u"\\Windows\\Messaging\\f20101a4.mpb", 0},
      {u"\\Windows\\Messaging\\Attachments\\8a3c0015-8a3c0016.att", 0},
      {u"\\Program Files\\UVO BackUp\\UVOBackup.exe", 0},
      {u"\\Storage Card\\DCIM\\100MEDIA\\IMG_0001.jpg", 0},
  };
  for (const Expected& f : files) {
    SCOPED_TRACE(ce::ToUtf8(f.path));
    ce::FindData data;
    ASSERT_TRUE(ce::GetFileInformation(f.path, data));
    // For Flower.jpg mustHave is 0, so this check holds trivially and the next one requires the
    // ROM bit to be clear. For coredll.dll both require it to be set.
    EXPECT_EQ(data.attributes & f.mustHave, f.mustHave);
    EXPECT_EQ(data.attributes & ce::FILE_ATTRIBUTE_INROM,
              f.mustHave & ce::FILE_ATTRIBUTE_INROM);
  }
  ce::FindData card;
  ce::FindHandle cards = ce::FindFirstFlashCard(card);
  ASSERT_TRUE(cards);
  EXPECT_EQ(card.name, u"Storage Card");
  // The sample has exactly one card, so the search must end after the first.
  EXPECT_FALSE(ce::FindNextFlashCard(cards, card));
  ce::FindClose(cards);

  CommandResult status = Tool("status " + Quote(dev));
  ASSERT_EQ(status.status, 0);
  EXPECT_NE(status.output.find("240x320 at 96 dpi"), std::string::npos) << status.output;
  // The clock runs on while the test does, so the last digit of the minute is left open: 08:30 to
  // 08:39 match.
  EXPECT_NE(status.output.find("clock      2006-05-14 08:3"), std::string::npos) << status.output;
  EXPECT_NE(status.output.find("Storage Card"), std::string::npos);
  std::string processes = Section(status.output, "processes");
  for (const char* name : {"NK.exe", "filesys.exe", "telshell.exe", "srvtrust.exe", "udp2tcp.exe", "Shell.exe",
                           "shell32.exe", "edm.exe", "tmail.exe", "pword.exe", "calc.exe", "solitare.exe"}) {
    // The spaces around the name make it match as a whole word, so that a longer name ending in
    // the same letters does not count.
    EXPECT_NE(processes.find(std::string(" ") + name + " "), std::string::npos) << name;
  }
  EXPECT_NE(processes.find("processes  23"), std::string::npos) << processes;
  EXPECT_NE(status.output.find("resets     0"), std::string::npos);
}

TEST_F(UvoDevice, ScreenAndProgramOptions) {
  fs::path program = dir_ / "prog.bin";
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // create reads them.
  std::ofstream(program, std::ios::binary) << "program bytes";
  ASSERT_EQ(Tool("create " + Quote(dir_ / "hi") + " --screen 480x640 --dpi 192 --program " + Quote(program)).status,
            0);
  std::string error;
  ASSERT_TRUE(ce::host::AttachDevice(dir_ / "hi", &error)) << error;
  EXPECT_EQ(ce::host::CurrentConfig().screenWidth, 480);
  EXPECT_EQ(ce::host::CurrentConfig().screenHeight, 640);
  EXPECT_EQ(ce::host::CurrentConfig().dpi, 192);
  ce::FindData data;
  ASSERT_TRUE(ce::GetFileInformation(u"\\Program Files\\UVO BackUp\\UVOBackup.exe", data));
  // "program bytes" has 13 characters, so the size shows that the given file was installed in
  // place of the default program.
  EXPECT_EQ(data.size, 13u);

  // Arguments that cannot be understood: an unsupported screen or dpi, an option without its
  // value, a size without a unit, of zero or with trailing characters. They end with status 2
  // before anything is written, whereas a well-formed command that cannot be carried out ends with
  // 1.
  const std::string bad[] = {"--screen 100x100", "--dpi 120", "--bogus",    "--program",     "--fill 300",
                             "--fill 0MB",       "--fill lots", "--fill 2TB", "--storage 128", "--card 1TB1"};
  for (const std::string& args : bad) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Tool("create " + Quote(dir_ / "bad") + " " + args).status, 2);
    EXPECT_FALSE(fs::exists(dir_ / "bad"));
  }
  // An existing device is never overwritten.
  EXPECT_EQ(Tool("create " + Quote(dir_ / "hi")).status, 1);
  EXPECT_EQ(Tool("create " + Quote(dir_ / "nothere") + " --program " + Quote(dir_ / "missing")).status, 1);
}

// The number in "  "NAME"   type T   N records" of uvo-device dump.
int RecordCount(const std::string& dump, const std::string& database) {
  // The quotes keep a database whose name merely contains this one from matching. The first match
  // counts, and -1 means that the database is not listed.
  const std::size_t at = dump.find("\"" + database + "\"");
  if (at == std::string::npos) return -1;
  const std::size_t records = dump.find(" records", at);
  // Steps back from " records" to the space before the number: in "type 25       320 records" that
  // is the last of the run of spaces, and the text between the two is "320".
  const std::size_t number = dump.rfind(' ', records - 1);
  return std::stoi(dump.substr(number + 1, records - number - 1));
}

TEST_F(UvoDevice, FillAddsAboutTheSizeAskedTheSameEveryTime) {
  constexpr std::uintmax_t kFill = 12u << 20;
  for (const char* name : {"a", "b"}) {
    CommandResult created = Tool("create " + Quote(dir_ / name) + " --fill 12mb");
    ASSERT_EQ(created.status, 0) << created.output;
  }
  // A diff status of 0 stands for two devices without differences, so the fill must not depend on
  // the time or on chance.
  const CommandResult diff = Tool("diff " + Quote(dir_ / "a") + " " + Quote(dir_ / "b"));
  EXPECT_EQ(diff.status, 0) << diff.output;

  std::uintmax_t bytes = 0;
  int messageFiles = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir_ / "a" / "fs")) {
    if (!e.is_regular_file() || e.path().filename() == "UVOBackup.exe") continue;
    bytes += e.file_size();
    messageFiles += e.path().extension() == ".mpb" ? 1 : 0;
  }
  EXPECT_GT(bytes, kFill);
  // The sample's own files come on top of the fill, so the sum lies above 12,582,912 bytes, but by
  // less than a tenth: below 13,841,203.
  EXPECT_LT(bytes, kFill + kFill / 10);
  EXPECT_GT(fs::file_size(dir_ / "a" / "fs" / "My Documents" / "Video" / "Holiday 2005.wmv"), kFill / 40);

  // The volumes read back, with more records than the sample's own and a record for every message file.
  const CommandResult dump = Tool("dump " + Quote(dir_ / "a"));
  ASSERT_EQ(dump.status, 0) << dump.output;
  EXPECT_GT(RecordCount(dump.output, "Contacts Database"), 320 + 100);
  EXPECT_GT(RecordCount(dump.output, "Appointments Database"), 240 + 50);
  const int sampleMessages = 60, sampleMessageFiles = 5;
  EXPECT_GT(messageFiles, sampleMessageFiles + 20);
  // The sample has more message records than message files, so the increases are compared and not
  // the totals: with 30 added messages there would be 90 records and 35 files, and both sides give
  // 30.
  EXPECT_EQ(RecordCount(dump.output, "pmailMsgs") - sampleMessages, messageFiles - sampleMessageFiles);
}

// "X MB free of Y MB" as status prints a volume of that size whose files take used bytes.
std::string FreeOf(std::uint64_t size, std::uint64_t used) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f MB free of %.1f MB", static_cast<double>(size - used) / (1 << 20),
                static_cast<double>(size) / (1 << 20));
  return text;
}

// The storage and the card get the sizes asked for, 128 MB and 1 GB by
// default, and the storage of a large fill twice what its files take; status
// shows each volume's free space and size. A device made before sizes keeps
// the host's disk and says so.
TEST_F(UvoDevice, VolumesHaveTheSizesAskedForAndStatusShowsThem) {
  constexpr std::uint64_t kMB = 1 << 20;
  struct Row {
    std::string options;
    std::uint64_t storage;  // 0: twice what the files take, in whole megabytes
    std::uint64_t card;
  };
  const Row rows[] = {{"", 128 * kMB, 1024 * kMB},
                      {"--storage 64MB --card 256MB", 64 * kMB, 256 * kMB},
                      {"--fill 70MB", 0, 1024 * kMB}};
  const fs::path dev = dir_ / "dev";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    // create refuses an existing device, so the one of the row before has to go first.
    fs::remove_all(dev);
    CommandResult created = Tool("create " + Quote(dev) + " " + row.options);
    ASSERT_EQ(created.status, 0) << created.output;
    std::string error;
    ASSERT_TRUE(ce::host::AttachDevice(dev, &error)) << error;
    std::uint64_t storageUsed = 0, cardUsed = 0;
    ASSERT_TRUE(ce::host::GetVolumeUsedBytes(u"\\", &storageUsed));
    ASSERT_TRUE(ce::host::GetVolumeUsedBytes(u"\\Storage Card", &cardUsed));
    std::uint64_t storage = row.storage;
    if (storage == 0) {
      // Rounds twice the used bytes up to a whole megabyte: 70.3 MB used doubles to 140.6 MB and
      // gives 141 MB.
      storage = (2 * storageUsed + kMB - 1) / kMB * kMB;
      // Makes sure that the fill is large enough to push the storage past its 128 MB default;
      // otherwise the row would not test the growth.
      EXPECT_GT(storage, 128 * kMB);
    }
    EXPECT_EQ(ce::host::CurrentConfig().ramCapacityBytes, storage);
    EXPECT_EQ(ce::host::CurrentConfig().cards.at(0).capacityBytes, row.card);
    ce::host::DetachDevice();
    const CommandResult status = Tool("status " + Quote(dev));
    // The line breaks on both sides pin the whole line, so extra text after the sizes would fail
    // the check.
    EXPECT_NE(status.output.find("\nstorage    " + FreeOf(storage, storageUsed) + "\n"), std::string::npos)
        << status.output;
    EXPECT_NE(status.output.find("  Storage Card         " + FreeOf(row.card, cardUsed) + "\n"), std::string::npos)
        << status.output;
  }

  std::string error;
  ASSERT_TRUE(ce::host::AttachDevice(dev, &error)) << error;
  // A copy of the configuration of the last row's device, which is still on disk. A capacity of 0
  // stands for a volume without a set size, as on the older devices.
  ce::host::DeviceConfig unsized = ce::host::CurrentConfig();
  unsized.ramCapacityBytes = 0;
  unsized.cards.at(0).capacityBytes = 0;
  ASSERT_TRUE(ce::host::SaveConfig(unsized, &error)) << error;
  ce::host::DetachDevice();
  const CommandResult status = Tool("status " + Quote(dev));
  EXPECT_NE(Section(status.output, "storage").find("(no size set: the host's disk)"), std::string::npos)
      << status.output;
  EXPECT_NE(Section(status.output, "cards").find("(no size set: the host's disk)"), std::string::npos)
      << status.output;
}

// A size the sample's content does not fit in is refused, saying so, and
// nothing of the device is left: no folder, or the empty folder there was.
TEST_F(UvoDevice, SizesTheContentDoesNotFitInAreRefused) {
  struct Row {
    std::string options;
    std::string message;
    bool folderThere;  // create is given an empty folder
  };
  // The first message ends in a line break right after --storage: without --fill on the command
  // line the advice must not mention it. The second row gives both options and expects both in the
  // advice.
  const Row rows[] = {
      {"--storage 1MB", "more than the 1.0 MB asked for; give a larger --storage\n", false},
      {"--storage 3MB --fill 2MB", "more than the 3.0 MB asked for; give a larger --storage or a smaller --fill\n",
       true},
      {"--card 10KB", "the files of its storage card take", false},
  };
  const fs::path dev = dir_ / "small";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    if (row.folderThere) fs::create_directories(dev);
    // Calls RunShell directly and not through Tool, because the refusal is not on the standard
    // output, which is all that Tool keeps.
    CommandResult created =
        uvo::test::RunShell(std::string(UVO_DEVICE_BIN) + " create " + Quote(dev) + " " + row.options);
    EXPECT_EQ(created.status, 1) << created.output;
    EXPECT_NE(created.output.find("uvo-device create: " + dev.string() + ": "), std::string::npos) << created.output;
    EXPECT_NE(created.output.find(row.message), std::string::npos) << created.output;
    // A folder that was there before must survive, and one that create would have made must not
    // appear.
    EXPECT_EQ(fs::exists(dev), row.folderThere);
    EXPECT_TRUE(!row.folderThere || fs::is_empty(dev));
    fs::remove_all(dev);
  }
}

TEST_F(UvoDevice, ClockSetAndAdvance) {
  fs::path dev = dir_ / "dev";
  ASSERT_EQ(Tool("create " + Quote(dev)).status, 0);
  CommandResult set = Tool("clock " + Quote(dev) + " --set '2006-05-14 09:05'");
  ASSERT_EQ(set.status, 0);
  EXPECT_EQ(set.output, "device clock 2006-05-14 09:05\n");
  // The steps add up, each starting from the time the one before left: 09:05 plus 120 seconds is
  // 09:07, plus 15 minutes 09:22, plus 2 hours 11:22. A number without a unit counts seconds, and
  // a negative step moves the clock back.
  const std::pair<std::string, std::string> steps[] = {
      {"120", "09:07"}, {"15m", "09:22"}, {"2h", "11:22"}, {"1d", "2006-05-15 11:22"}, {"-1d", "2006-05-14 11:22"}};
  for (const auto& [step, shows] : steps) {
    SCOPED_TRACE(step);
    CommandResult run = Tool("clock " + Quote(dev) + " --advance " + step);
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.output.find(shows), std::string::npos) << run.output;
  }
  // The clock has kept running since the last step, so any minute from 11:20 to 11:29 is accepted.
  EXPECT_NE(Tool("status " + Quote(dev)).output.find("2006-05-14 11:2"), std::string::npos);

  // Dates and times that do not exist, an unknown unit, an empty step, an unknown option and a
  // step far out of range are usage errors with status 2.
  const std::string bad[] = {"--set '2006-02-30 09:05'", "--set '2006-05-14 24:00'", "--set tomorrow",
                             "--advance 5x",            "--advance ''",             "--later 5",
                             "--advance 99999999999999d"};
  for (const std::string& args : bad) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Tool("clock " + Quote(dev) + " " + args).status, 2);
  }
  EXPECT_EQ(Tool("clock " + Quote(dir_ / "nothere") + " --advance 5").status, 1);
}

TEST_F(UvoDevice, ResetRestartsTheSystemProcessesOnly) {
  fs::path dev = dir_ / "dev";
  ASSERT_EQ(Tool("create " + Quote(dev)).status, 0);
  CommandResult reset = Tool("reset " + Quote(dev));
  ASSERT_EQ(reset.status, 0);
  EXPECT_EQ(reset.output, "device reset\n");
  CommandResult status = Tool("status " + Quote(dev));
  std::string processes = Section(status.output, "processes");
  // The sample device starts with 23 processes. After the reset 19 are left: home.exe is among
  // them, while the mail program tmail.exe is gone.
  EXPECT_NE(processes.find("processes  19"), std::string::npos) << processes;
  EXPECT_NE(processes.find(" home.exe "), std::string::npos);
  EXPECT_EQ(processes.find(" tmail.exe "), std::string::npos);
  std::string resets = Section(status.output, "resets");
  EXPECT_NE(resets.find("resets     1"), std::string::npos) << resets;
  // The resets section also holds the device time of the reset, again with the last digit of the
  // minute left open.
  EXPECT_NE(resets.find("2006-05-14 08:3"), std::string::npos) << resets;
  EXPECT_EQ(Tool("reset " + Quote(dir_ / "nothere")).status, 1);
}

}  // namespace
