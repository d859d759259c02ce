// The pieces a backup holds besides plain files, as the restore puts them back:
// where each lies in the backup, the live volume it goes back to (none for the
// registry) and the archive of message files that comes with a mail store
// (none where they are plain entries, as in a full backup). In the order of the
// restore's steps: for the same live volume a later piece wins. The engine's
// restore plan is the source of this table; the export reads it here until the
// engine offers it.
#pragma once

#include <string_view>

namespace uvotool {

struct BackupPiece {
  std::u16string_view path;
  std::u16string_view live;
  std::u16string_view messages;
};

inline constexpr BackupPiece kBackupPieces[] = {
    {u"\\EmailBackup.vol", u"\\cemail.vol", {}},
    {u"\\UVO_backup_temp\\pim.vol", u"\\pim.vol", {}},
    {u"\\UVO_backup_temp\\Emailbackup.vol", u"\\cemail.vol", u"\\UVO_backup_temp\\MessageBackup.zip"},
    {u"\\UVO_backup_temp\\mxip_initdb.vol", u"\\mxip_initdb.vol", {}},
    {u"\\My Documents\\pim.vol", u"\\pim.vol", {}},
    {u"\\My Documents\\Emailbackup.vol", u"\\cemail.vol", u"\\My Documents\\MessageBackup.zip"},
    {u"\\UVO_backup_temp\\ReplStor.vol", u"\\ReplStorVol", {}},
    {u"\\notifyBackup.vol", u"\\mxip_notify.vol", {}},
    {u"\\systemBackup.vol", u"\\mxip_system.vol", {}},
    {u"\\langBackup.vol", u"\\mxip_lang.vol", {}},
    {u"\\RegBackUp.reg", {}, {}},
    {u"\\UVO_backup_temp\\RegBackUp.reg", {}, {}},
    {u"\\My Documents\\RegBackUp.reg", {}, {}},
};

}  // namespace uvotool
