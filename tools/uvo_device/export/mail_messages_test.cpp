/*
 * Tests the path from a device record to an mbox file. The quoting of MboxEntry and the splitting
 * of SplitStoredMessage are checked on literal strings. The MailMessages fixture then builds whole
 * messages with attachments in a temporary folder, joins them into one mbox and has a separate
 * reader compare what it finds with expected JSON. A last test covers an attachment that cannot be
 * opened.
 */
#include "tools/uvo_device/export/mail_messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/kernel/clock.h"
#include "platform/kernel/device_paths.h"
#include "tests/support/exported_files.h"
#include "tools/uvo_device/device_records.h"
#include "tools/uvo_device/export/mbox.h"

namespace uvotool {
namespace {

namespace fs = std::filesystem;
using uvo::test::JsonList;
using uvo::test::JsonString;

TEST(Mbox, QuotesFromLinesTheMboxrdWay) {
  // The fields are year, month, weekday, day and then the time. The weekday is printed as given: 0
  // yields "Sun", although 4 May 2006 was a Thursday.
  const ce::SystemTime when{2006, 5, 0, 4, 8, 30, 5, 0};
  EXPECT_EQ(MboxEntry("anna@example.com", when,
                      "Subject: x\n\nFrom here\n>From there\n>>From afar\nFrom\nfrom here\n From\nFromage\nend"),
            "From anna@example.com Sun May  4 08:30:05 2006\n"
            "Subject: x\n\n>From here\n>>From there\n>>>From afar\nFrom\nfrom here\n From\nFromage\nend\n\n");
  // The message already ends in a line break, so only the separating empty line is added.
  EXPECT_EQ(MboxEntry("", std::nullopt, "a\n"), "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\na\n\n");
  // The first 18 characters are "From " (5), "odd_address" (11) and " T", the start of "Thu": the
  // space in the address has become an underscore.
  EXPECT_EQ(MboxEntry("odd address", std::nullopt, "").substr(0, 18), "From odd_address T");
}

TEST(StoredMessages, HeadersAtTheTopThenTheBody) {
  // The cases cover CR LF and LF files, a continuation line, a value with no blank after its
  // colon, text that only looks like a header, a leading empty line and an empty file.
  const struct {
    std::string_view file;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string_view body;
  } cases[] = {
      {"From: a@b\r\nSubject: Hi\r\n\r\nBody\r\n", {{"From", "a@b"}, {"Subject", "Hi"}}, "Body\r\n"},
      {"To: a@b,\n  c@d\nX-Y:z\n\nB", {{"To", "a@b, c@d"}, {"X-Y", "z"}}, "B"},
      {"Just text: with a colon\nand no empty line", {}, "Just text: with a colon\nand no empty line"},
      {"Dear Anna,\n\nthanks.", {}, "Dear Anna,\n\nthanks."},
      {"\nstarts empty", {}, "starts empty"},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file));
    const StoredMessage stored = SplitStoredMessage(c.file);
    EXPECT_EQ(stored.headers, c.headers);
    EXPECT_EQ(stored.body, c.body);
  }
}

ce::CEPROPVAL Text(std::uint32_t tag, std::u16string_view text) { return {tag, 0, 0, std::u16string(text)}; }
// The time passes through a FileTime, which has no weekday, so the cases may leave that field 0
// and still expect "Sun" or "Wed" in the Date header.
ce::CEPROPVAL Time(std::uint32_t tag, const ce::SystemTime& t) {
  ce::FileTime ft;
  ce::SystemTimeToFileTime(t, &ft);
  return {tag, 0, 0, ft};
}

class MailMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into its argument, so this must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/uvo-mail-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path Write(const std::string& name, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before its path is handed on.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  fs::path dir_;
};

// Messages with text of every kind, written to an mbox and read back by
// Python's mailbox and email: every header, body and attachment comes back as
// the device held it.
TEST_F(MailMessages, ARealParserReadsEveryMessageBack) {
  std::string picture = "\xFF\xD8\xFF\xE0";
  // 7 has no factor in common with 256, so the values run through all 256 bytes, NUL, CR and LF
  // among them; the file is 5004 bytes long.
  for (int i = 0; i < 5000; ++i) picture.push_back(static_cast<char>(i * 7));
  const std::string longSubject = [] {
    std::string s;
    // Each round adds 25 bytes, so the subject is 303 bytes long. An encoded word may have at most
    // 75 characters, so the header needs several of them, split without cutting a character.
    for (int i = 0; i < 12; ++i) s += "Grüße aus Zürich \xF0\x9F\x98\x80 ";
    return s + "end";
  }();
  struct Case {
    std::vector<ce::CEPROPVAL> record;
    std::optional<std::string> file;
    std::vector<MessageAttachment> attachments;
    std::string expected;  // the JSON of the fields to check
  };
  // The first case shows the record winning over stored headers, the second a Windows-1252 body,
  // the third stored headers filling in for what the record lacks.
  const Case cases[] = {
      {{Text(kTagSender, u"Anna Berg <anna@example.com>"), Text(kTagSubject, u"Brochure; \"draft\", v2"),
        Time(kTagDeliveryTime, {2006, 5, 0, 14, 8, 30, 0, 0})},
       "From: ignored@example.com\r\nSubject: ignored\r\n\r\nThe draft is attached.\r\nFrom the office,\r\n>From me\r\n",
       {{"picture1.jpg", Write("a.att", picture)}, {"Notizen ä.txt", Write("b.att", "plain\r\ntext\n")}},
       "{\"from\": \"Anna Berg <anna@example.com>\", \"subject\": \"Brochure; \\\"draft\\\", v2\","
       " \"date\": \"Sun, 14 May 2006 08:30:00 -0000\", \"body\": \"The draft is attached.\\nFrom the office,\\n>From me\\n\","
       " \"attachments\": [[\"picture1.jpg\", \"image/jpeg\", \"" +
           std::string("PICTURE") + "\"], [\"Notizen ä.txt\", \"text/plain\", \"TEXT\"]], \"defects\": [],"
                                    " \"ascii_headers\": true}"},
      {{Text(kTagSender, u"Jürgen Müller <jurgen@example.de>"), Text(kTagSubject, ce::FromUtf8(longSubject)),
        Text(kTagRecipients, u"\"Berg, Anna\" <anna@example.com>, tom@example.com")},
       std::string("Subject: x\n\nGr\xFC\xDF" "e, J\xFCrgen\n"),
       {},
       "{\"from\": \"Jürgen Müller <jurgen@example.de>\", \"to\": \"\\\"Berg, Anna\\\" <anna@example.com>, tom@example.com\","
       " \"subject\": " + JsonString(longSubject) + ", \"body\": \"Grüße, Jürgen\\n\", \"attachments\": [],"
       " \"defects\": [], \"ascii_headers\": true}"},
      {{Time(kTagDeliveryTime, {2006, 5, 0, 3, 23, 59, 59, 0})},
       "To: anna@example.com\r\nSubject: Re: Brochure\r\n\r\nLooks good.\r\n",
       {},
       "{\"to\": \"anna@example.com\", \"subject\": \"Re: Brochure\", \"date\": \"Wed, 03 May 2006 23:59:59 -0000\","
       " \"body\": \"Looks good.\\n\", \"defects\": []}"},
      // A text cut short of its last line break, and a lone CR as a line break.
      {{Text(kTagSubject, u"Cut")}, "Subject: x\r\n\r\nfirst\rsecond\r\nno break at the end", {},
       "{\"body\": \"first\\nsecond\\nno break at the end\"}"},
      // A text holding what would be the message's boundary.
      {{Text(kTagSubject, u"Boundary")}, "\n--=-uvo-message-0101a4f2\nstill the text\n",
       {{"x.bin", Write("c.att", "xyz")}},
       "{\"body\": \"--=-uvo-message-0101a4f2\\nstill the text\\n\", \"defects\": []}"},
      {{Text(kTagSubject, u"No file"), Text(kTagSender, u"not an address")}, std::nullopt, {},
       // Words that name no address stay the sender's name.
       "{\"subject\": \"No file\", \"from\": \"not an address <>\", \"body\": \"\"}"},
  };
  std::string mbox, expected = "[";
  for (const Case& c : cases) {
    BuiltMessage message;
    std::string error;
    // This id produces the boundary text that one of the cases carries in its body, so the two
    // must be changed together.
    ASSERT_TRUE(BuildMailMessage(0x0101A4F2, c.record, c.file, c.attachments, &message, &error)) << error;
    // All entries share one file, so a body line such as "From the office," that missed its '>'
    // would be taken for the start of another message.
    mbox += MboxEntry(message.envelopeSender, std::nullopt, message.text);
    expected += (expected.size() > 1 ? ", " : "") + c.expected;
  }
  expected += "]";
  // The hashes of the attachments' bytes, which the checker compares with what it decodes.
  auto sha = [&](const fs::path& file) {
    return uvo::test::RunShell("sha256sum " + uvo::test::Quote(file) + " | cut -c1-64").output.substr(0, 64);
  };
  // The search is case-sensitive, so the file name "picture1.jpg" in the same JSON is left alone.
  expected.replace(expected.find("PICTURE"), 7, sha(dir_ / "a.att"));
  expected.replace(expected.find("TEXT"), 4, sha(dir_ / "b.att"));
  const fs::path file = Write("Inbox.mbox", mbox);
  const uvo::test::CommandResult check = uvo::test::CheckExportedFile("mbox", file, expected);
  EXPECT_EQ(check.status, 0) << check.output << mbox;
}

TEST_F(MailMessages, AnAttachmentThatCannotBeReadFailsTheMessage) {
  BuiltMessage message;
  std::string error;
  // With an empty record and no stored file, the attachment, which was never written, is all that
  // can make the build fail.
  EXPECT_FALSE(BuildMailMessage(1, {}, std::nullopt, std::vector<MessageAttachment>{{"gone.jpg", dir_ / "missing.att"}},
                                &message, &error));
  EXPECT_NE(error.find("gone.jpg"), std::string::npos) << error;
}

}  // namespace
}  // namespace uvotool
