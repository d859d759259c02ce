/*
 * Keeps the registry as rows in an SQLite state database and answers the key and value calls from
 * them. A handle is only a number that an in-memory map ties to a key's row id; calls that read or
 * change a key resolve it, then run their SQL in one database callback whose false result undoes
 * the work. Saving turns roots into an image and then into text, and restoring goes the other way.
 * A scheduled replacement waits as text in its own table until the soft reset action applies it.
 */
#include "platform/registry/registry_host.h"

#include <sqlite3.h>

#include <map>
#include <mutex>
#include <optional>

#include "platform/kernel/device_control_host.h"
#include "platform/kernel/device_image.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/files.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/sql_statement.h"
#include "platform/kernel/streams.h"
#include "platform/registry/registry_file.h"

namespace ce {
namespace {

using host::RegistryImage;
using host::RegistryKeyImage;
using host::RegistryRootImage;
using host::RegistryValueImage;
using host::SqlStatement;

// Root keys have no rows: these numbers are both their handle values and the parent or key column
// of what lies under them. Code that looks for a key's row must test IsRoot first.
constexpr std::int64_t kFirstRoot = 0x80000000;
constexpr std::int64_t kLastRoot = 0x80000003;
constexpr std::size_t kMaxFileBytes = 64 << 20;

// Keys: parent is another key's id or a root key's value. Names keep their
// case; name_key is the folded name that lookups use.
const bool kSchema = [] {
  // The unique pairs keep out names that differ only in case, and WriteValue needs the one on
  // values as its conflict target. The id = 0 check holds registry_pending to a single row.
  host::RegisterStateSchema(
      "CREATE TABLE IF NOT EXISTS registry_keys(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL,"
      " name TEXT NOT NULL, name_key TEXT NOT NULL, UNIQUE(parent, name_key));"
      "CREATE TABLE IF NOT EXISTS registry_values(key INTEGER NOT NULL, name TEXT NOT NULL,"
      " name_key TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, name_key));"
      "CREATE TABLE IF NOT EXISTS registry_pending(id INTEGER PRIMARY KEY CHECK (id = 0), content BLOB NOT NULL);"
      "CREATE TABLE IF NOT EXISTS registry_flushes(seq INTEGER PRIMARY KEY, root INTEGER NOT NULL);");
  host::AddSoftResetAction([] { host::ApplyPendingRegistryReplacement(); });
  return true;
}();

// Shared by all threads, so the map and counter are touched only under mutex. Handles live in
// memory alone, while the keys they name are stored. Opening one key twice gives two handles,
// closed separately.
struct OpenKeys {
  std::mutex mutex;
  std::map<std::uint32_t, std::int64_t> keys;  // handle value -> key id
  std::uint32_t next = 1;
};

OpenKeys& TheOpenKeys() {
  static OpenKeys keys;
  return keys;
}

// Success leaves the last error as it was, so callers must test the returned code first.
std::int32_t Result(std::int32_t code) {
  if (code != ERROR_SUCCESS) SetLastError(static_cast<std::uint32_t>(code));
  return code;
}

std::string Folded(std::u16string_view name) { return ToUtf8(FoldCase(name)); }

bool IsRoot(std::int64_t id) { return id >= kFirstRoot && id <= kLastRoot; }

// The lock covers only the map lookup, not the database work that follows. The key can be deleted
// in between, so WithKey checks its row again.
std::optional<std::int64_t> KeyIdOfHandle(HKEY key) {
  if (IsRoot(key.value)) return key.value;
  OpenKeys& open = TheOpenKeys();
  std::lock_guard lock(open.mutex);
  auto it = open.keys.find(key.value);
  if (it == open.keys.end()) return std::nullopt;
  return it->second;
}

// An open handle can outlive its key, as RegDeleteKey leaves the handle map alone.
bool KeyExists(sqlite3* db, std::int64_t id) {
  return IsRoot(id) || SqlStatement(db, "SELECT 1 FROM registry_keys WHERE id = ?").Bind(1, id).Step();
}

// Runs fn on the state database with the key's id; result codes for a bad handle,
// a deleted key or a database that cannot be reached.
std::int32_t WithKey(HKEY key, const std::function<std::int32_t(sqlite3*, std::int64_t)>& fn) {
  const auto id = KeyIdOfHandle(key);
  if (!id) return Result(ERROR_INVALID_HANDLE);
  std::int32_t code = ERROR_SUCCESS;
  // Any code but success makes the callback return false, so keys that Walk made before a later
  // failure are rolled back.
  const bool ok = host::WithStateDatabase([&](sqlite3* db) {
    code = KeyExists(db, *id) ? fn(db, *id) : ERROR_KEY_DELETED;
    return code == ERROR_SUCCESS;
  });
  // A failure in fn leaves its own code, so false without one means the database layer itself
  // failed.
  if (!ok && code == ERROR_SUCCESS) code = ERROR_ACCESS_DENIED;
  return Result(code);
}

std::vector<std::u16string_view> Components(std::u16string_view path) {
  std::vector<std::u16string_view> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find(u'\\');
    const auto part = path.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    // Without this break npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (slash == std::u16string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// The key at path below parent, created when create is set; nullopt when missing.
std::optional<std::int64_t> Walk(sqlite3* db, std::int64_t parent, std::u16string_view path, bool create,
                                 bool* created) {
  // Each id found or made is the parent of the next part. An empty path returns parent itself,
  // which is how an empty subKey reopens a key.
  for (std::u16string_view part : Components(path)) {
    const std::string key = Folded(part);
    SqlStatement find(db, "SELECT id FROM registry_keys WHERE parent = ? AND name_key = ?");
    find.Bind(1, parent).Bind(2, key);
    if (find.Step()) {
      parent = find.Int(0);
      continue;
    }
    // The 255-unit limit applies only to keys about to be made. Earlier parts may already be
    // inserted, so the caller must fail its transaction.
    if (!create || part.size() > 255) return std::nullopt;
    if (!SqlStatement(db, "INSERT INTO registry_keys(parent, name, name_key) VALUES (?, ?, ?)")
             .Bind(1, parent)
             .Bind(2, part)
             .Bind(3, key)
             .Run()) {
      return std::nullopt;
    }
    // SQLite makes an INTEGER PRIMARY KEY an alias of the rowid, so this is the new key's id.
    parent = sqlite3_last_insert_rowid(db);
    // Only ever set to true, so the caller must start it at false. A new key has no children, so
    // true means the last part is new too.
    if (created != nullptr) *created = true;
  }
  return parent;
}

HKEY NewHandle(std::int64_t id) {
  OpenKeys& open = TheOpenKeys();
  std::lock_guard lock(open.mutex);
  const HKEY handle{open.next++};
  open.keys[handle.value] = id;
  return handle;
}

// Values must go before keys: the tree is read from registry_keys, and without those rows the
// values below could not be found. With A\B\C and id at A, the second statement removes B and C,
// and the last one removes A if asked.
bool DeleteBelow(sqlite3* db, std::int64_t id, bool includingSelf) {
  static constexpr const char* kTree =
      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM registry_keys k JOIN tree ON k.parent = tree.id) ";
  const std::string values = std::string(kTree) + "DELETE FROM registry_values WHERE key IN tree" +
                             (includingSelf ? "" : " AND key <> ?1");
  const std::string keys = std::string(kTree) + "DELETE FROM registry_keys WHERE id IN tree AND id <> ?1";
  return SqlStatement(db, values.c_str()).Bind(1, id).Run() && SqlStatement(db, keys.c_str()).Bind(1, id).Run() &&
         (!includingSelf || SqlStatement(db, "DELETE FROM registry_keys WHERE id = ?").Bind(1, id).Run());
}

// Adds a key before its subkeys because ParseRegistryFile refuses a key whose parent has not
// appeared yet. A root's first entry is thus the root itself, with an empty path.
void ReadKey(sqlite3* db, std::int64_t id, const std::u16string& path, RegistryRootImage* root) {
  RegistryKeyImage key{path, {}};
  SqlStatement values(db, "SELECT name, type, data FROM registry_values WHERE key = ? ORDER BY rowid");
  values.Bind(1, id);
  while (values.Step()) {
    const auto data = values.Blob(2);
    key.values.push_back({values.Text(0), static_cast<std::uint32_t>(values.Int(1)), {data.begin(), data.end()}});
  }
  root->keys.push_back(std::move(key));
  std::vector<std::pair<std::int64_t, std::u16string>> children;
  SqlStatement subkeys(db, "SELECT id, name FROM registry_keys WHERE parent = ? ORDER BY name_key");
  subkeys.Bind(1, id);
  while (subkeys.Step()) children.emplace_back(subkeys.Int(0), subkeys.Text(1));
  // A root's child takes its bare name, as the parser refuses a path with a leading backslash.
  for (const auto& [child, name] : children) ReadKey(db, child, path.empty() ? name : path + u"\\" + name, root);
}

RegistryImage ReadRoots(sqlite3* db, std::initializer_list<std::int64_t> roots) {
  RegistryImage image;
  for (std::int64_t r : roots) {
    RegistryRootImage root{static_cast<std::uint32_t>(r), {}};
    ReadKey(db, r, u"", &root);
    image.roots.push_back(std::move(root));
  }
  return image;
}

// Setting a value again updates its row in place, so it keeps its position in RegEnumValue. Foo
// and then FOO leave one row, named FOO, where Foo stood.
bool WriteValue(sqlite3* db, std::int64_t key, const RegistryValueImage& value) {
  return SqlStatement(db,
                      "INSERT INTO registry_values(key, name, name_key, type, data) VALUES (?, ?, ?, ?, ?)"
                      " ON CONFLICT(key, name_key) DO UPDATE SET name = excluded.name, type = excluded.type,"
                      " data = excluded.data")
      .Bind(1, key)
      .Bind(2, value.name)
      .Bind(3, Folded(value.name))
      .Bind(4, value.type)
      .Bind(5, value.data)
      .Run();
}

// Replaces every root the image holds by the image's content; false leaves the
// caller's transaction to be rolled back.
bool WriteRoots(sqlite3* db, const RegistryImage& image) {
  for (const RegistryRootImage& root : image.roots) {
    if (!DeleteBelow(db, root.root, false)) return false;
    for (const RegistryKeyImage& key : root.keys) {
      // The root's own entry has an empty path, for which Walk returns the root id and makes
      // nothing.
      const auto id = Walk(db, root.root, key.path, true, nullptr);
      if (!id) return false;
      for (const RegistryValueImage& value : key.values) {
        if (!WriteValue(db, *id, value)) return false;
      }
    }
  }
  return true;
}

// Reads a whole file through the device's file layer; false with the last error set.
bool ReadDeviceFile(std::u16string_view path, std::string* content) {
  const StreamHandle stream = OpenStream(path, "rb");
  if (!stream) return false;
  content->clear();
  std::byte buffer[65536];
  while (true) {
    const std::size_t n = ReadStream(stream, buffer);
    content->append(reinterpret_cast<const char*>(buffer), n);
    // A short read means the end or an error, which StreamHasError tells apart below. The limit is
    // 1024 full buffers, so a larger file shows in the 1025th read and content exceeds the limit
    // by at most 65,536 bytes.
    if (n < sizeof buffer || content->size() > kMaxFileBytes) break;
  }
  const bool failed = StreamHasError(stream);
  // Read before CloseStream, which may change the last error.
  const std::uint32_t error = GetLastError();
  CloseStream(stream);
  if (failed) {
    SetLastError(error);
    return false;
  }
  if (content->size() > kMaxFileBytes) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  return true;
}

// Writes the file; a file that could not be written whole is removed again.
bool WriteDeviceFile(std::u16string_view path, const std::string& content) {
  const StreamHandle stream = OpenStream(path, "wb");
  if (!stream) return false;
  const auto bytes = std::as_bytes(std::span(content.data(), content.size()));
  const bool written = WriteStream(stream, bytes) == bytes.size();
  std::uint32_t error = GetLastError();
  const bool closed = CloseStream(stream);
  if (written && closed) return true;
  // A complete write can still fail at close, and then the close's error is the one to report.
  if (written) error = GetLastError();
  DeleteFile(path);
  // Set after DeleteFile, which may change it. It must not be 0, because RegSaveKey returns it as
  // its result code and 0 would read as success.
  SetLastError(error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT);
  return false;
}

std::optional<RegistryImage> ReadRegistryFile(std::u16string_view path) {
  std::string content;
  if (!ReadDeviceFile(path, &content)) return std::nullopt;
  auto image = host::ParseRegistryFile(content, nullptr);
  if (!image) SetLastError(ERROR_INVALID_DATA);
  return image;
}

bool IsSystemHiveKey(HKEY key) { return key == HKEY_CLASSES_ROOT || key == HKEY_LOCAL_MACHINE; }

}  // namespace

std::int32_t RegCreateKeyEx(HKEY key, std::u16string_view subKey, HKEY* result, std::uint32_t* disposition) {
  if (result == nullptr) return Result(ERROR_INVALID_PARAMETER);
  bool created = false;
  std::int64_t id = 0;
  const std::int32_t code = WithKey(key, [&](sqlite3* db, std::int64_t parent) -> std::int32_t {
    const auto found = Walk(db, parent, subKey, true, &created);
    // Walk fails here on a new name of 256 units or more, or on a failed insert.
    if (!found) return ERROR_INVALID_PARAMETER;
    id = *found;
    return ERROR_SUCCESS;
  });
  // The handle is made only after the database call succeeded, so none is given out for a key
  // whose creation was rolled back.
  if (code != ERROR_SUCCESS) return code;
  *result = NewHandle(id);
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

std::int32_t RegOpenKeyEx(HKEY key, std::u16string_view subKey, HKEY* result) {
  if (result == nullptr) return Result(ERROR_INVALID_PARAMETER);
  std::int64_t id = 0;
  const std::int32_t code = WithKey(key, [&](sqlite3* db, std::int64_t parent) -> std::int32_t {
    const auto found = Walk(db, parent, subKey, false, nullptr);
    if (!found) return ERROR_FILE_NOT_FOUND;
    id = *found;
    return ERROR_SUCCESS;
  });
  if (code != ERROR_SUCCESS) return code;
  *result = NewHandle(id);
  return ERROR_SUCCESS;
}

// Roots are never in the map, so closing one does nothing. No database is used, so a deleted key's
// handle can still be closed; a second close gives ERROR_INVALID_HANDLE.
std::int32_t RegCloseKey(HKEY key) {
  if (IsRoot(key.value)) return ERROR_SUCCESS;
  OpenKeys& open = TheOpenKeys();
  std::lock_guard lock(open.mutex);
  return open.keys.erase(key.value) ? ERROR_SUCCESS : Result(ERROR_INVALID_HANDLE);
}

std::int32_t RegDeleteKey(HKEY key, std::u16string_view subKey) {
  return WithKey(key, [&](sqlite3* db, std::int64_t parent) -> std::int32_t {
    // Testing the parts rather than the text also catches a lone backslash, for which Walk would
    // return the opened key itself and have it deleted.
    if (Components(subKey).empty()) return ERROR_ACCESS_DENIED;
    const auto found = Walk(db, parent, subKey, false, nullptr);
    if (!found) return ERROR_FILE_NOT_FOUND;
    return DeleteBelow(db, *found, true) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  });
}

std::int32_t RegSetValueEx(HKEY key, std::u16string_view name, std::uint32_t type,
                           std::span<const std::uint8_t> data) {
  return WithKey(key, [&](sqlite3* db, std::int64_t id) -> std::int32_t {
    const RegistryValueImage value{std::u16string(name), type, std::vector<std::uint8_t>(data.begin(), data.end())};
    return WriteValue(db, id, value) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  });
}

std::int32_t RegQueryValueEx(HKEY key, std::u16string_view name, std::uint32_t* type,
                             std::vector<std::uint8_t>* data) {
  return WithKey(key, [&](sqlite3* db, std::int64_t id) -> std::int32_t {
    SqlStatement find(db, "SELECT type, data FROM registry_values WHERE key = ? AND name_key = ?");
    find.Bind(1, id).Bind(2, Folded(name));
    if (!find.Step()) return ERROR_FILE_NOT_FOUND;
    if (type != nullptr) *type = static_cast<std::uint32_t>(find.Int(0));
    if (data != nullptr) {
      const auto bytes = find.Blob(1);
      data->assign(bytes.begin(), bytes.end());
    }
    return ERROR_SUCCESS;
  });
}

std::int32_t RegDeleteValue(HKEY key, std::u16string_view name) {
  return WithKey(key, [&](sqlite3* db, std::int64_t id) -> std::int32_t {
    if (!SqlStatement(db, "DELETE FROM registry_values WHERE key = ? AND name_key = ?")
             .Bind(1, id)
             .Bind(2, Folded(name))
             .Run()) {
      return ERROR_ACCESS_DENIED;
    }
    // A DELETE that matches no row still succeeds, so the change count is what reveals a missing
    // value.
    return sqlite3_changes(db) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

std::int32_t RegEnumKeyEx(HKEY key, std::uint32_t index, std::u16string* name) {
  if (name == nullptr) return Result(ERROR_INVALID_PARAMETER);
  return WithKey(key, [&](sqlite3* db, std::int64_t id) -> std::int32_t {
    // Each call queries afresh, so index refers to the current order. Once subkey 0 is deleted,
    // the former subkey 1 is at index 0, and a loop that deletes as it goes must not raise the
    // index.
    SqlStatement find(db, "SELECT name FROM registry_keys WHERE parent = ? ORDER BY name_key LIMIT 1 OFFSET ?");
    find.Bind(1, id).Bind(2, index);
    if (!find.Step()) return ERROR_NO_MORE_REGISTRY_ITEMS;
    *name = find.Text(0);
    return ERROR_SUCCESS;
  });
}

std::int32_t RegEnumValue(HKEY key, std::uint32_t index, std::u16string* name, std::uint32_t* type,
                          std::vector<std::uint8_t>* data) {
  if (name == nullptr) return Result(ERROR_INVALID_PARAMETER);
  return WithKey(key, [&](sqlite3* db, std::int64_t id) -> std::int32_t {
    SqlStatement find(db, "SELECT name, type, data FROM registry_values WHERE key = ? ORDER BY rowid LIMIT 1 OFFSET ?");
    find.Bind(1, id).Bind(2, index);
    if (!find.Step()) return ERROR_NO_MORE_REGISTRY_ITEMS;
    *name = find.Text(0);
    if (type != nullptr) *type = static_cast<std::uint32_t>(find.Int(1));
    if (data != nullptr) {
      const auto bytes = find.Blob(2);
      data->assign(bytes.begin(), bytes.end());
    }
    return ERROR_SUCCESS;
  });
}

std::int32_t RegFlushKey(HKEY key) {
  return WithKey(key, [&](sqlite3* db, std::int64_t id) -> std::int32_t {
    // The log names the root the key lives under.
    while (!IsRoot(id)) {
      // Climbs one parent at a time: for A\B under the local machine, B leads to A and A to
      // 0x80000002, which ends the loop.
      SqlStatement up(db, "SELECT parent FROM registry_keys WHERE id = ?");
      if (!up.Bind(1, id).Step()) return ERROR_KEY_DELETED;
      id = up.Int(0);
    }
    return SqlStatement(db, "INSERT INTO registry_flushes(root) VALUES (?)").Bind(1, id).Run() ? ERROR_SUCCESS
                                                                                              : ERROR_ACCESS_DENIED;
  });
}

std::int32_t RegSaveKey(HKEY key, std::u16string_view file, const void* security) {
  if (!host::CurrentConfig().registryHives) return Result(ERROR_NOT_SUPPORTED);
  if (!IsSystemHiveKey(key) || security != nullptr) return Result(ERROR_INVALID_PARAMETER);
  RegistryImage image;
  // The rows are copied into image first, so the file is written outside the database call.
  if (!host::WithStateDatabase([&](sqlite3* db) {
        image = ReadRoots(db, {kFirstRoot, kFirstRoot + 2});
        return true;
      })) {
    return Result(ERROR_ACCESS_DENIED);
  }
  if (!WriteDeviceFile(file, host::FormatRegistryFile(image))) return Result(static_cast<std::int32_t>(GetLastError()));
  return ERROR_SUCCESS;
}

std::int32_t RegReplaceKey(HKEY key, std::u16string_view subKey, std::u16string_view newFile,
                           std::u16string_view oldFile) {
  if (!host::CurrentConfig().registryHives) return Result(ERROR_NOT_SUPPORTED);
  if (!IsSystemHiveKey(key) || !subKey.empty() || !oldFile.empty()) return Result(ERROR_INVALID_PARAMETER);
  std::string content;
  if (!ReadDeviceFile(newFile, &content)) return Result(static_cast<std::int32_t>(GetLastError()));
  // The parsed image is thrown away and the text itself is stored, so newFile may change or vanish
  // before the soft reset.
  if (!host::ParseRegistryFile(content, nullptr)) return Result(ERROR_INVALID_DATA);
  const bool ok = host::WithStateDatabase([&](sqlite3* db) {
    // The fixed id makes a second call replace the first one's content, so the last file scheduled
    // is the one applied.
    return SqlStatement(db, "INSERT OR REPLACE INTO registry_pending(id, content) VALUES (0, ?)")
        .Bind(1, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()))
        .Run();
  });
  return ok ? ERROR_SUCCESS : Result(ERROR_ACCESS_DENIED);
}

bool RegCopyFile(std::u16string_view file) {
  RegistryImage image;
  if (!host::WithStateDatabase([&](sqlite3* db) {
        image = ReadRoots(db, {kFirstRoot, kFirstRoot + 1, kFirstRoot + 2, kFirstRoot + 3});
        return true;
      })) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return WriteDeviceFile(file, host::FormatRegistryFile(image));
}

bool RegRestoreFile(std::u16string_view file) {
  const auto image = ReadRegistryFile(file);
  if (!image) return false;
  // The file has already parsed in full. All roots are written in one database call, so a failure
  // partway undoes the earlier ones too.
  if (!host::WithStateDatabase([&](sqlite3* db) { return WriteRoots(db, *image); })) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  return true;
}

// Low byte first: u"A" becomes 41 00 00 00, and empty text gives just the two terminator bytes.
std::vector<std::uint8_t> RegStringData(std::u16string_view text) {
  std::vector<std::uint8_t> data;
  for (char16_t c : text) {
    data.push_back(static_cast<std::uint8_t>(c));
    data.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  data.push_back(0);
  data.push_back(0);
  return data;
}

}  // namespace ce

namespace ce::host {

// There is one entry per flush, oldest first, so a root flushed twice appears twice.
std::vector<std::uint32_t> FlushedRegistryKeys() {
  std::vector<std::uint32_t> roots;
  WithStateDatabase([&](sqlite3* db) {
    SqlStatement all(db, "SELECT root FROM registry_flushes ORDER BY seq");
    while (all.Step()) roots.push_back(static_cast<std::uint32_t>(all.Int(0)));
    return true;
  });
  return roots;
}

void ClearFlushedRegistryKeys() {
  WithStateDatabase([](sqlite3* db) { return SqlStatement(db, "DELETE FROM registry_flushes").Run(); });
}

bool ApplyPendingRegistryReplacement() {
  bool applied = false;
  WithStateDatabase([&](sqlite3* db) {
    SqlStatement pending(db, "SELECT content FROM registry_pending WHERE id = 0");
    // Having nothing scheduled is no failure: the call ends normally and applied stays false.
    if (!pending.Step()) return true;
    const auto bytes = pending.Blob(0);
    const auto image = ParseRegistryFile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                         nullptr);
    // A stored replacement was checked when it was scheduled; one that no
    // longer parses is dropped rather than applied in part.
    if (image && !WriteRoots(db, *image)) return false;
    applied = image.has_value();
    // Deleting the row in the same call as the write keeps a written replacement from being
    // applied again at the next reset. A failed write has already returned false, which leaves the
    // row for another try.
    return SqlStatement(db, "DELETE FROM registry_pending").Run();
  });
  return applied;
}

}  // namespace ce::host
