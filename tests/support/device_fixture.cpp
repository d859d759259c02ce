/*
 * Builds a device in a temporary folder, fills it from a list of entries and reads it back as the
 * same kind of list. The free functions name no device and act on the attached one, so a
 * TempDevice has to be alive while they run. Build passes each entry to AddEntry, which writes
 * through the device's own calls, or straight into the host folder for ROM files. ReadTree walks
 * the device with ReadFolder and then sorts, so the order given to Build does not show in the
 * result.
 */
#include "tests/support/device_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/kernel/device_paths_host.h"
#include "platform/kernel/files.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/streams.h"

namespace uvo::test {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void Throw(const std::string& what) { throw std::runtime_error(what); }

std::string Narrow(std::u16string_view text) { return ce::ToUtf8(text); }

fs::path MakeTempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/uvo-device-XXXXXX";
  if (!::mkdtemp(pattern.data())) Throw("cannot create a temporary folder under " + pattern);
  return pattern;
}

// Creates every folder above path (a device path), ignoring those that exist.
void CreateParents(std::u16string_view path) {
  // The search starts at 1 to skip the leading backslash, so \a\b\c.txt creates \a and then \a\b,
  // each parent before its child.
  for (std::size_t i = path.find(u'\\', 1); i != std::u16string_view::npos; i = path.find(u'\\', i + 1)) {
    // A trailing backslash closes the entry's own folder, which AddEntry creates itself.
    if (i + 1 == path.size()) break;
    if (!ce::CreateDirectory(path.substr(0, i)) && ce::GetLastError() != ce::ERROR_ALREADY_EXISTS) {
      Throw("cannot create folder " + Narrow(path.substr(0, i)));
    }
  }
}

void AddRomFile(const TreeEntry& e) {
  fs::path host = ce::host::DeviceRoot() / "rom";
  std::u16string_view rest = e.path;
  // Moves the device path over to host separators piece by piece. For \Windows\a.txt the first
  // backslash is at 0 and adds nothing, then "Windows" is appended, and "a.txt", with no backslash
  // left, is appended last and ends the loop.
  while (!rest.empty()) {
    const std::size_t slash = rest.find(u'\\');
    if (slash != 0) host /= ce::ToUtf8(rest.substr(0, slash));
    if (slash == std::u16string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  fs::create_directories(host.parent_path());
  std::ofstream out(host, std::ios::binary);
  out << e.content;
  if (!out) Throw("cannot write ROM file " + Narrow(e.path));
}

void AddEntry(const TreeEntry& e) {
  if (e.path.empty() || e.path[0] != u'\\') Throw("tree paths start with a backslash: " + Narrow(e.path));
  if (e.rom) return AddRomFile(e);
  CreateParents(e.path);
  if (e.path.back() == u'\\') {
    const std::u16string folder = e.path.substr(0, e.path.size() - 1);
    if (!ce::CreateDirectory(folder) && ce::GetLastError() != ce::ERROR_ALREADY_EXISTS) {
      Throw("cannot create folder " + Narrow(folder));
    }
    // A folder entry with the default attributes is a plain folder.
    const std::uint32_t wanted =
        (e.attributes == ce::FILE_ATTRIBUTE_ARCHIVE ? 0 : e.attributes) | ce::FILE_ATTRIBUTE_DIRECTORY;
    // The folder may already exist, perhaps made as the parent of an earlier entry, so its present
    // attributes are compared and set only where they differ.
    if (ce::GetFileAttributes(folder) != wanted && !ce::SetFileAttributes(folder, wanted)) {
      Throw("cannot set attributes of " + Narrow(folder));
    }
    return;
  }
  const ce::StreamHandle s = ce::OpenStream(e.path, "wb");
  if (!s) Throw("cannot create " + Narrow(e.path) + ": error " + std::to_string(ce::GetLastError()));
  const auto bytes = std::as_bytes(std::span(e.content));
  // The outcome is kept until the stream is closed, so that a failed write does not leave the
  // handle open when Throw leaves the function.
  const bool written = ce::WriteStream(s, bytes) == bytes.size();
  ce::CloseStream(s);
  if (!written) Throw("cannot write " + Narrow(e.path));
  // For an entry with the default attributes nothing is set, and the file keeps what the device
  // gave it on creation.
  if (e.attributes != ce::FILE_ATTRIBUTE_ARCHIVE && !ce::SetFileAttributes(e.path, e.attributes)) {
    Throw("cannot set attributes of " + Narrow(e.path));
  }
}

// Reads a whole device file through the device's streams; false when it cannot.
bool ReadDeviceFile(std::u16string_view path, std::string* content) {
  const ce::StreamHandle s = ce::OpenStream(path, "rb");
  if (!s) return false;
  std::byte buffer[8192];
  while (std::size_t n = ce::ReadStream(s, buffer)) content->append(reinterpret_cast<const char*>(buffer), n);
  // A read of zero bytes ends the loop at the end of the file and on an error alike; only the
  // error flag tells them apart, and it has to be asked before the handle is closed.
  const bool ok = !ce::StreamHasError(s);
  ce::CloseStream(s);
  return ok;
}

std::string ReadHostFile(const fs::path& host) {
  std::ifstream in(host, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void ReadFolder(const std::u16string& folder, std::vector<TreeEntry>& out) {
  ce::FindData d;
  const std::u16string prefix = folder == u"\\" ? folder : folder + u"\\";
  const ce::FindHandle h = ce::FindFirstFile(prefix + u"*.*", d);
  // Without a search handle nothing is added, so ReadTree answers with an empty list here and does
  // not throw.
  if (!h) return;
  do {
    const std::u16string path = prefix + d.name;
    if (d.attributes & ce::FILE_ATTRIBUTE_DIRECTORY) {
      // The stored path gets the trailing backslash that marks a folder entry, while the recursion
      // takes the path without it, since it adds its own.
      out.push_back({path + u"\\", "", d.attributes, false});
      ReadFolder(path, out);
      continue;
    }
    std::string content;
    if (!ReadDeviceFile(path, &content)) {
      // The assignment replaces whatever part of the file a failed device read had already
      // appended.
      if (auto r = ce::host::ResolveDevicePath(path)) content = ReadHostFile(r->hostPath);
    }
    out.push_back({path, std::move(content), d.attributes, (d.attributes & ce::FILE_ATTRIBUTE_INROM) != 0});
  } while (ce::FindNextFile(h, d));
  ce::FindClose(h);
}

}  // namespace

void PrintTo(const TreeEntry& e, std::ostream* os) {
  *os << "{" << Narrow(e.path) << ", \"" << e.content << "\", 0x" << std::hex << e.attributes << std::dec
      << (e.rom ? ", rom" : "") << "}";
}

ce::host::DeviceConfig TestDeviceConfig() {
  ce::host::DeviceConfig config;
  config.screenWidth = 240;
  config.screenHeight = 320;
  config.dpi = 96;
  config.cards = {{u"Storage Card", 0}};
  return config;
}

TempDevice::TempDevice() : TempDevice(TestDeviceConfig()) {}

TempDevice::TempDevice(const ce::host::DeviceConfig& config) : root_(MakeTempFolder()) {
  std::string error;
  // The image has to exist before it can be attached, and a failure of the first step skips the
  // second. The destructor does not run for an object whose constructor throws, so the folder is
  // removed here.
  if (!ce::host::CreateDeviceImage(root_, config, &error) || !ce::host::AttachDevice(root_, &error)) {
    std::error_code ec;
    fs::remove_all(root_, ec);
    Throw("cannot set up a test device: " + error);
  }
}

TempDevice::~TempDevice() {
  ce::host::DetachDevice();
  std::error_code ec;
  // With an error code a failed removal is ignored, where the other overload would throw out of
  // the destructor.
  fs::remove_all(root_, ec);
}

void TempDevice::Build(std::initializer_list<TreeEntry> entries) {
  for (const TreeEntry& e : entries) AddEntry(e);
}

void TempDevice::Build(const std::vector<TreeEntry>& entries) {
  for (const TreeEntry& e : entries) AddEntry(e);
}

std::string TempDevice::ReadFile(std::u16string_view devicePath) const {
  std::string content;
  if (!ReadDeviceFile(devicePath, &content)) {
    Throw("cannot read " + Narrow(devicePath) + ": error " + std::to_string(ce::GetLastError()));
  }
  return content;
}

std::vector<TreeEntry> ReadTree(std::u16string_view folder) {
  std::vector<TreeEntry> out;
  std::u16string start(folder);
  while (start.size() > 1 && start.back() == u'\\') start.pop_back();
  ReadFolder(start, out);
  // Lists compare element by element, so a test has to state its expected entries in this order,
  // which ignores case.
  std::sort(out.begin(), out.end(), [](const TreeEntry& a, const TreeEntry& b) {
    return ce::CompareNoCase(a.path, b.path) < 0;
  });
  return out;
}

bool Exists(std::u16string_view devicePath) {
  return ce::GetFileAttributes(devicePath) != ce::INVALID_FILE_ATTRIBUTES;
}

testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  // Given both ends, the search stops at the shorter string: "abc" against "abcd" reports offset
  // 3.
  const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  return testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                     << " were expected; first difference at offset " << (diff.first - actual.begin());
}

}  // namespace uvo::test
