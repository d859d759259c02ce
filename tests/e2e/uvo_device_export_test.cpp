// uvo-device export, run as the built tool on sample devices and the backups
// the real program makes of them through the wizard: a backup and its device
// export the same files; every file is read back by an independent parser
// (libical here, Python's vobject, mailbox and email through check_exports.py)
// and agrees with the device's records and files; custom backups export their
// categories; damaged and foreign archives are refused and OUT stays empty.
#include <gtest/gtest.h>
#include <libical/ical.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/device_image.h"
#include "platform/kernel/files.h"
#include "platform/kernel/device_paths.h"
#include "platform/objectstore/volume_reader.h"
#include "tests/e2e/wizard_scripts.h"
#include "tests/support/exported_files.h"
#include "tests/support/run_command.h"
#include "tools/uvo_device/device_records.h"

namespace {

namespace fs = std::filesystem;
using uvo::test::CommandResult;
using uvo::test::JsonString;
using uvo::test::Quote;
using namespace uvotool;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Sha256(const fs::path& file) {
  return uvo::test::RunShell("sha256sum " + Quote(file)).output.substr(0, 64);
}

class ExportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "uvo-export-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The export's work folders go here, so the test sees that none is left.
    fs::create_directory(dir_ / "tmp");
  }
  void TearDown() override {
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "a work folder was left behind";
    if (!HasFailure()) fs::remove_all(dir_);
  }

  CommandResult Tool(const std::string& args) const {
    return uvo::test::RunShell("env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR=" + Quote(dir_ / "tmp") + " " +
                               std::string(UVO_DEVICE_BIN) + " " + args);
  }

  // A sample device with the program installed, filled when fill is given.
  fs::path MakeDevice(const std::string& name, const std::string& fill = "") {
    const fs::path device = dir_ / name;
    const CommandResult made = Tool("create " + Quote(device) + uvo::test::ProgramOnDevice(fill.empty() ? 0 : std::stoull(fill)) +
                                    (fill.empty() ? "" : " --fill " + fill));
    EXPECT_EQ(made.status, 0) << made.output;
    return device;
  }

  // A backup made through the wizard (full without ticks, custom with the
  // option page's items ticked), taken off the device to dir/name.
  fs::path Backup(const fs::path& device, const std::vector<int>& ticks, const std::string& name) {
    std::ofstream(dir_ / "backup.script") << uvo::test::BackupScript(ticks)
                                          << "wait \"UVO Backup\" 120000\nanswer No\n";
    const CommandResult run =
        Tool("run " + Quote(device) + " --display headless --script " + Quote(dir_ / "backup.script"));
    EXPECT_EQ(run.status, 0) << run.output;
    const fs::path backup = dir_ / name;
    for (const auto& e : fs::directory_iterator(device / "fs/My Documents")) {
      if (e.path().extension() == ".exe") fs::rename(e.path(), backup);
    }
    EXPECT_TRUE(fs::exists(backup));
    return backup;
  }

  CommandResult Export(const fs::path& source, const fs::path& out, const std::string& options = "") const {
    return Tool("export " + Quote(source) + " " + Quote(out) + options);
  }

  fs::path dir_;
};

// Every file below a folder by its relative path.
std::set<std::string> FilesBelow(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) files.insert(fs::relative(e.path(), root).string());
  return files;
}

// A host file's last write time in seconds since 1970.
std::int64_t Seconds(const fs::path& file) {
  using namespace std::chrono;
  return floor<seconds>(file_clock::to_sys(fs::last_write_time(file))).time_since_epoch().count();
}

// The last write times of the files below the device's My Documents, as the
// device reports them, in seconds since 1970; by their paths below it.
std::map<std::string, std::int64_t> DocumentTimes(const fs::path& device) {
  std::string error;
  EXPECT_TRUE(ce::host::AttachDevice(device, &error)) << error;
  std::map<std::string, std::int64_t> times;
  for (const auto& e : fs::recursive_directory_iterator(device / "fs/My Documents")) {
    const std::string name = fs::relative(e.path(), device / "fs/My Documents").string();
    std::u16string path = u"\\My Documents\\" + ce::FromUtf8(name);
    std::ranges::replace(path, u'/', u'\\');
    ce::FileTime written;
    if (e.is_regular_file() && ce::GetFileTime(path, nullptr, nullptr, &written)) {
      times[name] = static_cast<std::int64_t>(written.Ticks() / 10'000'000) - 11'644'473'600;
    }
  }
  ce::host::DetachDevice();
  return times;
}

// The lines of a registry text that belong to the roots a backup of the system hive holds.
std::string SystemHive(const std::string& text) {
  std::string kept;
  bool keep = false;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at) + 1;
    const std::string line = text.substr(at, end - at);
    if (!line.starts_with("  ")) keep = line.starts_with("HKEY_CLASSES_ROOT") || line.starts_with("HKEY_LOCAL_MACHINE");
    if (keep) kept += line;
    at = end;
  }
  return kept;
}

struct Record {
  ce::CEOID oid;
  std::vector<ce::CEPROPVAL> props;
};

// The records of a database of a device's volume, in reading order.
std::vector<Record> Records(const fs::path& volume, std::u16string_view database) {
  ce::host::VolumeReader reader;
  std::vector<Record> records;
  EXPECT_TRUE(reader.Open(volume)) << volume;
  const auto found = reader.FindDatabase(database);
  EXPECT_TRUE(found) << ce::ToUtf8(database);
  if (!found) return records;
  reader.ReadRecords(found->oid, [&](ce::CEOID oid, std::vector<ce::CEPROPVAL>& props) {
    records.push_back({oid, props});
    return true;
  });
  return records;
}

std::string Text(const Record& r, std::uint32_t tag) {
  const auto found = std::ranges::find(r.props, tag, &ce::CEPROPVAL::propid);
  return found == r.props.end() ? "" : ce::ToUtf8(std::get<std::u16string>(found->val));
}

std::optional<ce::SystemTime> Time(const Record& r, std::uint32_t tag) {
  const auto found = std::ranges::find(r.props, tag, &ce::CEPROPVAL::propid);
  ce::SystemTime t;
  if (found == r.props.end() || !ce::FileTimeToSystemTime(std::get<ce::FileTime>(found->val), &t)) return std::nullopt;
  return t;
}

std::uint32_t Number(const Record& r, std::uint32_t tag) {
  const auto found = std::ranges::find(r.props, tag, &ce::CEPROPVAL::propid);
  return found == r.props.end() ? 0 : std::get<std::uint32_t>(found->val);
}

std::string Hex8(std::uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

// The contacts of the device as Python's vobject must read them from contacts.vcf.
void CheckContacts(const fs::path& device, const fs::path& out) {
  std::string expected = "[";
  for (const Record& r : Records(device / "fs/pim.vol", kContactsDatabase)) {
    const std::string phone = Text(r, kTagHomeTelephone);
    expected += std::string(expected.size() > 1 ? ", " : "") + "{\"fn\": " + JsonString(Text(r, kTagFileAs)) +
                ", \"n\": [" + JsonString(Text(r, kTagLastName)) + ", " + JsonString(Text(r, kTagFirstName)) +
                ", \"\", \"\", \"\"], \"email\": " + JsonString(Text(r, kTagEmail)) + ", \"tel\": [[\"home,voice\", " +
                JsonString(phone) + "]], \"uid\": \"uvo-contact-" + Hex8(r.oid) + "\"}";
  }
  const CommandResult check = uvo::test::CheckExportedFile("vcf", out / "contacts.vcf", expected + "]");
  EXPECT_EQ(check.status, 0) << check.output;
}

// calendar.ics read by libical's parser: one VEVENT per appointment and one
// VTODO per task, each with its record's identifier, start and subject.
void CheckCalendar(const fs::path& device, const fs::path& out) {
  const std::string text = ReadBytes(out / "calendar.ics");
  icalcomponent* calendar = icalparser_parse_string(text.c_str());
  ASSERT_NE(calendar, nullptr);
  std::map<std::string, icalcomponent*> byUid;
  for (icalcomponent_kind kind : {ICAL_VEVENT_COMPONENT, ICAL_VTODO_COMPONENT}) {
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, kind); c;
         c = icalcomponent_get_next_component(calendar, kind)) {
      byUid[icalcomponent_get_uid(c)] = c;
    }
  }
  const std::vector<Record> appointments = Records(device / "fs/pim.vol", kAppointmentsDatabase);
  const std::vector<Record> tasks = Records(device / "fs/pim.vol", kTasksDatabase);
  EXPECT_EQ(icalcomponent_count_components(calendar, ICAL_VEVENT_COMPONENT), static_cast<int>(appointments.size()));
  EXPECT_EQ(icalcomponent_count_components(calendar, ICAL_VTODO_COMPONENT), static_cast<int>(tasks.size()));
  for (const Record& r : appointments) {
    icalcomponent* event = byUid["uvo-appointment-" + Hex8(r.oid)];
    ASSERT_NE(event, nullptr) << r.oid;
    EXPECT_EQ(icalcomponent_get_summary(event), Text(r, kTagSubject));
    const ce::SystemTime start = *Time(r, kTagStart);
    const icaltimetype got = icalcomponent_get_dtstart(event);
    EXPECT_EQ(got.zone, nullptr) << "floating";
    EXPECT_EQ(std::tie(got.year, got.month, got.day), std::make_tuple(int{start.year}, int{start.month}, int{start.day}));
  }
  for (const Record& r : tasks) EXPECT_NE(byUid["uvo-task-" + Hex8(r.oid)], nullptr) << r.oid;
  icalcomponent_free(calendar);
}

// Text with its line breaks (CR LF, or CR alone) as LF.
std::string LineFeeds(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i] == '\r' ? '\n' : text[i]);
  }
  return out;
}

// Every mbox file read by Python's mailbox and email: each message of the
// store in its folder's file, with its subject, sender and date, the body of
// its message file, and its attachments decoding to the bytes on the device.
void CheckMail(const fs::path& device, const fs::path& out) {
  const fs::path messaging = device / "fs/Windows/Messaging";
  std::map<std::uint32_t, std::string> folderFile;
  for (const Record& r : Records(device / "fs/cemail.vol", kMailFoldersDatabase)) {
    folderFile[r.oid] = Text(r, kTagDisplayName) + ".mbox";
  }
  std::map<std::uint32_t, std::vector<const Record*>> attachments;
  const std::vector<Record> attachmentRecords = Records(device / "fs/cemail.vol", kAttachmentsDatabase);
  for (const Record& a : attachmentRecords) attachments[Number(a, kTagAttachmentMessage)].push_back(&a);
  std::map<std::string, std::string> expected;  // by mbox file: the JSON list's items
  for (const Record& m : Records(device / "fs/cemail.vol", kMessagesDatabase)) {
    std::string body;
    const std::string hex = Hex8(m.oid);
    const fs::path file = messaging / (hex.substr(6) + hex.substr(0, 6) + ".mpb");
    if (fs::exists(file)) {
      body = ReadBytes(file);
      body = LineFeeds(body.substr(body.find("\r\n\r\n") + 4));
    }
    std::string parts;
    for (const Record* a : attachments[m.oid]) {
      const fs::path content = messaging / "Attachments" / (hex + "-" + Hex8(a->oid) + ".att");
      const std::string name = Text(*a, kTagAttachmentFileName);
      parts += std::string(parts.empty() ? "" : ", ") + "[" + JsonString(name) + ", " +
               JsonString(name.ends_with(".jpg") ? "image/jpeg" : "application/msword") + ", \"" + Sha256(content) +
               "\"]";
    }
    std::string& list = expected[folderFile[Number(m, kTagFolder)]];
    list += std::string(list.empty() ? "" : ", ") + "{\"subject\": " + JsonString(Text(m, kTagSubject)) +
            ", \"from\": " + JsonString(Text(m, kTagSender)) + ", \"body\": " + JsonString(body) +
            ", \"attachments\": [" + parts + "], \"defects\": []}";
  }
  for (const auto& [file, list] : expected) {
    SCOPED_TRACE(file);
    const CommandResult check = uvo::test::CheckExportedFile("mbox", out / "mail" / file, "[" + list + "]");
    EXPECT_EQ(check.status, 0) << check.output;
  }
}

// The sample device and a filled one: the export of a full backup made by the
// program and the export of the device give the same files, and every file is
// what the device holds.
TEST_F(ExportCommand, ABackupExportsWhatItsDeviceExports) {
  for (const std::string fill : {"", "50MB"}) {
    SCOPED_TRACE("fill " + fill);
    const fs::path device = MakeDevice("device" + fill, fill);
    const fs::path backup = Backup(device, {}, "full" + fill + ".exe");
    const fs::path fromBackup = dir_ / ("from backup" + fill), fromDevice = dir_ / ("from device" + fill);
    CommandResult run = Export(backup, fromBackup);
    ASSERT_EQ(run.status, 0) << run.output;
    run = Export(device, fromDevice);
    ASSERT_EQ(run.status, 0) << run.output;

    const std::map<std::string, std::int64_t> deviceTimes = DocumentTimes(device);
    const std::set<std::string> files = FilesBelow(fromBackup);
    EXPECT_EQ(FilesBelow(fromDevice), files);
    for (const char* name : {"contacts.vcf", "calendar.ics", "mail/Inbox.mbox", "mail/Sent Items.mbox",
                             "documents/Personal/Birthdays.txt", "registry.txt", "export.txt"}) {
      EXPECT_TRUE(files.contains(name)) << name;
    }
    for (const std::string& name : files) {
      const fs::path a = fromBackup / name, b = fromDevice / name;
      if (fs::is_directory(a) || name == "export.txt") continue;
      if (name == "registry.txt") {
        // The backup holds the system hive; the device all four roots.
        EXPECT_EQ(ReadBytes(a), SystemHive(ReadBytes(b)));
        continue;
      }
      EXPECT_TRUE(ReadBytes(a) == ReadBytes(b)) << name;
      if (name.starts_with("documents/")) {
        EXPECT_EQ(Seconds(a), Seconds(b)) << name;
        EXPECT_EQ(Seconds(a), deviceTimes.at(name.substr(10))) << name;
      }
    }
    const std::string report = ReadBytes(fromBackup / "export.txt");
    EXPECT_NE(report.find("UVO BackUp export of full" + fill + ".exe, a full backup\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("Could not be exported"), std::string::npos) << report;
    CheckContacts(device, fromBackup);
    CheckCalendar(device, fromBackup);
    CheckMail(device, fromBackup);
  }
}

// Custom backups hold some categories; their exports hold exactly those, and
// export.txt names the others.
TEST_F(ExportCommand, CustomBackupsExportTheirCategories) {
  const struct {
    std::vector<int> ticks;
    std::set<std::string> files;
    std::vector<std::string> absent;
  } rows[] = {
      {{0}, {"contacts.vcf", "calendar.ics", "export.txt"}, {"mail", "documents", "registry"}},
      {{1}, {"mail", "export.txt"}, {"contacts", "calendar", "tasks", "documents", "registry"}},
      {{0, 3}, {"contacts.vcf", "calendar.ics", "documents", "export.txt"}, {"mail", "registry"}},
  };
  const fs::path device = MakeDevice("device");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.files.size());
    const fs::path backup = Backup(device, row.ticks, "custom.exe");
    const fs::path out = dir_ / "out";
    const CommandResult run = Export(backup, out);
    EXPECT_EQ(run.status, 0) << run.output;
    std::set<std::string> top;
    for (const auto& e : fs::directory_iterator(out)) top.insert(e.path().filename().string());
    EXPECT_EQ(top, row.files);
    const std::string report = ReadBytes(out / "export.txt");
    EXPECT_NE(report.find("a custom backup\n"), std::string::npos) << report;
    for (const std::string& category : row.absent) {
      EXPECT_NE(report.find("\n  " + category + ": the backup holds no"), std::string::npos) << category << report;
    }
    if (row.files.contains("documents")) {
      // The backup's pieces lie in My Documents too; they are no documents.
      const std::set<std::string> documents = FilesBelow(out / "documents");
      EXPECT_TRUE(documents.contains("Personal/Birthdays.txt"));
      EXPECT_FALSE(documents.contains("pim.vol"));
    }
    if (row.files.contains("mail")) CheckMail(device, out);
    fs::remove_all(out);
    fs::remove(backup);
  }
}

TEST_F(ExportCommand, OnlyTheCategoriesAskedFor) {
  const fs::path device = MakeDevice("device");
  const fs::path out = dir_ / "out";
  CommandResult run = Export(device, out, " --only tasks,registry");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"calendar.ics", "registry.txt", "export.txt"}));
  const std::string calendar = ReadBytes(out / "calendar.ics");
  EXPECT_EQ(calendar.find("BEGIN:VEVENT"), std::string::npos);
  EXPECT_NE(calendar.find("BEGIN:VTODO"), std::string::npos);
  EXPECT_NE(ReadBytes(out / "export.txt").find("Not asked for:\n  contacts\n  calendar\n  mail\n  documents\n"),
            std::string::npos);
  run = Tool("export " + Quote(device) + " " + Quote(dir_ / "other") + " --only contacts,letters");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("--only takes contacts, calendar"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(dir_ / "other"));
}

// A damaged backup, a truncated one and a ZIP archive of something else are
// refused with the reason, and so is an OUT that holds something; OUT is
// never written then.
TEST_F(ExportCommand, RefusesWhatIsNoSoundBackupAndLeavesOutAlone) {
  const fs::path device = MakeDevice("device");
  const fs::path backup = Backup(device, {}, "full.exe");
  const std::string good = ReadBytes(backup);
  const fs::path damaged = dir_ / "damaged.exe", truncated = dir_ / "truncated.exe";
  std::string bytes = good;
  // A byte of the archive's data, which lies behind the program's bytes.
  bytes[bytes.size() - 100000] ^= 0x55;
  std::ofstream(damaged, std::ios::binary) << bytes;
  std::ofstream(truncated, std::ios::binary) << good.substr(0, good.size() * 2 / 3);
  fs::create_directories(dir_ / "other/notes");
  std::ofstream(dir_ / "other/notes/a.txt") << "not a backup";
  ASSERT_EQ(uvo::test::RunShell("cd " + Quote(dir_ / "other") + " && zip -qr ../other.zip notes").status, 0);
  fs::create_directory(dir_ / "empty");
  fs::create_directory(dir_ / "full");
  std::ofstream(dir_ / "full/keep.txt") << "mine";
  const struct {
    fs::path source, out;
    std::string says;
  } cases[] = {
      {damaged, dir_ / "out", "damaged: "},
      {truncated, dir_ / "empty", "damaged: "},
      {dir_ / "other.zip", dir_ / "out", "holds no backup"},
      {backup, dir_ / "full", "not empty"},
      {backup, dir_ / "full/keep.txt", "not a folder"},
      {dir_ / "missing.exe", dir_ / "out", "no such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.filename().string() + " -> " + c.out.filename().string());
    const CommandResult run = Export(c.source, c.out);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  EXPECT_FALSE(fs::exists(dir_ / "out"));
  EXPECT_TRUE(fs::is_empty(dir_ / "empty"));
  EXPECT_EQ(FilesBelow(dir_ / "full"), std::set<std::string>{"keep.txt"});
  EXPECT_EQ(ReadBytes(dir_ / "full/keep.txt"), "mine");
  // The sound backup exports into the empty folder.
  const CommandResult run = Export(backup, dir_ / "empty");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(fs::exists(dir_ / "empty/export.txt"));
}

}  // namespace
