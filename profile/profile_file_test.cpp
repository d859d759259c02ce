/*
 * These tests run the profile module against a simulated device and compare whole files byte for
 * byte, not just return codes. Most of them are tables of rows: a row puts a file on the device,
 * makes one or more calls, then checks the status, the contents and whether the temporary file is
 * left behind. The later tests make host reads or writes fail, or fill a storage card, to check
 * what survives a broken operation. GoogleTest builds a new fixture for each test, but the rows of
 * one test share a device, so a row has to clear away what the row before it left.
 */
#include "profile/profile_file.h"

#include <gtest/gtest.h>

#include <array>

#include <algorithm>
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

constexpr std::u16string_view kPath = u"\\Schedulelog.ini";
// The module's temporary name has no leading backslash and resolves in the root folder, so this
// absolute path is where a leftover would be found.
constexpr std::u16string_view kTemp = u"\\uvo_software_ini";

class ProfileFileTest : public testing::Test {
 protected:
  // Replaces the profile with exactly these bytes. The attributes are reset first because a file
  // left read-only could not be deleted, and the old file must go before the new one is built.
  void Put(const std::string& content, std::uint32_t attributes = ce::FILE_ATTRIBUTE_ARCHIVE) {
    ce::SetFileAttributes(kPath, ce::FILE_ATTRIBUTE_ARCHIVE);
    ce::DeleteFile(kPath);
    device_.Build({{std::u16string(kPath), content, attributes}});
  }
  std::string Contents() const { return device_.ReadFile(kPath); }

  // ReadProfileString into a buffer that starts out full of '#'.
  int Read(std::string_view section, std::string_view key, std::string* value) {
    // The fill makes an untouched buffer recognisable. On success the result is cut at the
    // terminator; on failure all the characters are returned, so a caller can compare them with a
    // full run of '#' and notice even one changed byte.
    ProfileBuffer buffer;
    buffer.fill('#');
    const int status = ReadProfileString(kPath, section, key, buffer);
    *value = status == kProfileOk ? std::string(buffer.data()) : std::string(buffer.data(), buffer.size());
    return status;
  }

  test::TempDevice device_;
};

// Checks lookups row by row, including the rule that damage counts only if the scan meets it. A
// bad line ahead of the wanted entry gives -14, while the same line after it is never reached and
// the lookup succeeds.
TEST_F(ProfileFileTest, LookupsFollowTheFileSyntax) {
  const std::string a100(100, 'a');
  struct Row {
    const char* what;
    std::string content;
    std::string section;
    std::string key;
    int status;
    std::string value;
  };
  // The length rows sit on both sides of the 165-character limit. "k=" and 100 letters make 102
  // once the '+' is dropped; 63 more give 165 and pass, 64 give 166 and fail with -22. The
  // 200-character comment is read as a piece of 165 that starts with '#', then a piece of 35
  // letters that is no longer a comment and has no '=', hence -14. The explicit length 8 in the
  // NUL row keeps std::string from stopping at the first NUL.
  const std::vector<Row> rows = {
      {"plain", "[Schbackfile]\nPath=\\Storage Card\nTime=8:30\n", "Schbackfile", "Time", 0, "8:30"},
      {"CR LF endings", "[Schbackfile]\r\nPath=x\r\nTime=8:30\r\n", "Schbackfile", "Time", 0, "8:30"},
      {"section names are case-sensitive", "[Schbackfile]\nTime=8:30\n", "schbackfile", "Time", -1, ""},
      {"keys are case-sensitive", "[Schbackfile]\nTime=8:30\n", "Schbackfile", "time", -2, ""},
      {"spaces inside the brackets", "[ Sch ]\nk=v\n", " Sch ", "k", 0, "v"},
      {"spaces inside the brackets are part of the name", "[ Sch ]\nk=v\n", "Sch", "k", -1, ""},
      {"spaces around key, = and value", "[S]\nTime = 8:30   \n", "S", "Time", 0, "8:30"},
      {"a tab stays in the key", "[S]\nTime\t= 8:30\n", "S", "Time", -2, ""},
      {"inner spaces stay", "[S]\n a b =\t c d\n", "S", "a b", 0, "c d"},
      {"value holding =", "[S]\nk==x\n", "S", "k", 0, "=x"},
      {"empty value", "[S]\nk=\n", "S", "k", 0, ""},
      {"the search stops at the next header", "[S]\na=1\n[T]\nTime=8:30\n", "S", "Time", -2, ""},
      {"a section without entries at the end", "[S]", "S", "k", -2, ""},
      {"only the first section of a name", "[S]\na=1\n[S]\nb=2\n", "S", "b", -2, ""},
      {"unclosed header before the section", "[Other\n[S]\nTime=1\n", "S", "Time", -14, ""},
      {"unclosed header after the entry", "[S]\nTime=1\n[Other\n", "S", "Time", 0, "1"},
      {"unclosed header ends the section", "[S]\nx=1\n[Other\n", "S", "Time", -2, ""},
      {"line without = before the entry", "[S]\njunk\nTime=1\n", "S", "Time", -14, ""},
      {"line without = after the entry", "[S]\nTime=1\njunk\n", "S", "Time", 0, "1"},
      {"line starting with =", "[S]\n=x\nTime=1\n", "S", "Time", -14, ""},
      {"other sections are not examined", "junk\n[A]\nmore junk\n=x\n[S]\nTime=1\n", "S", "Time", 0, "1"},
      {"comments and blank lines", "# c\n\n[S]\n  # Time=2\n\n   \nTime=1\n", "S", "Time", 0, "1"},
      {"continuation", "[S]\nk=a+\n  b+\n c\n", "S", "k", 0, "abc"},
      {"continuation keeps trailing spaces", "[S]\nk=a+\n  b  \nz=1\n", "S", "k", 0, "ab  "},
      {"continuation lines are plain text", "[S]\nk=a+\n[x\nz=1\n", "S", "k", 0, "a[x"},
      {"continuation swallows the next key", "[S]\nk=a+\nz=1\n", "S", "z", -2, ""},
      {"an empty line ends the chain", "[S]\nk=a+\n\nm=2\n", "S", "k", 0, "a"},
      {"the entry after the chain", "[S]\nk=a+\n\nm=2\n", "S", "m", 0, "2"},
      {"the chain at the end of the file", "[S]\nk=a+", "S", "k", 0, "a"},
      {"joined to 165 characters", "[S]\nk=" + a100 + "+\n" + std::string(63, 'b') + "\n", "S", "k", 0,
       a100 + std::string(63, 'b')},
      {"joined past 165 characters", "[S]\nk=" + a100 + "+\n" + std::string(64, 'b') + "\n", "S", "k", -22, ""},
      {"a 200-character comment goes on as a line", "[S]\n#" + std::string(199, 'c') + "\nTime=1\n", "S",
       "Time", -14, ""},
      {"a 165-character entry", "[S]\nk=" + std::string(163, 'v') + "\n", "S", "k", 0, std::string(163, 'v')},
      {"NUL ends lines", std::string("[S]\0k=v\0", 8), "S", "k", 0, "v"},
      {"form feed stays in the value", "[S]\nk=v\fw=1\n", "S", "k", 0, "v\f"},
      {"the line after a form feed", "[S]\nk=v\fw=1\n", "S", "w", 0, "1"},
      {"empty file", "", "S", "k", -1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Put(row.content);
    std::string value;
    EXPECT_EQ(Read(row.section, row.key, &value), row.status);
    if (row.status == kProfileOk) {
      EXPECT_EQ(value, row.value);
    } else {
      EXPECT_EQ(value, std::string(kProfileBufferSize, '#'));  // untouched
    }
  }
  // A file that cannot be opened must be told apart from an empty one, which is readable and gives
  // -1 in the last row above.
  std::string value;
  ProfileBuffer buffer{};
  EXPECT_EQ(ReadProfileString(u"\\missing.ini", "S", "k", buffer), kProfileCannotRead);
}

TEST_F(ProfileFileTest, LookupRecordsWhereTheEntryIs) {
  Put("# c\n[S]\n\na=1\nk=x+\ny+\nz\nb=2\n");
  std::string value;
  ASSERT_EQ(Read("S", "k", &value), kProfileOk);
  EXPECT_EQ(value, "xyz");
  EXPECT_EQ(CurrentProfilePosition().sectionLine, 2);
  EXPECT_EQ(CurrentProfilePosition().entryLine, 5);
  EXPECT_EQ(CurrentProfilePosition().entryLineCount, 3);

  // The section was found although the key was not, so its line stays recorded.
  ASSERT_EQ(Read("S", "missing", &value), kProfileNoKey);
  EXPECT_EQ(CurrentProfilePosition().sectionLine, 2);

  // The file ends inside a continued last entry: the lookup keeps its first
  // line and its full count, as joined lines advance the count only.
  Put("[S]\na=1\nk=x+\ny+\nz");
  ASSERT_EQ(Read("S", "missing", &value), kProfileNoKey);
  EXPECT_EQ(CurrentProfilePosition().entryLine, 3);
  EXPECT_EQ(CurrentProfilePosition().entryLineCount, 3);
  Put("[S]\nk=x+\ny+\nz\n\n# end\n");  // lines read after it count
  ASSERT_EQ(Read("S", "missing", &value), kProfileNoKey);
  EXPECT_EQ(CurrentProfilePosition().entryLine, 6);
  EXPECT_EQ(CurrentProfilePosition().entryLineCount, 1);

  // No header matches, so all three numbers must be back at 0 and not show the lookup before.
  ASSERT_EQ(Read("T", "k", &value), kProfileNoSection);
  EXPECT_EQ(CurrentProfilePosition().sectionLine, 0);
  EXPECT_EQ(CurrentProfilePosition().entryLine, 0);
  EXPECT_EQ(CurrentProfilePosition().entryLineCount, 0);
}

// Compares the complete file after one or more writes, so a change to a line that should have been
// left alone also fails the row.
TEST_F(ProfileFileTest, WritesProduceExactlyTheseFiles) {
  const std::string l165(165, 'm');
  struct Write {
    std::string section;
    std::string key;
    std::string value;
  };
  struct Row {
    const char* what;
    bool fileExists;
    std::string before;
    std::vector<Write> writes;
    std::string after;
  };
  // In the row of lines written back as read, 200 'L' become lines of 165 and 35. The line of
  // exactly 165 'm' fills the limit before its line feed is read, so that line feed then counts as
  // an empty line and the output gains a blank one. Carriage returns vanish, the spaces around
  // "pad" stay, and "end=1" gains a line feed. The row with three new keys ends up in reverse
  // order, because each one goes in above the one before.
  const std::vector<Row> rows = {
      {"a new file", false, "", {{"Schbackfile", "Time", "8:30"}}, "[Schbackfile]\nTime=8:30\n"},
      {"an empty file", true, "", {{"S", "k", "v"}}, "[S]\nk=v\n"},
      {"a missing section goes to the end", true, "[A]\na=1\n\n[B]\nb=2\n", {{"S", "k", "v"}},
       "[A]\na=1\n\n[B]\nb=2\n[S]\nk=v\n"},
      {"a line feed before the header", true, "[A]\na=1", {{"S", "k", "v"}}, "[A]\na=1\n[S]\nk=v\n"},
      {"a line feed after a carriage return", true, "[A]\na=1\r", {{"S", "k", "v"}},
       "[A]\na=1\r\n[S]\nk=v\n"},
      {"new keys go directly under the header", true, "[S]\nold=0\n[T]\nt=1\n",
       {{"S", "a", "1"}, {"S", "b", "2"}, {"S", "c", "3"}}, "[S]\nc=3\nb=2\na=1\nold=0\n[T]\nt=1\n"},
      {"a changed key keeps its place", true, "[S]\na=1\nb=2\nc=3\n", {{"S", "b", "X"}}, "[S]\na=1\nb=X\nc=3\n"},
      {"a continued entry becomes one line", true, "# top\n[S]\nx=1\nk=a+\n b+\n c\ny=2\n[T]\nt=1\n",
       {{"S", "k", "new"}}, "# top\n[S]\nx=1\nk=new\ny=2\n[T]\nt=1\n"},
      {"a chain ended by an empty line", true, "[S]\nk=a+\n\nm=2\n", {{"S", "k", "b"}}, "[S]\nk=b\nm=2\n"},
      {"the rewrite writes lines back as read", true,
       "[S]\r\nk=1\r\n[L]\r\n" + std::string(200, 'L') + "\r\n" + l165 + "\n  pad  \nend=1",
       {{"S", "k", "2"}},
       "[S]\nk=2\n[L]\n" + std::string(165, 'L') + "\n" + std::string(35, 'L') + "\n" + l165 + "\n\n  pad  \nend=1\n"},
      {"NUL bytes end lines in a rewrite", true, std::string("[S]\nk=1\0junk\n", 13), {{"S", "k", "2"}},
       "[S]\nk=2\njunk\n"},
      {"a header and entry of 165 characters", false, "",
       {{std::string(163, 's'), "k", std::string(163, 'v')}},
       "[" + std::string(163, 's') + "]\nk=" + std::string(163, 'v') + "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Rows without a file never call Put, so the previous row's profile has to be deleted here.
    ce::DeleteFile(kPath);
    if (row.fileExists) {
      Put(row.before);
    }
    for (const Write& write : row.writes) {
      EXPECT_EQ(WriteProfileString(kPath, write.section, write.key, write.value), kProfileOk);
    }
    EXPECT_EQ(Contents(), row.after);
    // A completed write leaves no temporary file, whether it appended or rewrote.
    EXPECT_FALSE(Exists(kTemp));
    // The values are read back only after the last write of the row, which shows that later writes
    // did not damage earlier entries.
    for (const Write& write : row.writes) {
      std::string value;
      EXPECT_EQ(Read(write.section, write.key, &value), kProfileOk);
      EXPECT_EQ(value, write.value);
    }
  }
}

// Each row is an entry that the reader would cut, trim, skip or join differently from what was
// asked for. The write must refuse it before it touches a file.
TEST_F(ProfileFileTest, WhatCannotBeReadBackAsWrittenIsNotWritten) {
  struct Row {
    const char* what;
    std::string section;
    std::string key;
    std::string value;
  };
  // The two length rows are one character over: 164 letters and two brackets make a 166-character
  // header, and "k=" with 164 letters makes a 166-character entry. The Ctrl-Z text is split into
  // two literals because 'b' is a hex digit and would otherwise be taken into the \x1a escape.
  const std::vector<Row> rows = {
      {"line feed in the section", "S\nx", "k", "v"},
      {"carriage return in the section", "S\r", "k", "v"},
      {"NUL in the section", std::string("S\0", 2), "k", "v"},
      {"form feed in the section", "S\f", "k", "v"},
      {"] in the section", "a]b", "k", "v"},
      {"header of 166 characters", std::string(164, 's'), "k", "v"},
      {"empty key", "S", "", "v"},
      {"blank key", "S", " \t ", "v"},
      {"key starting with #", "S", "#k", "v"},
      {"key starting with # after spaces", "S", "  #k", "v"},
      {"key starting with [", "S", "[k", "v"},
      {"key starting with a space", "S", " k", "v"},
      {"key starting with a tab", "S", "\tk", "v"},
      {"key ending with a space", "S", "k ", "v"},
      {"value starting with a space", "S", "k", " v"},
      {"value starting with a tab", "S", "k", "\tv"},
      {"value ending with a space", "S", "k", "v "},
      {"= in the key", "S", "k=x", "v"},
      {"line feed in the key", "S", "k\n", "v"},
      {"value ending with +", "S", "k", "a+"},
      {"value ending with + and spaces", "S", "k", "a+  "},
      {"line feed in the value", "S", "k", "a\nb=c"},
      {"carriage return in the value", "S", "k", "a\rb"},
      {"NUL in the value", "S", "k", std::string("a\0b", 3)},
      {"Ctrl-Z in the value", "S", "k", "a\x1a" "b"},
      {"entry of 166 characters", "S", "k", std::string(164, 'v')},
  };
  const std::string before = "[S]\nk=1\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Put(before);
    EXPECT_EQ(WriteProfileString(kPath, row.section, row.key, row.value), kProfileUnwritable);
    EXPECT_EQ(Contents(), before);
    // The same entry is tried on a path with no file, since a refusal must not leave a newly
    // created empty file either.
    EXPECT_EQ(WriteProfileString(u"\\new.ini", row.section, row.key, row.value), kProfileUnwritable);
    EXPECT_FALSE(Exists(u"\\new.ini"));
  }
  EXPECT_FALSE(Exists(kTemp));
}

// The counterpart of the refusals: odd entries that do survive. For example key "k]" with value
// "=v" is stored as "k]==v", and splitting at the first '=' returns both parts unchanged.
TEST_F(ProfileFileTest, UnusualButReadableEntriesRoundTrip) {
  struct Row {
    std::string section;
    std::string key;
    std::string value;
  };
  const std::vector<Row> rows = {
      {" Sch ", "k", "v"},         {"[x", "k", "v"},          {"", "k", "v"},
      {"S", "a b", "c d"},         {"S", "k#", "#v"},         {"S", "k]", "=v"},
      {"S", "k", "a+b"},           {"S", "k", "+"  "a"},      {"S", "k", "a\tb"},
      {"S", "k", "\xe9t\xe9"},     {"S", "k", ""},           {"S", "k\t", "v\t"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.section + "|" + row.key + "|" + row.value);
    ce::DeleteFile(kPath);
    ASSERT_EQ(WriteProfileString(kPath, row.section, row.key, row.value), kProfileOk);
    // This write has to find the section again by its odd name. Its key goes directly under the
    // header, above the entry under test, so the read and the rewrite that follow must get past
    // it.
    ASSERT_EQ(WriteProfileString(kPath, row.section, "other", "1"), kProfileOk);
    std::string value;
    EXPECT_EQ(Read(row.section, row.key, &value), kProfileOk);
    EXPECT_EQ(value, row.value);
    ASSERT_EQ(WriteProfileString(kPath, row.section, row.key, row.value + "2"), kProfileOk);
    EXPECT_EQ(Read(row.section, row.key, &value), kProfileOk);
    EXPECT_EQ(value, row.value + "2");
  }
}

// A change starts with a lookup, so a file the lookup cannot get through is reported and not
// rewritten, even if the damage has nothing to do with key "k".
TEST_F(ProfileFileTest, AFailedLookupLeavesTheFileUnchanged) {
  struct Row {
    const char* what;
    std::string content;
    int status;
  };
  // The continued entry reaches 102 characters and then 70 more, 172 in all, so it fails although
  // its key is "j". The 10 MB header is rejected on its first 165 characters, which start with '['
  // and do not end with ']'.
  const std::vector<Row> rows = {
      {"unclosed header before the section", "[Other\n[S]\nk=1\n", kProfileMalformed},
      {"line starting with = in the section", "[S]\n=x\n", kProfileMalformed},
      {"overlong continued entry", "[S]\nj=" + std::string(100, 'a') + "+\n" + std::string(70, 'b') + "\n",
       kProfileEntryTooLong},
      {"a 10 MB header line", "[" + std::string(10 * 1024 * 1024, 'h'), kProfileMalformed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Put(row.content);
    EXPECT_EQ(WriteProfileString(kPath, "S", "k", "2"), row.status);
    EXPECT_TRUE(SameBytes(Contents(), row.content));
    EXPECT_FALSE(Exists(kTemp));
  }
}

// Contents that are not a profile at all simply hold no section. Adding one appends to the file,
// so the old bytes stay as they are, unlike in a rewrite, which would split long lines and drop
// carriage returns.
TEST_F(ProfileFileTest, FilesWithoutLineBreaksOrFullOfNulsStillWork) {
  struct Row {
    const char* what;
    std::string content;
    std::string appended;
  };
  // None of these files ends with a line feed, so each appended text begins with one. Without it
  // the header would run on from the old last line and could not be found.
  const std::vector<Row> rows = {
      {"10 MB without a line break", std::string(10 * 1024 * 1024, 'x'), "\n[S]\nk=v\n"},
      {"1 MB of NUL bytes", std::string(1024 * 1024, '\0'), "\n[S]\nk=v\n"},
      {"binary bytes", std::string("\x01\xff\r\r\x1a\f\x7f", 7), "\n[S]\nk=v\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Put(row.content);
    std::string value;
    EXPECT_EQ(Read("S", "k", &value), kProfileNoSection);
    EXPECT_EQ(WriteProfileString(kPath, "S", "k", "v"), kProfileOk);
    EXPECT_TRUE(SameBytes(Contents(), row.content + row.appended));
    EXPECT_EQ(Read("S", "k", &value), kProfileOk);
    EXPECT_EQ(value, "v");
  }
}

// A profile at the temporary path would be source and scratch file of the same rewrite. The three
// spellings cover the relative name, the absolute name and a difference in case.
TEST_F(ProfileFileTest, TheTemporaryFileItselfIsRefused) {
  for (std::u16string_view path : {u"uvo_software_ini", u"\\uvo_software_ini", u"\\UVO_Software_INI"}) {
    SCOPED_TRACE(ce::ToUtf8(path));
    EXPECT_EQ(WriteProfileString(path, "S", "k", "v"), kProfileCannotWrite);
    EXPECT_FALSE(Exists(kTemp));
  }
  // With a file already at that path, the refusal must also leave its contents alone.
  device_.Build({{std::u16string(kTemp), "[S]\nk=1\n"}});
  EXPECT_EQ(WriteProfileString(kTemp, "S", "k", "2"), kProfileCannotWrite);
  EXPECT_EQ(device_.ReadFile(kTemp), "[S]\nk=1\n");
}

// The read-only profile can still be read, so the temporary file is filled completely and only the
// copy back fails. The new contents then exist nowhere else, which is why the temporary file must
// stay.
TEST_F(ProfileFileTest, AFailedCopyBackKeepsTheTemporaryFile) {
  Put("[S]\nk=1\nm=2\n", ce::FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(WriteProfileString(kPath, "S", "k", "3"), kProfileCannotWrite);
  EXPECT_EQ(Contents(), "[S]\nk=1\nm=2\n");
  ASSERT_TRUE(Exists(kTemp));
  EXPECT_EQ(device_.ReadFile(kTemp), "[S]\nk=3\nm=2\n");
}

// Runs one write on section "S" with only the first allowedWrites host writes succeeding. The
// failure object lives until this function returns, so the caller's own checks run after it is
// gone.
int WriteWithFailure(int allowedWrites, std::u16string_view path, std::string_view key, std::string_view value) {
  test::FailingHostCalls failing(test::HostCall::Write, allowedWrites);
  return WriteProfileString(path, "S", key, value);
}

// Repeats the same rewrite with one more successful host write each time, so the failure moves
// through the filling of the temporary file, then through the copy back, until the rewrite
// succeeds.
TEST_F(ProfileFileTest, FailedWritesLeaveTheProfileOrAFullTemporaryFile) {
  const std::string before = "[A]\na=1\n[S]\nk=1\n" + std::string(3000, '#') + "\n";
  std::string expected = "[A]\na=1\n[S]\nk=2\n";
  // The long comment line comes back in pieces of the line limit: 3000 / 165 gives 18 full lines,
  // and the remaining 30 characters make the last one.
  for (std::size_t i = 0; i < 3000 / 165; ++i) {
    expected += std::string(165, '#') + "\n";
  }
  expected += std::string(3000 % 165, '#') + "\n";
  int fillFailures = 0;
  int copyFailures = 0;
  int allowedWrites = 0;
  for (; allowedWrites < 100; ++allowedWrites) {
    SCOPED_TRACE(allowedWrites);
    Put(before);
    const int status = WriteWithFailure(allowedWrites, kPath, "k", "2");
    if (status == kProfileOk) {
      EXPECT_EQ(Contents(), expected);
      EXPECT_FALSE(Exists(kTemp));
      break;
    }
    // The failure came while the temporary file was being filled: the profile is still whole and
    // the incomplete copy must be gone.
    if (status == kProfileWriteError) {
      ++fillFailures;
      EXPECT_EQ(Contents(), before);
      EXPECT_FALSE(Exists(kTemp));
    } else {
      // The failure came during the copy back, when the profile may already be cut short. The
      // temporary file must therefore hold the full new contents.
      ASSERT_EQ(status, kProfileCannotWrite);
      ++copyFailures;
      ASSERT_TRUE(Exists(kTemp));
      EXPECT_EQ(device_.ReadFile(kTemp), expected);
      // Removed so that the next round's check for a leftover sees only its own.
      ASSERT_TRUE(ce::DeleteFile(kTemp));
    }
  }
  // Both kinds of failure must have occurred, and the loop must have ended by success and not by
  // its limit. Otherwise the checks above could pass without testing anything.
  EXPECT_GT(fillFailures, 0);
  EXPECT_GT(copyFailures, 0);
  EXPECT_LT(allowedWrites, 100);
}

TEST_F(ProfileFileTest, ReadErrorsAreReportedAndChangeNothing) {
  // The key sits past the first read-ahead, so early failures meet it unread.
  const std::string before = "[S]\n" + std::string(2000, '#') + "\nk=1\n";
  for (int allowedReads = 0; allowedReads < 3; ++allowedReads) {
    SCOPED_TRACE(allowedReads);
    Put(before);
    std::array<char, kProfileBufferSize> value{};
    int lookup = 0;
    int change = 0;
    {
      // Each call gets its own failure object in its own block, so the count of allowed reads
      // starts afresh and the file checks below read normally.
      test::FailingHostCalls failing(test::HostCall::Read, allowedReads);
      lookup = ReadProfileString(kPath, "S", "k", value);
    }
    {
      test::FailingHostCalls failing(test::HostCall::Read, allowedReads);
      change = WriteProfileString(kPath, "S", "k", "2");
    }
    EXPECT_EQ(lookup, kProfileReadError);
    EXPECT_EQ(change, kProfileReadError);
    EXPECT_EQ(Contents(), before);
    EXPECT_FALSE(Exists(kTemp));
  }
}

// Uses its own device instead of the fixture because the card's capacity has to be set before the
// device is built.
TEST(ProfileAppendTest, AFailedAppendLeavesTheFileAsItWas) {
  ce::host::DeviceConfig config = test::TestDeviceConfig();
  ASSERT_FALSE(config.cards.empty());
  config.cards[0].capacityBytes = 4096;
  test::TempDevice device(config);
  const std::u16string card = u"\\" + config.cards[0].name;
  const std::u16string path = card + u"\\Schedulelog.ini";
  // Six bytes left on the card: the new section fits only in part.
  const std::string before = "[A]\na=1\n#" + std::string(4096 - 6 - 9, 'c');
  device.Build({{path, before}});

  EXPECT_EQ(WriteProfileString(path, "Schbackfile", "Time", "8:30"), kProfileWriteError);
  EXPECT_TRUE(SameBytes(device.ReadFile(path), before));

  ASSERT_TRUE(ce::DeleteFile(path));
  // Now the card is filled by another file and the profile does not exist. A failed append must
  // remove the file it created, not leave one with half a header.
  device.Build({{card + u"\\filler", std::string(4096 - 6, 'f')}});
  EXPECT_EQ(WriteProfileString(path, "Schbackfile", "Time", "8:30"), kProfileWriteError);
  EXPECT_FALSE(Exists(path));

  EXPECT_EQ(WriteWithFailure(0, u"\\new.ini", "k", "v"), kProfileWriteError);
  EXPECT_FALSE(Exists(u"\\new.ini"));
}

// Section "A" occurs twice and is listed twice, while its keys come from the first occurrence
// only. The continued entry "k2" counts as one key, and its joined line " b" is not listed.
TEST_F(ProfileFileTest, ListsNameSectionsAndKeysInFileOrder) {
  Put("# c\n[A]\na=1\n[ B ]\n\n[S]\n# c\nk1 = v\nk2=a+\n b\n\nk3=\n[A]\nz=1\n");
  std::vector<ProfileBuffer> names(4);
  ASSERT_EQ(ListProfileSections(kPath, names), 4);
  EXPECT_STREQ(names[0].data(), "A");
  EXPECT_STREQ(names[1].data(), " B ");
  EXPECT_STREQ(names[2].data(), "S");
  EXPECT_STREQ(names[3].data(), "A");

  std::vector<ProfileBuffer> keys(3);
  ASSERT_EQ(ListProfileKeys(kPath, "S", keys), 3);
  EXPECT_STREQ(keys[0].data(), "k1");
  EXPECT_STREQ(keys[1].data(), "k2");
  EXPECT_STREQ(keys[2].data(), "k3");
  EXPECT_EQ(ListProfileKeys(kPath, " B ", keys), 0);
  EXPECT_EQ(ListProfileKeys(kPath, "A", keys), 1);  // the first section of the name
  EXPECT_EQ(ListProfileKeys(kPath, "Missing", keys), kProfileNoSection);

  // More names than buffers: all are counted, as many as fit are copied.
  std::vector<ProfileBuffer> two(2);
  // A result larger than the span tells the caller that names were left out, so the return value
  // must not be used as the number of filled buffers.
  EXPECT_EQ(ListProfileSections(kPath, two), 4);
  EXPECT_EQ(ListProfileKeys(kPath, "S", std::span(keys).first(1)), 3);
}

// Lists fail on damage where a lookup might not, since they read on to the end of the file or
// section. "k=1" stands before "junk", yet listing the keys still gives -14.
TEST_F(ProfileFileTest, ListsReportDamagedFiles) {
  std::vector<ProfileBuffer> names(4);
  EXPECT_EQ(ListProfileSections(u"\\missing.ini", names), kProfileCannotRead);
  EXPECT_EQ(ListProfileKeys(u"\\missing.ini", "S", names), kProfileCannotRead);
  Put("");
  EXPECT_EQ(ListProfileSections(kPath, names), 0);
  Put("[A]\n[Bad\n[S]\n");
  EXPECT_EQ(ListProfileSections(kPath, names), kProfileMalformed);
  EXPECT_EQ(ListProfileKeys(kPath, "S", names), kProfileMalformed);
  Put("[S]\nk=1\njunk\n");
  EXPECT_EQ(ListProfileKeys(kPath, "S", names), kProfileMalformed);
  Put("[S]\nk=" + std::string(100, 'a') + "+\n" + std::string(70, 'b') + "\n");
  EXPECT_EQ(ListProfileKeys(kPath, "S", names), kProfileEntryTooLong);
}

TEST_F(ProfileFileTest, CopyTextFileCopiesEveryByte) {
  std::string content;
  for (int i = 0; i < 3000; ++i) {
    // Mixes line feeds at multiples of 7 with carriage returns at the other multiples of 11, and
    // ends on a letter. A copy made line by line would lose the carriage returns and add a final
    // line feed.
    content.push_back(static_cast<char>(i % 7 == 0 ? '\n' : (i % 11 == 0 ? '\r' : 'a' + i % 26)));
  }
  device_.Build({{u"\\source.txt", content}, {u"\\dest.txt", "old contents that are longer than nothing"}});
  EXPECT_EQ(CopyTextFile(u"\\source.txt", u"\\dest.txt"), kProfileOk);
  EXPECT_EQ(device_.ReadFile(u"\\dest.txt"), content);
  // The source must be opened before the destination is truncated, so a missing source leaves the
  // earlier copy intact.
  EXPECT_EQ(CopyTextFile(u"\\missing.txt", u"\\dest.txt"), kProfileCannotRead);
  EXPECT_EQ(device_.ReadFile(u"\\dest.txt"), content);
  EXPECT_EQ(CopyTextFile(u"\\source.txt", u"\\No Folder\\dest.txt"), kProfileCannotWrite);
}

}  // namespace
}  // namespace uvo
