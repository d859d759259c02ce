// The sample device's content. RAM and card files are written through the
// device's own file layer (so they get attributes and object identifiers as any
// program's files would); ROM files are placed under rom/ on the host, since no
// program can write them. Every file's bytes come from a generator seeded by its
// path, and every file time is fixed, so the tree never depends on the moment or
// on the order files are added in.
#include "tools/uvo_device/sample_device.h"
#include "tools/uvo_device/sample_volumes.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "platform/kernel/clock_host.h"
#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "platform/kernel/files_host.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/processes_host.h"
#include "platform/kernel/streams.h"

namespace uvotool {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The clock of a new sample device reads this moment.
constexpr ce::SystemTime kSampleClock{2006, 5, 0, 14, 8, 30, 0, 0};

std::mt19937 GeneratorFor(std::u16string_view path) {
  std::uint32_t hash = 2166136261u;  // FNV-1a of the path: a seed that only the path decides
  for (char16_t c : path) hash = (hash ^ c) * 16777619u;
  return std::mt19937(hash);
}

void Append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void Put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void AppendNoise(Bytes& out, std::mt19937& gen, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(gen() >> 24));
}

// A JPEG picture: the JFIF header, a body of entropy-coded-looking bytes, the end marker.
Bytes Jpeg(std::u16string_view path, std::size_t size) {
  std::mt19937 gen = GeneratorFor(path);
  Bytes out = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
  Append(out, std::string_view("JFIF\0\x01\x01\x01\x00\x48\x00\x48\x00\x00", 14));
  out.insert(out.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});
  AppendNoise(out, gen, size > 32 ? size - 32 : 0);
  for (std::size_t i = 25; i < out.size(); ++i) {
    if (out[i] == 0xFF) out[i] = 0xFE;  // no stray markers inside the body
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// A 24-bit uncompressed bitmap with a smooth pattern.
Bytes Bitmap(std::u16string_view path, int width, int height) {
  std::mt19937 gen = GeneratorFor(path);
  std::uint32_t shade = gen();
  std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  std::uint32_t pixels = stride * static_cast<std::uint32_t>(height);
  Bytes out;
  Append(out, "BM");
  Put32(out, 54 + pixels);
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(width));
  Put32(out, static_cast<std::uint32_t>(height));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, pixels);
  Put32(out, 3780);
  Put32(out, 3780);
  Put32(out, 0);
  Put32(out, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      out.push_back(static_cast<std::uint8_t>(x * 255 / width + (shade & 0x3F)));
      out.push_back(static_cast<std::uint8_t>(y * 255 / height + ((shade >> 8) & 0x3F)));
      out.push_back(static_cast<std::uint8_t>((x + y) + (shade >> 16)));
    }
    out.resize(out.size() + stride - static_cast<std::uint32_t>(width) * 3);
  }
  return out;
}

// A mono 8-bit PCM sound at 11025 Hz.
Bytes Wave(std::u16string_view path, std::size_t samples) {
  std::mt19937 gen = GeneratorFor(path);
  std::uint32_t pitch = 20 + gen() % 40;
  Bytes out;
  Append(out, "RIFF");
  Put32(out, static_cast<std::uint32_t>(36 + samples));
  Append(out, "WAVEfmt ");
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, 1);
  Put32(out, 11025);
  Put32(out, 11025);
  Put16(out, 1);
  Put16(out, 8);
  Append(out, "data");
  Put32(out, static_cast<std::uint32_t>(samples));
  for (std::size_t i = 0; i < samples; ++i) {
    std::size_t phase = i % pitch;
    std::size_t fade = 255 - i * 200 / samples;
    out.push_back(static_cast<std::uint8_t>(128 + (phase < pitch / 2 ? 1 : -1) * static_cast<int>(fade / 4)));
  }
  return out;
}

// An ARM Windows CE module: the MZ stub, the PE signature for machine 0x1C0, a body.
Bytes Module(std::u16string_view path, std::size_t size) {
  std::mt19937 gen = GeneratorFor(path);
  Bytes out(0x80, 0);
  out[0] = 'M';
  out[1] = 'Z';
  out[0x3C] = 0x80;
  Append(out, std::string_view("PE\0\0", 4));
  Put16(out, 0x01C0);
  Put16(out, 3);
  AppendNoise(out, gen, size > out.size() ? size - out.size() : 0);
  return out;
}

// A document in the compound-file container of the office applications.
Bytes CompoundDocument(std::u16string_view path, std::size_t size, std::string_view text) {
  std::mt19937 gen = GeneratorFor(path);
  Bytes out = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  out.resize(512, 0);
  Append(out, text);
  AppendNoise(out, gen, size > out.size() ? size - out.size() : 0);
  return out;
}

Bytes Mp3(std::u16string_view path, std::size_t size) {
  std::mt19937 gen = GeneratorFor(path);
  Bytes out;
  Append(out, std::string_view("ID3\x03\x00\x00\x00\x00\x00\x00", 10));
  while (out.size() < size) {
    out.insert(out.end(), {0xFF, 0xFB, 0x90, 0x64});
    AppendNoise(out, gen, 413);
  }
  return out;
}

// A placeholder for the program until a real one is given: an ELF header only.
Bytes PlaceholderProgram() {
  Bytes out = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
  out.resize(64, 0);
  Append(out, "UVO BackUp placeholder program\n");
  return out;
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A shell shortcut: the length of the quoted target, "#", the quoted target.
Bytes Shortcut(std::string_view target) {
  std::string quoted = "\"" + std::string(target) + "\"";
  return Text(std::to_string(quoted.size()) + "#" + quoted);
}

std::u16string Hex8(std::uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return std::u16string(text, text + 8);
}

// Mail message files carry their record identifier rotated by two characters:
// 0x1234ABCD is the name cd1234ab.
std::u16string MessageFileName(std::uint32_t recordId) {
  std::u16string hex = Hex8(recordId);
  return hex.substr(6, 2) + hex.substr(0, 6) + u".mpb";
}

class Builder {
 public:
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  void Folder(std::u16string_view path) {
    if (!ok()) return;
    std::size_t from = 1;
    while (from <= path.size()) {
      std::size_t slash = path.find(u'\\', from);
      std::u16string_view prefix = path.substr(0, slash);
      if (ce::GetFileAttributes(prefix) == ce::INVALID_FILE_ATTRIBUTES && !ce::CreateDirectory(prefix)) {
        return Fail("cannot create the folder", prefix);
      }
      folders_.emplace(prefix);
      if (slash == std::u16string_view::npos) break;
      from = slash + 1;
    }
  }

  void File(std::u16string_view path, const Bytes& content, std::uint32_t attributes = ce::FILE_ATTRIBUTE_ARCHIVE) {
    File(path, [&content, done = false]() mutable {
      if (done) return Bytes();
      done = true;
      return content;
    }, attributes);
  }

  // A file written a piece at a time, each piece given by next until it gives none.
  void File(std::u16string_view path, const std::function<Bytes()>& next,
            std::uint32_t attributes = ce::FILE_ATTRIBUTE_ARCHIVE) {
    if (!ok()) return;
    Folder(path.substr(0, path.find_last_of(u'\\')));
    ce::FileHandle file = ce::CreateFile(path, ce::GENERIC_WRITE, ce::CREATE_ALWAYS, ce::FILE_ATTRIBUTE_ARCHIVE);
    if (!file) return Fail("cannot create", path);
    bool wrote = true;
    for (Bytes piece = next(); wrote && !piece.empty(); piece = next()) {
      std::size_t written = 0;
      wrote = ce::WriteFile(file, std::as_bytes(std::span(piece)), &written) && written == piece.size();
    }
    bool closed = ce::CloseHandle(file);
    if (!wrote || !closed) return Fail("cannot write", path);
    ce::FileTime time = NextFileTime();
    if (!ce::SetFileTime(path, &time, &time, &time)) return Fail("cannot set the times of", path);
    if (attributes != ce::FILE_ATTRIBUTE_ARCHIVE && !ce::SetFileAttributes(path, attributes)) {
      Fail("cannot set the attributes of", path);
    }
  }

  // A ROM file: placed under rom/ on the host, dated 1 September 2005 on the device.
  void RomFile(std::u16string_view path, const Bytes& content) {
    if (!ok()) return;
    std::filesystem::path host = ce::host::DeviceRoot() / "rom";
    std::u16string_view rest = path.substr(1);
    for (std::size_t slash; (slash = rest.find(u'\\')) != std::u16string_view::npos; rest = rest.substr(slash + 1)) {
      host /= ce::ToUtf8(rest.substr(0, slash));
    }
    host /= ce::ToUtf8(rest);
    std::error_code ec;
    std::filesystem::create_directories(host.parent_path(), ec);
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out || ec) return Fail("cannot write the ROM file", path);
    SetHostTime(host, path);
  }

  // Dates every folder: the RAM and card folders through the file layer, the
  // ROM folders and the card folders themselves on the host. Runs last, since
  // adding an entry to a folder touches its time.
  void DateFolders() {
    if (!ok()) return;
    ce::FileTime time;
    ce::SystemTimeToFileTime({2006, 2, 0, 6, 9, 0, 0, 0}, &time);
    for (const std::u16string& folder : folders_) {
      // ROM folders and card folders refuse; the host pass below dates them.
      bool datedOnHost = ce::GetFileAttributes(folder) & (ce::FILE_ATTRIBUTE_INROM | ce::FILE_ATTRIBUTE_TEMPORARY);
      if (!ce::SetFileTime(folder, &time, &time, &time) && !datedOnHost) {
        return Fail("cannot set the times of", folder);
      }
    }
    std::error_code ec;
    const std::filesystem::path root = ce::host::DeviceRoot();
    std::vector<std::filesystem::path> hostFolders;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root / "rom", ec)) {
      if (e.is_directory()) hostFolders.push_back(e.path());
    }
    for (const auto& e : std::filesystem::directory_iterator(root / "cards", ec)) hostFolders.push_back(e.path());
    for (const std::filesystem::path& folder : hostFolders) SetHostTime(folder, ce::FromUtf8(folder.string()));
  }

  void Fail(const char* what, std::u16string_view path) {
    if (!ok()) return;
    error_ = std::string(what) + " " + ce::ToUtf8(path) + " (error " + std::to_string(ce::GetLastError()) + ")";
  }

 private:
  // Dates a host file or folder 1 September 2005, as the ROM was built.
  void SetHostTime(const std::filesystem::path& host, std::u16string_view what) {
    using namespace std::chrono;
    sys_seconds built = sys_days{year{2005} / September / 1} + hours{12};
    // The device sees host times moved by its clock offset.
    built -= seconds{ce::host::CurrentConfig().clockOffsetSeconds};
    std::error_code ec;
    std::filesystem::last_write_time(host, file_clock::from_sys(built), ec);
    if (ec) Fail("cannot set the time of", what);
  }

  // File times step through the spring of 2006, one file every 7 hours 13 minutes.
  ce::FileTime NextFileTime() {
    ce::FileTime start;
    ce::SystemTimeToFileTime({2006, 2, 0, 6, 9, 12, 0, 0}, &start);
    std::uint64_t step = (7ull * 3600 + 13 * 60) * 10'000'000ull;
    return ce::FileTime::FromTicks(start.Ticks() + step * files_++);
  }

  std::string error_;
  std::uint64_t files_ = 0;
  std::set<std::u16string> folders_;  // every folder a file or Folder call named
};

void AddMyDocuments(Builder& b) {
  const std::u16string docs = u"\\My Documents\\";
  b.File(docs + u"Résumé 2006.doc",
         CompoundDocument(docs + u"Résumé 2006.doc", 24576, "Curriculum vitae - Sales manager, Northwind Traders"));
  b.File(docs + u"Quarterly report Q1.doc",
         CompoundDocument(docs + u"Quarterly report Q1.doc", 36864, "First quarter: revenue up 12 percent"));
  b.File(docs + u"Budget 2006.xls", CompoundDocument(docs + u"Budget 2006.xls", 19456, "Budget 2006"));
  b.File(docs + u"Meeting notes.txt",
         Text("Project review 3 May\r\n- move the launch to June\r\n- ask Anna about the brochure\r\n"
              "- next meeting Friday 10:00\r\n"));
  b.File(docs + u"Templates\\Memo.psw", CompoundDocument(docs + u"Templates\\Memo.psw", 2048, "Memo"));
  b.Folder(docs + u"Business");
  b.Folder(docs + u"My Music");
  const std::u16string pics = docs + u"My Pictures\\";
  b.File(pics + u"Flower.jpg", Jpeg(pics + u"Flower.jpg", 34816));
  b.File(pics + u"Waterfall.jpg", Jpeg(pics + u"Waterfall.jpg", 51200));
  b.File(pics + u"Garden party 2005.jpg", Jpeg(pics + u"Garden party 2005.jpg", 42496));
  b.File(pics + u"Map sketch.bmp", Bitmap(pics + u"Map sketch.bmp", 96, 64));
  const std::u16string personal = docs + u"Personal\\";
  b.File(personal + u"Birthdays.txt",
         Text("Mum 12 Feb\r\nJürgen 3 Apr\r\nAnna 14 May\r\nSøren 30 Sep\r\n"));
  b.File(personal + u"Household budget.xls", CompoundDocument(personal + u"Household budget.xls", 11264, "Rent"));
  b.File(personal + u"Passport scan.jpg", Jpeg(personal + u"Passport scan.jpg", 28672));
  b.File(personal + u"Private.txt", Text("PIN hints are not kept here.\r\n"), ce::FILE_ATTRIBUTE_HIDDEN);
}

void AddWindows(Builder& b) {
  // ROM: the modules of the system processes, applications and system sounds and pictures.
  for (std::u16string_view module :
       {u"NK.exe", u"filesys.exe", u"device.exe", u"gwes.exe", u"services.exe", u"shell32.exe", u"coredll.dll",
        u"commctrl.dll", u"aygshell.dll", u"ole32.dll", u"tmail.exe", u"pword.exe", u"calc.exe", u"solitare.exe",
        u"connmgr.exe", u"repllog.exe", u"rapisrv.exe"}) {
    std::u16string path = u"\\Windows\\" + std::u16string(module);
    b.RomFile(path, Module(path, 4096 + path.size() * 512));
  }
  for (std::u16string_view sound : {u"Alarm1.wav", u"Startup.wav", u"Infbeg.wav", u"Notify.wav"}) {
    std::u16string path = u"\\Windows\\" + std::u16string(sound);
    b.RomFile(path, Wave(path, 6000));
  }
  b.RomFile(u"\\Windows\\tdycust.bmp", Bitmap(u"\\Windows\\tdycust.bmp", 60, 40));
  b.RomFile(u"\\Windows\\wallpaper.bmp", Bitmap(u"\\Windows\\wallpaper.bmp", 80, 60));

  // RAM: what the user and the applications added.
  b.File(u"\\Windows\\stwater_240_320.jpg", Jpeg(u"\\Windows\\stwater_240_320.jpg", 22528));
  b.File(u"\\Windows\\Start Menu\\Programs\\UVO BackUp.lnk",
         Shortcut("\\Program Files\\UVO BackUp\\UVOBackup.exe"));
  b.File(u"\\Windows\\Start Menu\\Programs\\Calculator.lnk", Shortcut("\\Windows\\calc.exe"));
  b.File(u"\\Windows\\Start Menu\\Programs\\Games\\Solitaire.lnk", Shortcut("\\Windows\\solitare.exe"));
  b.File(u"\\Windows\\Favorites\\Weather.url", Text("[InternetShortcut]\r\nURL=http://weather.example.com/\r\n"));
  b.File(u"\\Windows\\Alarm2.wav", Wave(u"\\Windows\\Alarm2.wav", 4000));
}

void AddMessaging(Builder& b) {
  // One text per message of the sample mail store, in the order of kSampleMessageIds.
  const char* const texts[] = {
      "From: anna@example.com\r\nSubject: Brochure\r\n\r\nThe draft is attached.\r\n",
      "From: office@example.com\r\nSubject: Friday\r\n\r\nMeeting moved to 10:00.\r\n",
      "From: jurgen@example.de\r\nSubject: Urlaub\r\n\r\nFotos anbei.\r\n",
      "From: news@example.com\r\nSubject: May news\r\n\r\nThis month: backups.\r\n",
      "To: anna@example.com\r\nSubject: Re: Brochure\r\n\r\nLooks good.\r\n",
  };
  static_assert(std::size(texts) == std::size(kSampleMessageIds));
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    b.File(u"\\Windows\\Messaging\\" + MessageFileName(kSampleMessageIds[i]), Text(texts[i]));
  }
  for (const SampleAttachment& a : kSampleAttachments) {
    std::u16string path =
        u"\\Windows\\Messaging\\Attachments\\" + Hex8(a.message) + u"-" + Hex8(a.attachment) + u".att";
    b.File(path, Jpeg(path, 6144));
  }
}

void AddProgram(Builder& b, const Bytes& program) {
  b.File(kSampleProgramPath, program);
  b.File(u"\\Program Files\\UVO BackUp\\Readme.txt",
         Text("UVO BackUp\r\nBacks up and restores the whole device.\r\n"));
}

void AddStorageCard(Builder& b) {
  const std::u16string card = u"\\" + std::u16string(kSampleCardName) + u"\\";
  for (int i = 1; i <= 4; ++i) {
    std::u16string path = card + u"DCIM\\100MEDIA\\IMG_000" + static_cast<char16_t>(u'0' + i) + u".jpg";
    b.File(path, Jpeg(path, 18432 + static_cast<std::size_t>(i) * 4096));
  }
  b.File(card + u"Music\\Morning run.mp3", Mp3(card + u"Music\\Morning run.mp3", 40960));
  b.File(card + u"Documents\\Travel itinerary.txt",
         Text("Mon 22 May  Zürich 07:40 -> London 08:25\r\nFri 26 May  London 18:10 -> Zürich 20:55\r\n"));
  b.Folder(card + u"Backups");
}

// Words of the prose that fills documents, notes and mail bodies.
constexpr const char* kProseWords[] = {
    "the",     "meeting", "report", "customer", "delivery", "and",      "of",     "schedule", "budget",
    "to",      "project", "quarter", "Northwind", "price",   "order",    "please", "review",   "attached",
    "with",    "for",     "next",   "week",     "office",   "team",     "sales",  "figures",  "in",
    "a",       "new",     "plan",   "contract", "Zürich",   "London",   "call",   "agreed",   "draft"};

// About size bytes of sentences and paragraphs with the odd number, as a person writes.
std::string Prose(std::mt19937& gen, std::size_t size) {
  std::string text;
  bool capital = true;
  while (text.size() < size) {
    std::string word = gen() % 9 == 0 ? std::to_string(gen() % 10000) : kProseWords[gen() % std::size(kProseWords)];
    if (capital) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    text += word;
    capital = gen() % 11 == 0;
    text += capital ? (gen() % 5 == 0 ? ".\r\n\r\n" : ". ") : " ";
  }
  text.resize(size);
  return text;
}

// A table as spreadsheets and databases hold it: rows of dates, names and amounts.
std::string Table(std::mt19937& gen, std::size_t size) {
  std::string text;
  while (text.size() < size) {
    text += "2006-" + std::to_string(1 + gen() % 12) + "-" + std::to_string(1 + gen() % 28) + ";" +
            kSampleLastNames[gen() % std::size(kSampleLastNames)] + ";" + std::to_string(gen() % 100000) + "." +
            std::to_string(gen() % 100) + ";" + std::to_string(gen() % 50) + "\r\n";
  }
  text.resize(size);
  return text;
}

// A document of the office applications holding text.
Bytes TextDocument(std::u16string_view path, std::size_t size, const std::string& text) {
  return CompoundDocument(path, size, std::string_view(text).substr(0, size > 512 ? size - 512 : 0));
}

std::u16string Numbered(std::u16string_view prefix, int number, int digits, std::u16string_view suffix) {
  std::string n = std::to_string(number);
  if (n.size() < static_cast<std::size_t>(digits)) n.insert(0, static_cast<std::size_t>(digits) - n.size(), '0');
  return std::u16string(prefix) + std::u16string(n.begin(), n.end()) + std::u16string(suffix);
}

std::size_t Between(std::mt19937& gen, std::size_t low, std::size_t high) { return low + gen() % (high - low + 1); }

// The content of a device in daily use, about bytes of it: a fifth in documents
// and notes, an eighth in mail, nearly half in pictures and music, a sixth in
// three large files; contacts and appointments by the thousand. Gives the
// records the volumes are to hold for the mail files written here.
VolumeFill AddFill(Builder& b, std::uint64_t bytes) {
  std::mt19937 gen(2006);
  const std::u16string docs = u"\\My Documents\\";
  std::uint64_t used = 0;
  auto add = [&](const std::u16string& path, const Bytes& content) {
    b.File(path, content);
    used += content.size();
  };

  for (int i = 0; used < bytes / 5 && b.ok(); ++i) {
    std::mt19937 text(static_cast<std::uint32_t>(i));
    const std::u16string project = Numbered(docs + u"Business\\Project ", i % 24, 2, u"\\");
    switch (i % 4) {
      case 0: add(Numbered(docs + u"Notes\\Note ", i, 4, u".txt"), Text(Prose(text, Between(gen, 300, 6000)))); break;
      case 1: {
        const std::u16string path = Numbered(project + u"Report ", i, 4, u".doc");
        const std::size_t size = Between(gen, 8192, 81920);
        add(path, TextDocument(path, size, Prose(text, size)));
        break;
      }
      case 2: {
        const std::u16string path = Numbered(project + u"Figures ", i, 4, u".xls");
        const std::size_t size = Between(gen, 6144, 61440);
        add(path, TextDocument(path, size, Table(text, size)));
        break;
      }
      default: {
        const std::u16string path = Numbered(docs + u"Personal\\Letters\\Letter ", i, 4, u".doc");
        const std::size_t size = Between(gen, 4096, 30720);
        add(path, TextDocument(path, size, Prose(text, size)));
      }
    }
  }

  VolumeFill fill;
  fill.contacts = static_cast<int>(bytes / (80 * 1024));
  fill.appointments = static_cast<int>(bytes / (160 * 1024));
  const std::uint64_t mailEnd = used + bytes / 8;
  for (int i = 0; used < mailEnd && b.ok(); ++i, ++fill.messages) {
    std::mt19937 text(static_cast<std::uint32_t>(i) + 100000);
    const std::string sender = kSampleLastNames[i % std::size(kSampleLastNames)];
    add(u"\\Windows\\Messaging\\" + MessageFileName(FillMessageId(i)),
        Text("From: " + sender + " <" + sender + "@example.com>\r\nSubject: " + Prose(text, 24) + "\r\n\r\n" +
             Prose(text, Between(gen, 600, 8000))));
    if (FillMessageHasAttachment(i)) {
      const std::u16string path = u"\\Windows\\Messaging\\Attachments\\" + Hex8(FillMessageId(i)) + u"-" +
                                  Hex8(FillAttachmentId(i)) + u".att";
      const std::size_t size = FillAttachmentSize(i);
      add(path, i % 2 ? TextDocument(path, size, Prose(text, size)) : Jpeg(path, size));
    }
  }

  // Music of 1 to 5 MB; on a small device, no track takes more than a tenth of the media.
  const std::uint64_t mediaEnd = used + bytes * 9 / 20;
  const std::size_t longestTrack = static_cast<std::size_t>(std::clamp<std::uint64_t>(bytes * 9 / 200, 64 << 10, 5 << 20));
  for (int i = 0; used < mediaEnd && b.ok(); ++i) {
    if (i % 12 == 11) {
      const std::u16string path = Numbered(Numbered(docs + u"My Music\\Album ", i / 120, 2, u"\\Track "), i / 12 % 10, 2, u".mp3");
      add(path, Mp3(path, Between(gen, std::min<std::size_t>(1 << 20, longestTrack / 2), longestTrack)));
    } else if (i % 12 == 5) {
      const std::u16string path = Numbered(docs + u"My Music\\Voice notes\\Memo ", i / 12, 3, u".wav");
      add(path, Wave(path, Between(gen, 50000, 300000)));
    } else {
      const std::u16string path = Numbered(Numbered(docs + u"My Pictures\\Album ", i / 60, 2, u"\\IMG_"), 1000 + i, 4, u".jpg");
      add(path, Jpeg(path, Between(gen, 40 << 10, 900 << 10)));
    }
  }

  // Three large files, written in pieces: a film, a spreadsheet's history and a
  // map, in what is left but a twentieth, which the volumes take.
  const std::uint64_t large = bytes * 19 / 20 > used ? (bytes * 19 / 20 - used) / 3 : 0;
  const std::u16string largePaths[] = {docs + u"Video\\Holiday 2005.wmv", docs + u"Business\\Sales history.xls",
                                       docs + u"Maps\\Europe.map"};
  for (int kind = 0; kind < 3; ++kind) {
    std::mt19937 content = GeneratorFor(largePaths[kind]);
    std::uint64_t left = large;
    b.File(largePaths[kind], [&] {
      const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, 4 << 20));
      left -= size;
      Bytes piece;
      if (kind == 0) AppendNoise(piece, content, size);
      if (kind == 1) piece = Text(Table(content, size));
      while (kind == 2 && piece.size() < size) {  // tiles: a header, coordinates, then packed pixels
        Append(piece, "TILE");
        Put32(piece, content() % 4096);
        Put32(piece, content() % 4096);
        AppendNoise(piece, content, 48);
        piece.resize(piece.size() + 64, static_cast<std::uint8_t>(content() % 4));
      }
      piece.resize(size);
      return piece;
    });
    used += large;
  }
  return fill;
}

// The device's standing processes: the system processes start again at every
// reset; the user applications run now but not after a reset.
bool AddProcesses(std::string* error) {
  static constexpr const char16_t* kSystem[] = {
      u"NK.exe",       u"filesys.exe",  u"device.exe",  u"telshell.exe", u"gwes.exe",   u"rapisrv.exe",  u"rnaapp.exe",
      u"repllog.exe",  u"connmgr.exe",  u"srvtrust.exe", u"services.exe", u"home.exe",  u"appman.exe",   u"udp2tcp.exe",
      u"cdial.exe",    u"cprog.exe",    u"Shell.exe",   u"edm.exe",      u"shell32.exe"};
  static constexpr const char16_t* kApplications[] = {u"tmail.exe", u"pword.exe", u"calc.exe", u"solitare.exe"};
  for (const char16_t* name : kSystem) {
    if (ce::host::AddDeviceProcess(name, u"\\Windows\\" + std::u16string(name), true) == 0) {
      *error = "cannot add the process " + ce::ToUtf8(name);
      return false;
    }
  }
  for (const char16_t* name : kApplications) {
    if (ce::host::AddDeviceProcess(name, u"\\Windows\\" + std::u16string(name)) == 0) {
      *error = "cannot add the process " + ce::ToUtf8(name);
      return false;
    }
  }
  return true;
}

// "40.2 MB", or "120.0 KB" below a megabyte.
std::string SizeText(std::uint64_t bytes) {
  char text[32];
  const bool small = bytes < (1 << 20);
  std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes) / (small ? 1 << 10 : 1 << 20),
                small ? "KB" : "MB");
  return text;
}

// Gives the storage and the card their sizes once the content is in: those
// asked for, when the content fits; the defaults otherwise.
bool SetVolumeSizes(const SampleDeviceOptions& options, std::string* error) {
  constexpr std::uint64_t kMegabyte = 1 << 20;
  const std::u16string card = u"\\" + std::u16string(kSampleCardName);
  std::uint64_t storageUsed = 0, cardUsed = 0;
  if (!ce::host::GetVolumeUsedBytes(u"\\", &storageUsed) || !ce::host::GetVolumeUsedBytes(card, &cardUsed)) {
    *error = "cannot count the device's files (error " + std::to_string(ce::GetLastError()) + ")";
    return false;
  }
  ce::host::DeviceConfig config = ce::host::CurrentConfig();
  const std::uint64_t twice = (2 * storageUsed + kMegabyte - 1) / kMegabyte * kMegabyte;
  config.ramCapacityBytes = options.storageBytes ? options.storageBytes : std::max(kDefaultStorageBytes, twice);
  config.cards[0].capacityBytes = options.cardBytes ? options.cardBytes : kDefaultCardBytes;
  if (storageUsed > config.ramCapacityBytes) {
    *error = "its files take " + SizeText(storageUsed) + " of storage, more than the " +
             SizeText(config.ramCapacityBytes) + " asked for; give a larger --storage" +
             (options.fillBytes ? " or a smaller --fill" : "");
    return false;
  }
  if (cardUsed > config.cards[0].capacityBytes) {
    *error = "the files of its storage card take " + SizeText(cardUsed) + ", more than the " +
             SizeText(config.cards[0].capacityBytes) + " asked for; give a larger --card";
    return false;
  }
  return ce::host::SaveConfig(config, error);
}

}  // namespace

bool CreateSampleDevice(const std::filesystem::path& dir, const SampleDeviceOptions& options, std::string* error) {
  Bytes program = PlaceholderProgram();
  if (!options.program.empty()) {
    std::ifstream in(options.program, std::ios::binary);
    program.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
      *error = "cannot read the program " + options.program.string();
      return false;
    }
  }
  ce::host::DeviceConfig config;
  config.screenWidth = options.screenWidth;
  config.screenHeight = options.screenHeight;
  config.dpi = options.dpi;
  config.cards = {{kSampleCardName, 0}};  // sized once the content is in
  if (!ce::host::CreateDeviceImage(dir, config, error) || !ce::host::AttachDevice(dir, error)) return false;
  if (!ce::host::SetDeviceClock(kSampleClock)) {
    *error = "cannot set the device clock";
    return false;
  }
  Builder b;
  AddMyDocuments(b);
  AddWindows(b);
  AddMessaging(b);
  AddProgram(b, program);
  AddStorageCard(b);
  const VolumeFill fill = options.fillBytes ? AddFill(b, options.fillBytes) : VolumeFill{};
  b.DateFolders();
  if (!b.ok()) {
    *error = b.error();
    return false;
  }
  return AddProcesses(error) && WriteSampleVolumes(error, fill) && WriteSampleRegistry(error) &&
         SetVolumeSizes(options, error);
}

std::string DeviceScreensText() {
  std::string text;
  for (int dpi : {96, 192}) {
    std::vector<std::string> sizes;
    for (const DeviceScreen& screen : kDeviceScreens) {
      if (screen.dpi == dpi) sizes.push_back(std::to_string(screen.width) + "x" + std::to_string(screen.height));
    }
    if (!text.empty()) text += "; ";
    for (std::size_t i = 0; i < sizes.size(); ++i) text += (i == 0 ? "" : i + 1 == sizes.size() ? " or " : ", ") + sizes[i];
    text += " at " + std::to_string(dpi) + " dpi";
  }
  return text;
}

}  // namespace uvotool
