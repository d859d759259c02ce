// Helpers shared by the archive tests: host paths of device files, running the
// Info-ZIP reference tools, listing archives, and windows that record the
// progress messages they receive.
#pragma once

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/progress_controls.h"
#include "archive/zip_reader.h"
#include "platform/kernel/device_paths_host.h"
#include "platform/ui/window.h"
#include "tests/support/run_command.h"

namespace uvo::test {

inline std::filesystem::path HostPathOf(std::u16string_view devicePath) {
  auto resolved = ce::host::ResolveDevicePath(devicePath);
  return resolved ? resolved->hostPath : std::filesystem::path();
}

struct RawEntry {
  std::string name;  // stored as given: any bytes, any separators
  std::string content;
  int method = 0;    // 0 stored, 8 deflated
};

// Writes an archive on the host with minizip directly, names exactly as given.
inline void MakeRawZip(const std::filesystem::path& path, const std::vector<RawEntry>& entries,
                       const char* comment = nullptr) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  for (const RawEntry& e : entries) {
    zip_fileinfo info{};
    info.dosDate = 0x34AE4880;  // 2006-05-14 09:04:00
    ASSERT_EQ(zipOpenNewFileInZip64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, e.method,
                                    e.method ? 6 : 0, 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, e.content.data(), static_cast<unsigned>(e.content.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zip, comment), ZIP_OK);
}

inline std::string ReadHostBytes(const std::filesystem::path& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f)) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

inline void WriteHostBytes(const std::filesystem::path& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::string Le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  Put32(bytes, 0, value);
  return bytes;
}

inline std::uint32_t Crc32(std::string_view bytes) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Raw deflate of data at level 6, as an archiver writes it.
inline std::string Deflated(const std::string& data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::string Le16(std::uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}
inline std::string Le64(std::uint64_t value) {
  return Le32(static_cast<std::uint32_t>(value)) + Le32(static_cast<std::uint32_t>(value >> 32));
}

// One entry of CraftZip: its data, and which of its fields are written the
// ZIP64 way (0xFFFFFFFF in the header, the value in a ZIP64 extra field).
struct CraftedEntry {
  std::string name;
  std::string content;
  bool localSizes64 = false;    // the local header's sizes
  bool centralSizes64 = false;  // the central entry's sizes
  bool offset64 = false;        // the central entry's local-header offset
  // Declared in place of the content's length, in every header that holds it,
  // and of the local header's true offset.
  std::optional<std::uint64_t> size{}, compressedSize{}, offset{};
  bool deflated = false;  // stored otherwise
};

// An archive laid out byte by byte as the format allows, for what our writer
// does not write: ZIP64 fields on small entries, sizes that no data has. With
// zip64End the end records are ZIP64 ones.
inline std::string CraftZip(const std::vector<CraftedEntry>& entries, bool zip64End = false) {
  constexpr std::uint32_t kDosTime = 0x34AE4880;  // 2006-05-14 09:04:00
  constexpr std::uint32_t kMarked = 0xFFFFFFFF;
  auto extraField = [](const std::string& values) {
    return values.empty() ? values : Le16(1) + Le16(static_cast<std::uint16_t>(values.size())) + values;
  };
  std::string zip, central;
  for (const CraftedEntry& e : entries) {
    const std::uint64_t offset = e.offset.value_or(zip.size());
    const std::string data = e.deflated ? Deflated(e.content) : e.content;
    const std::uint16_t method = e.deflated ? 8 : 0;
    const std::uint64_t size = e.size.value_or(e.content.size());
    const std::uint64_t packed = e.compressedSize.value_or(data.size());
    const std::string name16 = Le16(static_cast<std::uint16_t>(e.name.size()));
    const std::string localExtra = extraField(e.localSizes64 ? Le64(size) + Le64(packed) : "");
    zip += "PK\3\4" + Le16(45) + Le16(0) + Le16(method) + Le32(kDosTime) + Le32(Crc32(e.content));
    zip += Le32(e.localSizes64 ? kMarked : static_cast<std::uint32_t>(packed));
    zip += Le32(e.localSizes64 ? kMarked : static_cast<std::uint32_t>(size));
    zip += name16 + Le16(static_cast<std::uint16_t>(localExtra.size())) + e.name + localExtra + data;
    const std::string centralExtra = extraField((e.centralSizes64 ? Le64(size) + Le64(packed) : "") +
                                                (e.offset64 ? Le64(offset) : ""));
    central += "PK\1\2" + Le16(45) + Le16(45) + Le16(0) + Le16(method) + Le32(kDosTime) + Le32(Crc32(e.content));
    central += Le32(e.centralSizes64 ? kMarked : static_cast<std::uint32_t>(packed));
    central += Le32(e.centralSizes64 ? kMarked : static_cast<std::uint32_t>(size));
    central += name16 + Le16(static_cast<std::uint16_t>(centralExtra.size())) + Le16(0) + Le16(0) + Le16(0) + Le32(0);
    central += Le32(e.offset64 ? kMarked : static_cast<std::uint32_t>(offset)) + e.name + centralExtra;
  }
  const std::uint64_t directory = zip.size(), count = entries.size();
  zip += central;
  if (zip64End) {
    const std::uint64_t record = zip.size();
    zip += "PK\6\6" + Le64(44) + Le16(45) + Le16(45) + Le32(0) + Le32(0) + Le64(count) + Le64(count) +
           Le64(central.size()) + Le64(directory);
    zip += "PK\6\7" + Le32(0) + Le64(record) + Le32(1);
  }
  const std::uint16_t count16 = zip64End ? 0xFFFF : static_cast<std::uint16_t>(count);
  zip += "PK\5\6" + Le16(0) + Le16(0) + Le16(count16) + Le16(count16);
  zip += Le32(zip64End ? kMarked : static_cast<std::uint32_t>(central.size()));
  zip += Le32(zip64End ? kMarked : static_cast<std::uint32_t>(directory)) + Le16(0);
  return zip;
}

// The bytes of MakeRawZip's archive (written at scratch).
inline std::string ZipBytes(const std::filesystem::path& scratch, const std::vector<RawEntry>& entries) {
  MakeRawZip(scratch, entries);
  return ReadHostBytes(scratch);
}

// A backup executable laid out field by field: program, name length, name
// (UTF-16LE), payload, the program's size, the signature.
inline std::string BackupBytes(const std::string& program, std::string_view name, const std::string& payload) {
  std::string field;
  for (char c : name) field += std::string{c, '\0'};
  return program + Le32(static_cast<std::uint32_t>(field.size())) + field + payload +
         Le32(static_cast<std::uint32_t>(program.size())) + "!faSig!";
}

// Offsets of the central and local header of the entry named name.
inline std::size_t CentralHeaderOf(const std::string& zip, std::string_view name) {
  for (std::size_t at = zip.find("PK\1\2"); at != std::string::npos; at = zip.find("PK\1\2", at + 1)) {
    if (zip.compare(at + 46, name.size(), name) == 0) return at;
  }
  return std::string::npos;
}
inline std::size_t LocalHeaderOf(const std::string& zip, std::string_view name) {
  for (std::size_t at = zip.find("PK\3\4"); at != std::string::npos; at = zip.find("PK\3\4", at + 1)) {
    if (zip.compare(at + 30, name.size(), name) == 0) return at;
  }
  return std::string::npos;
}

// Sets the CRC and uncompressed size of an entry in both its headers.
inline void DeclareEntry(std::string& zip, std::string_view name, std::uint32_t crc, std::uint32_t size) {
  const std::size_t central = CentralHeaderOf(zip, name), local = LocalHeaderOf(zip, name);
  Put32(zip, central + 16, crc);
  Put32(zip, central + 24, size);
  Put32(zip, local + 14, crc);
  Put32(zip, local + 22, size);
}

struct HostileCase {
  std::string what;
  std::string bytes;
};

// Backup executables and archives that the whole check, verify and extract all
// call damaged; each holds "evil" only in entries they must not write.
inline std::vector<HostileCase> HostileArchives(const std::filesystem::path& scratch) {
  std::vector<HostileCase> cases;
  const std::string program = "\x7f" "ELF" + std::string(500, 'p');
  const std::string zip = ZipBytes(scratch, {{"UVO_backup_temp/a.txt", "sound"}});

  // Bytes between the payload's name and the archive.
  cases.push_back({"junk before the archive", BackupBytes(program, "b.zip", "JUNK" + zip)});

  // The archive's entries in the program part: the end record's directory offset
  // moved so that the archive seems to begin inside the program.
  {
    const std::string hidden = ZipBytes(scratch, {{"evil.txt", "evil"}});
    const std::size_t directory = hidden.find("PK\1\2");
    const std::string name = "b.zip";
    std::string payload = hidden.substr(directory);
    Put32(payload, payload.size() - 22 + 16, static_cast<std::uint32_t>(directory + 4 + 2 * name.size()));
    cases.push_back({"archive inside the program", BackupBytes(program + hidden.substr(0, directory), name, payload)});
  }

  // A second, complete end record in the comment, whose directory is hidden in
  // a stored entry's data.
  {
    const std::string hidden = ZipBytes(scratch, {{"evil.txt", "evil"}});
    const std::string hiddenBody = hidden.substr(0, hidden.size() - 22);
    std::string outer = ZipBytes(scratch, {{"a.txt", "sound"}, {"data.bin", hiddenBody}});
    const std::size_t data = outer.find(hiddenBody);
    const std::size_t hiddenDirectory = hidden.find("PK\1\2");
    std::string fake = hidden.substr(hidden.size() - 22);
    const std::size_t fakeAt = outer.size();  // where the fake record will stand
    Put32(fake, 12, static_cast<std::uint32_t>(fakeAt - (data + hiddenDirectory)));
    Put32(fake, 16, static_cast<std::uint32_t>(hiddenDirectory));
    outer[outer.size() - 2] = 22;  // the outer record's comment: the fake record
    cases.push_back({"hidden end record in the comment", outer + fake});
  }

  cases.push_back({"names differing in case only",
                   ZipBytes(scratch, {{"Dir/Foo.txt", "first"}, {"dir/foo.TXT", "evil", 8}})});

  {
    const std::string declared = "sound", stream = declared + "evil";
    std::string longer = ZipBytes(scratch, {{"long.txt", stream, 8}});
    DeclareEntry(longer, "long.txt", Crc32(declared), static_cast<std::uint32_t>(declared.size()));
    cases.push_back({"data longer than declared", longer});
  }

  {
    std::string renamed = ZipBytes(scratch, {{"a.txt", "evil"}});
    renamed[LocalHeaderOf(renamed, "a.txt") + 30] = 'b';
    cases.push_back({"local name differs", renamed});
  }

  cases.push_back({"name leaving the folder", ZipBytes(scratch, {{"a/../../evil.txt", "evil"}})});

  // Declared sizes whose total wraps would pass any room check.
  cases.push_back({"declared sizes that wrap",
                   CraftZip({{"a.txt", "sound"}, {"evil.txt", "evil", true, true, false, UINT64_MAX - 2}})});
  return cases;
}

// Every entry of an archive as our reader gives it, in archive order.
inline std::vector<ZipEntryInfo> ReadEntries(std::u16string_view archive, const ZipFileSystem& files = DeviceZipFiles()) {
  std::vector<ZipEntryInfo> entries;
  ZipReaderPtr reader = OpenZipArchive(archive, files);
  ZipEntryInfo info;
  ZipGetEntryInfo(reader.get(), -1, info);
  for (int i = 0, n = info.index; i < n && ZipGetEntryInfo(reader.get(), i, info); ++i) entries.push_back(info);
  return entries;
}

inline std::vector<std::string> EntryNames(std::u16string_view archive) {
  std::vector<std::string> names;
  for (const ZipEntryInfo& e : ReadEntries(archive)) names.push_back(e.rawName);
  return names;
}

// A top-level window with a bar and a label child that record every bar
// position and label text sent to them; installed as the progress controls.
class RecordedProgress {
 public:
  RecordedProgress() {
    static const bool registered = ce::RegisterWindowClass(u"RecordingControl", Proc);
    EXPECT_TRUE(registered);
    Positions().clear();
    Labels().clear();
    dialog_ = ce::CreateWindowEx(0, u"RecordingControl", u"dialog", 0, 0, 0, 240, 320, {}, 0);
    ProgressBarWindow = ce::CreateWindowEx(0, u"RecordingControl", u"bar", ce::WS_CHILD, 0, 0, 100, 10, dialog_, 1017);
    PercentLabelWindow =
        ce::CreateWindowEx(0, u"RecordingControl", u"label", ce::WS_CHILD, 0, 0, 30, 10, dialog_, 1102);
  }
  ~RecordedProgress() {
    ProgressBarWindow = {};
    PercentLabelWindow = {};
    ce::DestroyWindow(dialog_);
  }
  static std::vector<int>& Positions() {
    static std::vector<int> positions;
    return positions;
  }
  static std::vector<std::u16string>& Labels() {
    static std::vector<std::u16string> labels;
    return labels;
  }

 private:
  static ce::LRESULT Proc(ce::WindowHandle w, std::uint32_t message, ce::WPARAM wParam, ce::LPARAM lParam) {
    if (message == ce::PBM_SETPOS) Positions().push_back(static_cast<int>(wParam));
    if (message == ce::WM_SETTEXT && w == PercentLabelWindow)
      Labels().push_back(reinterpret_cast<const char16_t*>(lParam));
    return ce::DefWindowProc(w, message, wParam, lParam);
  }
  ce::WindowHandle dialog_;
};

}  // namespace uvo::test
