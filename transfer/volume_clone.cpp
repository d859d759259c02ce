#include "transfer/volume_clone.h"

#include "transfer/transfer_steps.h"

namespace uvo {

int CopyVolumeToNewFile(std::u16string_view sourcePath, std::u16string_view targetPath, bool keepFlags) {
  const ce::CEGUID source = MountOrReport(sourcePath, ce::OPEN_EXISTING);
  // Without a source the listing below fails anyway; leave an existing target file as it is.
  if (!ce::IsValidGuid(source)) return 0;
  const ce::CEGUID target = MountOrReport(targetPath, ce::CREATE_ALWAYS);
  const ce::DatabaseFindHandle find = ce::FindFirstDatabase(source, 0);
  if (!find) return GiveUp(find, source, target);
  while (const ce::CEOID oid = ce::FindNextDatabase(find)) {
    SourceDatabase = ce::OpenDatabase(source, oid, u"", ce::CEDB_AUTOINCREMENT);
    const std::uint32_t count = CountRecords(SourceDatabase);
    ce::BY_HANDLE_DB_INFORMATION query;
    if (!QueryDatabaseInfo(SourceDatabase, &query)) return GiveUp(find, source, target);
    if (!keepFlags) query.infDatabase.dwFlags = kCloneDatabaseFlags;
    CreateAndOpenDatabase(target, query.infDatabase);
    CopyRecords(count);
    ce::CloseHandle(SourceDatabase);
    ce::CloseHandle(TargetDatabase);
  }
  ce::CloseHandle(find);
  if (!ce::FlushVolume(target) || !ce::FlushVolume(source)) return GiveUp({}, source, target);
  uvo::UnmountVolume(target);
  uvo::UnmountVolume(source);
  return 1;
}

int CloneVolume(std::u16string_view sourcePath, std::u16string_view targetPath) {
  return CopyVolumeToNewFile(sourcePath, targetPath, false);
}

int RestoreVolume(std::u16string_view backupPath, std::u16string_view livePath) {
  const ce::CEGUID backup = MountOrReport(backupPath, ce::OPEN_EXISTING);
  const ce::CEGUID live = MountOrReport(livePath, ce::OPEN_EXISTING);
  const ce::DatabaseFindHandle find = ce::FindFirstDatabase(backup, 0);
  if (!find) return GiveUp(find, backup, live);
  while (const ce::CEOID oid = ce::FindNextDatabase(find)) {
    SourceDatabase = ce::OpenDatabase(backup, oid, u"", ce::CEDB_AUTOINCREMENT);
    ce::BY_HANDLE_DB_INFORMATION query;
    if (!QueryDatabaseInfo(SourceDatabase, &query)) return GiveUp(find, backup, live);
    OpenOrCreateDatabase(live, query.infDatabase);
    EmptyDatabase();
    const std::uint32_t count = CountRecords(SourceDatabase);
    if (count > 0) CopyRecords(count);
    ce::CloseHandle(TargetDatabase);
    ce::CloseHandle(SourceDatabase);
  }
  ce::CloseHandle(find);
  ce::FlushVolume(backup);
  ce::FlushVolume(live);
  uvo::UnmountVolume(backup);
  uvo::UnmountVolume(live);
  return 1;
}

}  // namespace uvo
