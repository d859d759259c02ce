#include "transfer/volume_clone.h"

#include "transfer/transfer_steps.h"

namespace uvo {

int CopyVolumeToNewFile(std::u16string_view sourcePath, std::u16string_view targetPath, bool keepFlags) {
  const ce::CEGUID source = MountOrReport(sourcePath, ce::OPEN_EXISTING);
  // Without a source the listing below fails anyway; leave an existing target file as it is.
  if (!ce::IsValidGuid(source)) return 0;
  const ce::CEGUID target = MountOrReport(targetPath, ce::CREATE_ALWAYS);
  // Every step runs even after one failed, as each shows its own message.
  bool whole = true;
  const bool walked = ForEachDatabase(source, SourceDatabase, [&](const ce::CEDBASEINFOEX& sourceInfo) {
    ce::CEDBASEINFOEX info = sourceInfo;
    if (!keepFlags) info.dwFlags = kCloneDatabaseFlags;
    const std::uint32_t count = CountRecords(SourceDatabase);
    whole &= CreateAndOpenDatabase(target, info);
    whole &= CopyRecords(count);
  });
  if (!walked) return GiveUp({}, source, target);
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
  // Every step runs even after one failed, as each shows its own message.
  bool whole = true;
  const bool walked = ForEachDatabase(backup, SourceDatabase, [&](const ce::CEDBASEINFOEX& info) {
    whole &= OpenOrCreateDatabase(live, info);
    whole &= EmptyDatabase();
    whole &= CopyRecords(CountRecords(SourceDatabase));
  });
  if (!walked) return GiveUp({}, backup, live);
  whole &= ce::FlushVolume(backup);
  whole &= ce::FlushVolume(live);
  whole &= uvo::UnmountVolume(backup);
  whole &= uvo::UnmountVolume(live);
  return whole ? 1 : 0;
}

}  // namespace uvo
