// uvo-device dump DIR PATH: a volume's databases (information records) and
// their records, one property value per line, in reading order.
#include <cstdio>

#include "platform/kernel/clock.h"
#include "platform/kernel/device_paths.h"
#include "platform/kernel/last_error.h"
#include "platform/objectstore/object_store.h"
#include "tools/uvo_device/attach.h"
#include "tools/uvo_device/command.h"

namespace uvotool {
namespace {

int RunDump(const std::vector<std::string>& args);

const Command kDump{"dump", "DIR PATH", "print a volume's databases and records", RunDump};
const CommandRegistration registration(kDump);

std::string Quoted(const std::u16string& text) {
  std::string out = "\"";
  for (char c : ce::ToUtf8(text)) {
    if (c == '"' || c == '\\') out.push_back('\\');
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\0') {
      out += "\\0";
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

std::string Format(const ce::CEPROPVAL& p) {
  char buf[64];
  return std::visit(
      [&](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::u16string>) {
          return Quoted(v);
        } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
          std::string out = "blob " + std::to_string(v.size()) + ":";
          for (std::size_t i = 0; i < v.size() && i < 32; ++i) {
            std::snprintf(buf, sizeof buf, " %02x", v[i]);
            out += buf;
          }
          return v.size() > 32 ? out + " ..." : out;
        } else if constexpr (std::is_same_v<T, ce::FileTime>) {
          ce::SystemTime t;
          if (!ce::FileTimeToSystemTime(v, &t)) return "filetime " + std::to_string(v.Ticks());
          std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                        t.second);
          return buf;
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          std::snprintf(buf, sizeof buf, "%.17g", v);
          return buf;
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
          std::snprintf(buf, sizeof buf, "%u (0x%08x)", v, v);
          return buf;
        } else {
          return std::to_string(v);
        }
      },
      p.val);
}

int RunDump(const std::vector<std::string>& args) {
  if (args.size() != 2) return UsageError(kDump, "give the device folder and the volume's device path");
  if (!AttachForCommand(kDump, args[0])) return 1;
  const std::u16string path = ce::FromUtf8(args[1]);
  ce::CEGUID guid;
  if (!ce::MountVolume(path, &guid, ce::OPEN_EXISTING)) {
    std::fprintf(stderr, "uvo-device dump: %s: cannot mount the volume (error %u)\n", args[1].c_str(),
                 ce::GetLastError());
    return 1;
  }
  int status = 0;
  const ce::DatabaseFindHandle find = ce::FindFirstDatabase(guid, 0);
  while (const ce::CEOID oid = find ? ce::FindNextDatabase(find) : 0) {
    const ce::DatabaseHandle db = ce::OpenDatabase(guid, oid, u"", ce::CEDB_AUTOINCREMENT);
    ce::BY_HANDLE_DB_INFORMATION query;
    query.wVersion = 1;
    if (!db || !ce::GetDatabaseInfo(db, &query)) {
      std::fprintf(stderr, "uvo-device dump: database 0x%08x cannot be read (error %u)\n", oid, ce::GetLastError());
      status = 1;
      continue;
    }
    const ce::CEDBASEINFOEX& info = query.infDatabase;
    std::printf("database 0x%08x %s type %u flags 0x%x records %u size %u\n", oid,
                Quoted(info.szDbaseName).c_str(), info.dwDbaseType, info.dwFlags, info.dwNumRecords, info.dwSize);
    for (std::size_t i = 0; i < info.wNumSortOrder; ++i) {
      std::printf("  sort 0x%08x flags 0x%x\n", info.rgSortSpecs[i].propid, info.rgSortSpecs[i].dwFlags);
    }
    std::vector<ce::CEPROPVAL> props;
    while (const ce::CEOID record = ce::ReadRecordProps(db, 1, &props)) {
      std::printf("  record 0x%08x\n", record);
      for (const ce::CEPROPVAL& p : props) std::printf("    0x%08x %s\n", p.propid, Format(p).c_str());
    }
    if (ce::GetLastError() != ce::ERROR_NO_MORE_ITEMS) {
      std::fprintf(stderr, "uvo-device dump: a record cannot be read (error %u)\n", ce::GetLastError());
      status = 1;
    }
    ce::CloseHandle(db);
  }
  if (find) ce::CloseHandle(find);
  ce::UnmountVolume(guid);
  return status;
}

}  // namespace
}  // namespace uvotool
