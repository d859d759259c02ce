// Writing vCards, version 4.0 (RFC 6350): a card is BEGIN:VCARD, VERSION:4.0,
// its properties one content line each, END:VCARD, every line ending in CR LF.
// Text values escape backslash, comma, semicolon and line breaks; a line longer
// than 75 octets is folded onto continuation lines that begin with a space,
// and never inside a UTF-8 sequence, so each line stays valid UTF-8.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace uvotool {

// A text value escaped: \ , ; as \\ \, \; and each line break (CR LF, CR or
// LF) as \n. Other control characters but the tab, which no text value may
// hold, become spaces.
std::string EscapeVCardText(std::string_view utf8);

// One content line folded at 75 octets (continuations begin with a space,
// which counts), ending in CR LF.
std::string FoldContentLine(std::string_view line);

class VCard {
 public:
  VCard();

  // NAME[;PARAMS]:VALUE with the value as given (escaped already, or a value
  // that needs no escaping). head is the name with its parameters.
  void Raw(std::string_view head, std::string_view value);
  // A text value, escaped.
  void Text(std::string_view head, std::string_view utf8);
  // A structured value: components escaped and joined by ';'.
  void Structured(std::string_view head, std::initializer_list<std::string_view> components);
  // A list value: items escaped and joined by ','.
  void List(std::string_view head, std::span<const std::string> items);

  // The whole card, END:VCARD included.
  std::string Finish();

 private:
  std::string text_;
};

}  // namespace uvotool
