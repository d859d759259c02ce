// documents/: the My Documents tree as plain files with their times, unpacked
// from the backup's entries or copied from the device, through the same host
// file table either way (read-only files stay read-only).
#include <fstream>

#include "archive/folder_archiver.h"
#include "archive/zip_reader.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/device_paths_host.h"
#include "platform/kernel/files.h"
#include "tools/uvo_device/export/export_writer.h"
#include "tools/uvo_device/host_backup.h"
#include "tools/uvo_device/host_zip_files.h"

namespace uvotool {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kMyDocuments[] = u"\\My Documents";

struct Counts {
  std::uint64_t files = 0, folders = 0;
};

// Whether a failure of extraction means the folder takes no more files.
bool CannotWrite(const std::string& why) { return why.rfind("cannot be written", 0) == 0 || why.rfind("cannot create", 0) == 0; }

bool FromArchive(ExportRun& run, const fs::path& target, Counts& counts, std::string* reason) {
  uvo::ZipReaderPtr reader = OpenHostArchive(run.source.archive.string(), reason);
  if (!reader) return false;
  // No read-ahead: its buffers would double the export's memory, and on two
  // cores that the check has just kept busy it gains no time.
  uvo::ZipSetBaseFolder(reader.get(), ce::FromUtf8(target.string()));
  uvo::ZipEntryInfo info;
  for (const DocumentEntry& e : run.source.documentEntries) {
    if (ExportStopRequested()) {
      *reason = "interrupted";
      return false;
    }
    const int result = uvo::ZipExtractEntry(reader.get(), e.index, e.name);
    if (result == uvo::kEntryDone) {
      ++(e.folder ? counts.folders : counts.files);
      run.progress.Count(1, uvo::ZipGetEntryInfo(reader.get(), e.index, info) ? info.size : 0);
      continue;
    }
    const std::string& why = uvo::ZipLastFailure(reader.get());
    if (CannotWrite(why)) {
      *reason = "documents: " + why;
      return false;
    }
    run.report.failures.push_back("\\My Documents" + ce::ToUtf8(u"\\" + e.name) + ": " + why);
  }
  return true;
}

// Copies one device file to the host path through the host file table.
bool CopyDeviceFile(const ce::FindData& data, const fs::path& from, const std::u16string& to, std::string* why) {
  const uvo::ZipFileSystem& host = uvo::HostZipFiles();
  std::ifstream in(from, std::ios::binary);
  const uvo::ZipOutFile out = host.createNewFile(to, data.attributes);
  if (out == uvo::kNoOutFile) {
    *why = "cannot create " + ce::ToUtf8(to) + ": " + host.lastError();
    return false;
  }
  std::vector<char> buffer(1 << 20);
  bool ok = in.is_open();
  while (ok && in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    ok = host.writeFile(out, std::as_bytes(std::span(buffer.data(), n)));
    if (!ok) *why = "cannot be written: " + host.lastError();
  }
  if (ok && in.bad()) *why = "cannot be read";
  ok = ok && !in.bad() && host.setTimes(out, data.creationTime, data.lastAccessTime, data.lastWriteTime);
  ok = host.closeFile(out) && ok;
  if (ok && (data.attributes & ce::FILE_ATTRIBUTE_READONLY)) ok = host.setAttributes(to, data.attributes);
  if (!ok && why->empty()) *why = "cannot be written: " + host.lastError();
  return ok;
}

// Copies the device folder's files and folders below target, as the backup
// would hold them: ROM files are left out.
bool FromDevice(ExportRun& run, const std::u16string& folder, const fs::path& target, Counts& counts,
                std::string* reason) {
  ce::FindData data;
  const ce::FindHandle find = ce::FindFirstFile(folder + u"\\*.*", data);
  if (!find) return true;
  bool ok = true;
  do {
    if (ExportStopRequested()) {
      *reason = "interrupted";
      ok = false;
      break;
    }
    const std::u16string path = folder + u"\\" + data.name;
    const fs::path to = target / ce::ToUtf8(data.name);
    if (data.attributes & ce::FILE_ATTRIBUTE_DIRECTORY) {
      std::error_code ec;
      fs::create_directory(to, ec);
      ++counts.folders;
      ok = FromDevice(run, path, to, counts, reason);
      continue;
    }
    if (data.attributes & uvo::kRomAttributes) continue;
    const auto resolved = ce::host::ResolveDevicePath(path);
    std::string why;
    if (!resolved || !CopyDeviceFile(data, resolved->hostPath, ce::FromUtf8(to.string()), &why)) {
      if (CannotWrite(why)) {
        *reason = "documents: " + why;
        ok = false;
      } else {
        run.report.failures.push_back(ce::ToUtf8(path) + ": " + (why.empty() ? "cannot be read" : why));
      }
      continue;
    }
    ++counts.files;
    run.progress.Count(1, data.size);
  } while (ok && ce::FindNextFile(find, data));
  ce::FindClose(find);
  return ok;
}

}  // namespace

bool WriteDocuments(ExportRun& run, std::string* reason) {
  if (!run.categories.Has(Category::kDocuments) || !run.source.documents) return true;
  const fs::path target = run.out / "documents";
  std::error_code ec;
  if (!fs::create_directory(target, ec)) {
    *reason = "documents cannot be created: " + ec.message();
    return false;
  }
  run.progress.Restart("export: documents", 0, ProgressLine::Unit::kBytes);
  Counts counts;
  const bool ok = run.source.device ? FromDevice(run, kMyDocuments, target, counts, reason)
                                    : FromArchive(run, target, counts, reason);
  run.report.Add("documents", counts.files, "documents/, in " + std::to_string(counts.folders) + " folders");
  return ok;
}

}  // namespace uvotool
