/*
 * Saves and restores the registry by trying the hive call first; only ERROR_NOT_SUPPORTED leads to
 * the whole-registry call, and any other failure gives 0 at once.
 */
#include "transfer/registry_transfer.h"

#include "platform/kernel/last_error.h"
#include "platform/registry/registry.h"

namespace uvo {

int SaveRegistry(std::u16string_view path) {
  if (ce::RegSaveKey(ce::HKEY_CLASSES_ROOT, path, nullptr) == ce::ERROR_SUCCESS) return 1;
  if (ce::GetLastError() != ce::ERROR_NOT_SUPPORTED) return 0;
  return ce::RegCopyFile(path) ? 1 : 0;
}

int RestoreRegistry(std::u16string_view path) {
  if (ce::RegReplaceKey(ce::HKEY_LOCAL_MACHINE, u"", path, u"") == ce::ERROR_SUCCESS) {
    // Flushed only after a hive replacement; the whole-registry path returns without it.
    for (ce::HKEY root : {ce::HKEY_CLASSES_ROOT, ce::HKEY_CURRENT_USER, ce::HKEY_LOCAL_MACHINE, ce::HKEY_USERS}) {
      ce::RegFlushKey(root);
    }
    return 1;
  }
  if (ce::GetLastError() != ce::ERROR_NOT_SUPPORTED) return 0;
  return ce::RegRestoreFile(path) ? 1 : 0;
}

}  // namespace uvo
