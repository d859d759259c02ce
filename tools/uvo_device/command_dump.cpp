// uvo-device dump DIR [PATH]: the device's database volumes with their databases
// and record counts; or one volume's databases (information records) and their
// records, one property value per line, in reading order. Volumes are read on
// the host, never mounted, so dumping changes nothing on the device.
#include <cstdio>
#include <optional>

#include "platform/kernel/clock.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/device_paths_host.h"
#include "platform/kernel/files.h"
#include "platform/kernel/last_error.h"
#include "platform/objectstore/volume_reader.h"
#include "tools/uvo_device/attach.h"
#include "tools/uvo_device/command.h"
#include "tools/uvo_device/command_line.h"
#include "tools/uvo_device/device_words.h"
#include "tools/uvo_device/property_names.h"

namespace uvotool {
namespace {

// Lists the database volumes of a device or prints one of them, reading each through a
// VolumeReader. RunDump attaches the device first, because the folder search and the opening of a
// volume both work with device paths of the attached device. It then calls ListVolumes when only
// DIR is given and DumpVolume when PATH follows. A failed read leaves its reason in the last
// error, which the helpers turn into words on stderr while the listing goes to stdout. The exit
// status is 2 for a bad command line, 1 when something could not be read and 0 otherwise.
int RunDump(const std::vector<std::string>& args);

// Must stay above the registration: namespace-scope objects of one file are initialised in the
// order they are written, and the registration is handed this one.
const Command kDump{
    "dump", "DIR [PATH]", "list the device's database volumes, or print one volume record by record", RunDump,
    "Without PATH: every database volume on the device, with its databases and how many\n"
    "records each holds. With PATH, the device path of a volume (\\pim.vol or /pim.vol): each\n"
    "database's information (name, type, flags, sort orders) and every record, one\n"
    "property per line as tag, name where known, and value.\n"
    "\n"
    "example: uvo-device dump my-device /pim.vol\n"};
const CommandRegistration registration(kDump);

// Picks the text by the type the value holds, not by the property's tag. A type without a branch
// of its own falls to the last one, so a further numeric type still compiles there, while a type
// std::to_string does not take stops the build.
std::string Format(const ce::CEPROPVAL& p) {
  char buf[64];
  return std::visit(
      [&](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::u16string>) {
          return QuotedText(v);
        } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
          // Shows the full length but at most 32 bytes: a blob of 40 bytes prints "blob 40:", its
          // first 32 bytes in hex and then " ...".
          std::string out = "blob " + std::to_string(v.size()) + ":";
          for (std::size_t i = 0; i < v.size() && i < 32; ++i) {
            std::snprintf(buf, sizeof buf, " %02x", v[i]);
            out += buf;
          }
          return v.size() > 32 ? out + " ..." : out;
        } else if constexpr (std::is_same_v<T, ce::FileTime>) {
          ce::SystemTime t;
          // A time that has no calendar form is still shown, as its raw tick count, so the value
          // is not lost from the dump.
          if (!ce::FileTimeToSystemTime(v, &t)) return "filetime " + std::to_string(v.Ticks());
          std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                        t.second);
          return buf;
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          // Seventeen significant digits tell any two doubles apart, at the price of forms such as
          // 0.10000000000000001 for 0.1.
          std::snprintf(buf, sizeof buf, "%.17g", v);
          return buf;
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
          // Both forms are given, since such a value may be a number or a set of bits: 10 prints
          // as "10 (0x0000000a)".
          std::snprintf(buf, sizeof buf, "%u (0x%08x)", v, v);
          return buf;
        } else {
          return std::to_string(v);
        }
      },
      p.val);
}

// Opens the volume at a device path; the reason is printed when it cannot be.
bool OpenVolume(ce::host::VolumeReader& reader, const std::u16string& path, const std::string& shown) {
  if (reader.OpenDevicePath(path)) return true;
  // The last error belongs to the open that just failed, so no other call that could set it may
  // come between the two.
  std::fprintf(stderr, "uvo-device dump: %s: cannot open the volume: %s\n", shown.c_str(),
               ErrorInWords(ce::GetLastError()).c_str());
  return false;
}

bool ReadDatabases(ce::host::VolumeReader& reader, const std::string& shown,
                   std::vector<ce::host::VolumeDatabase>* databases) {
  if (reader.Databases(databases)) return true;
  std::fprintf(stderr, "uvo-device dump: %s: the databases cannot be read: %s\n", shown.c_str(),
               ErrorInWords(ce::GetLastError()).c_str());
  return false;
}

// Every file of the device below folder that reads as a volume, in listing order.
void FindVolumes(const std::u16string& folder, std::vector<std::u16string>& volumes) {
  ce::FindData data;
  // The root is passed as an empty string, which makes the pattern "\*" and the paths "\name"; a
  // folder "\a" gives "\a\*" and "\a\name".
  ce::FindHandle find = ce::FindFirstFile(folder + u"\\*", data);
  // A folder that yields no first entry adds nothing and is not reported as an error.
  if (!find) return;
  do {
    const std::u16string path = folder + u"\\" + data.name;
    if (data.attributes & ce::FILE_ATTRIBUTE_DIRECTORY) {
      FindVolumes(path, volumes);
      continue;
    }
    const auto resolved = ce::host::ResolveDevicePath(path);
    ce::host::VolumeReader reader;
    // The order matters: the path must resolve before hostPath may be read, and the trial open
    // comes last. A file that fails any of the three is passed over silently, since most files are
    // not expected to be volumes.
    if (resolved && ce::host::IsVolumeFile(resolved->hostPath) && reader.Open(resolved->hostPath)) {
      volumes.push_back(path);
    }
  } while (ce::FindNextFile(find, data));
  ce::FindClose(find);
}

// Finds all the volumes first and then opens each again to read its databases. A volume that fails
// now is reported and sets the status to 1, but the ones after it are still listed.
int ListVolumes() {
  std::vector<std::u16string> volumes;
  FindVolumes(u"", volumes);
  int status = 0;
  for (const std::u16string& path : volumes) {
    const std::string name = ce::ToUtf8(path);
    ce::host::VolumeReader reader;
    std::vector<ce::host::VolumeDatabase> databases;
    if (!OpenVolume(reader, path, name) || !ReadDatabases(reader, name, &databases)) {
      status = 1;
      continue;
    }
    std::printf("%s\n", name.c_str());
    for (const ce::host::VolumeDatabase& d : databases) {
      // The singular "record" is followed by a space in place of the "s", so that the database
      // numbers stay in one column.
      std::printf("  %-28s type %-5u %6u record%s  (database 0x%08x)\n", QuotedText(d.info.szDbaseName).c_str(),
                  d.info.dwDbaseType, d.info.dwNumRecords, d.info.dwNumRecords == 1 ? " " : "s", d.oid);
    }
  }
  // A device without volumes is a valid answer and leaves the status at 0.
  if (volumes.empty()) std::printf("no database volumes\n");
  return status;
}

int DumpVolume(const std::string& argument) {
  ce::host::VolumeReader reader;
  std::vector<ce::host::VolumeDatabase> databases;
  // The path is converted for opening, but messages show the argument as the user typed it.
  if (!OpenVolume(reader, DevicePathArgument(argument), argument) || !ReadDatabases(reader, argument, &databases)) {
    return 1;
  }
  for (const ce::host::VolumeDatabase& d : databases) {
    const ce::CEDBASEINFOEX& info = d.info;
    std::printf("database 0x%08x %s type %u flags 0x%x records %u size %u\n", d.oid, QuotedText(info.szDbaseName).c_str(),
                info.dwDbaseType, info.dwFlags, info.dwNumRecords, info.dwSize);
    // Only the first wNumSortOrder entries of rgSortSpecs are read; with a count of 0 no sort line
    // is printed.
    for (std::size_t i = 0; i < info.wNumSortOrder; ++i) {
      const char* name = PropertyName(info.rgSortSpecs[i].propid);
      std::printf("  sort 0x%08x%s%s flags 0x%x\n", info.rgSortSpecs[i].propid, name ? " " : "", name ? name : "",
                  info.rgSortSpecs[i].dwFlags);
    }
    // Each record is printed as it is read instead of being collected, so what came before an
    // unreadable record has already been written.
    const bool read = reader.ReadRecords(d.oid, [](ce::CEOID record, std::vector<ce::CEPROPVAL>& props) {
      std::printf("  record 0x%08x\n", record);
      for (const ce::CEPROPVAL& p : props) {
        const char* name = PropertyName(p.propid);
        std::printf("    0x%08x %s%s%s\n", p.propid, name ? name : "", name ? ": " : "", Format(p).c_str());
      }
      return true;
    });
    // Unlike the listing, the dump ends at the first failure: the databases after this one are not
    // printed.
    if (!read) {
      std::fprintf(stderr, "uvo-device dump: %s: a record of database 0x%08x cannot be read: %s\n", argument.c_str(),
                   d.oid, ErrorInWords(ce::GetLastError()).c_str());
      return 1;
    }
  }
  return 0;
}
int RunDump(const std::vector<std::string>& args) {
  std::optional<CommandLine> line = ParseCommandLine(kDump, args, {{"DIR", "[PATH]"}, {}, {}});
  if (!line) return 2;
  if (!AttachForCommand(kDump, line->operands[0])) return 1;
  return line->operands.size() == 1 ? ListVolumes() : DumpVolume(line->operands[1]);
}

}  // namespace
}  // namespace uvotool
