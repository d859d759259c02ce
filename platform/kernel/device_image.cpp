/*
 * Creates, opens, upgrades and saves the folder that stands for one simulated device, and gives
 * the rest of the program its configuration and its SQLite state. Text from device.ini goes
 * through ParseDeviceConfig into a DeviceConfig, and FormatDeviceConfig turns it back; saving
 * insists that both directions agree. AttachDevice checks and repairs the folder, then puts a
 * finished AttachedDevice in the process-wide slot behind Current(), so a failed attach leaves the
 * earlier device in place. Database calls go through that slot under one recursive mutex, which
 * also guards the transaction depth that decides between a transaction and a savepoint.
 */
#include "platform/kernel/device_image.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/kernel/device_paths_host.h"
#include "platform/kernel/file_objects.h"
#include "platform/kernel/host_file_ops.h"
#include "platform/kernel/image_upgrade.h"
#include "platform/kernel/sql_statement.h"

namespace ce::host {
namespace fs = std::filesystem;
namespace {

// Runs at each writable open, not just the first. Because of IF NOT EXISTS, a column added here
// does not reach a database that already has the table.
constexpr const char* kBaseSchema =
    "CREATE TABLE IF NOT EXISTS processes(process_id INTEGER PRIMARY KEY, exe_file TEXT NOT NULL, "
    "device_path TEXT NOT NULL, device_path_key TEXT NOT NULL, host_pid INTEGER NOT NULL DEFAULT 0)";

// Limits that keep a hostile device.ini from producing absurd devices.
constexpr int kMinScreen = 64, kMaxScreen = 4096, kMinDpi = 48, kMaxDpi = 1200;
// 400 * 366 * 86400 is 12,648,960,000 seconds, which overflows 32 bits; the LL suffix makes the
// whole product 64-bit.
constexpr std::int64_t kMaxClockOffset = 400LL * 366 * 86400;  // four centuries either way
// 1,048,576 bytes; longer text is refused before any of it is parsed.
constexpr std::size_t kMaxConfigSize = 1 << 20;

// The _v2 close puts off the real closing while a prepared statement is still open, where plain
// sqlite3_close would refuse and leave the connection open.
struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// Everything that lives exactly as long as one attachment. It is built completely before it goes
// into Current(), so code that finds a device there also finds an open database.
struct AttachedDevice {
  fs::path root;
  DeviceConfig config;
  std::unique_ptr<sqlite3, DbCloser> db;
  // Finalized before the database closes (members end in reverse order).
  SqlStatementCache statements;
};

// The single slot for the attached device; null means detached. Replacing or resetting it destroys
// the old device and ends any reference into it.
std::unique_ptr<AttachedDevice>& Current() {
  static std::unique_ptr<AttachedDevice> device;
  return device;
}

// Built on first use, so a schema registered while other globals are still being initialized finds
// the list ready. The base schema is the first entry and so runs before any registered one.
std::vector<std::string>& Schemas() {
  static std::vector<std::string> schemas{kBaseSchema};
  return schemas;
}

// Recursive because a callback run by WithStateDatabase may call it, or ReadStateDatabase, again
// on the same thread; a plain mutex would deadlock there.
std::recursive_mutex& DbMutex() {
  static std::recursive_mutex m;
  return m;
}
// How many WithStateDatabase calls are running inside one another. It is read and changed only
// with DbMutex held, so a second thread sees 0 when its turn comes.
int transactionDepth = 0;

// Strips carriage returns too, so a device.ini with Windows line ends parses like any other. Text
// of nothing but blanks gives an empty string.
std::string Trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

// Accepts text only if the whole of it is a number within min and max: "320x" leaves a tail, an
// empty text has no digits, and a number too large for T comes back as an error code. *out is
// written on success alone, so a refused value leaves the earlier one standing.
template <class T>
bool ParseNumber(const std::string& text, T min, T max, T* out) {
  T v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max) return false;
  *out = v;
  return true;
}

// Returns false so that callers can report and leave in one statement. Functions that return an
// optional put std::nullopt after a comma instead.
bool Fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

// Opens state/device.db, creating it and its tables when it may write. *out is set only on
// success; on failure the half-opened connection is closed on the way out.
bool OpenStateDatabase(const fs::path& root, std::unique_ptr<sqlite3, DbCloser>* out, std::string* error) {
  sqlite3* raw = nullptr;
  const fs::path file = root / "state" / "device.db";
  std::error_code ec;
  // A device the user may only read is opened for reading: as it stands when no
  // writer left a log behind (reading a log needs its index file, which cannot be
  // made here), so that looking at such a device works.
  const bool readOnly = fs::exists(file, ec) && (::access(file.c_str(), W_OK) != 0 ||
                                                 ::access(file.parent_path().c_str(), W_OK) != 0);
  const bool withLog = fs::exists(file.string() + "-wal", ec);
  std::string name = file.string();
  if (readOnly && !withLog) {
    std::string uri = "file:";
    // In a URI, '?' starts the parameters, '#' a fragment and '%' an escape, so a folder named
    // "50%#1" has to be written "50%25%231" for SQLite to find the file.
    for (char c : name) uri += c == '%' ? "%25" : c == '?' ? "%3f" : c == '#' ? "%23" : std::string(1, c);
    // immutable=1 makes SQLite skip locking and change detection, so it needs no files beside the
    // database. This is why it is used only when no log exists: the contents of a log would be
    // ignored.
    name = uri + "?immutable=1";
  }
  const int flags = readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  const int rc = sqlite3_open_v2(name.c_str(), &raw, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
  // SQLite usually hands back a connection even when opening fails, and it must still be closed,
  // so it gets its owner before rc is looked at.
  std::unique_ptr<sqlite3, DbCloser> db(raw);
  if (rc != SQLITE_OK) return Fail(error, "cannot open " + file.string() + ": " + sqlite3_errstr(rc));
  // A statement that meets another process's lock retries for up to 30 seconds before it gives up
  // with SQLITE_BUSY.
  sqlite3_busy_timeout(db.get(), 30000);
  // The journal mode and the schemas below are writes, which a read-only connection would refuse.
  // A read-only device therefore has just the tables its database already holds.
  if (readOnly) {
    *out = std::move(db);
    return true;
  }
  char* message = nullptr;
  // With a write-ahead log, readers go on while another process writes. NORMAL syncs at
  // checkpoints instead of at each commit: a power cut may lose the latest commits but does not
  // corrupt the database.
  if (sqlite3_exec(db.get(), "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, &message) !=
      SQLITE_OK) {
    const std::string m = message ? message : "?";
    sqlite3_free(message);
    return Fail(error, file.string() + ": " + m);
  }
  for (const std::string& sql : Schemas()) {
    if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string m = message ? message : "?";
      sqlite3_free(message);
      return Fail(error, file.string() + ": " + m);
    }
  }
  *out = std::move(db);
  return true;
}

// Writes the text to a neighbouring ".new" file, syncs it, then renames it over the target. A
// reader sees either the old file or the new one whole, and a failure before the rename leaves the
// old file untouched.
bool WriteFileDurably(const fs::path& file, const std::string& text, std::string* error) {
  // In the same folder as the target, because rename cannot cross file systems. A leftover from an
  // interrupted run is simply truncated.
  const fs::path temp = file.string() + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(error, "cannot write " + temp.string() + ": " + std::strerror(errno));
  const HostFileOps& ops = CurrentHostFileOps();
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    // write may take fewer bytes than it was offered, so the loop goes on from what has been
    // accepted.
    const ssize_t n = ops.write(fd, text.data() + done, text.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  ok = ok && ops.fsync(fd) == 0;
  // close may change errno, so the cause of a failed write or fsync is kept first.
  const int savedErrno = errno;
  ::close(fd);
  if (!ok || ops.rename(temp.c_str(), file.c_str()) != 0) {
    // ok still true means that rename was what failed, and errno is its own. The text is put
    // together before unlink can change errno.
    const std::string reason = "cannot write " + file.string() + ": " + std::strerror(ok ? errno : savedErrno);
    ::unlink(temp.c_str());
    return Fail(error, reason);
  }
  return true;
}

// device.ini of the image at root (given as dir), parsed.
std::optional<DeviceConfig> ReadConfigFile(const fs::path& root, const fs::path& dir, std::string* error) {
  // root is the absolute path used for access; dir is the path as the caller gave it, so that the
  // message shows a name the user knows.
  const fs::path ini = root / "device.ini";
  std::ifstream in(ini, std::ios::binary);
  if (!in) return Fail(error, dir.string() + " is no device image (no device.ini)"), std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string reason;
  std::optional<DeviceConfig> config = ParseDeviceConfig(text, &reason);
  if (!config) Fail(error, ini.string() + ": " + reason);
  return config;
}

// Brings an image of an older format to kImageFormat in place, holding a lock
// on the image folder that other programs attaching it meanwhile wait for.
// device.ini names the new format only once every object has been rewritten
// and is on disk, so an upgrade cut short is finished by the next attach.
bool UpgradeImage(const fs::path& root, const fs::path& dir, DeviceConfig* config, std::string* error) {
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(error, "cannot open " + root.string() + ": " + std::strerror(errno));
  // Closing the descriptor also releases the lock, so each return below lets waiting programs go
  // on.
  const struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::flock(fd, LOCK_EX) != 0) return Fail(error, "cannot lock " + root.string() + ": " + std::strerror(errno));
  // Another program may have finished it while this one waited.
  std::optional<DeviceConfig> now = ReadConfigFile(root, dir, error);
  if (!now) return false;
  // Decided on the configuration read under the lock. If another program has done the upgrade
  // meanwhile, nothing is rewritten and the caller simply receives the new configuration.
  if (now->imageFormat < kImageFormat) {
    if (!UpgradeObjectRecords(root, error)) return false;
    // Flushes the whole file system that holds the image, so the rewritten records are on disk
    // before device.ini can claim the new format.
    if (::syncfs(fd) != 0) return Fail(error, "cannot sync " + root.string() + ": " + std::strerror(errno));
    now->imageFormat = kImageFormat;
    // The file is written anew from the parsed values, so comment lines and the old layout of
    // device.ini are not kept.
    if (!WriteFileDurably(root / "device.ini", FormatDeviceConfig(*now), error)) return false;
  }
  *config = std::move(*now);
  return true;
}

// A configuration is saved only when device.ini will read back exactly as it
// (names with surrounding spaces, for example, would not).
bool CheckSavable(const DeviceConfig& config, std::string* error) {
  // Compares text, not fields. A card named " SD" is written as "[card  SD]", read back as "SD"
  // and written again as "[card SD]", so it is refused. A held-open path without its leading
  // backslash is refused too, since parsing adds one.
  const std::string text = FormatDeviceConfig(config);
  std::string reason;
  const std::optional<DeviceConfig> back = ParseDeviceConfig(text, &reason);
  if (!back) return Fail(error, "invalid configuration: " + reason);
  if (FormatDeviceConfig(*back) != text) return Fail(error, "invalid configuration: names with surrounding spaces");
  return true;
}

}  // namespace

// Writes each key even when it has its default value, so a saved image keeps its settings if the
// defaults in DeviceConfig change later. Held-open paths are joined with '|', as in
// "\cemail.vol|\Windows\x y.vol".
std::string FormatDeviceConfig(const DeviceConfig& config) {
  std::ostringstream out;
  // The format comes first: a program that knows an older one stops there.
  out << "[image]\nformat=" << config.imageFormat << "\n\n[screen]\nwidth=" << config.screenWidth
      << "\nheight=" << config.screenHeight << "\ndpi=" << config.dpi << "\n\n[system]\nheld_open=";
  for (std::size_t i = 0; i < config.heldOpenFiles.size(); ++i) {
    out << (i ? "|" : "") << ToUtf8(config.heldOpenFiles[i]);
  }
  out << "\nregistry_hives=" << (config.registryHives ? 1 : 0) << "\nclock_offset=" << config.clockOffsetSeconds
      << "\nram_capacity=" << config.ramCapacityBytes << "\n";
  for (const StorageCardConfig& card : config.cards) {
    out << "\n[card " << ToUtf8(card.name) << "]\ncapacity=" << card.capacityBytes << "\n";
  }
  return out.str();
}

// Reads line by line, starting from the defaults of DeviceConfig, so a missing key keeps its
// default. The first bad line ends the parse with its number in the message; no partial
// configuration is returned.
std::optional<DeviceConfig> ParseDeviceConfig(const std::string& text, std::string* error) {
  if (text.size() > kMaxConfigSize) return Fail(error, "device.ini is too large"), std::nullopt;
  if (text.find('\0') != std::string::npos) return Fail(error, "device.ini holds a NUL byte"), std::nullopt;
  DeviceConfig config;
  config.cards.clear();
  config.imageFormat = 1;  // the format of images made before device.ini named one
  std::string section;
  // Points at the last element of config.cards while a card section is open. Adding a card may
  // move the vector's elements, so the pointer is cleared at each header and set again after the
  // push.
  StorageCardConfig* card = nullptr;
  // Headers are stored as "[screen" and keys as "screen/width"; the bracket keeps the two kinds
  // apart.
  std::set<std::string> seen;  // section/key pairs, to refuse repeated keys
  std::istringstream in(text);
  std::string raw;
  int lineNumber = 0;
  auto bad = [&](const std::string& reason) {
    Fail(error, "device.ini line " + std::to_string(lineNumber) + ": " + reason);
    return std::nullopt;
  };
  while (std::getline(in, raw)) {
    ++lineNumber;
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      // A lone "[" also ends here, so the text that reaches the substr below has both brackets and
      // size() - 2 cannot wrap around.
      if (line.back() != ']') return bad("unterminated section header");
      section = Trim(std::string_view(line).substr(1, line.size() - 2));
      card = nullptr;
      // "[card ]" is trimmed to "card"; it is let in here so that it is reported as a bad card
      // name and not as an unknown section.
      if (section == "card" || section.rfind("card ", 0) == 0) {
        std::u16string name;
        if (!DecodeUtf8(Trim(section.substr(4)), &name) || !IsValidDeviceName(name) || name.size() > 64) {
          return bad("invalid storage card name '" + Trim(section.substr(4)) + "'");
        }
        for (const StorageCardConfig& other : config.cards) {
          // Compared without regard to case: SD and sd count as one card.
          if (CompareNoCase(other.name, name) == 0) return bad("storage card '" + ToUtf8(name) + "' given twice");
        }
        config.cards.push_back({name, 0});
        card = &config.cards.back();
        // Rebuilt from the decoded name, so extra blanks after "card" make no difference to the
        // checks for repeats and to messages.
        section = "card " + ToUtf8(name);
      } else if (section != "image" && section != "screen" && section != "system") {
        return bad("unknown section [" + section + "]");
      }
      if (!seen.insert("[" + section).second) return bad("section [" + section + "] given twice");
      continue;
    }
    // The first '=' splits the line, so a value may itself contain one.
    const auto eq = line.find('=');
    if (eq == std::string::npos) return bad("expected key=value");
    const std::string key = Trim(std::string_view(line).substr(0, eq));
    const std::string value = Trim(std::string_view(line).substr(eq + 1));
    if (section.empty()) return bad("key '" + key + "' outside a section");
    if (!seen.insert(section + "/" + key).second) return bad("key '" + key + "' given twice");
    bool ok = true;
    if (section == "image" && key == "format") {
      // The range runs up to the largest int so that a format of 3 gets the message about a newer
      // program, not a plain "invalid value". Returning at once keeps keys that only the newer
      // format knows from being reported instead.
      ok = ParseNumber(value, 1, std::numeric_limits<int>::max(), &config.imageFormat);
      if (ok && config.imageFormat > kImageFormat) {
        return bad("the image is of format " + value + ", newer than this program knows (" +
                   std::to_string(kImageFormat) + "); a newer version made it");
      }
    } else if (section == "screen" && key == "width") {
      ok = ParseNumber(value, kMinScreen, kMaxScreen, &config.screenWidth);
    } else if (section == "screen" && key == "height") {
      ok = ParseNumber(value, kMinScreen, kMaxScreen, &config.screenHeight);
    } else if (section == "screen" && key == "dpi") {
      ok = ParseNumber(value, kMinDpi, kMaxDpi, &config.dpi);
    } else if (section == "system" && key == "held_open") {
      // The key replaces the default list, so an empty value means that no files are held open.
      config.heldOpenFiles.clear();
      std::size_t start = 0;
      while (ok && start < value.size()) {
        std::size_t end = value.find('|', start);
        if (end == std::string::npos) end = value.size();
        std::u16string path;
        ok = DecodeUtf8(Trim(std::string_view(value).substr(start, end - start)), &path) && !path.empty() &&
             path.size() <= 260;
        std::u16string_view rest = path;
        while (ok && !rest.empty()) {
          const std::size_t slash = rest.find(u'\\');
          const std::u16string_view part = rest.substr(0, slash);
          // An empty part directly before a backslash passes, which lets in the leading one of
          // "\cemail.vol". Other parts must be valid device names, so "\..\device.ini" is refused.
          ok = (slash == 0 && part.empty()) || IsValidDeviceName(part);
          rest = slash == std::u16string_view::npos ? std::u16string_view() : rest.substr(slash + 1);
        }
        // Stored with a leading backslash whether or not the file had one.
        if (ok) config.heldOpenFiles.push_back(path.front() == u'\\' ? path : u"\\" + path);
        start = end + 1;
      }
    } else if (section == "system" && key == "registry_hives") {
      int v = 0;
      ok = ParseNumber(value, 0, 1, &v);
      config.registryHives = v == 1;
    } else if (section == "system" && key == "clock_offset") {
      ok = ParseNumber(value, -kMaxClockOffset, kMaxClockOffset, &config.clockOffsetSeconds);
    } else if (section == "system" && key == "ram_capacity") {
      // The unsigned type decides the parse: "-1" is refused because from_chars takes no minus
      // sign there, and 18446744073709551616 because it does not fit.
      ok = ParseNumber(value, std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max(), &config.ramCapacityBytes);
    } else if (card && key == "capacity") {
      ok = ParseNumber(value, std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max(), &card->capacityBytes);
    } else {
      return bad("unknown key '" + key + "' in [" + section + "]");
    }
    if (!ok) return bad("invalid value '" + value + "' for " + key);
  }
  return config;
}

// Checks come before changes: a folder in use or a configuration that cannot be saved is refused
// before anything is created. The database comes last and gets the schemas registered so far; it
// is closed again on return, as creating does not attach.
bool CreateDeviceImage(const fs::path& dir, const DeviceConfig& config, std::string* error) {
  std::error_code ec;
  if (fs::exists(dir, ec) && !fs::is_empty(dir, ec)) return Fail(error, dir.string() + " exists and is not empty");
  if (!CheckSavable(config, error)) return false;
  for (const char* sub : {"fs", "rom", "cards", "state"}) {
    // create_directories returns false for a folder that already exists, so the error code
    // decides, not the result.
    if (fs::create_directories(dir / sub, ec); ec) return Fail(error, "cannot create " + (dir / sub).string());
  }
  for (const StorageCardConfig& card : config.cards) {
    if (fs::create_directories(dir / "cards" / ToUtf8(card.name), ec); ec) {
      return Fail(error, "cannot create the folder of card " + ToUtf8(card.name));
    }
    if (!KeepsAttributes(dir / "cards" / ToUtf8(card.name), error)) return false;
  }
  if (!KeepsAttributes(dir / "fs", error)) return false;
  if (!WriteFileDurably(dir / "device.ini", FormatDeviceConfig(config), error)) return false;
  std::unique_ptr<sqlite3, DbCloser> db;
  return OpenStateDatabase(dir, &db, error);
}

bool AttachDevice(const fs::path& dir, std::string* error) {
  std::error_code ec;
  const fs::path root = fs::absolute(dir, ec);
  // Read before anything is touched, so a damaged device.ini leaves the image exactly as it was.
  std::optional<DeviceConfig> config = ReadConfigFile(root, dir, error);
  if (!config) return false;
  std::vector<fs::path> folders = {root / "fs", root / "rom", root / "cards", root / "state"};
  for (const StorageCardConfig& card : config->cards) folders.push_back(root / "cards" / ToUtf8(card.name));
  for (const fs::path& folder : folders) {
    // Must come before the is_directory test, which follows links and would accept a link to a
    // folder elsewhere.
    if (fs::is_symlink(folder, ec)) return Fail(error, folder.string() + " is a link; the device stays inside its image");
    if (!fs::is_directory(folder, ec) && (!fs::create_directories(folder, ec) || ec)) {
      return Fail(error, "cannot create " + folder.string());
    }
  }
  // The device's attributes and creation times live in extended attributes: a
  // host file system without them would lose them without a word.
  if (!KeepsAttributes(root / "fs", error)) return false;
  for (const StorageCardConfig& card : config->cards) {
    if (!KeepsAttributes(root / "cards" / ToUtf8(card.name), error)) return false;
  }
  if (config->imageFormat < kImageFormat && !UpgradeImage(root, dir, &*config, error)) return false;
  // What copies cut short by a crash left behind.
  RemoveInterruptedCopies(root / "fs");
  RemoveInterruptedCopies(root / "cards");
  auto device = std::make_unique<AttachedDevice>();
  device->root = root;
  device->config = std::move(*config);
  if (!OpenStateDatabase(root, &device->db, error)) return false;
  std::lock_guard lock(DbMutex());
  // The last step that matters for the switch: everything that can fail is done by now. The move
  // closes the earlier device's database and ends references obtained from DeviceRoot or
  // CurrentConfig.
  Current() = std::move(device);
  ForgetUsedBytes();
  return true;
}

void DetachDevice() {
  std::lock_guard lock(DbMutex());
  Current().reset();
  ForgetUsedBytes();
}

bool IsDeviceAttached() { return Current() != nullptr; }

const fs::path& DeviceRoot() {
  static const fs::path none;
  return Current() ? Current()->root : none;
}

// With no device attached it returns the defaults, except that the list of held-open files is
// empty. The reference lasts until the next attach or detach, so copy it to keep or change it.
const DeviceConfig& CurrentConfig() {
  static const DeviceConfig none = [] {
    DeviceConfig c;
    c.heldOpenFiles.clear();
    return c;
  }();
  return Current() ? Current()->config : none;
}

bool SaveConfig(const DeviceConfig& config, std::string* error) {
  if (!Current()) return Fail(error, "no device is attached");
  if (!CheckSavable(config, error)) return false;
  // The file goes first and the copy in memory second, so after a failed write both still hold the
  // old configuration. The folder of a newly added card is not made here but by the next attach.
  if (!WriteFileDurably(Current()->root / "device.ini", FormatDeviceConfig(config), error)) return false;
  Current()->config = config;
  return true;
}

std::optional<fs::path> FindDeviceForProgram(const fs::path& hostProgram) {
  // The variable wins without a look at the folder it names; a wrong path shows up when the device
  // is attached. An empty value counts as unset.
  if (const char* env = std::getenv("UVO_DEVICE"); env && *env) return fs::path(env);
  std::error_code ec;
  // weakly_canonical resolves links in the part of the path that exists and accepts a rest that
  // does not, so the program file itself need not be there.
  fs::path dir = fs::weakly_canonical(fs::absolute(hostProgram, ec), ec).parent_path();
  while (!dir.empty()) {
    // device.ini alone could be a device file; an image also has fs/ and state/.
    if (fs::is_regular_file(dir / "device.ini", ec) && fs::is_directory(dir / "fs", ec) &&
        fs::is_directory(dir / "state", ec)) {
      return dir;
    }
    // The root folder is its own parent; without this test the climb would never end.
    if (dir == dir.parent_path()) break;
    dir = dir.parent_path();
  }
  return std::nullopt;
}

// The outermost call opens a real transaction, and a call made inside fn opens a savepoint in it,
// named by depth: s1, then s2. A nested success is therefore provisional, because an outer false
// still undoes it. False is also returned when no device is attached or the begin or commit fails.
bool WithStateDatabase(const std::function<bool(sqlite3*)>& fn) {
  std::lock_guard lock(DbMutex());
  if (!Current()) return false;
  sqlite3* db = Current()->db.get();
  const bool outer = transactionDepth == 0;
  const std::string name = "s" + std::to_string(transactionDepth);
  // A read-only device reads in a deferred transaction; a write in it then fails on its own.
  const char* outerBegin = sqlite3_db_readonly(db, "main") == 1 ? "BEGIN" : "BEGIN IMMEDIATE";
  const std::string begin = outer ? outerBegin : "SAVEPOINT " + name;
  if (sqlite3_exec(db, begin.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "state database: %s failed: %s\n", begin.c_str(), sqlite3_errmsg(db));
    return false;
  }
  ++transactionDepth;
  const bool ok = fn(db);
  --transactionDepth;
  if (ok) {
    const std::string end = outer ? "COMMIT" : "RELEASE " + name;
    if (sqlite3_exec(db, end.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    std::fprintf(stderr, "state database: %s failed: %s\n", end.c_str(), sqlite3_errmsg(db));
  }
  // Also reached when the commit itself fails. ROLLBACK TO undoes the work but leaves the
  // savepoint open, so the RELEASE is needed to remove it.
  const std::string undo = outer ? "ROLLBACK" : "ROLLBACK TO " + name + "; RELEASE " + name;
  sqlite3_exec(db, undo.c_str(), nullptr, nullptr, nullptr);
  return false;
}

// Runs on the same connection as WithStateDatabase, so a read made inside such a call sees its
// uncommitted changes. The lock is held until fn returns. False may mean no device, a statement
// that could not be prepared, or fn's own answer.
bool ReadStateDatabase(const char* sql, const std::function<bool(SqlStatement&)>& fn) {
  std::lock_guard lock(DbMutex());
  if (!Current()) return false;
  SqlStatement statement(Current()->db.get(), sql, Current()->statements);
  return statement.Ok() && fn(statement);
}

void RegisterStateSchema(const char* sql) {
  std::lock_guard lock(DbMutex());
  for (const std::string& s : Schemas()) {
    // Compares the text, so registering the same SQL again does nothing.
    if (s == sql) return;
  }
  Schemas().push_back(sql);
  // A device attached earlier has already run its schemas, so the new one is applied right away. A
  // failure here is only logged, but the text stays in the list and makes a later writable open
  // fail if it fails there too.
  if (Current()) {
    char* message = nullptr;
    if (sqlite3_exec(Current()->db.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
      std::fprintf(stderr, "state database schema failed: %s\n", message ? message : "?");
      sqlite3_free(message);
    }
  }
}

}  // namespace ce::host
