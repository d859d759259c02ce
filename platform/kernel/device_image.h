// The device image: the folder on the host that holds one simulated device.
//
//   device.ini  image format, screen, storage cards, files the system holds
//               open, hive support, clock offset (see DeviceConfig)
//   fs/         the RAM file system: \My Documents\a.doc is fs/My Documents/a.doc
//   rom/        read-only files seen at the same device paths with the in-ROM bits
//   cards/NAME/ a storage card, seen on the device as the folder \NAME
//   state/      device.db, the SQLite database of the device's runtime state
//
// A process works on one device at a time, the attached device. Everything in
// namespace ce acts on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace ce::host {

class SqlStatement;

struct StorageCardConfig {
  std::u16string name;            // folder name on the device, e.g. u"Storage Card"
  std::uint64_t capacityBytes = 0;  // 0: as large as the host's free space
};

// The format of the image's files, named in device.ini: 1 (a device.ini
// without one) kept each object's attributes and creation time in extended
// attributes of their own; 2 keeps them in one record per object. Attaching an
// image of an older format brings it to this one in place.
inline constexpr int kImageFormat = 2;

struct DeviceConfig {
  int imageFormat = kImageFormat;
  int screenWidth = 240;
  int screenHeight = 320;
  int dpi = 96;
  std::vector<StorageCardConfig> cards;
  // Device paths of files the system holds open (live volumes): no program may
  // open them for reading or writing.
  std::vector<std::u16string> heldOpenFiles = {u"\\cemail.vol", u"\\ReplStorVol", u"\\mxip_notify.vol",
                                               u"\\mxip_system.vol", u"\\mxip_lang.vol"};
  bool registryHives = true;
  std::int64_t clockOffsetSeconds = 0;  // device clock = host clock + offset
  std::uint64_t ramCapacityBytes = 0;   // 0: as large as the host's free space
};

// device.ini as text, and back. ParseDeviceConfig never throws: a damaged file
// gives nullopt and a one-line reason in *error.
std::string FormatDeviceConfig(const DeviceConfig& config);
std::optional<DeviceConfig> ParseDeviceConfig(const std::string& text, std::string* error);

// Creates an empty device image (device.ini, fs/, rom/, cards/NAME/, state/) in
// dir, which must not exist or be empty. False with a reason on failure.
bool CreateDeviceImage(const std::filesystem::path& dir, const DeviceConfig& config, std::string* error);

// Attaches this process to the device image in dir; false with a reason when the
// folder is no device image, its device.ini is damaged, or its format is newer
// than kImageFormat or cannot be brought to it. Attaching again replaces the
// earlier device.
bool AttachDevice(const std::filesystem::path& dir, std::string* error);
void DetachDevice();
bool IsDeviceAttached();

// The attached device's image folder and configuration.
const std::filesystem::path& DeviceRoot();
const DeviceConfig& CurrentConfig();
// Rewrites device.ini of the attached device (for example after the clock moved).
bool SaveConfig(const DeviceConfig& config, std::string* error);

// Where a program started on the host finds its device: the folder named by the
// environment variable UVO_DEVICE when set, otherwise the nearest folder above
// the program's host file that holds a device image (device.ini, fs/, state/).
std::optional<std::filesystem::path> FindDeviceForProgram(const std::filesystem::path& hostProgram);

// Runs fn with the device's state database (state/device.db) open. Each call is
// one transaction: fn returning false rolls it back. Several processes may share
// the database; calls wait for each other. The schema of every platform part is
// created on attach through RegisterStateSchema.
bool WithStateDatabase(const std::function<bool(sqlite3*)>& fn);
// Runs fn with the statement sql prepared on the state database, for a lone
// read: no write transaction is begun (the statement reads one consistent
// state), and the statement is prepared once per attached device and reset
// after each run. sql must be a string literal: it keys the statement.
bool ReadStateDatabase(const char* sql, const std::function<bool(SqlStatement&)>& fn);
// SQL run once when a device is created or attached (CREATE TABLE IF NOT EXISTS ...).
void RegisterStateSchema(const char* sql);

}  // namespace ce::host
