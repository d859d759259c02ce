/*
 * Checks how paths written the device's way are turned into host files, and back, against a real
 * folder tree built on the host for each fixture test. Resolution is called directly and through
 * the file calls built on it, then compared on spelling, area, existence and last error. Several
 * tests change the tree with plain host calls between lookups, so a remembered answer that has
 * gone stale shows up as a wrong result. The text tests need no tree and cover the case folding
 * and UTF-8 conversion that such lookups rest on.
 */
#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/kernel/files.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/streams.h"
#include "tests/support/device_fixture.h"

namespace {

using ce::host::PathArea;
using uvo::test::TempDevice;

// Put in the last error before a call, so that a call which must leave the error alone can be told
// from one that sets it.
constexpr std::uint32_t kSentinel = 0xDEADBEEF;

class DevicePathsTest : public ::testing::Test {
 protected:
  // Gives lookups something to find in each area: two RAM files, one ROM file and one on a card.
  // The tests rely on the exact letter case used here, because a resolved path must come back in
  // this spelling.
  void SetUp() override {
    device_.Build({
        {u"\\My Documents\\Report.doc", "report"},
        {u"\\root.txt", "root"},
        {u"\\Windows\\control.exe", "rom exe", 0, true},
        {u"\\Storage Card\\x.txt", "card"},
    });
  }
  TempDevice device_;
};

TEST_F(DevicePathsTest, ResolvesCaseInsensitivelyAndRefusesBadPaths) {
  struct Row {
    std::u16string path;
    bool resolves;
    std::u16string devicePath;  // expected when it resolves
    bool exists;
    PathArea area;
    std::uint32_t error;  // last error; kSentinel when the call must leave it
  };
  // Together with the leading backslash this makes 260 characters, the longest path the table
  // expects to resolve. The next row adds one more letter, 261 in all, and expects error 206.
  const std::u16string longName(259, u'a');
  // A missing file still resolves, so that it can be created, but the error tells why it is
  // missing: 2 when its parent folder exists, 3 when the parent is missing or is itself a file, as
  // with \root.txt\inside. Forbidden characters and dot components are refused with 123, even
  // where the dots would stay inside the tree.
  const Row rows[] = {
      {u"\\my documents\\REPORT.DOC", true, u"\\My Documents\\Report.doc", true, PathArea::Ram, kSentinel},
      {u"ROOT.TXT", true, u"\\root.txt", true, PathArea::Ram, kSentinel},
      {u"\\My Documents\\", true, u"\\My Documents", true, PathArea::Ram, kSentinel},
      {u"\\", true, u"\\", true, PathArea::Root, kSentinel},
      {u"\\My Documents\\new.txt", true, u"\\My Documents\\new.txt", false, PathArea::Ram, 2},
      {u"\\Missing\\new.txt", true, u"\\Missing\\new.txt", false, PathArea::Ram, 3},
      {u"\\root.txt\\inside", true, u"\\root.txt\\inside", false, PathArea::Ram, 3},
      {u"\\WINDOWS\\Control.EXE", true, u"\\Windows\\control.exe", true, PathArea::Rom, kSentinel},
      {u"\\storage card\\X.TXT", true, u"\\Storage Card\\x.txt", true, PathArea::Card, kSentinel},
      {u"\\STORAGE CARD", true, u"\\Storage Card", true, PathArea::Card, kSentinel},
      {u"\\" + longName, true, u"\\" + longName, false, PathArea::Ram, 2},
      {u"\\" + longName + u"a", false, u"", false, PathArea::Ram, 206},
      {u"", false, u"", false, PathArea::Ram, 123},
      {u"\\a<b", false, u"", false, PathArea::Ram, 123},
      {u"\\a>b", false, u"", false, PathArea::Ram, 123},
      {u"\\a:b", false, u"", false, PathArea::Ram, 123},
      {u"\\a\"b", false, u"", false, PathArea::Ram, 123},
      {u"\\a/b", false, u"", false, PathArea::Ram, 123},
      {u"\\a|b", false, u"", false, PathArea::Ram, 123},
      {u"\\a*b", false, u"", false, PathArea::Ram, 123},
      {u"\\a?b", false, u"", false, PathArea::Ram, 123},
      {u"\\a\u0001b", false, u"", false, PathArea::Ram, 123},
      {u"\\..\\device.ini", false, u"", false, PathArea::Ram, 123},
      {u"\\My Documents\\..\\..\\state", false, u"", false, PathArea::Ram, 123},
      {u"\\My Documents\\.\\Report.doc", false, u"", false, PathArea::Ram, 123},
      {u"..", false, u"", false, PathArea::Ram, 123},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << ce::ToUtf8(row.path));
    ce::SetLastError(kSentinel);
    const auto r = ce::host::ResolveDevicePath(row.path);
    // Read straight after the call, before the conversions further down get a chance to change it.
    EXPECT_EQ(ce::GetLastError(), row.error);
    ASSERT_EQ(r.has_value(), row.resolves);
    // For refused rows the path, exists and area columns are only filler and are not compared.
    if (!r) continue;
    EXPECT_EQ(ce::ToUtf8(r->devicePath), ce::ToUtf8(row.devicePath));
    EXPECT_EQ(r->exists, row.exists);
    EXPECT_EQ(r->area, row.area);
    const std::string root = device_.root().string();
    // Comparing the first root.size() characters is a prefix test: the host path must begin with
    // the device root, also for files that don't exist yet.
    EXPECT_EQ(r->hostPath.string().compare(0, root.size(), root), 0) << r->hostPath;
  }
}

TEST_F(DevicePathsTest, HostLinksNeverLeadOutOfTheImage) {
  // The process id keeps test runs going on at the same time from sharing this folder.
  const std::filesystem::path outside = device_.root().parent_path() /
                                        ("outside-" + std::to_string(::getpid()));
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "secret.txt") << "keep";
  ASSERT_EQ(::symlink(outside.c_str(), (device_.root() / "fs" / "link").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "secret.txt").c_str(), (device_.root() / "fs" / "My Documents" / "pw").c_str()), 0);

  // A pipe is neither a file nor a folder. Opening one for reading waits for a writer, so it has
  // to be refused before the host open or the test would hang.
  ASSERT_EQ(::mkfifo((device_.root() / "fs" / "My Documents" / "fifo").c_str(), 0644), 0);
  // The upper-case names match no host entry exactly, so they check that the search without regard
  // to case refuses these objects as well.
  const std::u16string refused[] = {u"\\link\\secret.txt", u"\\LINK", u"\\My Documents\\pw",
                                    u"\\My Documents\\FIFO"};
  for (const std::u16string& path : refused) {
    SCOPED_TRACE(ce::ToUtf8(path));
    ce::SetLastError(kSentinel);
    EXPECT_FALSE(ce::host::ResolveDevicePath(path));
    EXPECT_EQ(ce::GetLastError(), ce::ERROR_ACCESS_DENIED);
    EXPECT_FALSE(ce::OpenStream(path, "rb"));
    EXPECT_FALSE(ce::OpenStream(path, "wb"));
    EXPECT_FALSE(ce::DeleteFile(path));
    // The source exists and is readable, so the refusal can only come from the target.
    EXPECT_FALSE(ce::CopyFile(u"\\root.txt", path, false));
    EXPECT_FALSE(ce::MoveFile(u"\\root.txt", path));
  }
  // Links are not listed either.
  ce::FindData d;
  // The folder now holds Report.doc, the link and the pipe, but the listing must give one entry
  // and then end.
  const ce::FindHandle h = ce::FindFirstFile(u"\\My Documents\\*.*", d);
  ASSERT_TRUE(h) << ce::GetLastError();
  EXPECT_EQ(ce::ToUtf8(d.name), "Report.doc");
  EXPECT_FALSE(ce::FindNextFile(h, d));
  ce::FindClose(h);

  // The "wb" opens and deletions above would have emptied or removed this file had the link been
  // followed.
  std::ifstream in(outside / "secret.txt");
  std::string content;
  in >> content;
  EXPECT_EQ(content, "keep");
  EXPECT_TRUE(ce::DeleteFile(u"\\root.txt"));  // the refusals left the source alone until now
  std::filesystem::remove_all(outside);

  // An image whose RAM folder is a link is refused as a whole.
  std::filesystem::rename(device_.root() / "fs", device_.root() / "fs.real");
  // The link leads to the genuine folder inside the same device root, so it is being a link that
  // must cause the refusal, not where it points.
  ASSERT_EQ(::symlink((device_.root() / "fs.real").c_str(), (device_.root() / "fs").c_str()), 0);
  std::string error;
  EXPECT_FALSE(ce::host::AttachDevice(device_.root(), &error));
  EXPECT_NE(error.find("link"), std::string::npos) << error;
}

TEST(DeviceTextTest, FoldsCaseAsTheDeviceDoes) {
  struct Row {
    std::u16string a, b;
    bool equal;
  };
  // The two signs are 0x20 apart (0xD7 and 0xF7), just like É and é (0xC9 and 0xE9). Folding the
  // whole Latin-1 range by that offset would wrongly make them equal.
  const Row rows[] = {
      {u"My Documents", u"MY DOCUMENTS", true},
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", true},           // Latin-1
      {u"\u0161", u"\u0160", true},                          // Latin Extended-A
      {u"\u0444\u0430\u0439\u043b", u"\u0424\u0410\u0419\u041b", true},  // Cyrillic
      {u"\u03b1", u"\u0391", true},                          // Greek
      {u"\u00d7", u"\u00f7", false},                         // multiplication and division signs stay apart
      {u"a", u"b", false},
      {u"abc", u"ab", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ce::ToUtf8(row.a) + " / " + ce::ToUtf8(row.b));
    EXPECT_EQ(ce::CompareNoCase(row.a, row.b) == 0, row.equal);
  }
  // By raw code units "ab" would sort after "ABC", since 0x61 is above 0x41. Folded, it is a
  // prefix of the longer text and sorts first.
  EXPECT_LT(ce::CompareNoCase(u"ab", u"ABC"), 0);
  EXPECT_GT(ce::CompareNoCase(u"b", u"A"), 0);
  // A key gains the leading backslash, loses the trailing one and is in lower case, so different
  // spellings of one path compare equal as plain strings.
  EXPECT_EQ(ce::host::DevicePathKey(u"My Documents\\A.TXT\\"), u"\\my documents\\a.txt");
}

TEST(DeviceTextTest, ConvertsUtf8BothWaysAndRejectsMalformedInput) {
  // Covers sequences of two, three and four bytes; the last character is a surrogate pair in
  // UTF-16.
  const std::u16string text = u"Caf\u00e9 \u20ac \U0001F600";
  EXPECT_EQ(ce::FromUtf8(ce::ToUtf8(text)), text);
  // ToUtf8 has no failure result: it puts the replacement character U+FFFD in place of half a
  // pair, whereas DecodeUtf8 below reports bad input by returning false.
  EXPECT_EQ(ce::ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");  // unpaired surrogate
  std::u16string out;
  EXPECT_TRUE(ce::host::DecodeUtf8("Storage Card", &out));
  // In order: an overlong form of the slash, a three-byte sequence cut short, an encoded
  // surrogate, a byte that UTF-8 never uses, and a continuation byte with no lead byte.
  const std::string bad[] = {"\xC0\xAF", "\xE2\x82", "\xED\xA0\x80", "\xFF", "a\x80"};
  for (const std::string& b : bad) {
    SCOPED_TRACE(b);
    EXPECT_FALSE(ce::host::DecodeUtf8(b, &out));
  }
}

TEST_F(DevicePathsTest, MapsHostFilesBackToDevicePaths) {
  const auto& root = device_.root();
  EXPECT_EQ(ce::host::DevicePathOfHostFile(root / "fs" / "My Documents" / "Report.doc"), u"\\My Documents\\Report.doc");
  EXPECT_EQ(ce::host::DevicePathOfHostFile(root / "rom" / "Windows" / "control.exe"), u"\\Windows\\control.exe");
  EXPECT_EQ(ce::host::DevicePathOfHostFile(root / "cards" / "Storage Card" / "x.txt"), u"\\Storage Card\\x.txt");
  // The path starts inside fs by its text but steps out of it, so the dots must be taken into
  // account before the area is decided.
  EXPECT_EQ(ce::host::DevicePathOfHostFile(root / "fs" / ".." / "device.ini"), std::nullopt);
  // Being under the device root is not enough: the state folder belongs to no area the device can
  // see.
  EXPECT_EQ(ce::host::DevicePathOfHostFile(root / "state" / "device.db"), std::nullopt);
  EXPECT_EQ(ce::host::DevicePathOfHostFile("/etc/passwd"), std::nullopt);
}

// Names missing in their exact spelling are answered from an index of the
// folder; whatever changes the folder, by the kernel or behind its back on the
// host, must show in the next lookup.
TEST_F(DevicePathsTest, LookupsFollowEveryChangeOfTheFolder) {
  const std::filesystem::path folder = device_.root() / "fs" / "My Documents";
  // Gives an empty string both for a missing object and for a refused path, so it can't tell the
  // two apart.
  auto resolved = [](std::u16string_view path) {
    auto r = ce::host::ResolveDevicePath(path);
    return r && r->exists ? r->devicePath : std::u16string();
  };
  for (int i = 0; i < 50; ++i) {
    const auto name = u"\\My Documents\\Note " + ce::FromUtf8(std::to_string(i)) + u".txt";
    // The miss comes before each creation on purpose: it makes the folder's index current, and the
    // file created next must then be added to it.
    ASSERT_EQ(resolved(name), u"") << "a new name is missing first";
    const ce::FileHandle f = ce::CreateFile(name, ce::GENERIC_WRITE, ce::CREATE_NEW, 0);
    ASSERT_TRUE(f);
    ce::CloseHandle(f);
  }
  EXPECT_EQ(resolved(u"\\MY DOCUMENTS\\NOTE 49.TXT"), u"\\My Documents\\Note 49.txt");
  EXPECT_EQ(resolved(u"\\my documents\\note 0.txt"), u"\\My Documents\\Note 0.txt");
  EXPECT_EQ(resolved(u"\\My Documents\\report.DOC"), u"\\My Documents\\Report.doc");

  // Another program adds, renames and removes files on the host meanwhile.
  std::ofstream(folder / "Host Added.txt") << "x";
  EXPECT_EQ(resolved(u"\\My Documents\\host added.TXT"), u"\\My Documents\\Host Added.txt");
  std::filesystem::rename(folder / "Host Added.txt", folder / "Renamed.txt");
  EXPECT_EQ(resolved(u"\\My Documents\\HOST ADDED.TXT"), u"");
  EXPECT_EQ(resolved(u"\\My Documents\\renamed.txt"), u"\\My Documents\\Renamed.txt");
  std::filesystem::remove(folder / "Renamed.txt");
  EXPECT_EQ(resolved(u"\\My Documents\\RENAMED.txt"), u"");

  // The kernel's own changes: a new folder, a move, a deletion and a new file
  // in another case.
  ASSERT_TRUE(ce::CreateDirectory(u"\\My Documents\\Sub"));
  EXPECT_EQ(resolved(u"\\my documents\\SUB"), u"\\My Documents\\Sub");
  ASSERT_TRUE(ce::MoveFile(u"\\My Documents\\Note 1.txt", u"\\My Documents\\Moved.txt"));
  EXPECT_EQ(resolved(u"\\My Documents\\note 1.txt"), u"");
  EXPECT_EQ(resolved(u"\\My Documents\\MOVED.TXT"), u"\\My Documents\\Moved.txt");
  ASSERT_TRUE(ce::DeleteFile(u"\\My Documents\\Note 2.txt"));
  const ce::FileHandle f = ce::CreateFile(u"\\My Documents\\NOTE 2.TXT", ce::GENERIC_WRITE, ce::CREATE_NEW, 0);
  ASSERT_TRUE(f);
  ce::CloseHandle(f);
  // The answer must carry the new spelling; an index entry left from the deleted "Note 2.txt"
  // would give the old one.
  EXPECT_EQ(resolved(u"\\My Documents\\note 2.txt"), u"\\My Documents\\NOTE 2.TXT");
  ASSERT_TRUE(ce::CopyFile(u"\\My Documents\\Moved.txt", u"\\My Documents\\Copy.txt", true));
  EXPECT_EQ(resolved(u"\\My Documents\\copy.TXT"), u"\\My Documents\\Copy.txt");

  // Files the kernel has just made, replaced on the host before the next
  // lookup: by a link, and by a folder.
  for (const bool byLink : {true, false}) {
    SCOPED_TRACE(byLink ? "link" : "folder");
    const std::string file = byLink ? "Made link.txt" : "Made folder.txt";
    const std::u16string name = u"\\My Documents\\" + ce::FromUtf8(file);
    const ce::FileHandle made = ce::CreateFile(name, ce::GENERIC_WRITE, ce::CREATE_NEW, 0);
    ASSERT_TRUE(made);
    ce::CloseHandle(made);
    // Removed behind the kernel's back, so whatever it remembers about the file it just made is
    // now wrong, while the name stays exactly the same.
    std::filesystem::remove(folder / file);
    if (byLink) {
      ASSERT_EQ(::symlink("/etc/hostname", (folder / file).c_str()), 0);
    } else {
      std::filesystem::create_directory(folder / file);
    }
    const auto r = ce::host::ResolveDevicePath(name);
    if (byLink) {
      EXPECT_FALSE(r) << "a link is refused";
    } else {
      ASSERT_TRUE(r);
      EXPECT_TRUE(r->isFolder);
    }
  }
}

// Folders once looked up are remembered with what each name is; a change on
// the host to any folder on the way (renamed, removed, replaced by another or
// by a link) must show in the next lookup below it.
TEST_F(DevicePathsTest, LookupsFollowChangesToTheFoldersOnTheWay) {
  namespace fs = std::filesystem;
  const fs::path ram = device_.root() / "fs";
  fs::create_directories(ram / "A" / "B");
  std::ofstream(ram / "A" / "B" / "old.txt") << "old";
  // Unlike the helper in the test before, this keeps three outcomes apart: "refused", an empty
  // string for a missing object, and the path as spelled on the host.
  auto found = [](std::u16string_view path) {
    auto r = ce::host::ResolveDevicePath(path);
    return !r ? std::string("refused") : (r->exists ? ce::ToUtf8(r->devicePath) : std::string());
  };
  // One hit and one miss, so that both kinds of answer have been given for \A\B before the folders
  // change.
  ASSERT_EQ(found(u"\\a\\b\\OLD.TXT"), "\\A\\B\\old.txt");
  ASSERT_EQ(found(u"\\A\\B\\new.txt"), "");

  // The parent is renamed and a new one made under the old name.
  fs::rename(ram / "A", ram / "Gone");
  EXPECT_EQ(found(u"\\A\\B\\old.txt"), "");
  fs::create_directories(ram / "A" / "B");
  std::ofstream(ram / "A" / "B" / "New.txt") << "new";
  EXPECT_EQ(found(u"\\a\\b\\new.txt"), "\\A\\B\\New.txt");
  EXPECT_EQ(found(u"\\A\\B\\old.txt"), "");
  EXPECT_EQ(found(u"\\Gone\\B\\OLD.txt"), "\\Gone\\B\\old.txt");

  // A folder on the way becomes a file, then a link leading out of the image.
  fs::remove_all(ram / "A" / "B");
  std::ofstream(ram / "A" / "B") << "file";
  // Below a file there is nothing to find, so the path counts as missing, not refused, while \A\b
  // itself still resolves.
  EXPECT_EQ(found(u"\\A\\B\\New.txt"), "");
  EXPECT_EQ(found(u"\\A\\b"), "\\A\\B");
  fs::remove(ram / "A" / "B");
  ASSERT_EQ(::symlink((ram / "Gone" / "B").c_str(), (ram / "A" / "B").c_str()), 0);
  // Gone\B does hold old.txt, so following the link would find it; "refused" shows that the link
  // was noticed on the way.
  EXPECT_EQ(found(u"\\A\\B\\old.txt"), "refused");

  // A whole tree removed and made again, in another letter case.
  fs::remove_all(ram / "A");
  fs::remove_all(ram / "Gone");
  EXPECT_EQ(found(u"\\Gone\\B\\old.txt"), "");
  fs::create_directories(ram / "gone" / "b");
  std::ofstream(ram / "gone" / "b" / "OLD.TXT") << "again";
  // Each component is answered in its new host spelling, not in the one asked for or remembered
  // from the removed tree.
  EXPECT_EQ(found(u"\\Gone\\B\\old.txt"), "\\gone\\b\\OLD.TXT");

  // A child process sees the same as its parent.
  const pid_t child = fork();
  // The child starts with a copy of the parent's memory, remembered folders included. It leaves
  // through _exit so that the destructors and exit handlers inherited from the parent don't run
  // twice, and reports only by its exit code.
  if (child == 0) _exit(found(u"\\GONE\\B\\old.txt") == "\\gone\\b\\OLD.TXT" ? 0 : 1);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The raw status is zero only for a normal exit with code 0; a wrong answer in the child or
  // death by a signal gives another value.
  EXPECT_EQ(status, 0);
}

}  // namespace
