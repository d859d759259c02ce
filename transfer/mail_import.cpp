#include "transfer/mail_import.h"

#include <algorithm>
#include <vector>

#include "platform/kernel/files.h"
#include "platform/kernel/last_error.h"
#include "transfer/identifier_table.h"
#include "transfer/mail_export.h"
#include "transfer/mail_mapping.h"
#include "transfer/message_rename.h"
#include "transfer/transfer_steps.h"

namespace uvo {
namespace {

// The new identifiers of the records copied, by database and position: what
// \mailbackup.ini holds, kept in memory for the rewrite.
MailMapping Mapping;

// Replaces *value by its pair's new identifier; whether there was one.
bool RewriteIdentifier(std::uint32_t* value) {
  ce::CEOID newId = 0;
  if (!LookUpNewIdentifier(*value, &newId)) return false;
  *value = newId;
  return true;
}

// Rewrites the identifiers the property holds; whether any had a pair.
bool RewriteProperty(ce::CEPROPVAL& prop) {
  bool rewritten = false;
  ForEachIdentifier(prop, [&](std::uint32_t& id) { rewritten |= RewriteIdentifier(&id); });
  return rewritten;
}

// Whether the volume was flushed and unmounted; it is unmounted either way.
bool FlushAndUnmount(const ce::CEGUID& volume) {
  const bool flushed = ce::FlushVolume(volume);
  if (!flushed) ShowPlainTransferError(u"Flush is failed");
  return uvo::UnmountVolume(volume) && flushed;
}

}  // namespace

bool ImportRecords(std::u16string_view databaseName) {
  // One pass reading until no record is left copies the same records, at the
  // same positions, as counting them first and then reading that many.
  ce::SeekDatabase(SourceDatabase, ce::CEDB_SEEK_BEGINNING, 0);
  const std::string section = MappingSectionName(databaseName);
  // A record whose pair is lost keeps the references to it unrewritten.
  bool paired = true;
  std::vector<ce::CEPROPVAL> props;
  for (std::int32_t position = 1; ce::ReadRecordProps(SourceDatabase, 1, &props) != 0; ++position) {
    const ce::CEOID newId = ce::WriteRecordProps(TargetDatabase, 0, props);
    if (newId == 0) {
      ShowTransferError(u"write  failed");
      return false;
    }
    const auto own = std::ranges::find(props, kTagRecordIdentifier, &ce::CEPROPVAL::propid);
    if (own != props.end()) {
      if (const auto* oldId = std::get_if<std::uint32_t>(&own->val)) paired &= RecordIdentifierPair(*oldId, newId);
    }
    Mapping.Set(section, position, newId);
  }
  return ReadReachedTheEnd() && paired;
}

int RewriteReferences(const ce::CEGUID& live) {
  bool whole = true;
  const bool walked = ForEachDatabase(live, TargetDatabase, [&](const ce::CEDBASEINFOEX& info) {
    // The positions the mapping holds for the database are those of the
    // records copied into it, 1 up: visiting them is visiting every position
    // of the database that has an entry, without counting its records first.
    const std::string section = MappingSectionName(info.szDbaseName);
    std::vector<ce::CEPROPVAL> props;
    for (std::int32_t position = 1;; ++position) {
      const std::optional<std::uint32_t> recordId = Mapping.Find(section, position);
      if (!recordId) break;
      // The record is read back from the store rather than kept since the
      // copy, so that memory does not grow with the store. A record of
      // another database is not found in this one.
      if (ce::SeekDatabase(TargetDatabase, ce::CEDB_SEEK_CEOID, *recordId) == 0) {
        whole &= ce::GetLastError() == ce::ERROR_FILE_NOT_FOUND;
        continue;
      }
      if (ce::ReadRecordProps(TargetDatabase, 1, &props) != *recordId) {
        whole = false;
        continue;
      }
      bool rewritten = false;
      for (ce::CEPROPVAL& prop : props) rewritten |= RewriteProperty(prop);
      if (rewritten) whole &= ce::WriteRecordProps(TargetDatabase, *recordId, props) != 0;
    }
  });
  return walked && whole ? 1 : 0;
}

int ImportMailStore(std::u16string_view backupPath) {
  const ce::CEGUID backup = MountOrReport(backupPath, ce::OPEN_EXISTING);
  const ce::CEGUID live = MountOrReport(kMailStorePath, ce::OPEN_EXISTING);
  Mapping.Clear();
  // Every step runs even after one failed, as each shows its own message.
  bool whole = true, copied = false;
  const bool walked = ForEachDatabase(backup, SourceDatabase, [&](const ce::CEDBASEINFOEX& info) {
    copied = true;
    whole &= OpenOrCreateDatabase(live, info);
    whole &= EmptyDatabase();
    whole &= ImportRecords(info.szDbaseName);
  });
  if (!walked) {
    // As every import that failed, it leaves its mapping file behind.
    if (copied) Mapping.WriteFile(kMailMappingPath);
    return GiveUp({}, backup, live);
  }
  // The mapping file is written once, as it stands after the copy pass; the
  // rewrite reads the same entries from memory.
  Mapping.WriteFile(kMailMappingPath);
  LoadIdentifierMap();
  whole &= RewriteReferences(live) == 1;
  RenameMessageFiles();
  ReleaseIdentifierMap();
  whole &= FlushAndUnmount(backup);
  whole &= FlushAndUnmount(live);
  Mapping.Clear();
  // An import that failed leaves its mapping file behind.
  if (!whole) return 0;
  ce::DeleteFile(kMailMappingPath);
  return 1;
}

}  // namespace uvo
