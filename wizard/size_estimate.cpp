/*
 * Works out the summary page's two figures and writes them into its controls. An estimate starts
 * from a fixed number of bytes, adds the files of the chosen folders to one running total and
 * shows that total after each folder. Free space is read and formatted on its own. StorageCardIds
 * has to be filled before a full estimate, or the cards are counted too, and EstimateLabel has to
 * be set before a total can be shown.
 */
#include "wizard/size_estimate.h"

#include <algorithm>
#include <cstdio>

#include "archive/folder_archiver.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "resources/resource.h"
#include "shared/program_state.h"

namespace uvo {

std::uint64_t EstimatedBytes = 0;
ce::WindowHandle EstimateLabel;

namespace {

bool IsStorageCard(std::uint32_t objectId) {
  return std::find(StorageCardIds.begin(), StorageCardIds.end(), objectId) != StorageCardIds.end();
}

// printf into UTF-16; every text here is ASCII.
template <class... Args>
std::u16string Format(const char* format, Args... args) {
  char buffer[96];
  int n = std::snprintf(buffer, sizeof buffer, format, args...);
  // snprintf returns the length the whole text would need, or a negative number on failure; the
  // clamp keeps the view inside the 95 characters the buffer can hold.
  return ce::FromUtf8(std::string_view(buffer, static_cast<std::size_t>(std::clamp(n, 0, 95))));
}

}  // namespace

void RunEstimate(ce::WindowHandle page) {
  EstimatedBytes = kEstimateStart;
  if (BackupMode == kFullBackup) {
    AddFolderSize(u"\\");
    ShowEstimate();
  } else if (BackupMode == kCustomBackup) {
    if (Categories.pimData == 1) ce::SetDlgItemText(page, IDC_ESTIMATE, u"347.5K");
    if (Categories.registry == 1) ce::SetDlgItemText(page, IDC_ESTIMATE, u"403.2K");
    if (Categories.emails == 1) {
      AddFolderSize(u"\\Windows\\Messaging");
      ShowEstimate();
    }
    // The total runs on from the messages: 300000 + 4000 + 21300 bytes show as "317.68 KB ".
    if (Categories.myDocuments == 1) {
      AddFolderSize(u"\\My Documents");
      ShowEstimate();
    }
    if (Categories.pimData == 1 && Categories.registry == 1) ce::SetDlgItemText(page, IDC_ESTIMATE, u"812.4K");
  }
}

void AddFolderSize(std::u16string_view folder) {
  std::u16string prefix(folder);
  // The root already ends in a backslash; other folders need one before an entry's name is
  // appended for the recursion.
  if (prefix.empty() || prefix.back() != u'\\') prefix += u'\\';
  for (const ce::FindData& entry : ce::ListFolder(prefix)) {
    if (entry.attributes & ce::FILE_ATTRIBUTE_DIRECTORY) {
      if (!IsStorageCard(entry.objectId)) AddFolderSize(prefix + entry.name);
    } else if (!(entry.attributes & kRomAttributes)) {
      EstimatedBytes += entry.size;
    }
  }
}

void ShowEstimate() {
  std::u16string text = EstimateText(EstimatedBytes);
  if (!text.empty()) ce::SetWindowText(EstimateLabel, text);
}

void ShowFreeSpace(ce::WindowHandle control) {
  std::uint64_t freeForCaller = 0, total = 0, totalFree = 0;
  bool known = ce::GetDiskFreeSpaceEx(TargetFolder, &freeForCaller, &total, &totalFree);
  ce::SetWindowText(control, known ? FreeSpaceText(freeForCaller) : std::u16string(kFreeSpaceUnknown));
}

std::u16string EstimateText(std::uint64_t bytes) {
  // The unit is chosen by whole-number division, before rounding, so 1048575 bytes still count as
  // KB and read "1024.00 KB ".
  if (bytes / 1024 / 1024 >= 1) return Format("%.2f%s", static_cast<double>(bytes) / 1024.0 / 1024.0, " MB ");
  if (bytes / 1024 >= 1) return Format("%.2f%s", static_cast<double>(bytes) / 1024.0, " KB ");
  return {};
}

std::u16string FreeSpaceText(std::uint64_t bytes) {
  using ull = unsigned long long;
  if (bytes < 1024) return Format("%llu%s", static_cast<ull>(bytes), " B");
  if (bytes < 1048576) {
    return Format("%.2f KB (%llu,%03llu B)", static_cast<double>(bytes) / 1024.0, static_cast<ull>(bytes / 1000),
                  static_cast<ull>(bytes % 1000));
  }
  // For 10010099 bytes the groups are 10, 10 and 99, padded to "10,010,099".
  return Format("%.2f MB (%llu,%03llu,%03llu B)", static_cast<double>(bytes) / 1048576.0,
                static_cast<ull>(bytes / 1000000), static_cast<ull>(bytes / 1000 % 1000), static_cast<ull>(bytes % 1000));
}

}  // namespace uvo
