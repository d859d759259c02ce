// The record-level steps that every volume transfer shares (cloning, restoring,
// the mail store export and import), working on the module-wide source and
// target database handles: one transfer runs at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/objectstore/object_store.h"

namespace uvo {

// The current source database (read from) and target database (written to)
// of the transfer; no handle while none is open.
extern ce::DatabaseHandle SourceDatabase;
extern ce::DatabaseHandle TargetDatabase;

// Closes the database when a handle is open and forgets the handle, so that
// no later close can reach a handle value the platform has handed out again.
void CloseDatabase(ce::DatabaseHandle& db);
// CloseDatabase of SourceDatabase and TargetDatabase.
void CloseDatabases();

// Whether the read that yielded no record found the end of the database,
// rather than failing (a damaged record, a handle not open).
bool ReadReachedTheEnd();

// The flags word a cloned database is created with: name, type, sort orders
// and database flags valid; the modification time is not carried.
inline constexpr std::uint32_t kCloneDatabaseFlags = 23;

// Shows a transfer failure in a box with the caption "error", an OK button,
// brought to the foreground; returns when the user has closed it.
void ShowTransferError(std::u16string_view text);
// The same in a plain box: caption "error", OK button, no foreground flag.
void ShowPlainTransferError(std::u16string_view text);

// Reads record after record of db from its current position until a read
// yields no record; gives how many were read.
std::uint32_t CountRecords(ce::DatabaseHandle db);

// Seeks SourceDatabase to its first record and copies up to count records, one
// at a time, as new records into TargetDatabase. Stops early when a read yields
// no record; a failed write shows "write  failed" and ends the copy. True when
// every record of the source was copied: none failed to be read or written,
// and none is left after the count.
bool CopyRecords(std::uint32_t count);

// Deletes every record of TargetDatabase; a failed delete shows "delete  failed"
// and ends the step. True when the database was emptied.
bool EmptyDatabase();

// Opens the database named in info in the target volume as TargetDatabase,
// creating it from info first when it does not exist there. True when it is open.
bool OpenOrCreateDatabase(const ce::CEGUID& target, const ce::CEDBASEINFOEX& info);

// Creates the database in the target volume from info and opens it by name as
// TargetDatabase. A failed creation shows "Creating is failed" and unmounts the
// target at once; a failed open shows "The Email database can't open" and,
// when the database does not exist, "The Email database inexistence". True
// when the database was created and is open.
bool CreateAndOpenDatabase(const ce::CEGUID& target, const ce::CEDBASEINFOEX& info);

// Unmounts the volume; a failure shows "Failed unmounting the database.".
// Whether it was unmounted.
bool UnmountVolume(const ce::CEGUID& volume);

// Mounts a volume; a failure shows "Mount is failed" (the caller goes on).
ce::CEGUID MountOrReport(std::u16string_view path, std::uint32_t mode);

// Unmounts, without a message, each volume that is still mounted: the
// clean-up of a transfer that gives up.
void ReleaseVolumes(const ce::CEGUID& first, const ce::CEGUID& second);

// Closes the open databases and the listing (when open) and releases the
// volumes of a transfer that gives up; returns 0, its result.
int GiveUp(ce::DatabaseFindHandle find, const ce::CEGUID& first, const ce::CEGUID& second);

// Queries db's information record through a zero-filled query of version 1.
bool QueryDatabaseInfo(ce::DatabaseHandle db, ce::BY_HANDLE_DB_INFORMATION* query);

// Opens each database of volume in turn into opened (SourceDatabase or
// TargetDatabase), calls step with its information, then closes the open
// databases. False, with the databases and the listing closed, when the volume
// cannot be listed or a database's information cannot be read: the walk stops
// there. What step does, and whether it failed, is step's own.
bool ForEachDatabase(const ce::CEGUID& volume, ce::DatabaseHandle& opened,
                     const std::function<void(const ce::CEDBASEINFOEX& info)>& step);

}  // namespace uvo
