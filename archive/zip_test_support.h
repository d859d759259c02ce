// Helpers shared by the archive tests: host paths of device files, running the
// Info-ZIP reference tools, listing archives, and windows that record the
// progress messages they receive.
#pragma once

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/progress_controls.h"
#include "archive/zip_reader.h"
#include "platform/kernel/device_paths.h"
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
