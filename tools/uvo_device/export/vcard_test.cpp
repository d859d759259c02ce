/*
 * Tests the vCard writer by itself and then the contact cards built with it. Escaping and folding
 * are checked against fixed strings and over many generated lines. ContactCard is checked against
 * a complete card, against the order in which it picks a formatted name, and by having an outside
 * parser read a written file back. Text and Birthday build the properties for the contact records.
 */
#include "tools/uvo_device/export/vcard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/kernel/clock.h"
#include "platform/kernel/device_paths.h"
#include "tests/support/exported_files.h"
#include "tools/uvo_device/device_records.h"
#include "tools/uvo_device/export/contact_cards.h"

namespace uvotool {
namespace {

using uvo::test::JsonList;
using uvo::test::JsonString;

using namespace std::literals;

TEST(VCardText, EscapesWhatTextValuesMustNotHold) {
  // The input with a NUL needs its sv suffix, or the view would end there. Bell and NUL each
  // become a space beside the one already there, hence the double spaces.
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"plain \"quoted\" 'text'", "plain \"quoted\" 'text'"},
      {"a\\b", "a\\\\b"},
      {"Berg, Anna; Dr.", "Berg\\, Anna\\; Dr."},
      {"one\r\ntwo\rthree\nfour\n", "one\\ntwo\\nthree\\nfour\\n"},
      {"\\n is no line break", "\\\\n is no line break"},
      {"tab\tstays, bell\a and nul\0 do not"sv, "tab\tstays\\, bell  and nul  do not"},
      {"Zürich \xF0\x9F\x98\x80", "Zürich \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(EscapeVCardText(c.in), c.out);
  }
}

// Lines of every length, of one-, two-, three- and four-octet characters: no
// physical line is longer than 75 octets or cuts a character, and unfolding
// gives the line back.
TEST(VCardText, FoldsAt75OctetsOnCharacterBoundaries) {
  // 75 octets fit on one line and the 76th starts a second. In the third case "é" would take
  // octets 75 and 76, so it moves down whole.
  EXPECT_EQ(FoldContentLine(std::string(75, 'a')), std::string(75, 'a') + "\r\n");
  EXPECT_EQ(FoldContentLine(std::string(76, 'a')), std::string(75, 'a') + "\r\n a\r\n");
  EXPECT_EQ(FoldContentLine(std::string(74, 'a') + "é"), std::string(74, 'a') + "\r\n é\r\n");
  for (std::string_view unit : {"a", "é", "中", "\xF0\x9F\x98\x80"}) {
    // The prefix shifts the characters against the fold, so that the limit falls at different
    // places inside a character.
    for (std::size_t prefix = 0; prefix < 4; ++prefix) {
      // The longest lines have 197 characters; of four octets each, that is 788 octets and eleven
      // physical lines.
      for (std::size_t count = 1; count < 200; count += 7) {
        std::string line(prefix, 'x');
        for (std::size_t i = 0; i < count; ++i) line += unit;
        const std::string folded = FoldContentLine(line);
        std::string unfolded;
        std::size_t at = 0;
        while (at < folded.size()) {
          const std::size_t end = folded.find("\r\n", at);
          // This has to stop the test, because the loop could not go on from npos.
          ASSERT_NE(end, std::string::npos);
          const std::string_view physical = std::string_view(folded).substr(at, end - at);
          EXPECT_LE(physical.size(), 75u) << line;
          EXPECT_NO_THROW(ce::FromUtf8(std::string(physical)));
          // Only continuation lines start with the added space; the line at offset 0 has none to
          // drop.
          const std::string_view content = physical.substr(at == 0 ? 0 : 1);
          if (!content.empty()) {
            // Octets of the form 10xxxxxx only continue a character, so one in front means the
            // fold came too early.
            EXPECT_NE(static_cast<unsigned char>(content[0]) & 0xC0, 0x80u) << "a character cut in two";
          }
          unfolded += content;
          at = end + 2;
        }
        EXPECT_EQ(unfolded, line);
      }
    }
  }
}

// The value is stored as std::u16string, the type TextValue asks for; a view would not match it.
ce::CEPROPVAL Text(std::uint32_t tag, std::u16string_view text) { return {tag, 0, 0, std::u16string(text)}; }

// 1 May 1980 at 08:30, as the device stores times.
ce::CEPROPVAL Birthday() {
  ce::FileTime t;
  // The third field is the day of the week, left at 0 because the expected BDAY shows only the
  // date.
  ce::SystemTimeToFileTime({1980, 5, 0, 1, 8, 30, 0, 0}, &t);
  return {kTagBirthday, 0, 0, t};
}

TEST(ContactCards, EveryFieldInPlaceAndTheRestKept) {
  // The last three properties have tags without a named constant. They must come out as X-UVO
  // lines, with a number, a flag and bytes each in its own form.
  const std::vector<ce::CEPROPVAL> record = {
      Text(kTagFileAs, u"Berg, Anna"),       Text(kTagFirstName, u"Anna"),
      Text(kTagLastName, u"Berg"),           Text(kTagMiddleName, u"Maria"),
      Text(kTagNamePrefix, u"Dr."),          Text(kTagCompany, u"Northwind"),
      Text(kTagDepartment, u"Sales"),        Text(kTagJobTitle, u"Manager"),
      Text(kTagHomeTelephone, u"+41 1"),     Text(kTagWorkTelephone, u"+41 2"),
      Text(kTagMobileTelephone, u"+41 3"),   Text(kTagWorkFax, u"+41 4"),
      Text(kTagEmail, u"anna@example.com"),  Birthday(),
      Text(kTagNotes, u"Met at the fair.\r\nCall back."),
      Text(kTagCategories, u"Business, Personal"),
      {0x40140013, 0, 0, std::uint32_t{7}},  {0x7001000B, 0, 0, true},
      {0x70020041, 0, 0, std::vector<std::uint8_t>{0xde, 0xad}},
  };
  // Beyond plain copying, this pins down several conversions: the birthday loses its 08:30, the
  // categories are split at the comma and lose the space, the CR LF in the note becomes one \n,
  // and N keeps its fifth, empty component. The UID holds the identifier passed in, as eight
  // lower-case digits.
  EXPECT_EQ(ContactCard(0x0101A4F2, record),
            "BEGIN:VCARD\r\n"
            "VERSION:4.0\r\n"
            "FN:Berg\\, Anna\r\n"
            "N:Berg;Anna;Maria;Dr.;\r\n"
            "ORG:Northwind;Sales\r\n"
            "TITLE:Manager\r\n"
            "TEL;VALUE=text;TYPE=home,voice:+41 1\r\n"
            "TEL;VALUE=text;TYPE=work,voice:+41 2\r\n"
            "TEL;VALUE=text;TYPE=cell,voice:+41 3\r\n"
            "TEL;VALUE=text;TYPE=work,fax:+41 4\r\n"
            "EMAIL:anna@example.com\r\n"
            "BDAY:19800501\r\n"
            "NOTE:Met at the fair.\\nCall back.\r\n"
            "CATEGORIES:Business,Personal\r\n"
            "UID;VALUE=text:uvo-contact-0101a4f2\r\n"
            "X-UVO-40140013:7\r\n"
            "X-UVO-7001000B:TRUE\r\n"
            "X-UVO-70020041:dead\r\n"
            "END:VCARD\r\n");
}

TEST(ContactCards, TheFormattedNameFallsBackInTurn) {
  // The order is the file-as name, first and last name, company, then e-mail. An empty file-as
  // name counts as missing, and a record with nothing still gets an FN line, which version 4.0
  // requires.
  const struct {
    std::vector<ce::CEPROPVAL> record;
    std::string fn;
  } cases[] = {
      {{Text(kTagFirstName, u"Anna"), Text(kTagLastName, u"Berg")}, "FN:Anna Berg\r\n"},
      {{Text(kTagFileAs, u""), Text(kTagLastName, u"Berg")}, "FN:Berg\r\n"},
      {{Text(kTagCompany, u"Northwind"), Text(kTagEmail, u"info@example.com")}, "FN:Northwind\r\n"},
      {{Text(kTagEmail, u"info@example.com")}, "FN:info@example.com\r\n"},
      {{}, "FN:\r\n"},
  };
  for (const auto& c : cases) {
    const std::string card = ContactCard(1, c.record);
    // Searching from the VERSION line also proves that FN comes directly after it.
    EXPECT_NE(card.find("VERSION:4.0\r\n" + c.fn), std::string::npos) << card;
  }
}

// Cards with values that need every kind of care, written to a file and read
// back by Python's vobject: every field comes back as the device held it.
TEST(ContactCards, ARealParserReadsEveryValueBack) {
  // Each round adds 21 octets of one-, two-, three- and four-octet characters, 840 in all, so the
  // value folds many times and has 40 commas to escape.
  const std::u16string longValue = [] {
    std::u16string text;
    for (int i = 0; i < 40; ++i) text += u"Zürich 中文 \U0001F600, ";
    return text;
  }();
  // In turn: separators, quotes and line breaks inside values; stray spaces around categories and
  // two kinds of number; a character outside the BMP and long values; and empty texts, with a
  // department but no company.
  const std::vector<std::vector<ce::CEPROPVAL>> records = {
      {Text(kTagFileAs, u"O'Brien; \"Bob\", Jr.\\x"), Text(kTagFirstName, u"Bob, \"the\" builder"),
       Text(kTagLastName, u"O'Brien;Smith"), Text(kTagCompany, u"A\\B; C, D"), Text(kTagNotes, u"line 1\r\nline 2\n")},
      {Text(kTagFirstName, u"Zoë"), Text(kTagLastName, u"Müller-Lüdenscheidt"), Text(kTagEmail, u"zoë@example.com"),
       Text(kTagCategories, u"Family,  Holiday , Ideas"), Text(kTagHomeFax, u"+49 30 1"), Text(kTagPager, u"0800")},
      {Text(kTagLastName, u"\U0001F600 outside the BMP"), Text(kTagNotes, longValue), Text(0x7003001F, longValue)},
      {Text(kTagFileAs, u""), Text(kTagFirstName, u""), Text(kTagDepartment, u"Only the department"),
       Text(0x7004001F, u"")},
  };
  // mkstemp writes the final name over the X's, so the path has to be a modifiable array.
  char path[] = "/tmp/uvo-vcard-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  {
    // The block closes the stream, so the whole file is written before the checker opens it.
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < records.size(); ++i) out << ContactCard(static_cast<ce::CEOID>(0x100 + i), records[i]);
  }
  const std::string longUtf8 = ce::ToUtf8(longValue);
  // One object per card, in file order, each naming just some of its card's fields. CR LF comes
  // back as a single line feed, since both are escaped as one \n. The missing company leaves an
  // empty first component in org, so the department keeps its place, and the empty unknown
  // property is still there with an empty value.
  const std::string expected =
      "[{\"fn\": " + JsonString("O'Brien; \"Bob\", Jr.\\x") + ", \"n\": " +
      JsonList({"O'Brien;Smith", "Bob, \"the\" builder", "", "", ""}) + ", \"org\": " + JsonList({"A\\B; C, D"}) +
      ", \"note\": " + JsonString("line 1\nline 2\n") + ", \"uid\": \"uvo-contact-00000100\", \"x\": {}},"
      " {\"fn\": \"Zoë Müller-Lüdenscheidt\", \"email\": \"zoë@example.com\", \"categories\": " +
      JsonList({"Family", "Holiday", "Ideas"}) + ", \"tel\": [[\"home,fax\", \"+49 30 1\"], [\"pager\", \"0800\"]]},"
      " {\"fn\": \"\U0001F600 outside the BMP\", \"note\": " + JsonString(longUtf8) +
      ", \"x\": {\"X-UVO-7003001F\": " + JsonString(longUtf8) + "}},"
      " {\"fn\": \"\", \"org\": [\"\", \"Only the department\"], \"x\": {\"X-UVO-7004001F\": \"\"}}]";
  const uvo::test::CommandResult check = uvo::test::CheckExportedFile("vcf", path, expected);
  EXPECT_EQ(check.status, 0) << check.output;
  std::remove(path);
}

}  // namespace
}  // namespace uvotool
