/*
 * Provides the steps from which volume transfers are put together. ForEachDatabase opens one
 * source database at a time and hands its information to a step, which opens the target and then
 * empties, counts or copies through the two shared handles; both are closed before the next
 * database. Reads signal the end and a failure alike by yielding no record, so the last error
 * decides between them. Failures are shown where they occur and also returned, which lets a caller
 * carry on and still know the result.
 */
#include "transfer/transfer_steps.h"

#include <vector>

#include "platform/kernel/last_error.h"
#include "platform/ui/message_box.h"

namespace uvo {

ce::DatabaseHandle SourceDatabase;
ce::DatabaseHandle TargetDatabase;

void ShowTransferError(std::u16string_view text) {
  ce::MessageBox(ce::WindowHandle{}, text, u"error", ce::MB_OK | ce::MB_SETFOREGROUND);
}

void ShowPlainTransferError(std::u16string_view text) {
  ce::MessageBox(ce::WindowHandle{}, text, u"error", ce::MB_OK);
}

void CloseDatabase(ce::DatabaseHandle& db) {
  if (db) ce::CloseHandle(db);
  db = {};
}

void CloseDatabases() {
  CloseDatabase(SourceDatabase);
  CloseDatabase(TargetDatabase);
}

// Must be asked directly after the read, before another platform call can change the last error.
bool ReadReachedTheEnd() { return ce::GetLastError() == ce::ERROR_NO_MORE_ITEMS; }

// Stops at an unreadable record as well as at the end, so the count may be short. It leaves the
// position behind the records read, which is why CopyRecords seeks back to the start.
std::uint32_t CountRecords(ce::DatabaseHandle db) {
  std::uint32_t count = 0;
  while (true) {
    std::vector<ce::CEPROPVAL> buffer;
    if (ce::ReadRecordProps(db, 1, &buffer) == 0) break;
    ++count;
  }
  return count;
}

// With a count of 3 and five records in the source, three are copied and the extra read finds a
// fourth, so the result is false. If only two are left, the third read meets the end and the
// result is true.
bool CopyRecords(std::uint32_t count) {
  ce::SeekDatabase(SourceDatabase, ce::CEDB_SEEK_BEGINNING, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::vector<ce::CEPROPVAL> buffer;
    // The source may have lost records since they were counted.
    if (ce::ReadRecordProps(SourceDatabase, 1, &buffer) == 0) return ReadReachedTheEnd();
    if (ce::WriteRecordProps(TargetDatabase, 0, buffer) == 0) {
      ShowTransferError(u"write  failed");
      return false;
    }
  }
  // A count that stopped short at a record it could not read leaves that
  // record and those after it uncopied.
  std::vector<ce::CEPROPVAL> rest;
  return ce::ReadRecordProps(SourceDatabase, 1, &rest) == 0 && ReadReachedTheEnd();
}

bool EmptyDatabase() {
  // One pass from the first record, deleting each as it is read, removes what
  // counting the records first and then deleting that many would.
  ce::SeekDatabase(TargetDatabase, ce::CEDB_SEEK_BEGINNING, 0);
  std::vector<ce::CEPROPVAL> buffer;
  // The loop also ends when a read fails, so the last error is checked after it.
  while (const ce::CEOID oid = ce::ReadRecordProps(TargetDatabase, 1, &buffer)) {
    if (!ce::DeleteRecord(TargetDatabase, oid)) {
      ShowTransferError(u"delete  failed");
      return false;
    }
  }
  return ReadReachedTheEnd();
}

bool OpenOrCreateDatabase(const ce::CEGUID& target, const ce::CEDBASEINFOEX& info) {
  // Overwrites the handle without closing it, so TargetDatabase must already be closed;
  // ForEachDatabase sees to that between databases.
  TargetDatabase = ce::OpenDatabase(target, 0, info.szDbaseName, ce::CEDB_AUTOINCREMENT);
  if (!TargetDatabase && ce::GetLastError() == ce::ERROR_FILE_NOT_FOUND) {
    // The result is not looked at, because the second open shows whether the database is there.
    ce::CreateDatabase(target, info);
    TargetDatabase = ce::OpenDatabase(target, 0, info.szDbaseName, ce::CEDB_AUTOINCREMENT);
  }
  return static_cast<bool>(TargetDatabase);
}

bool CreateAndOpenDatabase(const ce::CEGUID& target, const ce::CEDBASEINFOEX& info) {
  const bool created = ce::CreateDatabase(target, info) != 0;
  if (!created) {
    ShowTransferError(u"Creating is failed");
    uvo::UnmountVolume(target);
  }
  TargetDatabase = ce::OpenDatabase(target, 0, info.szDbaseName, ce::CEDB_AUTOINCREMENT);
  if (!TargetDatabase) {
    // Kept before the message box is shown, as that call may change the last error.
    const std::uint32_t error = ce::GetLastError();
    ShowTransferError(u"The Email database can't open");
    if (error == ce::ERROR_FILE_NOT_FOUND) ShowTransferError(u"The Email database inexistence");
  }
  return created && TargetDatabase;
}

bool UnmountVolume(const ce::CEGUID& volume) {
  if (ce::UnmountVolume(volume)) return true;
  ShowTransferError(u"Failed unmounting the database.");
  return false;
}

ce::CEGUID MountOrReport(std::u16string_view path, std::uint32_t mode) {
  ce::CEGUID volume;
  if (!ce::MountVolume(path, &volume, mode)) {
    // Leaves a guid that IsValidGuid rejects, so ReleaseVolumes passes over a volume that was
    // never mounted.
    volume = ce::CEGUID{};
    ShowTransferError(u"Mount is failed");
  }
  return volume;
}

void ReleaseVolumes(const ce::CEGUID& first, const ce::CEGUID& second) {
  for (const ce::CEGUID* volume : {&first, &second}) {
    if (ce::IsValidGuid(*volume)) ce::UnmountVolume(*volume);
  }
}

// Handles into the volumes are closed before the volumes are unmounted. A caller whose listing is
// already closed, as after ForEachDatabase, passes an empty find handle.
int GiveUp(ce::DatabaseFindHandle find, const ce::CEGUID& first, const ce::CEGUID& second) {
  CloseDatabases();
  if (find) ce::CloseHandle(find);
  ReleaseVolumes(first, second);
  return 0;
}

bool QueryDatabaseInfo(ce::DatabaseHandle db, ce::BY_HANDLE_DB_INFORMATION* query) {
  *query = ce::BY_HANDLE_DB_INFORMATION{};
  query->wVersion = 1;
  return ce::GetDatabaseInfo(db, query);
}

bool ForEachDatabase(const ce::CEGUID& volume, ce::DatabaseHandle& opened,
                     const std::function<void(const ce::CEDBASEINFOEX& info)>& step) {
  const ce::DatabaseFindHandle find = ce::FindFirstDatabase(volume, 0);
  if (!find) return false;
  while (const ce::CEOID oid = ce::FindNextDatabase(find)) {
    opened = ce::OpenDatabase(volume, oid, u"", ce::CEDB_AUTOINCREMENT);
    ce::BY_HANDLE_DB_INFORMATION query;
    if (!QueryDatabaseInfo(opened, &query)) {
      CloseDatabases();
      ce::CloseHandle(find);
      return false;
    }
    // The information lives in a local of this loop, so step must copy whatever it wants to change
    // or keep.
    step(query.infDatabase);
    // Closes the target that step may have opened as well as the source, so the next round does
    // not overwrite an open handle.
    CloseDatabases();
  }
  ce::CloseHandle(find);
  return true;
}

}  // namespace uvo
