/*
 * Builds a vCard in a single string. The constructor writes the opening lines, each property
 * method makes one logical line and hands it to Raw, which folds and appends it, and Finish closes
 * the card. Values are escaped piece by piece before they are joined, so the separators themselves
 * stay unescaped.
 */
#include "tools/uvo_device/export/vcard.h"

namespace uvotool {
namespace {

constexpr std::size_t kLineOctets = 75;

bool ContinuesSequence(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string EscapeVCardText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case ',': out += "\\,"; break;
      case ';': out += "\\;"; break;
      case '\r':
        if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
        out += "\\n";
        break;
      case '\n': out += "\\n"; break;
      default:
        // The cast matters where char is signed: octets of UTF-8 sequences would be negative there
        // and become spaces.
        out.push_back((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F ? ' ' : c);
    }
  }
  return out;
}

std::string FoldContentLine(std::string_view line) {
  std::string out;
  out.reserve(line.size() + line.size() / 64 * 3 + 2);
  std::size_t room = kLineOctets;
  while (line.size() > room) {
    // Steps back to the first octet of a character: with 74 letters and a two-octet "é", line[75]
    // is the second half of "é", so the cut moves to 74.
    std::size_t cut = room;
    while (cut > 0 && ContinuesSequence(line[cut])) --cut;
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    // The leading space takes one of the 75 octets.
    room = kLineOctets - 1;
  }
  out.append(line);
  out += "\r\n";
  return out;
}

VCard::VCard() : text_("BEGIN:VCARD\r\nVERSION:4.0\r\n") {}

void VCard::Raw(std::string_view head, std::string_view value) {
  std::string line(head);
  line.push_back(':');
  line.append(value);
  text_ += FoldContentLine(line);
}

void VCard::Text(std::string_view head, std::string_view utf8) { Raw(head, EscapeVCardText(utf8)); }

void VCard::Structured(std::string_view head, std::initializer_list<std::string_view> components) {
  std::string value;
  bool first = true;
  for (std::string_view c : components) {
    if (!first) value.push_back(';');
    first = false;
    value += EscapeVCardText(c);
  }
  Raw(head, value);
}

void VCard::List(std::string_view head, std::span<const std::string> items) {
  std::string value;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) value.push_back(',');
    value += EscapeVCardText(items[i]);
  }
  Raw(head, value);
}

// Moves the text out, so this must be the last call on the card.
std::string VCard::Finish() { return std::move(text_) + "END:VCARD\r\n"; }

}  // namespace uvotool
