/*
 * Turns one mail record, its stored file and its attachments into the text of a MIME message.
 * BuildMailMessage first has SplitStoredMessage cut the stored file into headers and body, then
 * fills each header from the record or, failing that, from the stored headers, and BodyText makes
 * the body UTF-8. The parts are assembled as GMime objects, whose references Ref releases on every
 * way out, and are serialized to memory at the end. StartMime has to come before the other GMime
 * calls.
 */
#include "tools/uvo_device/export/mail_messages.h"

#include <fcntl.h>
#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/kernel/device_paths.h"
#include "tools/uvo_device/device_records.h"

namespace uvotool {
namespace {

// Holds one reference of a GObject.
template <class T>
class Ref {
 public:
  // Takes over the reference the caller already owns, as a g_mime_*_new call returns it, and adds
  // none. A borrowed pointer must not be put in here, since the destructor would release a
  // reference that belongs to someone else.
  explicit Ref(T* object) : object_(object) {}
  ~Ref() {
    if (object_) g_object_unref(object_);
  }
  // A copy would release the same reference a second time.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* get() const { return object_; }

 private:
  T* object_;
};

// GMime needs its init before use; call_once keeps it to a single run even when several threads
// build messages.
void StartMime() {
  static std::once_flag started;
  std::call_once(started, [] { g_mime_init(); });
}

std::string Lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values, which a plain char holds for bytes above 0x7F,
  // hence the cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Only the stored name is lowered, so name must be passed in lower case. When a header occurs
// twice, the first one wins.
std::optional<std::string> HeaderOf(const StoredMessage& stored, std::string_view name) {
  for (const auto& [n, value] : stored.headers) {
    if (Lower(n) == name) return value;
  }
  return std::nullopt;
}

// The record's text, else the stored file's header of that name.
std::optional<std::string> Field(RecordProps record, std::uint32_t tag, const StoredMessage& stored,
                                 std::string_view header) {
  if (auto text = TextValue(record, tag)) return text;
  return HeaderOf(stored, header);
}

bool ValidUtf8(std::string_view text) { return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr); }

// Text as UTF-8 with LF line ends: a text that is not UTF-8 is taken as Windows text.
std::string BodyText(std::string_view body) {
  std::string utf8;
  // UTF-8 is tried first because it is the stricter test: Windows text such as "Gr\xFC\xDF" fails
  // it, while most UTF-8 text would also pass as Windows-1252 and come out garbled.
  if (ValidUtf8(body)) {
    utf8 = body;
  } else {
    gsize written = 0;
    gchar* converted = g_convert(body.data(), static_cast<gssize>(body.size()), "UTF-8", "WINDOWS-1252", nullptr,
                                 &written, nullptr);
    // g_convert returns null when it fails; the raw bytes are then kept so that the text is not
    // lost. g_free accepts the null.
    utf8 = converted ? std::string(converted, written) : std::string(body);
    g_free(converted);
  }
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r') {
      // CR LF counts as one line break and a lone CR as one too: "a\r\n\rb" becomes "a\n\nb".
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
      out.push_back('\n');
    } else {
      out.push_back(utf8[i]);
    }
  }
  return out;
}

// Adds the addresses of text to the message's list of that kind; the first
// address's addr-spec into *first when asked for.
void AddAddresses(GMimeMessage* message, GMimeAddressType type, const std::string& text, std::string* first) {
  InternetAddressList* parsed = internet_address_list_parse(nullptr, text.c_str());
  if (parsed == nullptr || internet_address_list_length(parsed) == 0) {
    // Not an address: the text is kept as the header's words.
    if (parsed) g_object_unref(parsed);
    parsed = internet_address_list_new();
    // The mailbox gets the text as its display name and an empty address, so *first stays empty
    // for such a sender.
    InternetAddress* name = internet_address_mailbox_new(text.c_str(), "");
    internet_address_list_add(parsed, name);
    g_object_unref(name);
  }
  for (int i = 0; i < internet_address_list_length(parsed); ++i) {
    // The list keeps ownership of the address it returns, so it is not released here.
    InternetAddress* address = internet_address_list_get_address(parsed, i);
    internet_address_set_charset(address, "utf-8");
    // A group has no address of its own, so the first mailbox with a non-empty address supplies
    // *first.
    if (first && first->empty() && INTERNET_ADDRESS_IS_MAILBOX(address)) {
      *first = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    }
  }
  // The message owns the list that is appended to, and that list takes its own references, so
  // parsed can be released afterwards.
  internet_address_list_append(g_mime_message_get_addresses(message, type), parsed);
  g_object_unref(parsed);
}

std::string DateHeader(const ce::SystemTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%s, %u %s %04u %02u:%02u:%02u -0000", WeekdayAbbreviation(t), t.day,
                MonthAbbreviation(t), t.year, t.hour, t.minute, t.second);
  return text;
}

// Matches on the end of the lowered name, so "A.JPG" gives image/jpeg. Each type returned contains
// a '/', which BuildMailMessage relies on to split it.
const char* ContentTypeOf(std::string_view name) {
  struct Known {
    const char* extension;
    const char* type;
  };
  static constexpr Known kKnown[] = {
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".png", "image/png"},   {".gif", "image/gif"},
      {".bmp", "image/bmp"},  {".txt", "text/plain"},  {".htm", "text/html"},   {".html", "text/html"},
      {".pdf", "application/pdf"}, {".doc", "application/msword"}, {".xls", "application/vnd.ms-excel"},
      {".zip", "application/zip"}, {".wav", "audio/wav"}, {".mp3", "audio/mpeg"}};
  const std::string lower = Lower(name);
  for (const Known& k : kKnown) {
    if (lower.ends_with(k.extension)) return k.type;
  }
  return "application/octet-stream";
}

}  // namespace

// The headers are copies, but body is a view into file, so file must outlive the result. A file
// that starts with an empty line has no headers, and that line is dropped from the body.
StoredMessage SplitStoredMessage(std::string_view file) {
  StoredMessage stored{{}, file};
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = file.find('\n', at);
    if (end == std::string_view::npos) end = file.size();
    std::string_view line = file.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      // If the empty line is a lone CR at the very end of the file, end + 1 lies one past the size
      // and substr would throw; the min makes the body empty instead.
      stored.body = file.substr(std::min(end + 1, file.size()));
      return stored;
    }
    if ((line[0] == ' ' || line[0] == '\t') && !stored.headers.empty()) {
      stored.headers.back().second += " " + std::string(line.substr(line.find_first_not_of(" \t")));
    } else {
      const std::size_t colon = line.find(':');
      // A name is one or more printable ASCII characters without spaces. "Just text: with a colon"
      // has a space before its colon and so is not taken as a header.
      const bool name = colon != std::string_view::npos && colon > 0 &&
                        std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
                          return c > ' ' && c < 0x7F;
                        });
      // Headers gathered so far are dropped as well, because the return after the loop builds a
      // fresh result: "From: a\nhello" is all body.
      if (!name) break;
      std::string_view value = line.substr(colon + 1);
      // For a value that is empty or all blanks the search gives npos, which the min turns into
      // the whole length, leaving an empty value.
      value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
      stored.headers.emplace_back(line.substr(0, colon), value);
    }
    at = end + 1;
  }
  // No empty line after the headers, or no headers at all: the whole file is the body.
  return {{}, file};
}

// On failure *error holds words that continue a sentence about the message ("its attachment ..."),
// and built->text is not set, though the envelope sender may be.
bool BuildMailMessage(std::uint32_t id, RecordProps record, std::optional<std::string_view> storedFile,
                      std::span<const MessageAttachment> attachments, BuiltMessage* built, std::string* error) {
  StartMime();
  const StoredMessage stored = storedFile ? SplitStoredMessage(*storedFile) : StoredMessage{};
  Ref<GMimeMessage> message(g_mime_message_new(TRUE));
  // AddAddresses fills the sender only while it is empty, so a reused BuiltMessage would otherwise
  // keep the previous message's address.
  built->envelopeSender.clear();
  if (auto from = Field(record, kTagSender, stored, "from")) {
    AddAddresses(message.get(), GMIME_ADDRESS_TYPE_FROM, *from, &built->envelopeSender);
  }
  if (auto to = Field(record, kTagRecipients, stored, "to")) {
    AddAddresses(message.get(), GMIME_ADDRESS_TYPE_TO, *to, nullptr);
  }
  if (auto cc = Field(record, kTagCopies, stored, "cc")) AddAddresses(message.get(), GMIME_ADDRESS_TYPE_CC, *cc, nullptr);
  // Field is not used here because the two sources differ: the record's subject is plain text,
  // while the stored one has to be decoded first.
  if (auto subject = TextValue(record, kTagSubject)) {
    g_mime_message_set_subject(message.get(), subject->c_str(), "utf-8");
  } else if (auto header = HeaderOf(stored, "subject")) {
    // A stored header may hold encoded words already.
    char* decoded = g_mime_utils_header_decode_text(nullptr, header->c_str());
    g_mime_message_set_subject(message.get(), decoded, "utf-8");
    g_free(decoded);
  }
  if (auto when = TimeValue(record, kTagDeliveryTime)) {
    g_mime_object_set_header(GMIME_OBJECT(message.get()), "Date", DateHeader(*when).c_str(), nullptr);
  } else if (auto date = HeaderOf(stored, "date")) {
    g_mime_object_set_header(GMIME_OBJECT(message.get()), "Date", date->c_str(), nullptr);
  }

  const std::string body = BodyText(stored.body);
  Ref<GMimePart> text(g_mime_part_new_with_type("text", "plain"));
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(text.get()), "charset", "utf-8");
  {
    Ref<GMimeStream> content(g_mime_stream_mem_new_with_buffer(body.data(), body.size()));
    Ref<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(content.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    // The content has to be set before the encoding is chosen, since
    // g_mime_part_get_best_content_encoding examines it.
    g_mime_part_set_content(text.get(), wrapper.get());
  }
  // A text whose last line has no line break stays so only in base64: as it
  // is, the mbox would end its line.
  g_mime_part_set_content_encoding(text.get(), !body.empty() && body.back() != '\n'
                                                   ? GMIME_CONTENT_ENCODING_BASE64
                                                   : g_mime_part_get_best_content_encoding(
                                                         text.get(), GMIME_ENCODING_CONSTRAINT_8BIT));
  if (attachments.empty()) {
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(text.get()));
  } else {
    Ref<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    // Attachments are in base64, which holds no '-'; only the text could hold the boundary.
    std::string boundary = "=-uvo-message-" + Hex8(id);
    while (body.find(boundary) != std::string::npos) boundary += "-";
    g_mime_multipart_set_boundary(mixed.get(), boundary.c_str());
    g_mime_multipart_add(mixed.get(), GMIME_OBJECT(text.get()));
    for (const MessageAttachment& a : attachments) {
      GError* failure = nullptr;
      // Opening reads no content yet: the bytes are fetched when the message is written below, and
      // the part keeps the stream, and so the file, open until then.
      GMimeStream* opened = g_mime_stream_fs_open(a.file.c_str(), O_RDONLY, 0, &failure);
      if (opened == nullptr) {
        *error = "its attachment " + a.name + " cannot be read: " + (failure ? failure->message : "");
        g_clear_error(&failure);
        return false;
      }
      Ref<GMimeStream> content(opened);
      std::string type = ContentTypeOf(a.name);
      const std::size_t slash = type.find('/');
      Ref<GMimePart> part(g_mime_part_new_with_type(type.substr(0, slash).c_str(), type.substr(slash + 1).c_str()));
      g_mime_part_set_filename(part.get(), a.name.c_str());
      Ref<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(content.get(), GMIME_CONTENT_ENCODING_DEFAULT));
      g_mime_part_set_content(part.get(), wrapper.get());
      // Base64 even for text attachments, so that their bytes, line ends included, come back
      // unchanged.
      g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
      g_mime_multipart_add(mixed.get(), GMIME_OBJECT(part.get()));
    }
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
  }

  Ref<GMimeStream> out(g_mime_stream_mem_new());
  if (g_mime_object_write_to_stream(GMIME_OBJECT(message.get()), nullptr, out.get()) < 0) {
    *error = "it cannot be written as a message";
    return false;
  }
  // The array belongs to the stream, so its bytes are copied before out is released.
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
  built->text.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
  return true;
}

}  // namespace uvotool
