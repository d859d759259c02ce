// The restore's plan: every piece a backup holds besides plain files, where
// the unpacking puts it, the live volume it goes back to and how. The put-back
// steps run in the order of the table; for the same live volume a later piece
// wins. Where a backup writes each piece is the gathering's (backup_gathering.h);
// the paths here are the same.
#pragma once

#include <string_view>

namespace uvo {

enum class PutBack {
  kImportMail,       // ImportMailStore into the live mail store
  kReplaceVolume,    // the live volume set aside, the backup's copy renamed into its place
  kRestoreVolume,    // RestoreVolume into the live volume, database by database
  kRestoreRegistry,  // RestoreRegistry
};

struct RestorePiece {
  std::u16string_view path;
  std::u16string_view live;      // the live volume; empty for the registry
  PutBack putBack;
  std::u16string_view setAside;  // kReplaceVolume: the live volume's name while set aside
  // kImportMail: the archive of the message files that comes with the store
  // and goes to \Windows first; empty where the message files are plain
  // entries of the backup (a full backup).
  std::u16string_view messages;
  bool inFullBackup;  // a full or scheduled backup holds it
};

inline constexpr char16_t kPimSetAside[] = u"\\pim.volc";
inline constexpr char16_t kInitDbSetAside[] = u"\\mxip_initdb.volc";
inline constexpr char16_t kMyDocumentsPimSetAside[] = u"\\backuptemp.vol";

inline constexpr RestorePiece kRestorePlan[] = {
    {u"\\EmailBackup.vol", u"\\cemail.vol", PutBack::kImportMail, {}, {}, true},
    {u"\\UVO_backup_temp\\pim.vol", u"\\pim.vol", PutBack::kReplaceVolume, kPimSetAside, {}, true},
    {u"\\UVO_backup_temp\\Emailbackup.vol", u"\\cemail.vol", PutBack::kImportMail, {},
     u"\\UVO_backup_temp\\MessageBackup.zip", false},
    {u"\\UVO_backup_temp\\mxip_initdb.vol", u"\\mxip_initdb.vol", PutBack::kReplaceVolume, kInitDbSetAside, {}, true},
    {u"\\My Documents\\pim.vol", u"\\pim.vol", PutBack::kReplaceVolume, kMyDocumentsPimSetAside, {}, false},
    {u"\\My Documents\\Emailbackup.vol", u"\\cemail.vol", PutBack::kImportMail, {},
     u"\\My Documents\\MessageBackup.zip", false},
    {u"\\UVO_backup_temp\\ReplStor.vol", u"\\ReplStorVol", PutBack::kRestoreVolume, {}, {}, true},
    {u"\\notifyBackup.vol", u"\\mxip_notify.vol", PutBack::kRestoreVolume, {}, {}, true},
    {u"\\systemBackup.vol", u"\\mxip_system.vol", PutBack::kRestoreVolume, {}, {}, true},
    {u"\\langBackup.vol", u"\\mxip_lang.vol", PutBack::kRestoreVolume, {}, {}, true},
    {u"\\RegBackUp.reg", {}, PutBack::kRestoreRegistry, {}, {}, true},
    {u"\\UVO_backup_temp\\RegBackUp.reg", {}, PutBack::kRestoreRegistry, {}, {}, false},
    {u"\\My Documents\\RegBackUp.reg", {}, PutBack::kRestoreRegistry, {}, {}, false},
};

}  // namespace uvo
