/*
 * Checks ReadProfileLine against a file on a temporary device and ClassifyProfileHeader on bare
 * strings. The line test writes each content to the device, reads it back until a negative result
 * and compares both the lines and that final result. The classifier needs no device, since it
 * works on text that has already been read and trimmed.
 */
#include "profile/profile_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/files.h"
#include "platform/kernel/streams.h"
#include "tests/support/device_fixture.h"

namespace uvo {
namespace {

// Every line ReadProfileLine gives for content, then its final result.
std::vector<std::string> ReadAllLines(test::TempDevice& device, const std::string& content, int* finalResult) {
  // The rows share one path on one device, so the file of the row before goes first; on the first
  // row there is none, and the result is ignored.
  ce::DeleteFile(u"\\lines.ini");
  device.Build({{u"\\lines.ini", content}});
  ProfileStream in;
  in.stream = ce::OpenStream(u"\\lines.ini", "rb");
  EXPECT_TRUE(in.stream);
  std::vector<std::string> lines;
  std::string line;
  for (;;) {
    const int read = ReadProfileLine(in, line);
    if (read < 0) {
      *finalResult = read;
      break;
    }
    EXPECT_EQ(static_cast<std::size_t>(read), line.size());
    lines.push_back(line);
  }
  ce::CloseStream(in.stream);
  return lines;
}

TEST(ProfileReaderTest, ReadProfileLineSplitsLinesAsTheFileFormatSays) {
  test::TempDevice device;
  const std::string l165(165, 'x');
  struct Row {
    const char* what;
    std::string content;
    std::vector<std::string> lines;
  };
  // A line that reaches 165 characters ends there, before its line break is read. The break then
  // ends a second, empty line, hence {l165, ""}; a CR in front of it is dropped and changes
  // nothing. Without a break the file just ends and one line comes out.
  const std::vector<Row> rows = {
      {"empty file", "", {}},
      {"last line without a break", "a\nb", {"a", "b"}},
      {"carriage returns dropped", "a\r\nb\r\n", {"a", "b"}},
      {"carriage return inside a line", "a\r\rb\n", {"ab"}},
      {"a lone carriage return is a line", "\r", {""}},
      {"line feed only", "\n", {""}},
      {"NUL ends a line", std::string("a\0b\0\0", 5), {"a", "b", ""}},
      {"form feed and Ctrl-Z end a line and stay", "a\fb\x1a" "c\n", {"a\f", "b\x1a", "c"}},
      {"165 characters and a break", l165 + "\n", {l165, ""}},
      {"165 characters, CR LF", l165 + "\r\n", {l165, ""}},
      {"165 characters at the end", l165, {l165}},
      {"200 characters", std::string(200, 'y'), {std::string(165, 'y'), std::string(35, 'y')}},
      {"spaces are kept", "  a  \n", {"  a  "}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int finalResult = 0;
    EXPECT_EQ(ReadAllLines(device, row.content, &finalResult), row.lines);
    EXPECT_EQ(finalResult, -1);
  }
}

TEST(ProfileReaderTest, HeadersAreClassifiedByTheirFirstAndLastCharacter) {
  struct Row {
    std::string line;
    int result;
    std::string name;
  };
  const Row rows[] = {
      {"[Schbackfile]", 1, "Schbackfile"},
      {"[ Sch ]", 1, " Sch "},
      {"[a]b]", 1, "a]b"},
      {"[]", 1, ""},
      {"[x", 1, ""},  // two characters: the last is dropped unchecked
      {"[", 1, ""},
      {"[Other", -14, ""},
      {"[Other] ", -14, ""},  // lines reach here trimmed; an untrimmed one is malformed
      {"Time=8:30", 0, ""},
      {" [S]", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    std::string_view name = "unset";
    EXPECT_EQ(ClassifyProfileHeader(row.line, name), row.result);
    // For 0 and -14 the name carries no meaning, so it is compared for headers only.
    if (row.result == 1) {
      EXPECT_EQ(name, row.name);
    }
  }
}

}  // namespace
}  // namespace uvo
