/*
 * Checks the backup file format from both ends: AppendPayload writes it, and IsBackupExecutable,
 * ReadBackupTrailer, ParseBackupTrailer and ExamineProgramFile read it. ExpectedBackup builds the
 * same bytes by hand from U32 and Utf16Le, so the writer is compared with a separate picture of
 * the layout. Tests on files work in a TempDevice of their own, while the parser tests go through
 * ParseBytes and touch no file. The failure tests also check what is left behind: a failed append
 * must leave the host's bytes as they were, and a rejected trailer must come with a reason.
 */
#include "archive/backup_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "tests/support/device_fixture.h"
#include "tests/support/host_faults.h"

namespace uvo {
namespace {

using test::Exists;
using test::SameBytes;
using test::TempDevice;

// Four bytes, lowest first, whatever the byte order of the machine running the test: 3000 (0x0BB8)
// becomes B8 0B 00 00.
std::string U32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return bytes;
}

// Low byte first for each unit, without a byte order mark or terminating NUL: U+4E2D becomes 2D
// 4E.
std::string Utf16Le(std::u16string_view text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// Bytes that differ from position to position, with NULs and high bytes among them.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // 131 is odd, so each run of 256 positions holds every byte value once, and i >> 8 shifts each
    // run by one against the run before. With seed 1, position 0 gives 7 and position 256 gives 8,
    // so data moved by a whole run does not compare equal.
    bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
  }
  return bytes;
}

// The file AppendPayload must produce, written out field by field.
std::string ExpectedBackup(const std::string& host, std::u16string_view name, const std::string& payload) {
  // The name's length field counts bytes, not characters, so "a.zip" is stored with length 10. The
  // host's size comes after the payload, where a reader can find it from the end of the file.
  return host + U32(static_cast<std::uint32_t>(2 * name.size())) + Utf16Le(name) + payload +
         U32(static_cast<std::uint32_t>(host.size())) + "!faSig!";
}

TEST(BackupFileTest, IsBackupExecutableLooksAtTheLastSevenBytesOnly) {
  TempDevice device;
  struct Row {
    std::u16string path;
    std::string content;
    bool expected;
  };
  // The rows cover a file shorter than the signature, one that is nothing but the signature, one
  // with a byte after it and one in the wrong case. The explicit length 10 keeps the NULs in the
  // string, which would otherwise end at the first of them.
  const std::vector<Row> rows = {
      {u"\\empty.exe", "", false},
      {u"\\six.exe", "faSig!", false},
      {u"\\seven.exe", "!faSig!", true},
      {u"\\anything.exe", std::string("\x7f" "ELF\0\0 junk", 10) + "!faSig!", true},
      {u"\\after.exe", "!faSig!x", false},
      {u"\\case.exe", "!FASIG!", false},
  };
  for (const Row& row : rows) {
    device.Build({{row.path, row.content}});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(ce::ToUtf8(row.path));
    EXPECT_EQ(IsBackupExecutable(row.path), row.expected);
  }
  // A file that cannot be found is simply not a backup; the caller gets false, whether the file or
  // its folder is missing.
  EXPECT_FALSE(IsBackupExecutable(u"\\missing.exe"));
  EXPECT_FALSE(IsBackupExecutable(u"\\No Folder\\x.exe"));
}

TEST(BackupFileTest, AppendPayloadWritesTheLayoutByteForByte) {
  TempDevice device;
  // The literal is split after \x7f because E is a hex digit and would otherwise be read as part
  // of the escape.
  const std::string host = std::string("\x7f" "ELF", 4) + Pattern(5000, 1);
  struct Row {
    std::u16string payloadPath;
    std::u16string storedName;
    std::size_t payloadSize;
  };
  const Row rows[] = {
      {u"\\My Documents\\2006_5_14.zip", u"2006_5_14.zip", 3000},
      {u"payload.zip", u"payload.zip", 1024},           // no backslash: the whole path is the name
      {u"\\My Documents\\empty.zip", u"empty.zip", 0},   // P = 0
      {u"\\My Documents\\two.zip", u"two.zip", 2 * 256 * 1024},  // exactly two copy pieces
      {u"\\My Documents\\\x00e9t\x00e9\x4e2d.zip", u"\x00e9t\x00e9\x4e2d.zip", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ce::ToUtf8(row.payloadPath));
    const std::string payload = Pattern(row.payloadSize, 2);
    // A name without a folder is a file in the root folder.
    const std::u16string payloadFile = row.payloadPath[0] == u'\\' ? row.payloadPath : u"\\" + row.payloadPath;
    device.Build({{u"\\Temp\\backup.exe", host}, {payloadFile, payload}});

    // Fatal on failure, because the checks below cut pieces out of the finished file, and their
    // offsets assume that it has a trailer.
    ASSERT_EQ(AppendPayload(u"\\Temp\\backup.exe", row.payloadPath), kAppendDone);

    const std::string written = device.ReadFile(u"\\Temp\\backup.exe");
    EXPECT_TRUE(SameBytes(written, ExpectedBackup(host, row.storedName, payload)));
    EXPECT_TRUE(SameBytes(written.substr(0, host.size()), host));
    // The trailer is 11 bytes, the 4-byte host size and the 7-byte signature, so the size starts
    // 11 bytes before the end.
    EXPECT_EQ(written.substr(written.size() - 11, 4), U32(static_cast<std::uint32_t>(host.size())));
    EXPECT_TRUE(SameBytes(device.ReadFile(payloadFile), payload));
    EXPECT_TRUE(IsBackupExecutable(u"\\Temp\\backup.exe"));

    std::string error;
    const std::optional<BackupTrailer> trailer = ReadBackupTrailer(u"\\Temp\\backup.exe", &error);
    ASSERT_TRUE(trailer.has_value()) << error;
    EXPECT_EQ(trailer->hostSize, host.size());
    EXPECT_EQ(trailer->payloadName, row.storedName);
    // The payload starts behind the host, the 4-byte length and the name. In the first row that is
    // 5004 + 4 + 26 = 5034, and with 3000 payload bytes and the 11-byte trailer the file has 8045
    // bytes.
    EXPECT_EQ(trailer->payloadOffset, host.size() + 4 + 2 * row.storedName.size());
    EXPECT_EQ(trailer->payloadSize, row.payloadSize);
    EXPECT_TRUE(SameBytes(written.substr(trailer->payloadOffset, trailer->payloadSize), payload));
    // Removes the finished backup so that the next row starts from a plain host; AppendPayload
    // refuses a host that already ends in the signature.
    ASSERT_TRUE(ce::DeleteFile(u"\\Temp\\backup.exe"));
  }
}

TEST(BackupFileTest, AppendPayloadRefusalsLeaveTheHostUnchanged) {
  TempDevice device;
  const std::string host = Pattern(300, 3);
  // Only the signature is added, without a name or size field, so the refusal below shows that
  // AppendPayload goes by the signature and does not need a sound trailer.
  const std::string backup = host + "!faSig!";
  device.Build({{u"\\host.exe", host},
                {u"\\backup.exe", backup},
                {u"\\payload.zip", Pattern(100, 4)},
                {u"\\rom.exe", host, ce::FILE_ATTRIBUTE_ARCHIVE, true}});

  // An empty payload path means there is nothing to append: it counts as success, and the host
  // gets no trailer.
  EXPECT_EQ(AppendPayload(u"\\host.exe", u""), kAppendDone);
  EXPECT_TRUE(SameBytes(device.ReadFile(u"\\host.exe"), host));

  EXPECT_EQ(AppendPayload(u"\\backup.exe", u"\\payload.zip"), kAppendAlreadyBackup);
  EXPECT_TRUE(SameBytes(device.ReadFile(u"\\backup.exe"), backup));

  EXPECT_EQ(AppendPayload(u"\\host.exe", u"\\missing.zip"), kAppendPayloadUnopenable);
  EXPECT_TRUE(SameBytes(device.ReadFile(u"\\host.exe"), host));

  EXPECT_EQ(AppendPayload(u"\\rom.exe", u"\\payload.zip"), kAppendHostUnopenable);
  EXPECT_TRUE(SameBytes(device.ReadFile(u"\\rom.exe"), host));
  EXPECT_EQ(AppendPayload(u"\\No Folder\\host.exe", u"\\payload.zip"), kAppendHostUnopenable);
  // A missing host must not be created, or the payload would end up in a file with no program in
  // front of it.
  EXPECT_FALSE(Exists(u"\\No Folder\\host.exe"));
}

TEST(BackupFileTest, ReadBackupTrailerExplainsWhatIsWrong) {
  TempDevice device;
  const std::string host = Pattern(200, 12);
  // The host size in beyond.exe is close to the 32-bit limit, while the file has only 200 + 4 + 4
  // + 7 = 215 bytes.
  device.Build({{u"\\beyond.exe", host + U32(0) + U32(0xFFFFFFF0) + "!faSig!"},
                {u"\\plain.exe", host}});
  struct Row {
    std::u16string path;
    std::string reason;
  };
  const Row rows[] = {
      {u"\\beyond.exe", "points beyond"},
      {u"\\plain.exe", "no backup signature"},
      {u"\\missing.exe", "cannot open"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ce::ToUtf8(row.path));
    std::string error;
    EXPECT_FALSE(ReadBackupTrailer(row.path, &error).has_value());
    // Only a telling part of the message is looked for, so the wording around it may change
    // without breaking the test.
    EXPECT_NE(error.find(row.reason), std::string::npos) << error;
  }
  EXPECT_TRUE(SameBytes(device.ReadFile(u"\\beyond.exe"), host + U32(0) + U32(0xFFFFFFF0) + "!faSig!"));
}

TEST(BackupFileTest, AFailedWriteOrPayloadReadCutsTheHostBackToItsOriginalBytes) {
  TempDevice device;
  const std::string host = Pattern(1500, 5);
  const std::string payload = Pattern(5000, 6);
  device.Build({{u"\\My Documents\\payload.zip", payload}});

  struct Row {
    test::HostCall call;
    int mostCalls;
  };
  // The numbers cap the loop below, so that an append that never succeeds ends the test instead of
  // hanging it.
  for (const Row& row : {Row{test::HostCall::Write, 200}, Row{test::HostCall::Read, 50}}) {
    SCOPED_TRACE(row.call == test::HostCall::Write ? "writes" : "reads");
    int failures = 0;
    // Each round lets one more host call through before the failure, so the failure moves through
    // the append call by call until a round has enough calls to finish.
    for (int allowedCalls = 0; allowedCalls < row.mostCalls; ++allowedCalls) {
      SCOPED_TRACE(allowedCalls);
      // Clears what the round before left, which may be a complete backup from the previous row.
      // The result is ignored because the very first round finds no file.
      ce::DeleteFile(u"\\backup.exe");
      device.Build({{u"\\backup.exe", host}});
      int result = 0;
      {
        // The inner block ends the injected failures before the checks, whose own file reads must
        // succeed.
        test::FailingHostCalls failing(row.call, allowedCalls);
        result = AppendPayload(u"\\backup.exe", u"\\My Documents\\payload.zip");
      }
      if (result == kAppendDone) {
        EXPECT_TRUE(SameBytes(device.ReadFile(u"\\backup.exe"), ExpectedBackup(host, u"payload.zip", payload)));
        break;
      }
      ++failures;
      ASSERT_EQ(result, kAppendFailed);
      EXPECT_TRUE(SameBytes(device.ReadFile(u"\\backup.exe"), host));
      EXPECT_FALSE(IsBackupExecutable(u"\\backup.exe"));
    }
    // Without at least one failed round the loop would have proved nothing about the cut back.
    EXPECT_GT(failures, 0);
    // Holds only if the loop ended through its break; after running into the cap, the file would
    // still be the plain host.
    EXPECT_TRUE(IsBackupExecutable(u"\\backup.exe"));
  }
}

TEST(BackupFileTest, AFullStorageCardLeavesAPlainCopyOfTheProgram) {
  ce::host::DeviceConfig config = test::TestDeviceConfig();
  ASSERT_FALSE(config.cards.empty());
  // The 20 KB host fits on the 64 KB card, but with the 100 KB payload behind it does not. The
  // payload lies in main memory, so only the append can fill the card.
  config.cards[0].capacityBytes = 64 * 1024;
  TempDevice device(config);
  const std::u16string card = u"\\" + config.cards[0].name;
  const std::string host = Pattern(20 * 1024, 7);
  const std::string payload = Pattern(100 * 1024, 8);
  device.Build({{card + u"\\backup.exe", host}, {u"\\My Documents\\payload.zip", payload}});
  std::uint64_t freeBefore = 0;
  // Measured with the host already on the card, so equal values afterwards mean that the space of
  // the partly written payload was given back.
  ASSERT_TRUE(ce::GetDiskFreeSpaceEx(card, &freeBefore, nullptr, nullptr));

  EXPECT_EQ(AppendPayload(card + u"\\backup.exe", u"\\My Documents\\payload.zip"), kAppendFailed);

  EXPECT_TRUE(SameBytes(device.ReadFile(card + u"\\backup.exe"), host));
  EXPECT_FALSE(IsBackupExecutable(card + u"\\backup.exe"));
  std::uint64_t freeAfter = 0;
  ASSERT_TRUE(ce::GetDiskFreeSpaceEx(card, &freeAfter, nullptr, nullptr));
  EXPECT_EQ(freeAfter, freeBefore);
}

// ParseBackupTrailer over bytes in memory, as a host tool would call it.
std::optional<BackupTrailer> ParseBytes(const std::string& file, std::string* error) {
  auto readAt = [&file](std::uint64_t offset, std::span<std::byte> bytes) {
    // The offset is checked first because the subtraction is unsigned and would wrap for an offset
    // past the end. For a 55-byte file, 11 bytes at offset 50 are refused, as only 5 are left.
    if (offset > file.size() || bytes.size() > file.size() - offset) {
      return false;
    }
    std::memcpy(bytes.data(), file.data() + offset, bytes.size());
    return true;
  };
  return ParseBackupTrailer(file.size(), readAt, error);
}

TEST(BackupFileTest, ParseBackupTrailerRejectsTrailersThatPointOutsideTheFile) {
  const std::string host = Pattern(40, 9);
  struct Row {
    const char* what;
    std::string file;
    bool valid;
  };
  // With the 40-byte host the name length sits at offset 40 and the name starts at 44. H = 41
  // would push the length field one byte into a trailer that starts at 44; H = 40 just fits. The
  // odd N and the 1000-byte N both fit the file exactly, so only the parity and the length of the
  // name can reject them. The smallest valid file has 4 + 4 + 7 = 15 bytes.
  const Row rows[] = {
      {"valid", ExpectedBackup(host, u"a.zip", "PK"), true},
      {"empty host, name and payload", U32(0) + U32(0) + "!faSig!", true},
      {"shorter than a trailer", "0!faSig!", false},
      {"no signature", ExpectedBackup(host, u"a.zip", "PK") + "x", false},
      {"H beyond the end", host + U32(0) + U32(0xFFFFFFF0) + "!faSig!", false},
      {"H inside the trailer", host + U32(0) + U32(41) + "!faSig!", false},
      {"N beyond the end", host + U32(0x7FFFFFF0) + U32(40) + "!faSig!", false},
      {"N runs into the trailer", host + U32(4) + "ab" + U32(40) + "!faSig!", false},
      {"odd N", host + U32(3) + "abc" + U32(40) + "!faSig!", false},
      {"N longer than a path", host + U32(1000) + std::string(1000, 'a') + U32(40) + "!faSig!", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string error;
    const std::optional<BackupTrailer> trailer = ParseBytes(row.file, &error);
    EXPECT_EQ(trailer.has_value(), row.valid);
    // The reason is filled in exactly when no trailer is returned.
    EXPECT_EQ(error.empty(), row.valid) << error;
  }
}

TEST(BackupFileTest, EveryTruncationOfABackupExecutableFailsCleanly) {
  const std::string file = ExpectedBackup(Pattern(64, 10), u"2006_5_14.zip", Pattern(50, 11));
  for (std::size_t size = 0; size < file.size(); ++size) {
    SCOPED_TRACE(size);
    std::string error;
    EXPECT_FALSE(ParseBytes(file.substr(0, size), &error).has_value());
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  // The uncut file must parse, which shows that the failures above come from the cuts and not from
  // the sample.
  EXPECT_TRUE(ParseBytes(file, &error).has_value()) << error;
}

// The program's own size decides: bytes behind a real program are a sound
// backup or damage, whatever its last bytes are. The test program stands for
// the program.
TEST(BackupFileTest, BytesBehindTheProgramAreABackupOrDamage) {
  // On Linux this link leads to the running executable, a real program whose size can be worked
  // out from its own contents.
  std::ifstream in("/proc/self/exe", std::ios::binary);
  const std::string program((std::istreambuf_iterator<char>(in)), {});
  const std::string payload = Pattern(3000, 4);
  const std::string backup = ExpectedBackup(program, u"2006_5_14.zip", payload);
  struct Row {
    const char* what;
    std::string file;
    bool signature;
    bool sound;           // a trailer is given
    std::string damage;   // part of the reason; empty for none
  };
  // Behind the program a full backup has 4 + 26 + 3000 + 11 = 3041 bytes, so the one cut by 1000
  // reports 2041. The trailer that misses the program is sound in itself and fails only against
  // the program's real size. Where the file does not start with a program there is no size to
  // compare, so a sound trailer is accepted as it stands.
  const std::vector<Row> rows = {
      {"the program alone", program, false, false, ""},
      {"a backup", backup, true, true, ""},
      {"a backup cut short", backup.substr(0, backup.size() - 1000), false, false,
       "yet " + std::to_string(backup.size() - 1000 - program.size()) + " bytes follow the program's " +
           std::to_string(program.size()) + ": the backup was cut short or had data added"},
      {"a backup with bytes added", backup + "copied twice", false, false, "cut short or had data added"},
      {"a trailer that misses the program",
       ExpectedBackup(program + "x", u"2006_5_14.zip", payload), true, false,
       "gives the program's size as " + std::to_string(program.size() + 1) + " bytes, but the program has " +
           std::to_string(program.size())},
      {"a trailer that is not sound", program + "!faSig!", true, false, "trailer: "},
      {"no program at all, a trailer", ExpectedBackup(Pattern(64, 1), u"a.zip", payload), true, true, ""},
      {"no program at all, no trailer", Pattern(5000, 2), false, false, ""},
  };
  TempDevice device;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    device.Build({{u"\\b.exe", row.file}});
    const ProgramFile own = ExamineProgramFile(u"\\b.exe");
    EXPECT_EQ(own.signature, row.signature);
    EXPECT_EQ(own.trailer.has_value(), row.sound);
    // The empty case needs its own comparison, because searching for an empty string succeeds in
    // any text.
    if (row.damage.empty()) {
      EXPECT_EQ(own.damage, "");
    } else {
      EXPECT_NE(own.damage.find(row.damage), std::string::npos) << own.damage;
    }
  }
  const ProgramFile missing = ExamineProgramFile(u"\\missing.exe");
  // A file that cannot be opened is reported as neither a backup nor damaged.
  EXPECT_FALSE(missing.signature || missing.programSize || !missing.damage.empty());
}

}  // namespace
}  // namespace uvo
