// mail/: one mbox file per folder of the mail store, named after the folder
// below its account (Inbox.mbox, Inbox/Projects.mbox), every message built
// from its record, its message file and its attachment files. Files of the
// message folders that no record names are copied to "mail/Unpaired files", so
// nothing the device holds is left behind.
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "platform/kernel/device_paths.h"
#include "platform/kernel/last_error.h"
#include "platform/objectstore/volume_reader.h"
#include "tools/uvo_device/device_records.h"
#include "tools/uvo_device/device_words.h"
#include "tools/uvo_device/export/export_writer.h"
#include "tools/uvo_device/export/mail_messages.h"
#include "tools/uvo_device/export/mbox.h"
#include "tools/uvo_device/export/output_file.h"
#include "transfer/message_rename.h"

namespace uvotool {
namespace {

namespace fs = std::filesystem;

// A parent of 0 marks a root folder. file stays empty until a name is reserved in the set of taken
// names, and out stays null until the first message is written or, for a folder without messages,
// until the closing pass of WriteMail.
struct Folder {
  std::string name;
  std::uint32_t parent = 0;
  std::string file;  // below mail/
  std::unique_ptr<OutputFile> out;
};

struct AttachmentRecord {
  std::uint32_t id = 0;
  std::string name;
};

// A folder's name as one component of a host path.
std::string Component(std::string name) {
  // A slash in a folder's name would otherwise add a level to the path. The cast to unsigned keeps
  // the bytes of UTF-8 characters, which may be negative as char, from being taken for control
  // characters.
  for (char& c : name) {
    if (c == '/' || (static_cast<unsigned char>(c) < 0x20)) c = '_';
  }
  // An empty name, "." and ".." become "_", "_." and "_..", so that none of them can stand for the
  // current or the parent folder.
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  return name;
}

// Names every folder's file: the folder's names from below its account's root
// folder down to it; a root folder by its own name. A name taken already gets
// " (2)", " (3)" ...
void NameFolderFiles(std::map<std::uint32_t, Folder>& folders, std::set<std::string>& taken) {
  for (auto& [id, folder] : folders) {
    std::string path = Component(folder.name);
    // Ends the climb when damaged records make folders each other's parents; without it the loop
    // would never finish.
    std::set<std::uint32_t> seen{id};
    // Climbs until it meets a root, that is a folder whose parent is 0 or unknown, and leaves the
    // root's name out. With 1 a root, 2 "Inbox" in 1 and 3 "Projects" in 2, folder 3 takes "Inbox"
    // from 2, stops at 1 and gets "Inbox/Projects.mbox".
    for (auto up = folders.find(folder.parent); up != folders.end() && up->second.parent != 0 &&
                                                folders.contains(up->second.parent) && seen.insert(up->first).second;
         up = folders.find(up->second.parent)) {
      path = Component(up->second.name) + "/" + path;
    }
    std::string file = path + ".mbox";
    // Two accounts with an "Inbox" each want "Inbox.mbox". The map runs in order of identifier, so
    // the lower one gets it and the other gets "Inbox (2).mbox".
    for (int n = 2; taken.contains(file); ++n) file = path + " (" + std::to_string(n) + ").mbox";
    taken.insert(file);
    folder.file = file;
  }
}

// The plain files of a host folder by name, in name order.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.is_regular_file(ec)) names.push_back(e.path().filename().string());
  }
  // The iterator's order is unspecified. Sorting makes it repeatable which of two files with the
  // same identifier WriteMail pairs with the record.
  std::ranges::sort(names);
  return names;
}

// No value means the file could not be read; an empty file gives an empty string, which still
// counts as a stored message.
std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return std::nullopt;
  return content;
}

// The message goes into the upper 32 bits and the attachment into the lower: 0x01000002 and
// 0x03000004 give 0x0100000203000004. Widening before the shift is needed, as a 32-bit value
// cannot be shifted by 32.
std::uint64_t AttachmentKey(std::uint32_t message, std::uint32_t attachment) {
  return std::uint64_t{message} << 32 | attachment;
}

// Reads the records of the database named name, if the store has it, while
// visit(oid, props) answers true; false with the reason when its records
// cannot be read.
template <class Visit>
bool ReadDatabase(ce::host::VolumeReader& store, std::u16string_view name, Visit visit, std::string* problem) {
  const auto database = store.FindDatabase(name);
  // A store without the database is treated as one without such records, not as an error.
  if (!database) return true;
  // A stop request ends the reading the same way as a visit that answers false, so the result
  // alone does not tell why reading ended. WriteMail checks its own flag and the stop request
  // afterwards.
  if (store.ReadRecords(database->oid, [&](ce::CEOID oid, std::vector<ce::CEPROPVAL>& props) {
        return visit(oid, props) && !ExportStopRequested();
      })) {
    return true;
  }
  *problem = "mail: the records of " + ce::ToUtf8(name) + " cannot all be read: " + ErrorInWords(ce::GetLastError());
  return false;
}

}  // namespace

// Works in passes that build on each other: folders get their file names, attachment records are
// grouped by message, the message files are indexed by identifier, and only then are the messages
// read, each looking up all three. Afterwards the mbox files are closed, files that were not used
// are copied, and the report gets its totals. Records that cannot be read or built become failures
// in the report; only a file that cannot be written or a stop request returns false.
bool WriteMail(ExportRun& run, std::string* reason) {
  if (!run.categories.Has(Category::kMail) || !run.source.mailVolume) return true;
  ce::host::VolumeReader store;
  if (!store.Open(*run.source.mailVolume)) {
    // True despite the failure, so that the documents and the registry are still exported.
    run.report.failures.push_back("mail: the mail store cannot be read: " + ErrorInWords(ce::GetLastError()));
    return true;
  }
  const fs::path mail = run.out / "mail";
  std::error_code ec;
  // create_directory also answers false for a folder that exists already, so the output folder
  // must not hold a "mail" yet.
  if (!fs::create_directory(mail, ec)) {
    *reason = "mail cannot be created: " + ec.message();
    return false;
  }
  run.progress.Restart("export: mail", 0, ProgressLine::Unit::kBytes);

  std::string problem;
  std::map<std::uint32_t, Folder> folders;
  if (!ReadDatabase(store, kMailFoldersDatabase, [&](ce::CEOID oid, const std::vector<ce::CEPROPVAL>& props) {
        const std::uint32_t id = OwnIdentifier(oid, props);
        // A folder without a name is called after its identifier, and one without a parent counts
        // as a root.
        folders[id] = {TextValue(props, kTagDisplayName).value_or("Folder " + Hex8(id)),
                       static_cast<std::uint32_t>(NumberValue(props, kTagParentFolder).value_or(0)), {}, {}};
        return true;
      }, &problem)) {
    // The folders read up to the error are kept and used; messages of the others end up in the
    // unfiled mbox.
    run.report.failures.push_back(problem);
  }
  std::set<std::string> taken;
  NameFolderFiles(folders, taken);

  std::unordered_map<std::uint32_t, std::vector<AttachmentRecord>> attachments;  // by message
  if (!ReadDatabase(store, kAttachmentsDatabase, [&](ce::CEOID oid, const std::vector<ce::CEPROPVAL>& props) {
        const std::uint32_t id = OwnIdentifier(oid, props);
        const auto message = static_cast<std::uint32_t>(NumberValue(props, kTagAttachmentMessage).value_or(0));
        attachments[message].push_back({id, TextValue(props, kTagAttachmentFileName).value_or(Hex8(id) + ".att")});
        return true;
      }, &problem)) {
    run.report.failures.push_back(problem);
  }

  // The message and attachment files, by the identifiers their names carry.
  const fs::path messagesFolder = run.source.messagesFolder.value_or(fs::path());
  std::unordered_map<std::uint32_t, std::string> messageFiles;
  std::unordered_map<std::uint64_t, std::string> attachmentFiles;
  std::vector<std::string> allMessageFiles, allAttachmentFiles;
  // Without this test an unset folder would make the second path plain "Attachments", looked up in
  // the working directory.
  if (!messagesFolder.empty()) {
    allMessageFiles = FilesIn(messagesFolder);
    allAttachmentFiles = FilesIn(messagesFolder / "Attachments");
  }
  for (const std::string& name : allMessageFiles) {
    // emplace keeps the first file for an identifier. A second one is never used and is therefore
    // copied with the unpaired files at the end.
    if (auto id = uvo::MessageFileIdentifier(ce::FromUtf8(name))) messageFiles.emplace(*id, name);
  }
  for (const std::string& name : allAttachmentFiles) {
    if (auto ids = uvo::AttachmentFileIdentifiersOf(ce::FromUtf8(name))) {
      attachmentFiles.emplace(AttachmentKey(ids->message, ids->attachment), name);
    }
  }
  std::set<std::string> usedMessageFiles, usedAttachmentFiles;

  std::uint64_t messages = 0, attachmentsWritten = 0, withoutFile = 0;
  Folder unfiled{"Unfiled", 0, {}, {}};
  bool fatal = false;
  const std::vector<AttachmentRecord> none;
  if (!ReadDatabase(store, kMessagesDatabase, [&](ce::CEOID oid, const std::vector<ce::CEPROPVAL>& props) {
        const std::uint32_t id = OwnIdentifier(oid, props);
        const auto folderId = static_cast<std::uint32_t>(NumberValue(props, kTagFolder).value_or(0));
        const auto inFolder = folders.find(folderId);
        // Catches messages whose folder is missing from their record or unknown to the store.
        Folder& folder = inFolder != folders.end() ? inFolder->second : unfiled;
        // Only unfiled can still lack a name here, since NameFolderFiles named all the others. It
        // is reserved at the first message that needs it, avoiding a real folder called "Unfiled".
        if (folder.file.empty()) {
          folder.file = "Unfiled.mbox";
          for (int n = 2; taken.contains(folder.file); ++n) folder.file = "Unfiled (" + std::to_string(n) + ").mbox";
          taken.insert(folder.file);
        }
        std::optional<std::string> stored;
        if (const auto file = messageFiles.find(id); file != messageFiles.end()) {
          stored = ReadFile(messagesFolder / file->second);
          // Marked only after a successful read, so a file that could not be read is still treated
          // as unpaired below.
          if (stored) usedMessageFiles.insert(file->second);
        }
        if (!stored) ++withoutFile;
        std::vector<MessageAttachment> parts;
        const auto records = attachments.find(id);
        for (const AttachmentRecord& a : records == attachments.end() ? none : records->second) {
          const auto file = attachmentFiles.find(AttachmentKey(id, a.id));
          if (file == attachmentFiles.end()) {
            run.report.failures.push_back("attachment " + a.name + " of message 0x" + Hex8(id) +
                                          ": there is no file " + Hex8(id) + "-" + Hex8(a.id) + ".att");
            // The message is still exported, with the attachments that do have a file.
            continue;
          }
          parts.push_back({a.name, messagesFolder / "Attachments" / file->second});
          usedAttachmentFiles.insert(file->second);
        }
        BuiltMessage built;
        std::string error;
        if (!BuildMailMessage(id, props, stored, parts, &built, &error)) {
          run.report.failures.push_back("message 0x" + Hex8(id) + ": " + error);
          // True goes on to the next message; false would end the reading of the whole database.
          return true;
        }
        if (!folder.out) {
          // A nested name such as "Inbox/Projects.mbox" needs the folder "Inbox" first.
          fs::create_directories((mail / folder.file).parent_path(), ec);
          folder.out = std::make_unique<OutputFile>(mail / folder.file);
        }
        folder.out->Write(MboxEntry(built.envelopeSender, TimeValue(props, kTagDeliveryTime), built.text));
        if (!folder.out->ok()) {
          *reason = folder.out->error();
          // Tells a failed write apart from records that ended normally or could not be read.
          fatal = true;
          return false;
        }
        ++messages;
        attachmentsWritten += parts.size();
        run.progress.Count(1, built.text.size());
        return true;
      }, &problem)) {
    run.report.failures.push_back(problem);
  }
  // Asked before the stop request, so that the reason of a failed write is not replaced by
  // "interrupted".
  if (fatal) return false;
  if (ExportStopRequested()) {
    *reason = "interrupted";
    return false;
  }
  // Every folder gets its file, an empty one when it holds no message.
  std::vector<Folder*> all{&unfiled};
  for (auto& [id, f] : folders) all.push_back(&f);
  for (Folder* folder : all) {
    // Only unfiled can be without a name now, which means that no message needed it; skipping it
    // avoids an "Unfiled.mbox" with nothing in it.
    if (folder->file.empty()) continue;
    if (!folder->out) {
      fs::create_directories((mail / folder->file).parent_path(), ec);
      folder->out = std::make_unique<OutputFile>(mail / folder->file);
    }
    // Closing can still reveal a failed write, so each file is closed and asked before the totals
    // are reported.
    if (!folder->out->Close()) {
      *reason = folder->out->error();
      return false;
    }
  }

  // Files that no record names are kept as they are.
  std::uint64_t unpaired = 0;
  const fs::path kept = mail / "Unpaired files";
  // Copies one file and counts it. A failed copy sets the reason and ends the export, like any
  // other file that cannot be written.
  auto keep = [&](const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path(), ec);
    if (!fs::copy_file(from, to, ec)) {
      *reason = to.filename().string() + " cannot be written: " + ec.message();
      return false;
    }
    ++unpaired;
    return true;
  };
  // What is left are files whose name carries no identifier, whose record was not met, that could
  // not be read, or that came second for their identifier.
  for (const std::string& name : allMessageFiles) {
    if (!usedMessageFiles.contains(name) && !keep(messagesFolder / name, kept / name)) return false;
  }
  for (const std::string& name : allAttachmentFiles) {
    if (!usedAttachmentFiles.contains(name) &&
        !keep(messagesFolder / "Attachments" / name, kept / "Attachments" / name)) {
      return false;
    }
  }

  // The size of taken is the number of mbox files, because each reserved name belongs to one
  // folder and the pass above created a file for each.
  run.report.Add("mail messages", messages, "mail/, " + std::to_string(taken.size()) + " mbox files");
  run.report.Add("attachments", attachmentsWritten, "mail/, in their messages");
  if (withoutFile > 0) {
    run.report.notes.push_back(std::to_string(withoutFile) +
                               " messages have no message file: they are exported with their headers and an empty body");
  }
  if (unpaired > 0) {
    run.report.notes.push_back(std::to_string(unpaired) +
                               " files of the message folders name no record: they are in \"mail/Unpaired files\"");
  }
  return true;
}

}  // namespace uvotool
