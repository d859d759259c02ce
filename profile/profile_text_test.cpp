/*
 * Runs the text helpers over tables of inputs and expected results, without a device. Conversion
 * buffers are filled with '#' first where a missing closing zero would otherwise go unnoticed. The
 * split test sends one table through both splitters by swapping the separator, and the conversion
 * and join tests also take text there and back.
 */
#include "profile/profile_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>

namespace uvo {
namespace {

TEST(ProfileTextTest, WideToNarrowKeepsTheLowByte) {
  struct Row {
    std::u16string text;
    std::string expected;
  };
  // The row with an embedded zero gives its length, 5, because a literal alone would end at that
  // zero.
  const Row rows[] = {
      {u"8:30", "8:30"},
      {u"\x4e2d", "\x2d"},               // high byte dropped
      {u"caf\x00e9", "caf\xe9"},
      {u"a\x0100" u"b", "a?b"},          // low byte 0 would end the text
      {u"\x4e00\x4e00x", "??x"},
      {std::u16string(u"ab\0cd", 5), "ab"},  // the text ends at its first zero unit
      {u"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    std::array<char, 16> dest;
    dest.fill('#');
    WideToNarrow(row.text, dest);
    EXPECT_EQ(std::string(dest.data()), row.expected);
  }
}

TEST(ProfileTextTest, ConversionsCutTextToTheDestination) {
  std::array<char, 4> narrow;
  narrow.fill('#');
  WideToNarrow(u"abcdef", narrow);
  // Comparing the whole array rather than a C string also shows where the zero lies: 3 characters
  // and the zero fill all 4 elements.
  EXPECT_EQ(std::string(narrow.data(), narrow.size()), std::string("abc\0", 4));
  std::array<char16_t, 3> wide;
  wide.fill(u'#');
  NarrowToWide("xyz", wide);
  EXPECT_EQ(std::u16string(wide.data(), wide.size()), std::u16string(u"xy\0", 3));
  WideToNarrow(u"abc", std::span<char>());  // nothing to write into
}

TEST(ProfileTextTest, NarrowToWideGivesTheCodeUnitOfTheSameValue) {
  std::array<char16_t, 8> dest;
  dest.fill(u'#');
  NarrowToWide("\xe9" "a\xff", dest);
  EXPECT_EQ(std::u16string(dest.data()), u"\x00e9" u"a\x00ff");
  NarrowToWide(std::string_view("q\0r", 3), dest);
  EXPECT_EQ(std::u16string(dest.data()), u"q");

  // Every byte value survives the round trip.
  std::string all;
  // Zero is left out because it would end the text. The 255 other values need 256 elements with
  // the closing zero, so nothing is cut.
  for (int c = 1; c < 256; ++c) {
    all.push_back(static_cast<char>(c));
  }
  std::array<char16_t, 256> wide;
  NarrowToWide(all, wide);
  std::array<char, 256> back;
  // wide.data() is read up to the zero that NarrowToWide stored.
  WideToNarrow(wide.data(), back);
  EXPECT_EQ(std::string(back.data()), all);
}

TEST(ProfileTextTest, ProfileToIntReadsLikeTheCRuntime) {
  struct Row {
    std::string text;
    int expected;
  };
  // "8:30" gives 8 because reading stops at the colon, and "-" gives 0 because a sign without
  // digits leaves the value at 0. The long runs of nines lie far outside the 32-bit range and must
  // come out as its ends.
  const Row rows[] = {
      {"30", 30},          {"  -12", -12},       {"+7", 7},           {"\t 5x9", 5},
      {"", 0},             {"abc", 0},           {"-", 0},            {"8:30", 8},
      {"1 2", 1},          {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
      {"99999999999999999999", INT_MAX},         {"-99999999999999999999", INT_MIN},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ProfileToInt(row.text), row.expected);
  }
}

TEST(ProfileTextTest, ProfileIsTrueOnlyForExactlyTrue) {
  EXPECT_TRUE(ProfileIsTrue("true"));
  EXPECT_FALSE(ProfileIsTrue("True"));
  EXPECT_FALSE(ProfileIsTrue("true "));
  EXPECT_FALSE(ProfileIsTrue("1"));
  EXPECT_FALSE(ProfileIsTrue(""));
}

TEST(ProfileTextTest, TrimmingRemovesSpacesButNotTabs) {
  struct Row {
    std::string line;
    std::string leading;
    std::string trailing;
  };
  // A tab at either end also shields the spaces behind it: "\t a \t" comes back unchanged from
  // both calls.
  const Row rows[] = {
      {"  a b  ", "a b  ", "  a b"},
      {"\t a \t", "\t a \t", "\t a \t"},
      {"    ", "", ""},
      {"", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    std::string leading = row.line;
    TrimLeadingSpaces(leading);
    EXPECT_EQ(leading, row.leading);
    std::string trailing = row.line;
    TrimTrailingSpaces(trailing);
    EXPECT_EQ(trailing, row.trailing);
  }
}

TEST(ProfileTextTest, SplitKeyValueAndSplitColonPairSplitAlike) {
  struct Row {
    std::string line;
    int result;
    std::string key;
    std::string value;
  };
  const Row rows[] = {
      {"Time = 8:30", 1, "Time", "8:30"},
      {"Time\t= 8:30", 1, "Time\t", "8:30"},     // a tab stays in the key
      {" \t Key  =\t \tv a l", 1, "Key", "v a l"},
      {"k=", 1, "k", ""},
      {"k==v", 1, "k", "=v"},
      {"a b=c=d", 1, "a b", "c=d"},
      {"", 0, "", ""},
      {" \t ", 0, "", ""},
      {"=v", -1, "", ""},
      {"\t=v", -1, "", ""},
      {"novalue", -2, "", ""},
  };
  for (char separator : {'=', ':'}) {
    for (const Row& row : rows) {
      std::string line = row.line;
      // Each '=' becomes the separator under test, also those inside the value: "k==v" turns into
      // "k::v" and must give the value ":v". The expected value is changed in the same way below.
      std::replace(line.begin(), line.end(), '=', separator);
      SCOPED_TRACE(line);
      std::string_view key = "unset";
      std::string_view value = "unset";
      const int result = separator == '=' ? SplitKeyValue(line, key, value) : SplitColonPair(line, key, value);
      EXPECT_EQ(result, row.result);
      if (row.result == 1) {
        std::string expectedValue = row.value;
        std::replace(expectedValue.begin(), expectedValue.end(), '=', separator);
        EXPECT_EQ(key, row.key);
        EXPECT_EQ(value, expectedValue);
      }
    }
  }
}

TEST(ProfileTextTest, JoinColonPairNeedsBothTexts) {
  std::string out = "old";
  EXPECT_EQ(JoinColonPair("8", "30", out), 1);
  EXPECT_EQ(out, "8:30");
  // A failed join must also clear the "8:30" left by the call before.
  EXPECT_EQ(JoinColonPair("", "30", out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(JoinColonPair("8", "", out), 0);
  std::string_view first;
  std::string_view second;
  // The split takes the first ':', so a second text that holds one comes back whole, while a first
  // text that holds one would not.
  ASSERT_EQ(JoinColonPair("a", "b:c", out), 1);
  EXPECT_EQ(SplitColonPair(out, first, second), 1);
  EXPECT_EQ(first, "a");
  EXPECT_EQ(second, "b:c");
}

}  // namespace
}  // namespace uvo
