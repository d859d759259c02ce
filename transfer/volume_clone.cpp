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
  // Every step runs even after one failed, as each shows its own message.
  bool whole = true;
  while (const ce::CEOID oid = ce::FindNextDatabase(find)) {
    SourceDatabase = ce::OpenDatabase(source, oid, u"", ce::CEDB_AUTOINCREMENT);
    const std::uint32_t count = CountRecords(SourceDatabase);
    ce::BY_HANDLE_DB_INFORMATION query;
    if (!QueryDatabaseInfo(SourceDatabase, &query)) return GiveUp(find, source, target);
    if (!keepFlags) query.infDatabase.dwFlags = kCloneDatabaseFlags;
    whole &= CreateAndOpenDatabase(target, query.infDatabase);
    whole &= CopyRecords(count);
    CloseDatabases();
  }
  ce::CloseHandle(find);
  if (!ce::FlushVolume(target) || !ce::FlushVolume(source)) return GiveUp({}, source, target);
  whole &= uvo::UnmountVolume(target);
  whole &= uvo::UnmountVolume(source);
  return whole ? 1 : 0;
}

int CloneVolume(std::u16string_view sourcePath, std::u16string_view targetPath) {
  return CopyVolumeToNewFile(sourcePath, targetPath, false);
}

int RestoreVolume(std::u16string_view backupPath, std::u16string_view livePath) {
  const ce::CEGUID backup = MountOrReport(backupPath, ce::OPEN_EXISTING);
  const ce::CEGUID live = MountOrReport(livePath, ce::OPEN_EXISTING);
  const ce::DatabaseFindHandle find = ce::FindFirstDatabase(backup, 0);
  if (!find) return GiveUp(find, backup, live);
  // Every step runs even after one failed, as each shows its own message.
  bool whole = true;
  while (const ce::CEOID oid = ce::FindNextDatabase(find)) {
    SourceDatabase = ce::OpenDatabase(backup, oid, u"", ce::CEDB_AUTOINCREMENT);
    ce::BY_HANDLE_DB_INFORMATION query;
    if (!QueryDatabaseInfo(SourceDatabase, &query)) return GiveUp(find, backup, live);
    whole &= OpenOrCreateDatabase(live, query.infDatabase);
    whole &= EmptyDatabase();
    whole &= CopyRecords(CountRecords(SourceDatabase));
    CloseDatabases();
  }
  ce::CloseHandle(find);
  whole &= ce::FlushVolume(backup);
  whole &= ce::FlushVolume(live);
  whole &= uvo::UnmountVolume(backup);
  whole &= uvo::UnmountVolume(live);
  return whole ? 1 : 0;
}

}  // namespace uvo
